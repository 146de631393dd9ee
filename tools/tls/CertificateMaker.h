// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <string>
#include <vector>

namespace donivera::tls {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Certificate = std::unique_ptr<X509, X509Free>;
using PrivateKey = std::unique_ptr<EVP_PKEY, KeyFree>;

/// What a made CA and its server certificate say about themselves.
struct CertificateRequest {
  std::string organisation;
  std::string caName;
  /// The server's names: the first is its common name, and all of them go into its subject
  /// alternative names (an address literal as an IP entry, anything else as a DNS name).
  std::vector<std::string> names;
  /// How long both stay valid; they start an hour back, for clocks that disagree a little.
  long validSeconds = 2L * 24 * 3600;
};

/// A fresh CA (EC P-256) and one server certificate signed by it, with the server's key.
struct CaAndServer {
  Certificate ca;
  Certificate server;
  PrivateKey serverKey;
};

/// Makes a CA and a server certificate for `request`, in process, in about a millisecond.
/// A name that is empty or holds a comma is left out of the alternative names. Throws
/// std::runtime_error when `request` has no names or OpenSSL fails.
CaAndServer makeCaAndServer(const CertificateRequest& request);

/// A certificate as PEM text.
std::string toPem(X509* certificate);

/// A private key as unencrypted PEM text.
std::string toPem(EVP_PKEY* key);

} // namespace donivera::tls
