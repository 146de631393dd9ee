// SPDX-License-Identifier: Apache-2.0
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/sdk/Environment.h"
#include "donivera/core/Settings.h"
#include "donivera/widget/Widget.h"
#include "donivera/widget/WidgetBuilder.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace donivera {
namespace {

// Pins the query strings, defaults and printed text of widgets made by `WidgetBuilder`. A widget
// combines the builder's values with the widget id and mode of the shared `DoniveraSDK` object, so
// the fixture sets both, along with the host name, before each test. That state is process-wide
// and is put back afterwards, or it would leak into later tests.
class WidgetTest : public ::testing::Test {
protected:
  void SetUp() override {
    Settings::setWidgetHost("pages.test");
    sdk().setWidgetId("W9");
    sdk().setProductionMode(false);
  }
  void TearDown() override {
    sdk().setWidgetId("");
    sdk().setProductionMode(false);
    Settings::reset();
  }
  static DoniveraSDK& sdk() { return DoniveraSDK::sharedInstance(); }

  // The base comes from `INITIAL_URL()` instead of being spelled out, so the expectations pin just
  // the query.
  static std::string step1(const std::string& query) { return INITIAL_URL() + query; }
  static std::string step2(const std::string& query) { return CONFIRM_URL() + query; }
};

// Whole addresses are compared, so the order of the parameters is fixed too. The amount appears
// only in the first address, as `car`; the order code and donor fields appear only in the second.
TEST_F(WidgetTest, DefaultsAndBothAddresses) {
  WidgetBuilder builder;
  auto widget = builder.build();
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->chartAmount(), 0);
  EXPECT_EQ(widget->lang(), "SPA");
  EXPECT_EQ(widget->currency(), "EUR");
  EXPECT_EQ(widget->orderCode(), "no_code");
  EXPECT_EQ(widget->name(), "default_name");
  EXPECT_EQ(widget->surname(), "default_sutname");
  EXPECT_EQ(widget->address(), "default_address");
  EXPECT_EQ(widget->mail(), "");
  EXPECT_EQ(widget->donorId(), "");
  EXPECT_EQ(widget->api_conf(), std::nullopt);
  EXPECT_EQ(widget->widgetId(), "W9");
  EXPECT_EQ(widget->env(), "snd");

  EXPECT_EQ(widget->step1url(), step1("?wid=W9&lang=SPA&cur=EUR&car=0&env=snd"));
  // api_conf absent: its key stands with nothing after "=".
  EXPECT_EQ(widget->step2url(),
            step2("?wid=W9&api_conf=&lang=SPA&order=no_code&cur=EUR&name=default_name"
                  "&surname=default_sutname&addr=default_address&mail=&donorId=&env=snd"));

  auto confirmed = builder.api_conf(true).build();
  EXPECT_EQ(confirmed->step2url(),
            step2("?wid=W9&api_conf=true&lang=SPA&order=no_code&cur=EUR&name=default_name"
                  "&surname=default_sutname&addr=default_address&mail=&donorId=&env=snd"));
  // An explicit false is written out, which keeps it distinct from an absent value, whose key
  // stands empty.
  auto declined = builder.api_conf(false).build();
  EXPECT_NE(declined->step2url().find("&api_conf=false&"), std::string::npos);
  EXPECT_EQ(declined->step1url().find("api_conf"), std::string::npos);
}

// The limits must come out digit for digit. Going through a double would turn the maximum into
// 9223372036854775808, and negating the minimum to print its digits would overflow.
TEST_F(WidgetTest, AmountsInDecimal) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {-5, "-5"},
      {250, "250"},
      {std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& [amount, text] : cases) {
    auto widget = WidgetBuilder().amount(amount).build();
    EXPECT_EQ(widget->step1url(), step1("?wid=W9&lang=SPA&cur=EUR&car=" + text + "&env=snd"));
  }
}

// Values are query values: nothing a donor types can add or replace a parameter.
TEST_F(WidgetTest, ValuesArePercentEncoded) {
  // The order code "x&env=prod" would add a second `env` if written raw; encoded it is
  // "x%26env%3Dprod" and stays one value. "+" becomes "%2B" because form decoding reads a bare
  // plus as a space.
  WidgetBuilder builder;
  builder.name("Ana & Jo")
      .surname("a=b")
      .address("C/ Mayor 5")
      .mail("ana+jo@example.com")
      .donorId("100%")
      .orderCode("x&env=prod")
      .lang("ä");
  auto widget = builder.build();
  EXPECT_EQ(widget->step2url(),
            step2("?wid=W9&api_conf=&lang=%C3%A4&order=x%26env%3Dprod&cur=EUR&name=Ana%20%26%20Jo"
                  "&surname=a%3Db&addr=C%2F%20Mayor%205&mail=ana%2Bjo%40example.com"
                  "&donorId=100%25&env=snd"));
  EXPECT_EQ(widget->step2url().find("env=prod"), std::string::npos);
}

// One builder yields two widgets with different ids and modes, so `build` reads the SDK object,
// not the builder's constructor, and a finished widget keeps what it was built with.
TEST_F(WidgetTest, IdentityAndEnvironmentAreCopiedAtBuild) {
  sdk().setWidgetId("");
  WidgetBuilder builder;
  auto early = builder.build();
  EXPECT_EQ(early->step1url().substr(INITIAL_URL().size()), "?wid=&lang=SPA&cur=EUR&car=0&env=snd");
  // 14 is the length of "?wid=&api_conf", enough to show that the empty id still writes its key.
  EXPECT_EQ(early->step2url().substr(CONFIRM_URL().size(), 14), "?wid=&api_conf");

  sdk().setWidgetId("W9");
  sdk().setProductionMode(true);
  auto late = builder.build();
  EXPECT_EQ(early->env(), "snd");
  EXPECT_EQ(early->widgetId(), "");
  EXPECT_EQ(late->env(), "prod");
  EXPECT_EQ(late->widgetId(), "W9");

  // Copied while production mode is on; the copy must still say "prod" after the mode is switched
  // back.
  Widget copy = *late;
  sdk().setProductionMode(false);
  EXPECT_EQ(copy.env(), "prod");
}

// Comparing addresses shows that the setters return the same builder and not a copy, so chained
// calls build up on one object. A later value replaces an earlier one.
TEST_F(WidgetTest, BuilderChainsAndReplaces) {
  WidgetBuilder builder;
  EXPECT_EQ(&builder.lang("ENG"), &builder);
  EXPECT_EQ(&builder.amount(1).currency("USD").name("n"), &builder);
  builder.lang("CAT");
  EXPECT_EQ(builder.build()->lang(), "CAT");
}

TEST_F(WidgetTest, AbsentAmountBuildsNothingAndAbsentTextsWriteEmpty) {
  WidgetBuilder builder;
  // Clearing a text is not the same as leaving it alone: the currency becomes absent and does not
  // fall back to "EUR".
  builder.setMail(std::nullopt);
  builder.setCurrency(std::nullopt);
  auto widget = builder.build();
  ASSERT_TRUE(widget);
  EXPECT_EQ(widget->currency(), std::nullopt);
  EXPECT_NE(widget->step2url().find("&cur=&name="), std::string::npos);
  EXPECT_NE(widget->step2url().find("&mail=&donorId="), std::string::npos);
  EXPECT_EQ(widget->description(), "Widget: amount=0  curr=. Order no_code. MODE=snd");

  // An amount never set counts as 0, but one explicitly cleared makes `build` return null, so
  // callers that clear it must check the result.
  builder.setChartAmount(std::nullopt);
  EXPECT_FALSE(builder.build());
}

// The two spaces before "curr" belong to the text and are compared as well.
TEST_F(WidgetTest, DescriptionIsWhatPrintingShows) {
  auto widget = WidgetBuilder().amount(250).build();
  EXPECT_EQ(widget->description(), "Widget: amount=250  curr=EUR. Order no_code. MODE=snd");
  std::ostringstream out;
  out << *widget;
  EXPECT_EQ(out.str(), widget->description());
}

} // namespace
} // namespace donivera
