// SPDX-License-Identifier: Apache-2.0
#include "donivera/core/Settings.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <utility>

namespace donivera {
namespace {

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

  Settings::setWidgetHost("pages.test");
  EXPECT_EQ(Settings::widgetHost(), "pages.test");

  ::unsetenv(Settings::kWidgetHostVar);
  ::unsetenv(Settings::kApiHostVar);
  Settings::reset();
  EXPECT_EQ(Settings::widgetHost(), Settings::kDefaultWidgetHost);
}

// Both bounds where 0 would stop all work read and fall back alike.
TEST(Settings, ThreadAndConnectionCapsFromEnvironmentOrCode) {
  const struct {
    const char* var;
    std::size_t (*get)();
    void (*set)(std::size_t);
    std::size_t fallback;
  } bounds[] = {
      {Settings::kBackgroundThreadCapVar, &Settings::backgroundThreadCap,
       &Settings::setBackgroundThreadCap, 64},
      {Settings::kMaxHostConnectionsVar, &Settings::maxHostConnections,
       &Settings::setMaxHostConnections, 64},
  };
  for (const auto& b : bounds) {
    const struct {
      const char* env;
      std::size_t cap;
    } cases[] = {{nullptr, b.fallback}, {"8", 8},        {"0", b.fallback}, {"-3", b.fallback},
                 {"12x", b.fallback},   {"", b.fallback}};
    for (const auto& c : cases) {
      if (c.env == nullptr) {
        ::unsetenv(b.var);
      } else {
        ::setenv(b.var, c.env, 1);
      }
      Settings::reset();
      EXPECT_EQ(b.get(), c.cap) << b.var << "=" << (c.env ? c.env : "unset");
    }
    b.set(3);
    EXPECT_EQ(b.get(), 3u) << b.var;
    b.set(0);
    EXPECT_EQ(b.get(), b.fallback) << b.var;
    ::unsetenv(b.var);
    Settings::reset();
  }
}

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
