// SPDX-License-Identifier: Apache-2.0
#include "donivera/sdk/Environment.h"
#include "donivera/sdk/Settings.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>

namespace donivera {
namespace {

// Checks how settings take values from environment variables, how a setter in code replaces them
// and which texts fall back to the default. The settings are shared by the whole process, so a
// test changes the variables first and then calls reset(), which brings the new values in. Each
// test clears its variables and resets before it ends, leaving defaults for the next one.
TEST(Settings, EnvironmentThenCodeThenReset) {
  ::unsetenv(Settings::kWidgetHostVar);
  ::unsetenv(Settings::kApiHostVar);
  Settings::reset();
  EXPECT_EQ(Settings::widgetHost(), Settings::kDefaultWidgetHost);
  EXPECT_EQ(Settings::apiHost(), Settings::kDefaultApiHost);
  EXPECT_EQ(Settings::caFile(), "");
  EXPECT_FALSE(Settings::resourceDir().empty()) << "defaults to the executable's folder";

  ::setenv(Settings::kWidgetHostVar, "localhost:8443", 1);
  ::setenv(Settings::kApiHostVar, "api.test", 1);
  Settings::reset();
  EXPECT_EQ(Settings::widgetHost(), "localhost:8443");
  EXPECT_EQ(Settings::apiHost(), "api.test");
  EXPECT_EQ(INITIAL_URL(), "https://localhost:8443/widget/sdk/initial.html");
  EXPECT_EQ(CONFIRM_URL(), "https://localhost:8443/widget/sdk/confirm.html");

  // The variable still holds localhost:8443 here, so pages.test in the address shows that a value
  // set in code wins over the environment.
  Settings::setWidgetHost("pages.test");
  EXPECT_EQ(INITIAL_URL(), "https://pages.test/widget/sdk/initial.html");

  ::unsetenv(Settings::kWidgetHostVar);
  ::unsetenv(Settings::kApiHostVar);
  // Unsetting has to come first: a reset with the variables still set would bring localhost:8443
  // back.
  Settings::reset();
  EXPECT_EQ(Settings::widgetHost(), Settings::kDefaultWidgetHost);
}

TEST(Settings, BackgroundThreadCapFromEnvironmentOrCode) {
  // A cap from the environment must be a whole number above zero. "12x" gives 64 and not 12, so
  // leading digits alone are not enough.
  const struct {
    const char* env;
    std::size_t cap;
  } cases[] = {{nullptr, 64}, {"8", 8}, {"0", 64}, {"-3", 64}, {"12x", 64}, {"", 64}};
  for (const auto& c : cases) {
    // setenv needs a real string, so nullptr stands for an unset variable, a separate case from
    // the empty text.
    if (c.env == nullptr) {
      ::unsetenv(Settings::kBackgroundThreadCapVar);
    } else {
      ::setenv(Settings::kBackgroundThreadCapVar, c.env, 1);
    }
    Settings::reset();
    EXPECT_EQ(Settings::backgroundThreadCap(), c.cap) << (c.env ? c.env : "unset");
  }
  Settings::setBackgroundThreadCap(3);
  EXPECT_EQ(Settings::backgroundThreadCap(), 3u);
  // Zero is not kept as a cap of no threads; it selects the default, as "0" in the variable does.
  Settings::setBackgroundThreadCap(0);
  EXPECT_EQ(Settings::backgroundThreadCap(), Settings::kDefaultBackgroundThreadCap);
  ::unsetenv(Settings::kBackgroundThreadCapVar);
  Settings::reset();
}

// Unlike the thread cap, "0" is kept as a bound here. The run of nines does not fit in 64 bits and
// gives the default, not a clipped number.
TEST(Settings, AnswerElementBoundReadsWholeNumbersOnly) {
  for (const auto& [text, expected] :
       {std::pair{"1000", std::size_t{1000}}, std::pair{"0", std::size_t{0}},
        std::pair{"12abc", Settings::kDefaultMaxAnswerElements},
        std::pair{"-5", Settings::kDefaultMaxAnswerElements},
        std::pair{"99999999999999999999999", Settings::kDefaultMaxAnswerElements}}) {
    ::setenv(Settings::kMaxAnswerElementsVar, text, 1);
    Settings::reset();
    EXPECT_EQ(Settings::maxAnswerElements(), expected) << text;
  }
  ::unsetenv(Settings::kMaxAnswerElementsVar);
  Settings::reset();
  EXPECT_EQ(Settings::maxAnswerElements(), Settings::kDefaultMaxAnswerElements);
  Settings::setMaxAnswerElements(7);
  EXPECT_EQ(Settings::maxAnswerElements(), 7u);
  Settings::reset();
}

} // namespace
} // namespace donivera
