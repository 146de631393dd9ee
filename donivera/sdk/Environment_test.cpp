// SPDX-License-Identifier: Apache-2.0
#include "donivera/sdk/Environment.h"
#include "donivera/core/Settings.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace donivera {
namespace {

// The widget addresses are read from the host setting at each call, environment or code.
TEST(Environment, WidgetAddressesFollowTheWidgetHostSetting) {
  ::setenv(Settings::kWidgetHostVar, "localhost:8443", 1);
  Settings::reset();
  EXPECT_EQ(INITIAL_URL(), "https://localhost:8443/widget/sdk/initial.html");
  EXPECT_EQ(CONFIRM_URL(), "https://localhost:8443/widget/sdk/confirm.html");

  Settings::setWidgetHost("pages.test");
  EXPECT_EQ(INITIAL_URL(), "https://pages.test/widget/sdk/initial.html");

  ::unsetenv(Settings::kWidgetHostVar);
  Settings::reset();
}

}  // namespace
}  // namespace donivera
