// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "CertificateMaker.h"

#include <string>
#include <vector>

namespace donivera::sandbox {

/// The certificate and key the server presents, plus the CA a client has to trust for it.
class TlsIdentity {
public:
  /// A fresh CA and a server certificate signed by it, valid for localhost, 127.0.0.1, ::1 and
  /// every name in `hosts` (an address literal goes in as an IP entry). Throws on OpenSSL failure.
  static TlsIdentity generate(const std::vector<std::string>& hosts);

  /// A certificate and key from PEM files; the announced CA is `caFile`, or the certificate itself.
  static TlsIdentity load(const std::string& certFile, const std::string& keyFile,
                          const std::string& caFile);

  X509* certificate() const { return cert_.get(); }
  EVP_PKEY* privateKey() const { return key_.get(); }
  const std::string& caPem() const { return caPem_; }

private:
  tls::Certificate cert_;
  tls::PrivateKey key_;
  std::string caPem_;
};

} // namespace donivera::sandbox
