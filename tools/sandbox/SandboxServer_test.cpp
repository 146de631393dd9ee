#include <gtest/gtest.h>

#include "SandboxTestSupport.h"

namespace donivera::sandbox::testing {
namespace {

TEST(SandboxServerTest, Smoke) {
  TestSandbox sb;
  auto res = sb.get("/v3/ngos");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}

} // namespace
} // namespace donivera::sandbox::testing
