// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the widget host does alike on every web view backend. A backend's test includes this file
// and instantiates the suite with a driver of its own:
//   INSTANTIATE_TEST_SUITE_P(Headless, WidgetHostBehaviour,
//                            ::testing::Values(Backend{"headless", &makeDriver}), backendName);

#include "donivera/core/Settings.h"
#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/ScriptValue.h"
#include "donivera/platform/UserContentController.h"
#include "donivera/platform/View.h"
#include "donivera/platform/WebView.h"
#include "donivera/platform/internal/PercentEncoding.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/InjectorListener.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"
#include "tests/support/ConsoleCapture.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace donivera::testing {

/// Records every listener call as one line: "ready 1", "status w1 true 150 d7".
class RecordingListener : public InjectorListener {
public:
  void onWidgetReady(int step) override { calls.push_back("ready " + std::to_string(step)); }
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override {
    calls.push_back("status " + widgetId + " " + (checked ? "true" : "false") + " " +
                    std::to_string(donationAmount) + " " + donationId);
  }
  void onWidgetLoadFailed(const std::string& address, const std::string& error) override {
    calls.push_back("load failed " + address + ": " + error);
  }
  std::vector<std::string> calls;
};

/// Records each call as RecordingListener does, then throws: a fault in the host's code. Each
/// operation throws a different kind, so that the console line shows which one it named.
class ThrowingListener : public RecordingListener {
public:
  void onWidgetReady(int step) override {
    RecordingListener::onWidgetReady(step);
    throw std::runtime_error("host bug");
  }
  void onWidgetStatus(const std::string& widgetId, bool checked, std::int64_t donationAmount,
                      const std::string& donationId) override {
    RecordingListener::onWidgetStatus(widgetId, checked, donationAmount, donationId);
    throw 7; // not a std::exception
  }
  void onWidgetLoadFailed(const std::string& address, const std::string& error) override {
    RecordingListener::onWidgetLoadFailed(address, error);
    throw std::logic_error("no page");
  }
};

/// Keeps every message it is handed.
class RecordingHandler : public platform::ScriptMessageHandler {
public:
  void userContentController(platform::UserContentController&,
                             const platform::ScriptMessage& message) override {
    got.push_back(message);
  }
  std::vector<platform::ScriptMessage> got;
};

/// Keeps every message it is handed, then throws.
class ThrowingHandler : public RecordingHandler {
public:
  void userContentController(platform::UserContentController& controller,
                             const platform::ScriptMessage& message) override {
    RecordingHandler::userContentController(controller, message);
    throw std::runtime_error("handler bug");
  }
};

using Calls = std::vector<std::string>;

/// A well-formed status, with some members replaced or added.
inline platform::ScriptValue status(platform::ScriptValue::Entries extraOrReplaced = {}) {
  using platform::ScriptValue;
  ScriptValue::Entries entries = {{"widgetId", ScriptValue::text("w1")},
                                  {"checked", ScriptValue::boolean(true)},
                                  {"donationAmount", ScriptValue::integer(150)},
                                  {"donationId", ScriptValue::text("d7")}};
  for (auto& [key, value] : extraOrReplaced) {
    bool replaced = false;
    for (auto& entry : entries) {
      if (entry.first == key) {
        entry.second = value;
        replaced = true;
      }
    }
    if (!replaced) {
      entries.emplace_back(key, value);
    }
  }
  return ScriptValue::dictionary(entries);
}

/// A well-formed status without `key`.
inline platform::ScriptValue without(const std::string& key) {
  platform::ScriptValue::Entries entries;
  const platform::ScriptValue full = status();
  for (const auto& entry : full.entries()) {
    if (entry.first != key) {
      entries.push_back(entry);
    }
  }
  return platform::ScriptValue::dictionary(entries);
}

/// One backend as the suite sees it.
class WidgetHostDriver {
public:
  virtual ~WidgetHostDriver() = default;
  /// Empty when the backend can run here; else why not (the suite then skips).
  virtual std::string unavailable() { return {}; }
  /// The widget host setting under which this backend's pages are served.
  virtual std::string widgetHost() = 0;
  /// A view of the backend, in no parent, that can hold children.
  virtual std::shared_ptr<platform::View> makeView(platform::Rect frame) = 0;
  /// Waits until the view shows `address`; false when it did not within a generous while.
  virtual bool waitUntilShowing(platform::WebView& view, const std::string& address) = 0;
  /// The page shown posts `body` on `channel`; returns once the message was handled.
  virtual void post(platform::WebView& view, const std::string& channel,
                    const platform::ScriptValue& body) = 0;
  /// The page goes by itself to a document of another origin, and the view shows it.
  virtual void leaveForOtherOrigin(platform::WebView& view) = 0;
  /// Moves and sizes one of this backend's views.
  virtual void setFrame(platform::View& view, platform::Rect frame) = 0;
  /// From now on the widget host cannot be reached: loads of its pages fail.
  virtual void makeWidgetHostUnreachable(platform::WebView& view) = 0;
  /// Runs the backend until `done` holds; false when it did not within a generous while.
  virtual bool waitUntil(const std::function<bool()>& done) = 0;
  /// How the backend's load error for an unreachable host begins.
  virtual std::string unreachableError() = 0;
  /// The page shown posts what the JavaScript `expression` gives on `channel`; returns once the
  /// message was handled. False when the backend runs no script.
  virtual bool postScript(platform::WebView& /*view*/, const std::string& /*channel*/,
                          const std::string& /*expression*/) {
    return false;
  }
  /// Runs `work` with a timer ticking on the UI thread's loop; the longest the timer waited.
  virtual std::chrono::milliseconds longestStall(const std::function<void()>& work) {
    work();
    return {};
  }
};

/// A backend the suite runs on: its name and how to make its driver.
struct Backend {
  const char* name;
  std::unique_ptr<WidgetHostDriver> (*make)();
  friend void PrintTo(const Backend& backend, std::ostream* os) { *os << backend.name; }
};

inline std::string backendName(const ::testing::TestParamInfo<Backend>& info) {
  return info.param.name;
}

/// What a page may post to hold up the host: a script for backends that run one, and the same
/// value for those that take a value (none for what a value cannot hold: a cycle, sharing).
struct Oversized {
  const char* what;
  const char* script;
  std::function<platform::ScriptValue()> value;
  bool overBudget; // dropped with a console line; else read, shared parts once
};

inline std::vector<Oversized> oversized() {
  using platform::ScriptValue;
  return {
      {"a cycle", "(() => { const o = {}; o.a = o; o.b = o; return o; })()", nullptr, false},
      {"a list shared 40 levels deep",
       "(() => { let x = []; for (let i = 0; i < 40; ++i) x = [x, x]; return x; })()", nullptr,
       false},
      {"a 1,000,000-member dictionary",
       "(() => { const o = {}; for (let i = 0; i < 1e6; ++i) o['k' + i] = i; return o; })()",
       [] {
         ScriptValue::Entries entries;
         entries.reserve(1000000);
         for (int i = 0; i < 1000000; ++i) {
           entries.emplace_back("k" + std::to_string(i), ScriptValue::integer(i));
         }
         return ScriptValue::dictionary(std::move(entries));
       },
       true},
      {"a 64 MB string", "'x'.repeat(64 << 20)",
       [] { return ScriptValue::text(std::string(std::size_t(64) << 20, 'x')); }, true},
  };
}

class WidgetHostBehaviour : public ::testing::TestWithParam<Backend> {
protected:
  void SetUp() override {
    driver_ = GetParam().make();
    if (auto why = driver_->unavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    Settings::setWidgetHost(driver_->widgetHost());
    DoniveraSDK::sharedInstance().setWidgetId("dnv-sandbox-widget");
  }
  void TearDown() override {
    Settings::reset();
    DoniveraSDK::sharedInstance().setWidgetId("");
  }

  /// What the facade does on the first getInjector.
  std::shared_ptr<WidjectInjector> injectorFor(std::shared_ptr<platform::View> container,
                                               const Widget& widget) {
    auto injector = std::make_shared<WidjectInjector>(std::move(container), widget);
    injector->addListener(listener_);
    injector->configureWebkit();
    return injector;
  }

  static Widget widget(WidgetBuilder& builder) { return *builder.amount(250).build(); }

  /// A widget host whose web view shows the first page, in a container with a parent; what the
  /// page said by itself on loading is forgotten.
  std::shared_ptr<WidjectInjector> showingFirstPage() {
    root_ = driver_->makeView({0, 0, 480, 640});
    container_ = driver_->makeView({0, 0, 480, 640});
    root_->addSubview(container_);
    WidgetBuilder builder;
    auto injector = injectorFor(container_, widget(builder));
    injector->initialStep();
    EXPECT_TRUE(driver_->waitUntilShowing(*injector->webView(), injector->widget().step1url()));
    listener_->calls.clear();
    return injector;
  }

  /// What the listener heard of one message the shown page posts.
  Calls deliver(WidjectInjector& injector, const std::string& channel,
                const platform::ScriptValue& body) {
    listener_->calls.clear();
    driver_->post(*injector.webView(), channel, body);
    return listener_->calls;
  }

  /// Posts `c` from the shown page; false when this backend cannot express it.
  bool postOversized(WidjectInjector& injector, const Oversized& c) {
    if (driver_->postScript(*injector.webView(), "widgetCallback", c.script)) {
      return true;
    }
    if (!c.value) {
      return false;
    }
    driver_->post(*injector.webView(), "widgetCallback", c.value());
    return true;
  }

  std::unique_ptr<WidgetHostDriver> driver_;
  std::shared_ptr<platform::View> root_;
  std::shared_ptr<platform::View> container_;
  std::shared_ptr<RecordingListener> listener_ = std::make_shared<RecordingListener>();
  ConsoleCapture console_;
};

TEST_P(WidgetHostBehaviour, OneWebViewOverTheContainerInFrontOfItsSiblings) {
  auto root = driver_->makeView({0, 0, 480, 640});
  auto behind = driver_->makeView({0, 0, 480, 40});
  auto container = driver_->makeView({10, 60, 300, 400});
  root->addSubview(behind);
  root->addSubview(container);
  WidgetBuilder builder;
  auto injector = injectorFor(container, widget(builder));
  auto web = injector->webView();
  ASSERT_TRUE(web);
  EXPECT_EQ(web->frame(), container->frame());
  EXPECT_FALSE(web->superview()) << "placed only by an injection";

  injector->initialStep();
  EXPECT_TRUE(driver_->waitUntilShowing(*web, injector->widget().step1url()));
  auto above = driver_->makeView({0, 0, 480, 640});
  root->addSubview(above);
  EXPECT_EQ(root->subviews().back(), above);

  injector->confirmation();
  EXPECT_TRUE(driver_->waitUntilShowing(*web, injector->widget().step2url()));
  EXPECT_EQ(injector->webView(), web) << "the same web view serves every injection";
  auto children = root->subviews();
  ASSERT_EQ(children.size(), 4u) << "one copy of the web view";
  EXPECT_EQ(children.back(), web) << "brought to the front again";
  EXPECT_EQ(web->superview(), root);
  EXPECT_EQ(web->frame(), container->frame());
  EXPECT_TRUE(console_.lines().empty());
}

TEST_P(WidgetHostBehaviour, AContainerWithoutParentTakesTheWebViewAndEachInjectionSaysSo) {
  auto container = driver_->makeView({0, 0, 320, 480});
  WidgetBuilder builder;
  auto injector = injectorFor(container, widget(builder));
  injector->initialStep();
  injector->confirmation();
  EXPECT_TRUE(driver_->waitUntilShowing(*injector->webView(), injector->widget().step2url()));
  EXPECT_EQ(console_.lines(),
            std::vector<std::string>(2, "Widget Injector ERROR: container superview = nil"));
  auto children = container->subviews();
  ASSERT_EQ(children.size(), 1u);
  EXPECT_EQ(children.front(), injector->webView());
}

TEST_P(WidgetHostBehaviour, OnlyTheWidgetPageIsHeard) {
  auto root = driver_->makeView({0, 0, 480, 640});
  auto container = driver_->makeView({0, 0, 480, 640});
  root->addSubview(container);
  WidgetBuilder builder;
  auto injector = injectorFor(container, widget(builder));
  auto web = injector->webView();
  injector->initialStep();
  ASSERT_TRUE(driver_->waitUntilShowing(*web, injector->widget().step1url()));
  listener_->calls.clear(); // what the page itself said on loading

  using platform::ScriptValue;
  const auto status = ScriptValue::dictionary({{"widgetId", ScriptValue::text("w1")},
                                               {"checked", ScriptValue::boolean(true)},
                                               {"donationAmount", ScriptValue::integer(150)},
                                               {"donationId", ScriptValue::text("d7")}});
  driver_->post(*web, "widgetCallback", ScriptValue::text("ready1"));
  driver_->post(*web, "widgetCallback", status);
  driver_->post(*web, "otherChannel", ScriptValue::text("ready2"));
  EXPECT_EQ(listener_->calls, (std::vector<std::string>{"ready 1", "status w1 true 150 d7"}));

  driver_->leaveForOtherOrigin(*web);
  driver_->post(*web, "widgetCallback", ScriptValue::text("ready2"));
  driver_->post(*web, "widgetCallback", status);
  EXPECT_EQ(listener_->calls.size(), 2u) << "a page of another origin posted on the channel";
}

TEST_P(WidgetHostBehaviour, TextMessages) {
  auto injector = showingFirstPage();
  using platform::ScriptValue;
  const std::vector<std::pair<std::string, Calls>> cases = {
      {"ready1", {"ready 1"}},
      {"ready2", {"ready 2"}},
      {"the page says ready2 now", {"ready 2"}},
      {"ready2 ready1", {"ready 1"}},
      {"Ready1", {}},
      {"", {}},
      {"ready", {}},
  };
  for (const auto& [text, calls] : cases) {
    EXPECT_EQ(deliver(*injector, "widgetCallback", ScriptValue::text(text)), calls) << text;
  }
  EXPECT_EQ(deliver(*injector, "widgetcallback", ScriptValue::text("ready1")), Calls{});
  EXPECT_EQ(deliver(*injector, "other", ScriptValue::text("ready1")), Calls{});
}

TEST_P(WidgetHostBehaviour, StatusDictionaries) {
  auto injector = showingFirstPage();
  using platform::ScriptValue;
  const double beyond = 18446744073709551616.0; // 2^64
  const std::vector<std::pair<ScriptValue, Calls>> cases = {
      {status(), {"status w1 true 150 d7"}},
      {status({{"extra", ScriptValue::list({})}, {"ngo", ScriptValue::text("n")}}),
       {"status w1 true 150 d7"}},
      {status({{"donationAmount", ScriptValue::integer(-40)}}), {"status w1 true -40 d7"}},
      {status({{"donationAmount", ScriptValue::number(9007199254740992.0)}}),
       {"status w1 true 9007199254740992 d7"}},
      {status({{"donationId", ScriptValue::text("")}, {"checked", ScriptValue::boolean(false)}}),
       {"status w1 false 150 "}},
      // No donation id, or not a text: nothing.
      {without("donationId"), {}},
      {status({{"donationId", ScriptValue::integer(7)}}), {}},
      // Malformed: dropped.
      {without("widgetId"), {}},
      {without("checked"), {}},
      {without("donationAmount"), {}},
      {status({{"widgetId", ScriptValue::integer(1)}}), {}},
      {status({{"checked", ScriptValue::integer(1)}}), {}},
      {status({{"checked", ScriptValue::text("true")}}), {}},
      {status({{"donationAmount", ScriptValue::number(150.5)}}), {}},
      {status({{"donationAmount", ScriptValue::number(beyond)}}), {}},
      {status({{"donationAmount", ScriptValue::text("150")}}), {}},
      {ScriptValue::dictionary({}), {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(deliver(*injector, "widgetCallback", cases[i].first), cases[i].second)
        << "case " << i;
  }
}

TEST_P(WidgetHostBehaviour, OtherBodiesAndNoListenerDoNothing) {
  auto injector = showingFirstPage();
  using platform::ScriptValue;
  for (const auto& body :
       {ScriptValue::integer(1), ScriptValue::fraction(0.5), ScriptValue::boolean(true),
        ScriptValue(), ScriptValue::list({ScriptValue::text("ready1")})}) {
    EXPECT_EQ(deliver(*injector, "widgetCallback", body), Calls{});
  }
  injector->setListener(nullptr);
  EXPECT_EQ(deliver(*injector, "widgetCallback", ScriptValue::text("ready1")), Calls{});
  EXPECT_EQ(deliver(*injector, "widgetCallback", status()), Calls{});
}

TEST_P(WidgetHostBehaviour, ConfiguringAgainMakesANewWebViewAndKeepsOneChannel) {
  auto injector = showingFirstPage();
  auto old = injector->webView();
  driver_->setFrame(*container_, {1, 2, 3, 4});
  injector->configureWebkit();
  ASSERT_TRUE(injector->webView());
  EXPECT_NE(injector->webView(), old);
  EXPECT_EQ(injector->webView()->frame(), (platform::Rect{1, 2, 3, 4}));
  injector->initialStep();
  ASSERT_TRUE(driver_->waitUntilShowing(*injector->webView(), injector->widget().step1url()));
  EXPECT_EQ(deliver(*injector, "widgetCallback", platform::ScriptValue::text("ready1")),
            Calls{"ready 1"})
      << "heard once";
}

// A second party must not be able to take over, or listen in on, a channel in use.
TEST_P(WidgetHostBehaviour, AChannelKeepsItsHandlerWhileItLives) {
  auto injector = showingFirstPage();
  auto web = injector->webView();
  auto controller = injector->config()->userContentController();
  auto second = std::make_shared<RecordingHandler>();
  controller->addScriptMessageHandler(second, "widgetCallback");
  EXPECT_EQ(deliver(*injector, "widgetCallback", platform::ScriptValue::text("ready1")),
            Calls{"ready 1"});
  EXPECT_TRUE(second->got.empty());

  injector.reset(); // the first handler is gone: the name is free again
  controller->addScriptMessageHandler(second, "widgetCallback");
  driver_->post(*web, "widgetCallback", platform::ScriptValue::text("ready1"));
  ASSERT_EQ(second->got.size(), 1u);
  EXPECT_EQ(second->got.front().body, platform::ScriptValue::text("ready1"));
}

// A page that does not load says which, and why, at once: no ready call would ever come.
TEST_P(WidgetHostBehaviour, AFailedLoadNamesThePageAndTheWebViewsReason) {
  auto root = driver_->makeView({0, 0, 320, 480});
  auto container = driver_->makeView({0, 0, 320, 480});
  root->addSubview(container);
  WidgetBuilder builder;
  auto injector = injectorFor(container, widget(builder));
  driver_->makeWidgetHostUnreachable(*injector->webView());
  injector->initialStep();
  ASSERT_TRUE(driver_->waitUntil([&] { return !listener_->calls.empty(); }));
  const std::string address = injector->widget().step1url();
  const std::string call = "load failed " + address + ": " + driver_->unreachableError();
  ASSERT_EQ(listener_->calls.size(), 1u);
  EXPECT_EQ(listener_->calls[0].rfind(call, 0), 0u) << listener_->calls[0];
  const std::string line = "Widget Injector ERROR: the widget page " + address + " did not load: ";
  ASSERT_EQ(console_.lines().size(), 1u);
  EXPECT_EQ(console_.lines()[0].rfind(line + driver_->unreachableError(), 0), 0u)
      << console_.lines()[0];
  EXPECT_NE(injector->webView()->currentAddress(), address);
}

// Generous: the sanitizers and a loaded machine slow everything down; a stall shows as seconds.
constexpr std::chrono::milliseconds kStallLimit{2000};

TEST_P(WidgetHostBehaviour, OversizedMessagesNeitherHoldUpTheHostNorBlockLaterOnes) {
  auto injector = showingFirstPage();
  for (const auto& c : oversized()) {
    console_.clear();
    listener_->calls.clear();
    bool posted = false;
    const auto stall = driver_->longestStall([&] { posted = postOversized(*injector, c); });
    if (!posted) {
      continue; // a value of this backend cannot hold it
    }
    std::cout << c.what << ": the loop waited at most " << stall.count() << " ms\n";
    EXPECT_LT(stall, kStallLimit) << c.what;
    EXPECT_TRUE(listener_->calls.empty()) << c.what;
    if (c.overBudget) {
      ASSERT_EQ(console_.lines().size(), 1u) << c.what;
      EXPECT_NE(console_.lines().front().find("dropped"), std::string::npos) << console_.lines().front();
    } else {
      EXPECT_TRUE(console_.lines().empty()) << c.what;
    }
    EXPECT_EQ(deliver(*injector, "widgetCallback", status()), Calls{"status w1 true 150 d7"})
        << "after " << c.what;
  }
}

// The page's origin is asked first: what another origin posts is not even looked at.
TEST_P(WidgetHostBehaviour, AnotherOriginsMessagesAreNotRead) {
  auto injector = showingFirstPage();
  driver_->leaveForOtherOrigin(*injector->webView());
  for (const auto& c : oversized()) {
    console_.clear();
    bool posted = false;
    const auto stall = driver_->longestStall([&] { posted = postOversized(*injector, c); });
    if (!posted) {
      continue;
    }
    std::cout << c.what << " from elsewhere: the loop waited at most " << stall.count() << " ms\n";
    EXPECT_LT(stall, kStallLimit) << c.what;
    EXPECT_TRUE(console_.lines().empty()) << c.what << ": " << (console_.lines().empty() ? "" : console_.lines().front());
  }
  EXPECT_TRUE(listener_->calls.empty());
}

// Values arrive escaped from the widget; loading must not escape them a second time.
TEST_P(WidgetHostBehaviour, DonorValuesAreLoadedEscapedOnce) {
  auto container = driver_->makeView({0, 0, 320, 480});
  auto root = driver_->makeView({0, 0, 320, 480});
  root->addSubview(container);
  WidgetBuilder builder;
  builder.name("Tom & Jerry").surname("Núñez").address("a=b #1 +2 100%");
  auto injector = injectorFor(container, widget(builder));
  injector->confirmation();
  const std::string expected = injector->widget().step2url();
  EXPECT_NE(expected.find("name=Tom%20%26%20Jerry&"), std::string::npos) << expected;
  EXPECT_EQ(platform::encodeQueryAllowed(expected), expected);
  EXPECT_TRUE(driver_->waitUntilShowing(*injector->webView(), expected))
      << injector->webView()->currentAddress();
}

// What the host's code throws must not unwind through the toolkit's C frames: it is told on the
// console, and the next message is delivered as if nothing had happened.
TEST_P(WidgetHostBehaviour, AThrowingListenerIsToldOnTheConsoleAndHearsTheNextMessage) {
  listener_ = std::make_shared<ThrowingListener>();
  auto injector = showingFirstPage();
  console_.clear(); // the page's own ready on loading threw as well
  using platform::ScriptValue;
  EXPECT_EQ(deliver(*injector, "widgetCallback", ScriptValue::text("ready1")), Calls{"ready 1"});
  EXPECT_EQ(deliver(*injector, "widgetCallback", status()), Calls{"status w1 true 150 d7"});
  EXPECT_EQ(deliver(*injector, "widgetCallback", ScriptValue::text("ready2")), Calls{"ready 2"});
  EXPECT_EQ(console_.lines(),
            (std::vector<std::string>{
                "Widget Injector listener failed on onWidgetReady: host bug",
                "Widget Injector listener failed on onWidgetStatus with an unknown exception",
                "Widget Injector listener failed on onWidgetReady: host bug"}));

  console_.clear();
  listener_->calls.clear();
  driver_->makeWidgetHostUnreachable(*injector->webView());
  injector->confirmation();
  ASSERT_TRUE(driver_->waitUntil([&] { return !listener_->calls.empty(); }));
  ASSERT_EQ(console_.lines().size(), 2u);
  EXPECT_EQ(console_.lines()[1], "Widget Injector listener failed on onWidgetLoadFailed: no page");
  // What the view shows after a failed load is the toolkit's own error page, which may or may not
  // count as the widget page: later messages are checked above, on a page that does.
}

// The same holds for a message handler of the host's own on a channel of its own.
TEST_P(WidgetHostBehaviour, AThrowingMessageHandlerIsToldOnTheConsoleAndKeepsItsChannel) {
  root_ = driver_->makeView({0, 0, 480, 640});
  container_ = driver_->makeView({0, 0, 480, 640});
  root_->addSubview(container_);
  WidgetBuilder builder;
  auto injector = injectorFor(container_, widget(builder));
  auto handler = std::make_shared<ThrowingHandler>();
  injector->config()->userContentController()->addScriptMessageHandler(handler, "hostChannel");
  injector->initialStep();
  ASSERT_TRUE(driver_->waitUntilShowing(*injector->webView(), injector->widget().step1url()));
  console_.clear();

  using platform::ScriptValue;
  driver_->post(*injector->webView(), "hostChannel", ScriptValue::text("one"));
  driver_->post(*injector->webView(), "hostChannel", ScriptValue::text("two"));
  ASSERT_EQ(handler->got.size(), 2u);
  EXPECT_EQ(handler->got[1].body, ScriptValue::text("two"));
  EXPECT_EQ(console_.lines(), std::vector<std::string>(
                                  2, "Script message handler failed on hostChannel: handler bug"));
  EXPECT_EQ(deliver(*injector, "widgetCallback", ScriptValue::text("ready1")), Calls{"ready 1"});
}

} // namespace donivera::testing
