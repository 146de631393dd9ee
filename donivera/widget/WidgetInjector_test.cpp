// SPDX-License-Identifier: Apache-2.0
#include "donivera/platform/headless/HeadlessView.h"
#include "donivera/platform/headless/HeadlessWebView.h"
#include "donivera/platform/headless/HeadlessWebViewConfiguration.h"
#include "donivera/platform/internal/PercentEncoding.h"
#include "donivera/widget/WidgetInjector.h"
#include "tests/support/ConsoleCapture.h"
#include "tests/support/WidgetHostBehaviour.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace donivera::testing {
namespace {

using platform::HeadlessUserContentController;
using platform::HeadlessView;
using platform::HeadlessWebView;
using platform::HeadlessWebViewConfiguration;
using platform::Rect;
using platform::ScriptValue;
using platform::UserScript;

// Runs the shared `WidgetHostBehaviour` suite against the headless toolkit, then checks message
// filtering, injection, `getInjector` and two helpers directly. The driver turns each request of
// the suite into a direct call on a headless object, so nothing here waits or polls.
// `WidgetInjectorTest` builds a configured host whose first page is already loaded, and its tests
// hand messages straight to the handler and read what the `RecordingListener` noted. The widget
// host name lives in the process-wide `Settings`, so a test that sets it has to reset it at the
// end.
class HeadlessDriver : public WidgetHostDriver {
public:
  std::string widgetHost() override { return "pages.test"; }
  std::shared_ptr<platform::View> makeView(Rect frame) override {
    return HeadlessView::make(frame);
  }
  // Compares once instead of waiting, so the load has to have taken effect before the suite asks;
  // a later change of address would count as a failure.
  bool waitUntilShowing(platform::WebView& view, const std::string& address) override {
    return view.currentAddress() == address;
  }
  // The reference cast throws `std::bad_cast` for a view of another toolkit, so a mismatched view
  // ends the test at once.
  void post(platform::WebView& view, const std::string& channel, const ScriptValue& body) override {
    dynamic_cast<HeadlessWebView&>(view).post(channel, body);
  }
  // The path looks like that of a widget page and only the host is foreign, so a message dropped
  // after this was dropped because of the host.
  void leaveForOtherOrigin(platform::WebView& view) override {
    dynamic_cast<HeadlessWebView&>(view).navigate("https://elsewhere.test/widget/sdk/initial.html");
  }
  void setFrame(platform::View& view, Rect frame) override {
    dynamic_cast<HeadlessView&>(view).setFrame(frame);
  }
  // Refuses with the very text `unreachableError` returns, so the suite can compare the reported
  // error with that one string.
  void makeWidgetHostUnreachable(platform::WebView& view) override {
    dynamic_cast<HeadlessWebView&>(view).refuseLoads(unreachableError());
  }
  // Asks `done` a single time: whatever the suite waits for must already have happened
  // synchronously.
  bool waitUntil(const std::function<bool()>& done) override { return done(); }
  std::string unreachableError() override { return "pages.test cannot be reached"; }
};

std::unique_ptr<WidgetHostDriver> makeHeadless() {
  return std::make_unique<HeadlessDriver>();
}

INSTANTIATE_TEST_SUITE_P(Headless, WidgetHostBehaviour,
                         ::testing::Values(Backend{"headless", &makeHeadless}), backendName);

// The injector needs a headless web view already, since the pointer is dereferenced unchecked. The
// reference stays good only while something owns that view, normally the injector, so don't keep
// it across `setWebView` or `configureWebkit`.
HeadlessWebView& web(const WidjectInjector& injector) {
  return dynamic_cast<HeadlessWebView&>(*injector.webView());
}

class WidgetInjectorTest : public ::testing::Test {
protected:
  // The order matters: the host name is set before a page loads, the container has its parent
  // before the first injection places the web view, and the injector is in a `shared_ptr` before
  // `configureWebkit` opens the channel. Each test therefore starts with one load and one user
  // script already recorded.
  void SetUp() override {
    Settings::setWidgetHost("pages.test");
    parent_->addSubview(container_);
    injector_ = std::make_shared<WidjectInjector>(container_, *WidgetBuilder().build());
    injector_->addListener(listener_);
    injector_->configureWebkit();
    injector_->initialStep();
  }
  void TearDown() override { Settings::reset(); }

  // This member hides the free function of the same name, so the call has to be qualified to reach
  // it.
  HeadlessWebView& web() { return testing::web(*injector_); }
  HeadlessUserContentController& controller() {
    return *std::dynamic_pointer_cast<HeadlessWebViewConfiguration>(injector_->config())
                ->headlessController();
  }
  // Calls the handler directly, bypassing the channel registration, and clears earlier calls
  // first. The result holds only what this message caused, and is complete on return because the
  // listener is called synchronously.
  std::vector<std::string> deliver(const std::string& channel, const ScriptValue& body) {
    listener_->calls.clear();
    injector_->userContentController(controller(), {channel, body});
    return listener_->calls;
  }

  std::shared_ptr<HeadlessView> parent_ = HeadlessView::make({0, 0, 400, 800});
  std::shared_ptr<HeadlessView> container_ = HeadlessView::make({5, 10, 300, 200});
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  std::shared_ptr<WidjectInjector> injector_;
};

TEST_F(WidgetInjectorTest, MessagesCountOnlyFromHttpsPagesOfTheWidgetHost) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://pages.test/widget/sdk/confirm.html?x=1", true},
      {"https://PAGES.test:443/anything", true},
      {"http://pages.test/widget/sdk/initial.html", false},
      {"https://pages.test.evil.example/widget/sdk/initial.html", false},
      {"https://pages.test:8443/widget/sdk/initial.html", false},
      {"https://pages.test@evil.example/", false},
      {"https://evil.example/?https://pages.test/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& [address, heard] : cases) {
    web().navigate(address);
    EXPECT_EQ(deliver("widgetCallback", ScriptValue::text("ready1")).size(), heard ? 1u : 0u)
        << address;
  }
  // The injector was configured under the old name, so this shows the setting is read for each
  // message. Port 8443 counts now because the setting itself names it.
  Settings::setWidgetHost("127.0.0.1:8443");
  web().navigate("https://127.0.0.1:8443/widget/sdk/initial.html");
  EXPECT_EQ(deliver("widgetCallback", ScriptValue::text("ready1")), Calls{"ready 1"});
  injector_->setWebView(nullptr);
  EXPECT_EQ(deliver("widgetCallback", ScriptValue::text("ready1")), Calls{}) << "no page to ask";
}

TEST_F(WidgetInjectorTest, EachInjectionAddsAnEmptyUserScriptAndTheLatestWidgetIsLoaded) {
  // Taken before `setWidget`, because `SetUp` loaded the page of the original widget and that
  // address heads the expected list.
  auto first = injector_->widget().step1url();
  injector_->setWidget(*WidgetBuilder().amount(999).build());
  injector_->initialStep();
  injector_->injectWidget2debug();
  injector_->injectWidget1debug();
  auto changed = injector_->widget();
  EXPECT_EQ(web().loads(), (std::vector<std::string>{first, changed.step1url(), changed.step2url(),
                                                     changed.step1url()}));
  // Four scripts: one from the injection in `SetUp` and three from the calls above.
  EXPECT_EQ(
      controller().userScripts(),
      std::vector<UserScript>(4, UserScript{"", UserScript::InjectionTime::AtDocumentStart, true}));
  EXPECT_EQ(controller().channelNames(), std::vector<std::string>{"widgetCallback"});
}

// `SetUp` has configured once already, so this is the second call on the same configuration; it
// makes a new web view but must leave the channel list as it was.
TEST_F(WidgetInjectorTest, ConfiguringAgainOpensNoSecondChannel) {
  injector_->configureWebkit();
  EXPECT_EQ(controller().channelNames(), std::vector<std::string>{"widgetCallback"});
}

// Uses no fixture because `WidgetInjectorTest` configures in `SetUp`, while this test needs a host
// on which `configureWebkit` was never called.
TEST(WidgetInjectorWithoutWebView, LoadsNothingAndAddsNoScript) {
  Settings::setWidgetHost("pages.test");
  auto container = HeadlessView::make({0, 0, 10, 10});
  auto injector = std::make_shared<WidjectInjector>(container, *WidgetBuilder().build());
  {
    // A failed load would write a console line, so silence shows that no load was even tried.
    ConsoleCapture console;
    injector->initialStep();
    EXPECT_TRUE(console.lines().empty());
  }
  EXPECT_TRUE(container->subviews().empty());
  auto config = std::dynamic_pointer_cast<HeadlessWebViewConfiguration>(injector->config());
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->headlessController()->userScripts().empty());

  auto nowhere = std::make_shared<WidjectInjector>(nullptr, *WidgetBuilder().build());
  nowhere->configureWebkit();
  nowhere->initialStep();
  EXPECT_FALSE(nowhere->webView()) << "no container, no toolkit to make a web view with";
  Settings::reset();
}

// The facade keeps one widget host for the process; this is the only test here that asks for it.
TEST(GetInjector, TheFirstCallMakesTheHostAndLaterArgumentsAreIgnored) {
  Settings::setWidgetHost("pages.test");
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<HeadlessView>> containers;
  std::vector<std::shared_ptr<RecordingListener>> listeners;
  // Each container gets its own x position, such as {3, 0, 10, 10} for the fourth, so the frame
  // compared below tells which caller won.
  for (int i = 0; i < kThreads; ++i) {
    containers.push_back(HeadlessView::make({double(i), 0, 10, 10}));
    listeners.push_back(std::make_shared<RecordingListener>());
  }
  const Widget widget = *WidgetBuilder().amount(5).build();
  // Sized up front so that each thread writes its own element and needs no lock; the joins make
  // the results visible here.
  std::vector<std::shared_ptr<WidjectInjector>> got(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // `i` is captured by value because the loop goes on changing it; the rest may be captured by
    // reference since the threads are joined before those objects go away.
    threads.emplace_back([&, i] {
      got[i] = DoniveraSDK::sharedInstance().getInjector(containers[i], widget, listeners[i]);
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  auto injector = got.front();
  ASSERT_TRUE(injector);
  for (const auto& other : got) {
    EXPECT_EQ(other, injector);
  }
  // The index of the winning container picks the listener passed in the same call, which shows
  // that the host was made from one caller's arguments and not from a mixture.
  auto first = std::find(containers.begin(), containers.end(), injector->container());
  ASSERT_NE(first, containers.end());
  auto firstListener = listeners[first - containers.begin()];
  EXPECT_EQ(injector->listener(), firstListener);
  ASSERT_TRUE(injector->webView()) << "configured";
  EXPECT_EQ(injector->webView()->frame(), (*first)->frame());

  // All three arguments differ from the first call's, so the amount staying 5 rather than 77 shows
  // they had no effect.
  auto later = DoniveraSDK::sharedInstance().getInjector(HeadlessView::make(),
                                                         *WidgetBuilder().amount(77).build(),
                                                         std::make_shared<RecordingListener>());
  EXPECT_EQ(later, injector);
  EXPECT_EQ(injector->widget().chartAmount(), 5);
  EXPECT_EQ(injector->listener(), firstListener);
  auto config = std::dynamic_pointer_cast<HeadlessWebViewConfiguration>(injector->config());
  EXPECT_EQ(config->headlessController()->channelNames(),
            std::vector<std::string>{"widgetCallback"});
  EXPECT_TRUE(web(*injector).loads().empty()) << "nothing loads before initialStep";
  Settings::reset();
}

// A percent sign is kept only before two hex digits: "%20" stays, while "%2G" becomes "%252G". "&"
// and "=" pass unchanged because the input is a whole query, so a single value must be encoded
// before it gets here. "#" is escaped, or it would start a fragment.
TEST(AddressEncoding, KeepsTheQueryAndEscapesOnce) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h/p?a=b&c=d", "https://h/p?a=b&c=d"},
      {"?n=Ana Jo", "?n=Ana%20Jo"},
      {"?n=ä", "?n=%C3%A4"},
      {"?n=a&b=c", "?n=a&b=c"},
      {"?n=100%", "?n=100%25"},
      {"?n=%2G", "?n=%252G"},
      {"?n=%4", "?n=%254"},
      {"?n=Tom%20%26%20Jerry", "?n=Tom%20%26%20Jerry"},
      {"?n=%c3%a4", "?n=%c3%a4"},
      {"?n=a#b", "?n=a%23b"},
      {"?n=@!$'()*+,;:/?~", "?n=@!$'()*+,;:/?~"},
      {"?n=\"<>[]{}|\\^`", "?n=%22%3C%3E%5B%5D%7B%7D%7C%5C%5E%60"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(platform::encodeQueryAllowed(in), out) << in;
  }
}

// The lower limit, -2^63, is exact as a double and fits, while 2^63 is one past the largest 64-bit
// integer and must stay a fraction. The largest integer itself rounds up to 2^63 as a double, so a
// range check has to exclude that bound.
TEST(ScriptValueNumbers, WholeNumbersWithin64BitsAreIntegers) {
  EXPECT_EQ(ScriptValue::number(150).kind(), ScriptValue::Kind::Integer);
  EXPECT_EQ(ScriptValue::number(-9223372036854775808.0).asInteger(),
            std::numeric_limits<std::int64_t>::min());
  for (double d : {150.5, 9223372036854775808.0, -1e300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(ScriptValue::number(d).kind(), ScriptValue::Kind::Fraction) << d;
  }
}

} // namespace
} // namespace donivera::testing
