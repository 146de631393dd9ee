// SPDX-License-Identifier: Apache-2.0
#include "tests/support/SandboxSuite.h"

#include "donivera/core/Settings.h"
#include "tests/support/PointLibrary.h"

namespace donivera::testing {

// Keeps one sandbox per suite behind a static pointer and aims the library at it before each test.
// startSandbox() has to come before SetUp() and lastRequest(), which dereference that pointer.
void pointLibraryAt(const sandbox::testing::TestSandbox& sandbox) {
  const std::string port = std::to_string(sandbox.port());
  pointLibraryAt("127.0.0.1:" + port, sandbox.caFile(), sandbox::Options::kDefaultApiKey);
  Settings::setApiHost("localhost:" + port);
}

void SandboxSuite::startSandbox(sandbox::Options options) {
  // A second call replaces the running sandbox; on the first call the pointer is null and delete
  // does nothing.
  delete sandbox_;
  sandbox_ = new sandbox::testing::TestSandbox(std::move(options));
}

void SandboxSuite::TearDownTestSuite() {
  delete sandbox_;
  sandbox_ = nullptr;
}

void SandboxSuite::SetUp() {
  pointLibraryAt(*sandbox_);
  sandbox_->server().faults().clear();
}

void SandboxSuite::TearDown() {
  Settings::reset();
}

sandbox::Json SandboxSuite::lastRequest() {
  const auto list = sandbox_->server().journal().list(0);
  return list.empty() ? sandbox::Json() : list.back();
}

} // namespace donivera::testing
