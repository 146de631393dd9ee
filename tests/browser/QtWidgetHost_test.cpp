// SPDX-License-Identifier: Apache-2.0
// The widget host in a real Qt WebEngine view, against the sandbox's widget pages.

#include "SandboxTestSupport.h"
#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/UserContentController.h"
#include "donivera/platform/WebViewConfiguration.h"
#include "donivera/platform/internal/PageOrigin.h"
#include "donivera/platform/qtwebengine/QtView.h"
#include "donivera/platform/qtwebengine/QtWebView.h"
#include "donivera/platform/qtwebengine/QtWebViewFactory.h"
#include "donivera/platform/qtwebengine/internal/QtScriptValue.h"
#include "donivera/platform/qtwebengine/internal/QtUserContentController.h"
#include "tests/support/QtTestLoop.h"
#include "tests/support/ScriptValueJson.h"
#include "tests/support/WidgetHostBehaviour.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace donivera::testing {
namespace {

using platform::QtView;
using platform::QtWebView;
using platform::Rect;
using platform::ScriptValue;
using sandbox::testing::TestSandbox;

// Made on first use, under a display: listing the tests needs none.
std::string qtUnavailable() {
  // An empty result means Qt can be used; any other text is the reason for skipping. Only DISPLAY
  // is looked at, so a session that has Wayland alone counts as having no display.
  if (std::getenv("DISPLAY") == nullptr) {
    return "no display; run under xvfb-run";
  }
  if (QApplication::instance() == nullptr) {
    // Chromium's sandbox does not start as root in a container; a test run may do without it.
    if (geteuid() == 0) {
      // The last argument, 0, leaves a value already in the environment alone. It has to be set
      // before Qt WebEngine starts its processes.
      setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    }
    // Qt takes this attribute into account only if it is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // QApplication keeps references to argc and argv, so they must live as long as it does:
    // static, not local.
    static int argc = 1;
    static char name[] = "qt_widget_host_test";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv); // for the process: Qt WebEngine cannot start twice
  }
  return {};
}

// The cast to a reference throws std::bad_cast if the view comes from another backend, so misuse
// fails at once instead of giving a null page.
QWebEnginePage* pageOf(platform::WebView& view) {
  return dynamic_cast<QtWebView&>(view).webEngineView()->page();
}

// Found as a QObject child of the page, so this works only while the bridge is parented there;
// findChild gives null when there is none.
platform::internal::QtChannelBridge* bridgeOf(platform::WebView& view) {
  return pageOf(view)->findChild<platform::internal::QtChannelBridge*>();
}

// The script's value as text when it gave a string, number or boolean; nullopt otherwise.
std::optional<std::string> evaluate(QWebEnginePage* page, const std::string& script) {
  bool done = false;
  std::optional<std::string> text;
  // runJavaScript returns at once and its answer comes through the event loop, so runUntil has to
  // spin the loop until the callback has run.
  page->runJavaScript(
      QString::fromStdString(script), QWebEngineScript::MainWorld, [&](const QVariant& value) {
        // Numbers from a script arrive as doubles. Null, undefined and objects leave text empty,
        // but done is still set, so the wait ends for them too.
        if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::Double ||
            value.typeId() == QMetaType::Bool) {
          text = value.toString().toStdString();
        }
        done = true;
      });
  runUntil([&] { return done; });
  return text;
}

// Posts what `expression` gives on `channel` and waits until the bridge has handled it: Qt's
// channel delivers out of step with the script's own answer.
bool postFrom(platform::WebView& view, const std::string& channel, const std::string& expression) {
  auto* bridge = bridgeOf(view);
  // Read before the script runs: a post delivered while evaluate spins the loop would otherwise
  // already be in the count, and the wait below would look for one more.
  const std::size_t before = bridge->received();
  // dump() turns the channel name into a quoted script string. The expression goes in as it is,
  // since it is meant to run as code in the page.
  const auto sent = evaluate(pageOf(view), "(() => { const h = window.webkit && "
                                           "window.webkit.messageHandlers[" +
                                               nlohmann::json(channel).dump() +
                                               "]; if (!h) return 'closed'; h.postMessage(" +
                                               expression + "); return 'sent'; })()");
  // A script that gave no text compares unequal as well, so a failed evaluation also ends here
  // instead of waiting for a post that was never made.
  if (sent != "sent") {
    return false; // no such channel in the page
  }
  const bool handled = runUntil([&] { return bridge->received() > before; });
  EXPECT_TRUE(handled) << "a post on " << channel << " never reached the bridge";
  return handled;
}

// Loaded, and the document's channel is up with every post it queued handled.
bool settled(platform::WebView& view, const std::string& address) {
  auto& qt = dynamic_cast<QtWebView&>(view);
  const auto* bridge = bridgeOf(view);
  // The bridge is asked too, because a page can finish loading before its channel connects. The
  // addresses are compared as QUrl so that differences it normalises, such as the case of the host
  // name, don't count.
  return view.currentAddress() == address && !qt.isLoading() &&
         QUrl(QString::fromStdString(bridge->connectedAddress())) ==
             QUrl(QString::fromStdString(address));
}

// Runs the shared widget host tests on Qt WebEngine. It owns the sandbox server and the windows
// made for a test. widgetHost() starts the server, so it must come before sandbox() and
// makeWidgetHostUnreachable(), which both use it unchecked.
class QtDriver : public WidgetHostDriver {
public:
  ~QtDriver() override {
    // A QPointer turns null when its widget is destroyed. If a root window is deleted first and
    // takes its child container with it, the container's own entry is null by then and deleting it
    // does nothing.
    for (const auto& w : windows_) {
      delete w.data(); // a window made a child since goes with its parent
    }
  }
  std::string unavailable() override { return qtUnavailable(); }
  std::string widgetHost() override {
    sandbox::Options o;
    o.keepAliveSeconds = 1; // the web view keeps its connections; stopping waits them out
    sandbox_ = std::make_unique<TestSandbox>(o);
    // The sandbox has its own certificate authority, so without this file the web view would
    // refuse its pages.
    Settings::setCaFile(sandbox_->caFile());
    return "127.0.0.1:" + std::to_string(sandbox_->port());
  }
  std::shared_ptr<platform::View> makeView(Rect frame) override {
    // Each view starts as a window of its own so that it is drawn; a window is no parent view.
    auto* widget = new QWidget();
    auto view = QtView::wrap(widget, frame);
    view->setFrame(frame);
    widget->show();
    windows_.emplace_back(widget);
    return view;
  }
  bool waitUntilShowing(platform::WebView& view, const std::string& address) override {
    return runUntil([&] { return settled(view, address); });
  }
  void post(platform::WebView& view, const std::string& channel, const ScriptValue& body) override {
    postFrom(view, channel, toJson(body).dump());
  }
  void leaveForOtherOrigin(platform::WebView& view) override {
    auto* bridge = bridgeOf(view);
    const std::string before = bridge->connectedAddress();
    // setHtml shows the text as a document of the given address without fetching anything, so the
    // page gets another origin although no such host exists.
    pageOf(view)->setHtml("<p>elsewhere</p>", QUrl("https://elsewhere.test/"));
    // Waits for the bridge's address to change as well: until then a post could still be tied to
    // the document being left. In a void method ASSERT_TRUE returns from this method only, and the
    // test goes on with the failure recorded.
    ASSERT_TRUE(runUntil([&] {
      return !dynamic_cast<QtWebView&>(view).isLoading() &&
             pageOf(view)->url() == QUrl("https://elsewhere.test/") &&
             bridge->connectedAddress() != before;
    }));
  }
  void setFrame(platform::View& view, Rect frame) override {
    dynamic_cast<QtView&>(view).setFrame(frame);
  }
  // With the server stopped its port is closed, so the next load is refused, which is the error
  // unreachableError() names.
  void makeWidgetHostUnreachable(platform::WebView&) override { sandbox_->stop(); }
  bool waitUntil(const std::function<bool()>& done) override { return runUntil(done); }
  std::string unreachableError() override { return "net::ERR_CONNECTION_REFUSED"; }
  bool postScript(platform::WebView& view, const std::string& channel,
                  const std::string& expression) override {
    postFrom(view, channel, expression);
    // True whatever postFrom gives, even when the page has no such channel, so a caller learns
    // about delivery only from what its handler received.
    return true;
  }
  // A 10 ms timer ticks while work runs, and the longest gap between ticks is the result. If work
  // holds the event loop for 300 ms, no tick comes in that time and the gap is about 300; a loop
  // that is never held gives about 10.
  std::chrono::milliseconds longestStall(const std::function<void()>& work) override {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    auto tick = [&] {
      const qint64 now = clock.elapsed();
      longest = std::max(longest, now - last);
      last = now;
    };
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, tick);
    timer.start(10);
    work();
    // Counts the stretch from the last timer tick to the end. Without it, work that never lets the
    // event loop run would be measured as 0.
    tick();
    return std::chrono::milliseconds(longest);
  }

  TestSandbox& sandbox() { return *sandbox_; }

private:
  std::unique_ptr<TestSandbox> sandbox_;
  std::vector<QPointer<QWidget>> windows_;
};

std::unique_ptr<WidgetHostDriver> makeQt() {
  return std::make_unique<QtDriver>();
}

// Runs each test of the shared suite with this driver. The backend is passed as a function
// pointer, so no driver is made while the tests are only being listed.
INSTANTIATE_TEST_SUITE_P(Qt, WidgetHostBehaviour, ::testing::Values(Backend{"qt", &makeQt}),
                         backendName);

// For tests that need the Qt page or the sandbox itself. They use the driver and the listener of
// the shared fixture.
class QtWidgetHostTest : public WidgetHostBehaviour {
protected:
  // The unchecked cast holds because this suite is instantiated with makeQt alone; adding another
  // backend to it would break this.
  QtDriver& qt() { return static_cast<QtDriver&>(*driver_); }
  std::shared_ptr<platform::View> containerInParent() {
    auto root = driver_->makeView({0, 0, 480, 720});
    // Starts 40 below the top of the root and fills the rest of it: 40 + 680 = 720.
    auto container = driver_->makeView({0, 40, 480, 680});
    root->addSubview(container);
    return container;
  }
  bool waitForCalls(std::size_t n) {
    return runUntil([&] { return listener_->calls.size() >= n; });
  }
  static std::string pageText(platform::WebView& view, const std::string& id) {
    return evaluate(pageOf(view), "document.getElementById('" + id + "').textContent")
        .value_or("<none>");
  }
};

TEST_P(QtWidgetHostTest, TheDonorsChoiceReachesTheHostWithADonationTheApiKnows) {
  WidgetBuilder builder;
  builder.orderCode("A-77");
  auto injector =
      DoniveraSDK::sharedInstance().getInjector(containerInParent(), widget(builder), listener_);
  injector->initialStep();
  ASSERT_TRUE(waitForCalls(1)) << "the first page never said it was ready";
  EXPECT_EQ(listener_->calls.front(), "ready 1");
  auto& web = *injector->webView();

  evaluate(pageOf(web), "document.getElementById('add').click()");
  ASSERT_TRUE(waitForCalls(2));
  const std::string& status = listener_->calls[1];
  // The recorded line carries the widget id, the checked flag, the amount and then the donation
  // id. The id is new on each run, so only the part before it is compared, and the rest is kept
  // for the API call below.
  const std::string prefix = "status dnv-sandbox-widget true 250 ";
  // Searching backwards from position 0 can match only at the start, so this asks whether status
  // begins with prefix.
  ASSERT_EQ(status.rfind(prefix, 0), 0u) << status;
  const std::string donationId = status.substr(prefix.size());
  ASSERT_FALSE(donationId.empty());

  injector->confirmation();
  ASSERT_TRUE(waitForCalls(3));
  EXPECT_EQ(listener_->calls[2], "ready 2");
  // The amount is in hundredths: the status said 250 and the page shows 2,50.
  EXPECT_EQ(pageText(web, "amount"), "2,50 EUR") << "the confirmation page knows the donation";

  auto cancelled = qt().sandbox().del("/v3/donations/" + donationId);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200) << "the API knows the page's donation";
}

TEST_P(QtWidgetHostTest, DonorValuesReachThePageAsTyped) {
  WidgetBuilder builder;
  // These texts hold characters that have a meaning in a query: & starts a new parameter, # ends
  // the query, + can read as a space and % starts an escape. Left unescaped, the order code
  // x&env=prod would arrive as order x plus a parameter env.
  builder.name("Tom & Jerry").surname("Núñez=Ødegård").address("C/ Mayor #5 +1 100%");
  builder.mail("a+b@example.com").orderCode("x&env=prod");
  auto injector = injectorFor(containerInParent(), widget(builder));
  injector->confirmation();
  auto& web = *injector->webView();
  // Waits for the confirmation page itself, since the texts would otherwise be read from whatever
  // document was there before.
  ASSERT_TRUE(driver_->waitUntilShowing(web, injector->widget().step2url()));
  EXPECT_EQ(pageText(web, "name"), "Tom & Jerry");
  EXPECT_EQ(pageText(web, "surname"), "Núñez=Ødegård");
  EXPECT_EQ(pageText(web, "address"), "C/ Mayor #5 +1 100%");
  EXPECT_EQ(pageText(web, "mail"), "a+b@example.com");
  EXPECT_EQ(pageText(web, "order"), "x&env=prod");
}

TEST_P(QtWidgetHostTest, AnotherHostsCertificateIsNotTrustedThroughTheCaFile) {
  // The sandbox's certificate names localhost too; only the widget host may use the CA file.
  auto injector = injectorFor(containerInParent(), *WidgetBuilder().amount(250).build());
  auto& web = *injector->webView();
  std::vector<std::string> failures;
  web.setLoadFailureHandler([&](const std::string& address, const std::string& error) {
    failures.push_back(address + ": " + error);
  });
  // Same server and port as the widget host, reached under another name, so the host name is all
  // that can make the difference.
  const std::string address = "https://localhost:" + std::to_string(qt().sandbox().port()) +
                              "/widget/sdk/initial.html?wid=dnv-sandbox-widget&car=250";
  web.load(address);
  ASSERT_TRUE(runUntil([&] { return !failures.empty(); }));
  EXPECT_EQ(failures, std::vector<std::string>{address + ": net::ERR_CERT_AUTHORITY_INVALID"});
  // Asks the document now shown: the widget's button is absent, so the refused page did not get
  // in.
  EXPECT_EQ(evaluate(pageOf(web), "document.getElementById('add') ? 'widget' : 'refused'"),
            "refused");
  EXPECT_EQ(web.currentAddress(), "") << "the error page is no document of that address";
  EXPECT_TRUE(listener_->calls.empty());
}

// Nothing a handler throws unwinds through Qt's frames; the channel goes on.
TEST_P(QtWidgetHostTest, AThrowingHandlerIsCaughtAtTheChannel) {
  struct Throwing : platform::ScriptMessageHandler {
    void userContentController(platform::UserContentController&,
                               const platform::ScriptMessage& message) override {
      // Stored before the throw, so the first message counts as received although its handler
      // fails.
      got.push_back(message.body);
      if (got.size() == 1) {
        throw std::runtime_error("the host's bug");
      }
    }
    std::vector<ScriptValue> got;
  };
  auto handler = std::make_shared<Throwing>();
  auto injector = injectorFor(containerInParent(), *WidgetBuilder().amount(250).build());
  injector->config()->userContentController()->addScriptMessageHandler(handler, "probe");
  injector->initialStep();
  auto& web = *injector->webView();
  ASSERT_TRUE(driver_->waitUntilShowing(web, injector->widget().step1url()));
  // Drops what was logged during loading, so the comparison below sees only the lines the two
  // posts caused.
  console_.clear();
  // This holds although the handler throws: the bridge counts a post as received either way, and
  // the wait is on that count.
  ASSERT_TRUE(postFrom(web, "probe", "'first'"));
  ASSERT_TRUE(postFrom(web, "probe", "'second'"));
  EXPECT_EQ(handler->got,
            (std::vector<ScriptValue>{ScriptValue::text("first"), ScriptValue::text("second")}));
  EXPECT_EQ(console_.lines(),
            std::vector<std::string>{"Script message handler failed on probe: the host's bug"});
}

INSTANTIATE_TEST_SUITE_P(Qt, QtWidgetHostTest, ::testing::Values(Backend{"qt", &makeQt}),
                         backendName);

// Straight through the backend: what a page posts, as a handler receives it.
TEST(QtScriptMessages, JavaScriptValuesArriveAsScriptValues) {
  if (auto why = qtUnavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  auto recorder = std::make_shared<RecordingHandler>();
  auto factory = platform::QtWebViewFactory::shared();
  auto config = factory->makeConfiguration();
  config->userContentController()->addScriptMessageHandler(recorder, "probe");
  config->userContentController()->addScriptMessageHandler(recorder, "probe"); // opened once
  auto web = factory->makeWebView({0, 0, 200, 200}, config);
  ASSERT_TRUE(web);
  auto* bridge = bridgeOf(*web);
  pageOf(*web)->setHtml("<p>probe</p>", QUrl("https://pages.test/"));
  // A post made before the bridge is connected would find no channel in the page, so the cases
  // start only once it knows the document's address.
  ASSERT_TRUE(runUntil([&] { return !bridge->connectedAddress().empty(); }));

  // Whole numbers become integers, -0 included, and so does -2^53. 2 ** 64 doesn't fit in 64
  // signed bits and becomes a fraction. Undefined reads as null, and so does an object's reference
  // to itself. The __proto__ case goes through JSON.parse because in an object literal that name
  // sets the prototype instead of making a member.
  const std::vector<std::pair<const char*, ScriptValue>> cases = {
      {"'ready1'", ScriptValue::text("ready1")},
      {"'Ñ ☃'", ScriptValue::text("Ñ ☃")},
      {"150", ScriptValue::integer(150)},
      {"-0", ScriptValue::integer(0)},
      {"150.5", ScriptValue::fraction(150.5)},
      {"-9007199254740992", ScriptValue::integer(-9007199254740992)},
      {"2 ** 64", ScriptValue::fraction(18446744073709551616.0)},
      {"true", ScriptValue::boolean(true)},
      {"null", ScriptValue()},
      {"undefined", ScriptValue()},
      {"[1, 'a', [null]]", ScriptValue::list({ScriptValue::integer(1), ScriptValue::text("a"),
                                              ScriptValue::list({ScriptValue()})})},
      {"{b: {c: false}, a: 1}",
       ScriptValue::dictionary(
           {{"a", ScriptValue::integer(1)},
            {"b", ScriptValue::dictionary({{"c", ScriptValue::boolean(false)}})}})},
      {"(() => { const o = {}; o.a = o; return o; })()",
       ScriptValue::dictionary({{"a", ScriptValue()}})},
      {"JSON.parse('{\"__proto__\": 1}')",
       ScriptValue::dictionary({{"__proto__", ScriptValue::integer(1)}})},
  };
  for (const auto& [literal, expected] : cases) {
    recorder->got.clear();
    ASSERT_TRUE(postFrom(*web, "probe", literal)) << literal;
    // Exactly one also shows that registering the handler twice above does not deliver a message
    // twice.
    ASSERT_EQ(recorder->got.size(), 1u) << literal;
    EXPECT_EQ(recorder->got.front().name, "probe");
    EXPECT_EQ(recorder->got.front().body, expected) << literal;
  }
}

// A port that takes connections and never answers: a load from it stays under way.
class SilentPort {
public:
  SilentPort() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so the port is 0 and the system picks a free one at bind; getsockname then reads
    // back which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    bind(fd_, reinterpret_cast<sockaddr*>(&address), size);
    // Nothing ever calls accept. The system itself completes the connection from the backlog, so
    // the browser connects, sends its greeting and waits.
    listen(fd_, 8);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentPort() { close(fd_); }
  // A copy would close the same descriptor a second time.
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  int port() const { return port_; }

private:
  int fd_ = -1;
  int port_ = 0;
};

// While a load we started is under way the old document still runs: it must not pass for the
// new one.
TEST(QtScriptMessages, TheOldDocumentIsNotHeardWhileALoadIsUnderWay) {
  if (auto why = qtUnavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  sandbox::Options options;
  options.keepAliveSeconds = 1;
  TestSandbox sandbox(options);
  SilentPort silent;
  const std::string shown = "127.0.0.1:" + std::to_string(sandbox.port());
  const std::string loading = "127.0.0.1:" + std::to_string(silent.port());
  auto recorder = std::make_shared<RecordingHandler>();
  auto factory = platform::QtWebViewFactory::shared();
  auto config = factory->makeConfiguration();
  config->userContentController()->addScriptMessageHandler(recorder, "probe");
  config->setExtraAuthority({sandbox.caFile(), shown});
  std::string allowed = shown;
  // The rule captures allowed by reference, so assigning to it later changes the rule for the
  // running view. It is declared before web, so it outlives it.
  config->setMessageSenders([&](std::string_view address) {
    return platform::internal::isHttpsOnHost(address, allowed);
  });
  auto web = factory->makeWebView({0, 0, 200, 200}, config);
  const std::string first = "https://" + shown + "/widget/sdk/initial.html?wid=dnv-sandbox-widget";
  web->load(first);
  ASSERT_TRUE(runUntil([&] { return settled(*web, first); }));
  ASSERT_TRUE(postFrom(*web, "probe", "'heard'"));
  EXPECT_EQ(recorder->got.size(), 1u) << "the control: the page is heard while it may post";

  // From here on only the silent server's pages may post. The sandbox page is still the running
  // document, and its post would get through only if it were judged by the address being loaded.
  allowed = loading;
  const std::string pending = "https://" + loading + "/widget/sdk/initial.html";
  web->load(pending);
  ASSERT_TRUE(runUntil([&] { return dynamic_cast<QtWebView&>(*web).isLoading(); }));
  // That postFrom succeeds matters: the post did reach the bridge, so the unchanged count below
  // means it was turned away there, not that it was late.
  ASSERT_TRUE(postFrom(*web, "probe", "'not heard'"));
  EXPECT_EQ(recorder->got.size(), 1u) << "the old document passed for the one still loading";
  EXPECT_EQ(web->currentAddress(), first);
}

// What a page that talks to Qt's channel itself may send: our reading keeps to the budget.
TEST(QtScriptMessages, APostIsReadWithinTheBudget) {
  using platform::internal::scriptValueFromPost;
  const auto n = platform::ScriptMessage::kMaxValues;
  // The outer brackets are the post's wrapper, which holds exactly one value. The inner list
  // counts as a value itself, so zeros(n - 1) makes n values and just fits, while zeros(n) makes n
  // + 1.
  auto zeros = [](std::size_t count) {
    std::string json = "[[";
    for (std::size_t i = 0; i < count; ++i) {
      json += i == 0 ? "0" : ",0";
    }
    return QString::fromStdString(json + "]]");
  };
  std::string deep = "[";
  for (int i = 0; i < 100; ++i) {
    deep += "[";
  }
  // Closes the wrapper and the 100 lists inside it.
  deep += std::string(101, ']');
  // Text of exactly the maximum length is still read, and one character more is not. The last four
  // are no post at all: a bare value, two values in the wrapper, JSON cut short and an empty text.
  const std::vector<std::pair<QString, bool>> cases = {
      {"[1]", true},
      {zeros(n - 1), true},
      {zeros(n), false}, // the list itself counts
      {QString::fromStdString("[\"" + std::string(platform::ScriptMessage::kMaxTextLength, 'x') +
                              "\"]"),
       true},
      {QString::fromStdString(
           "[\"" + std::string(platform::ScriptMessage::kMaxTextLength + 1, 'x') + "\"]"),
       false},
      {QString::fromStdString(deep), true},
      {"1", false},
      {"[1, 2]", false},
      {"[1", false},
      {"", false},
  };
  for (const auto& [json, readable] : cases) {
    // Cut to 40 characters because the largest cases would flood the failure message.
    EXPECT_EQ(scriptValueFromPost(json).has_value(), readable) << json.left(40).toStdString();
  }
  // Nesting past what a page posts reads as null, not as a stack's worth of calls.
  auto value = scriptValueFromPost(QString::fromStdString(deep));
  ASSERT_TRUE(value);
  int depth = 0;
  // Follows the first item down until something is not a list. 100 nested lists were posted, so a
  // smaller count shows that the reading stopped early.
  for (const ScriptValue* v = &*value; v->kind() == ScriptValue::Kind::List; ++depth) {
    v = &v->items().front();
  }
  EXPECT_LT(depth, 100);
}

} // namespace
} // namespace donivera::testing
