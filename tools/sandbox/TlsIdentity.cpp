// SPDX-License-Identifier: Apache-2.0
#include "TlsIdentity.h"

#include <arpa/inet.h>
#include <fstream>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>
#include <sstream>
#include <stdexcept>

namespace donivera::sandbox {

namespace {

// Produces the certificate and key for a TLS server, either freshly made under a throwaway CA or
// read from PEM files. generate() builds the CA first, because the server certificate takes its
// issuer name, key identifier and signature from it. Afterwards the CA survives only as PEM text
// for clients; its private key is freed, so nothing more can be signed with it. load() parses both
// files and accepts them only as a matching pair. This helper reports the oldest error in
// OpenSSL's queue as a std::runtime_error.
[[noreturn]] void opensslFailure(const char* what) {
  char buf[256] = {};
  ERR_error_string_n(ERR_get_error(), buf, sizeof buf);
  throw std::runtime_error(std::string("TLS setup failed at ") + what + ": " + buf);
}

EVP_PKEY* newKey() {
  // P-256 keys are made in a millisecond, so every test can afford its own CA.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) {
    opensslFailure("key generation");
  }
  return key;
}

// The context names both certificates because values such as "hash" and "keyid" are computed from
// them. The subject's public key must therefore be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) {
    opensslFailure("certificate extension");
  }
  // X509_add_ext stores a copy, so the extension made here still has to be freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate that the caller owns. Issuer name and extensions are still to be
// added, and signing has to come last because the signature covers them all.
X509* newCertificate(EVP_PKEY* subjectKey, const std::string& commonName) {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit (0xff becomes 0x7f) keeps the serial a positive number that fits in 16
  // bytes of DER.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // An hour of slack covers clocks that disagree a little.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  // Thirty days in seconds, 2,592,000.
  X509_gmtime_adj(X509_getm_notAfter(cert), 60L * 60 * 24 * 30);
  X509_set_pubkey(cert, subjectKey);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Donivera Sandbox"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  return cert;
}

bool isAddressLiteral(const std::string& host) {
  unsigned char buf[16];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

std::string toPem(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(len));
  BIO_free(bio);
  return pem;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

} // namespace

TlsIdentity TlsIdentity::generate(const std::vector<std::string>& hosts) {
  TlsIdentity id;
  EVP_PKEY* caKey = newKey();
  X509* ca = newCertificate(caKey, "Donivera Sandbox CA");
  // Issuer and subject are the same name, which makes this a self-signed root.
  X509_set_issuer_name(ca, X509_get_subject_name(ca));
  // With pathlen:0 the CA may sign server certificates but no further CA below it.
  addExtension(ca, ca, NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
  addExtension(ca, ca, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server certificate's authority key identifier is taken from this one, so it has to exist
  // by then.
  addExtension(ca, ca, NID_subject_key_identifier, "hash");
  if (X509_sign(ca, caKey, EVP_sha256()) == 0) {
    opensslFailure("CA signature");
  }

  id.key_.reset(newKey());
  id.cert_.reset(newCertificate(id.key_.get(), "localhost"));
  X509* cert = id.cert_.get();
  X509_set_issuer_name(cert, X509_get_subject_name(ca));
  std::string names = "DNS:localhost,IP:127.0.0.1,IP:::1";
  for (const auto& host : hosts) {
    // Commas separate the entries in the extension value, so a name holding one would turn into
    // several entries.
    if (host.empty() || host.find(',') != std::string::npos) {
      continue;
    }
    names += (isAddressLiteral(host) ? ",IP:" : ",DNS:") + host;
  }
  addExtension(cert, ca, NID_subject_alt_name, names);
  addExtension(cert, ca, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, ca, NID_key_usage, "critical,digitalSignature");
  addExtension(cert, ca, NID_ext_key_usage, "serverAuth");
  addExtension(cert, ca, NID_authority_key_identifier, "keyid");
  if (X509_sign(cert, caKey, EVP_sha256()) == 0) {
    opensslFailure("server certificate signature");
  }
  id.caPem_ = toPem(ca);
  X509_free(ca);
  EVP_PKEY_free(caKey);
  return id;
}

TlsIdentity TlsIdentity::load(const std::string& certFile, const std::string& keyFile,
                              const std::string& caFile) {
  TlsIdentity id;
  std::string certPem = readFile(certFile);
  std::string keyPem = readFile(keyFile);
  // The BIO reads straight from the string without copying it, so certPem has to outlive it.
  BIO* bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  id.cert_.reset(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  id.key_.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  // The PEM readers return null for text they cannot parse, and both results are checked together
  // here.
  if (!id.cert_ || !id.key_) {
    throw std::runtime_error("cannot read a PEM certificate from " + certFile + " and key from " +
                             keyFile);
  }
  if (X509_check_private_key(id.cert_.get(), id.key_.get()) != 1) {
    throw std::runtime_error(keyFile + " is not the key of " + certFile);
  }
  id.caPem_ = caFile.empty() ? certPem : readFile(caFile);
  return id;
}

} // namespace donivera::sandbox
