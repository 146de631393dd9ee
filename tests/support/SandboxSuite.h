// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "SandboxTestSupport.h"
#include "tests/support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <string>

namespace donivera::testing {

/// Points the library at `sandbox`: sandbox mode, its key and its CA, requests to 127.0.0.1 and
/// production requests to localhost, so that an environment switch reaches the same sandbox under
/// another name. Settings::reset() undoes all but the mode and the key.
void pointLibraryAt(const sandbox::testing::TestSandbox& sandbox);

/// One sandbox for all the tests of a suite. Before each test the library points at it and no
/// fault is staged; after each the settings are reset. The console is captured meanwhile, which
/// keeps the request banners out of the test output.
///
/// A suite that needs other sandbox options starts it from its own SetUpTestSuite:
/// `static void SetUpTestSuite() { startSandbox(options); }`.
class SandboxSuite : public ::testing::Test {
protected:
  static void SetUpTestSuite() { startSandbox(); }
  static void TearDownTestSuite();
  static void startSandbox(sandbox::Options options = {});

  /// Points the library back at the sandbox and clears its faults; a test may call it again
  /// to undo what it staged.
  void SetUp() override;
  void TearDown() override;

  static sandbox::testing::TestSandbox& sandbox() { return *sandbox_; }
  /// The last request the sandbox received, as its journal has it; null when there was none.
  static sandbox::Json lastRequest();

  ConsoleCapture console_;

private:
  static inline sandbox::testing::TestSandbox* sandbox_ = nullptr;
};

} // namespace donivera::testing
