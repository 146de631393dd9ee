// SPDX-License-Identifier: Apache-2.0
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

namespace donivera::testing {
namespace {

// Builds a throwaway certificate authority and a server certificate in memory and saves them as
// PEM files in a new temporary directory. TestCertificates::make() drives the helpers in a fixed
// order: the CA is completed and signed first, because the server certificate takes its issuer
// name and key identifier from it. Signing comes after the last extension, since the signature
// covers them. The returned object owns the directory, and shared() keeps one such object for the
// process.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

void check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test certificates: ") + what);
  }
}

Key newKey() {
  Key key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// The context names both certificates because some values are computed from them: "hash" reads the
// subject's public key, "keyid" the issuer's key identifier.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  check(ext != nullptr, "X509V3_EXT_conf_nid");
  // X509_add_ext() stores a copy, so the local extension still has to be freed; -1 appends it.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

Cert newCert(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
  Cert cert(X509_new());
  check(cert != nullptr, "X509_new");
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the DER integer needs no extra leading zero byte: 0xFF becomes 0x7F
  // and the serial stays within 16 bytes.
  serial[0] &= 0x7F;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Donivera tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  if (issuer == nullptr) {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
  }
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
  check(X509_sign(cert, key, EVP_sha256()) > 0, "X509_sign");
}

void writeCert(const std::string& path, X509* cert) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "fopen");
  // The result is kept until the file is closed, because check() may throw.
  const bool ok = PEM_write_X509(f, cert) == 1;
  std::fclose(f);
  check(ok, "PEM_write_X509");
}

void writeKey(const std::string& path, EVP_PKEY* key) {
  FILE* f = std::fopen(path.c_str(), "w");
  check(f != nullptr, "fopen");
  // No cipher is given, so the key is written unencrypted and loads without a passphrase.
  const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(f);
  check(ok, "PEM_write_PrivateKey");
}

bool isIpAddress(const std::string& name) {
  unsigned char buf[16];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

} // namespace

std::shared_ptr<const TestCertificates>
TestCertificates::make(const std::vector<std::string>& names) {
  check(!names.empty(), "no names");
  std::shared_ptr<TestCertificates> files(new TestCertificates);
  auto pattern = (std::filesystem::temp_directory_path() / "donivera-certs-XXXXXX").string();
  // mkdtemp() replaces the X characters in place, so pattern holds the real path afterwards.
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  // Set as soon as the directory exists: if a later step throws, destroying files removes it.
  files->dir_ = pattern;
  files->caFile_ = files->dir_ + "/ca.pem";
  files->certFile_ = files->dir_ + "/server.pem";
  files->keyFile_ = files->dir_ + "/server-key.pem";

  Key caKey = newKey();
  Cert ca = newCert(caKey.get(), "Donivera test CA", nullptr);
  sign(ca.get(), caKey.get());

  Key serverKey = newKey();
  Cert server = newCert(serverKey.get(), names.front(), ca.get());
  std::string san;
  for (const auto& n : names) {
    if (!san.empty()) {
      san.push_back(',');
    }
    san.append(isIpAddress(n) ? "IP:" : "DNS:").append(n);
  }
  addExtension(server.get(), ca.get(), NID_subject_alt_name, san);
  sign(server.get(), caKey.get());

  writeCert(files->caFile_, ca.get());
  writeCert(files->certFile_, server.get());
  writeKey(files->keyFile_, serverKey.get());
  return files;
}

std::shared_ptr<const TestCertificates> TestCertificates::shared() {
  static std::mutex mutex;
  static std::shared_ptr<const TestCertificates> instance;
  // Held while make() runs, so simultaneous first callers get the same object. If make() throws,
  // instance stays null and the next call tries again.
  std::lock_guard lock(mutex);
  if (!instance) {
    instance = make();
  }
  return instance;
}

TestCertificates::~TestCertificates() {
  std::error_code ec;
  // Failure goes into ec and is dropped, so cleanup raises no filesystem_error.
  std::filesystem::remove_all(dir_, ec);
}

} // namespace donivera::testing
