// SPDX-License-Identifier: Apache-2.0
#include "CertificateMaker.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <stdexcept>

namespace donivera::tls {

namespace {

[[noreturn]] void opensslFailure(const char* what) {
  char buf[256] = {};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error(std::string("TLS setup failed at ") + what + ": " + buf);
}

PrivateKey newKey() {
  PrivateKey key(EVP_EC_gen("P-256"));
  if (!key) {
    opensslFailure("key generation");
  }
  return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) {
    opensslFailure("certificate extension");
  }
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Certificate newCertificate(EVP_PKEY* subjectKey, const std::string& organisation,
                           const std::string& commonName, long validSeconds) {
  Certificate cert(X509_new());
  if (!cert) {
    opensslFailure("certificate");
  }
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), validSeconds);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(organisation.c_str()), -1, -1,
                             0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

bool isAddressLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// A comma would start another entry of the alternative names.
std::string alternativeNames(const std::vector<std::string>& names) {
  std::string list;
  for (const auto& name : names) {
    if (name.empty() || name.find(',') != std::string::npos) {
      continue;
    }
    list += (list.empty() ? "" : ",") + std::string(isAddressLiteral(name) ? "IP:" : "DNS:") + name;
  }
  return list;
}

std::string drain(BIO* bio) {
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

} // namespace

CaAndServer makeCaAndServer(const CertificateRequest& request) {
  if (request.names.empty()) {
    throw std::runtime_error("TLS setup failed: a server certificate needs a name");
  }
  const PrivateKey caKey = newKey();
  CaAndServer made;
  made.ca = newCertificate(caKey.get(), request.organisation, request.caName, request.validSeconds);
  X509* ca = made.ca.get();
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  // It signs servers only, never another CA.
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  if (X509_sign(ca, caKey.get(), EVP_sha256()) == 0) {
    opensslFailure("CA signature");
  }

  made.serverKey = newKey();
  made.server = newCertificate(made.serverKey.get(), request.organisation, request.names.front(),
                               request.validSeconds);
  X509* cert = made.server.get();
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  addExtension(cert, ca, NID_subject_alt_name, alternativeNames(request.names));
  addExtension(cert, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, ca, NID_key_usage, "critical,digitalSignature");
  addExtension(cert, ca, NID_ext_key_usage, "serverAuth");
  addExtension(cert, ca, NID_authority_key_identifier, "keyid");
  if (X509_sign(cert, caKey.get(), EVP_sha256()) == 0) {
    opensslFailure("server certificate signature");
  }
  return made;
}

std::string toPem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, certificate) != 1) {
    BIO_free(bio);
    opensslFailure("PEM certificate");
  }
  return drain(bio);
}

std::string toPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr ||
      PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    BIO_free(bio);
    opensslFailure("PEM key");
  }
  return drain(bio);
}

} // namespace donivera::tls
