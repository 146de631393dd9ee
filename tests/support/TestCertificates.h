// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace donivera::testing {

/// A fresh certificate authority and one server certificate signed by it, as PEM files in a
/// temporary folder that is removed again with the object. Made in process with OpenSSL (EC P-256,
/// valid from an hour ago for two days), so tests need no `openssl` command and no fixtures.
class TestCertificates {
public:
  /// `names` go into the server certificate's subject alternative names: IP addresses as IP
  /// entries, everything else as DNS names. Throws std::runtime_error when OpenSSL fails.
  static std::shared_ptr<const TestCertificates> make(const std::vector<std::string>& names = {
                                                          "127.0.0.1", "localhost"});

  /// One set for the whole test process, made on first use.
  static std::shared_ptr<const TestCertificates> shared();

  ~TestCertificates();
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  const std::string& caFile() const { return caFile_; }
  const std::string& certFile() const { return certFile_; }
  const std::string& keyFile() const { return keyFile_; }

private:
  TestCertificates() = default;

  std::string dir_;
  std::string caFile_;
  std::string certFile_;
  std::string keyFile_;
};

} // namespace donivera::testing
