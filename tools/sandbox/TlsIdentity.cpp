// SPDX-License-Identifier: Apache-2.0
#include "TlsIdentity.h"

#include <fstream>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <sstream>
#include <stdexcept>

namespace donivera::sandbox {

namespace {

// Fills a TlsIdentity in one of two ways: generate() makes a new CA and a server certificate in
// memory, and load() reads PEM files from disk. Either way the result holds a certificate, its
// private key and the PEM text of the CA for clients, and a file that cannot be opened or parsed
// ends in an exception.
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
  tls::CertificateRequest request;
  request.organisation = "Donivera Sandbox";
  request.caName = "Donivera Sandbox CA";
  request.names = {"localhost", "127.0.0.1", "::1"};
  request.names.insert(request.names.end(), hosts.begin(), hosts.end());
  // 60L * 60 * 24 * 30 is 2,592,000 seconds, thirty days.
  request.validSeconds = 60L * 60 * 24 * 30;
  auto made = tls::makeCaAndServer(request);
  TlsIdentity id;
  id.cert_ = std::move(made.server);
  id.key_ = std::move(made.serverKey);
  id.caPem_ = tls::toPem(made.ca.get());
  return id;
}

TlsIdentity TlsIdentity::load(const std::string& certFile, const std::string& keyFile,
                              const std::string& caFile) {
  TlsIdentity id;
  std::string certPem = readFile(certFile);
  std::string keyPem = readFile(keyFile);
  // The BIO reads from certPem's own buffer without copying it, so the string must outlive the
  // BIO.
  BIO* bio = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
  id.cert_.reset(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  bio = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
  id.key_.reset(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  if (!id.cert_ || !id.key_) {
    throw std::runtime_error("cannot read a PEM certificate from " + certFile + " and key from " +
                             keyFile);
  }
  // Two files that each parse may still not belong together, so the pair is checked before it is
  // returned.
  if (X509_check_private_key(id.cert_.get(), id.key_.get()) != 1) {
    throw std::runtime_error(keyFile + " is not the key of " + certFile);
  }
  // certPem is the whole file, so further certificates in it are announced too, though only the
  // first was parsed above.
  id.caPem_ = caFile.empty() ? certPem : readFile(caFile);
  return id;
}

} // namespace donivera::sandbox
