// SPDX-License-Identifier: Apache-2.0
#include "tests/support/TestCertificates.h"

#include "CertificateMaker.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace donivera::testing {
namespace {

// Creates a CA and a server certificate in memory and writes them as PEM files into a new
// temporary folder owned by the returned object. Callers get either a set of their own from make()
// or the process-wide one from shared().
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Output is buffered, so a full disk may show only at the flush.
  if (!out.flush()) {
    throw std::runtime_error("test certificates: cannot write " + path);
  }
}

} // namespace

std::shared_ptr<const TestCertificates>
TestCertificates::make(const std::vector<std::string>& names) {
  tls::CertificateRequest request;
  request.organisation = "Donivera tests";
  request.caName = "Donivera test CA";
  request.names = names;
  const auto made = tls::makeCaAndServer(request);

  std::shared_ptr<TestCertificates> files(new TestCertificates);
  auto pattern = (std::filesystem::temp_directory_path() / "donivera-certs-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the pattern must be a writable string.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("test certificates: mkdtemp failed");
  }
  // Set before the writes, so that if one throws, the destructor still removes the folder.
  files->dir_ = pattern;
  files->caFile_ = files->dir_ + "/ca.pem";
  files->certFile_ = files->dir_ + "/server.pem";
  files->keyFile_ = files->dir_ + "/server-key.pem";
  writeFile(files->caFile_, tls::toPem(made.ca.get()));
  writeFile(files->certFile_, tls::toPem(made.server.get()));
  writeFile(files->keyFile_, tls::toPem(made.serverKey.get()));
  return files;
}

std::shared_ptr<const TestCertificates> TestCertificates::shared() {
  static std::mutex mutex;
  static std::shared_ptr<const TestCertificates> instance;
  std::lock_guard lock(mutex);
  if (!instance) {
    instance = make();
  }
  return instance;
}

TestCertificates::~TestCertificates() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

} // namespace donivera::testing
