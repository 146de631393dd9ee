// SPDX-License-Identifier: Apache-2.0
// The widget host in a real WebKitGTK web view, against the sandbox's widget pages: built once
// for GTK 3 (WebKitGTK 4.1) and once for GTK 4 (WebKitGTK 6, DONIVERA_WEBKIT_API=6).

#include "SandboxTestSupport.h"
#include "donivera/platform/ScriptMessageHandler.h"
#include "donivera/platform/UserContentController.h"
#include "donivera/platform/WebViewConfiguration.h"
#if DONIVERA_WEBKIT_API == 6
#include "donivera/platform/webkitgtk6/Gtk4View.h"
#include "donivera/platform/webkitgtk6/Gtk4WebView.h"
#include "donivera/platform/webkitgtk6/Gtk4WebViewFactory.h"
#else
#include "donivera/platform/webkitgtk/GtkView.h"
#include "donivera/platform/webkitgtk/GtkWebView.h"
#include "donivera/platform/webkitgtk/GtkWebViewFactory.h"
#endif
#include "donivera/platform/webkitcommon/internal/CommittedAddress.h"
#include "donivera/platform/webkitcommon/internal/JscScriptValue.h"
#include "donivera/platform/webkitcommon/internal/WebViewSignals.h"
#include "tests/support/GtkTestLoop.h"
#include "tests/support/ScriptValueJson.h"
#include "tests/support/WidgetHostBehaviour.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/pem.h>

namespace donivera::testing {
namespace {

#if DONIVERA_WEBKIT_API == 6
using GtkView = platform::Gtk4View;
using GtkWebView = platform::Gtk4WebView;
using GtkWebViewFactory = platform::Gtk4WebViewFactory;
// An empty argument is allowed: DONIVERA_BACKEND_SUITE(ScriptMessages) becomes
// WebKitGtk6ScriptMessages, while DONIVERA_BACKEND_SUITE() leaves plain WebKitGtk6, which serves
// as the instantiation prefix.
#define DONIVERA_BACKEND_SUITE(name) WebKitGtk6##name
constexpr const char* kBackendName = "webkitgtk6";

// A window of its own that draws `child`.
GtkWidget* windowWith(GtkWidget* child) {
  // GTK 4 has no offscreen window, so this one is a real toplevel presented on the display.
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), child);
  gtk_window_present(GTK_WINDOW(window));
  return window;
}
// GTK keeps a reference to each toplevel until it is destroyed, so this call is what ends the
// window and the child in it.
void destroyWindow(GtkWidget* window) {
  gtk_window_destroy(GTK_WINDOW(window));
}
// A web view made in no window goes with its last view: nothing to do.
void dropWebView(GtkWidget*) {}
#else
using platform::GtkView;
using platform::GtkWebView;
using platform::GtkWebViewFactory;
#define DONIVERA_BACKEND_SUITE(name) WebKitGtk##name
constexpr const char* kBackendName = "webkitgtk";

// The offscreen window draws its child without appearing on the screen. GTK 3 widgets start
// hidden, hence the show_all.
GtkWidget* windowWith(GtkWidget* child) {
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_container_add(GTK_CONTAINER(window), child);
  gtk_widget_show_all(window);
  return window;
}
void destroyWindow(GtkWidget* window) {
  gtk_widget_destroy(window);
}
void dropWebView(GtkWidget* view) {
  gtk_widget_destroy(view);
}
#endif
// Expands the suite name before the test macros paste it.
#define DONIVERA_TEST(suite, name) TEST(suite, name)
// The extra macro layer is needed here too: gtest pastes the prefix into identifiers, and without
// it would paste the unexpanded macro name.
#define DONIVERA_INSTANTIATE(prefix, suite, values, names)                                         \
  INSTANTIATE_TEST_SUITE_P(prefix, suite, values, names)
using platform::Rect;
using platform::ScriptValue;
using sandbox::testing::TestSandbox;

sandbox::Options quickToStop() {
  sandbox::Options o;
  o.keepAliveSeconds = 1; // the web view keeps its connections; stopping waits them out
  return o;
}

// The cast is to a reference, so a view from another backend throws std::bad_cast instead of
// giving null.
WebKitWebView* webKit(platform::WebView& view) {
  return dynamic_cast<GtkWebView&>(view).webKitView();
}

// Both halves are needed: the address can already match while the page is still loading, and a
// view that is not loading may still show the previous page.
bool settled(platform::WebView& view, const std::string& address) {
  return view.currentAddress() == address && !webkit_web_view_is_loading(webKit(view));
}

// Lets the shared widget host tests drive a GTK web view. Waiting is done by running the GTK main
// loop until a condition holds, and page actions are scripts evaluated in the view. widgetHost()
// has to come first, because sandbox() and makeWidgetHostUnreachable() dereference the sandbox it
// creates.
class GtkDriver : public WidgetHostDriver {
public:
  // Members are destroyed after this body, so the windows are gone before sandbox_ is released.
  ~GtkDriver() override {
    for (GtkWidget* w : windows_) {
      destroyWindow(w);
    }
  }
  std::string unavailable() override { return displayUnavailable(); }
  std::string widgetHost() override {
    sandbox_ = std::make_unique<TestSandbox>(quickToStop());
    Settings::setCaFile(sandbox_->caFile());
    return "127.0.0.1:" + std::to_string(sandbox_->port());
  }
  std::shared_ptr<platform::View> makeView(Rect frame) override {
    // Each view starts in a window of its own so that it is drawn; a window is no parent view.
    GtkWidget* fixed = gtk_fixed_new();
    auto view = GtkView::wrap(fixed, frame);
    view->setFrame(frame);
    // The driver keeps the window until its destructor, so the window does not depend on how long
    // the caller holds the returned view.
    windows_.push_back(windowWith(fixed));
    return view;
  }
  bool waitUntilShowing(platform::WebView& view, const std::string& address) override {
    return runMainLoopUntil([&] { return settled(view, address); });
  }
  // The channel goes through dump() so that quotes or backslashes in it stay inside the string
  // literal: for channel probe the script begins
  // window.webkit.messageHandlers["probe"].postMessage(. The trailing 'sent' makes the script's
  // result a plain string, whatever postMessage itself returns.
  void post(platform::WebView& view, const std::string& channel, const ScriptValue& body) override {
    evaluate(webKit(view), "window.webkit.messageHandlers[" + nlohmann::json(channel).dump() +
                               "].postMessage(" + toJson(body).dump() + "); 'sent'");
  }
  void leaveForOtherOrigin(platform::WebView& view) override {
    // The last argument is the base address, which WebKit takes as the page's address and origin,
    // so the view changes origin without any request to that host.
    webkit_web_view_load_html(webKit(view), "<p>elsewhere</p>", "https://elsewhere.test/");
    // A failed ASSERT returns from this function only; the calling test carries on.
    ASSERT_TRUE(runMainLoopUntil([&] { return settled(view, "https://elsewhere.test/"); }));
  }
  void setFrame(platform::View& view, Rect frame) override {
    dynamic_cast<GtkView&>(view).setFrame(frame);
  }
  void makeWidgetHostUnreachable(platform::WebView&) override { sandbox_->stop(); }
  bool waitUntil(const std::function<bool()>& done) override { return runMainLoopUntil(done); }
  std::string unreachableError() override { return "Could not connect"; }
  // Unlike post(), the expression is pasted in as it stands, so it can build values JSON cannot
  // express, such as an object that contains itself. It has to be a valid JavaScript expression.
  bool postScript(platform::WebView& view, const std::string& channel,
                  const std::string& expression) override {
    evaluate(webKit(view), "window.webkit.messageHandlers[" + nlohmann::json(channel).dump() +
                               "].postMessage(" + expression + "); 'sent'");
    return true;
  }
  // Measures how long the main loop went without running a 10 ms timer while work() ran. If ticks
  // come 10 ms apart and one callback then blocks for 250 ms, the result is about 250. Work that
  // never runs the main loop counts as one stall of its full length.
  std::chrono::milliseconds longestStall(const std::function<void()>& work) override {
    struct Watch {
      // The clock starts before the timer exists, so a stall ahead of the first tick is counted as
      // well.
      gint64 last = g_get_monotonic_time();
      gint64 longest = 0;
      void tick() {
        const gint64 now = g_get_monotonic_time();
        longest = std::max(longest, now - last);
        last = now;
      }
    } watch;
    const guint timer = g_timeout_add(
        10,
        [](gpointer data) -> gboolean {
          static_cast<Watch*>(data)->tick();
          return G_SOURCE_CONTINUE;
        },
        &watch);
    work();
    // Counts the gap between the last timer tick and the end of the work, which no timer callback
    // would see.
    watch.tick();
    // The timer points at watch on this stack frame, so it has to be removed before returning.
    g_source_remove(timer);
    // The monotonic clock counts microseconds; the division rounds down, so 12700 becomes 12 ms.
    return std::chrono::milliseconds(watch.longest / 1000);
  }

  TestSandbox& sandbox() { return *sandbox_; }

private:
  std::unique_ptr<TestSandbox> sandbox_;
  std::vector<GtkWidget*> windows_;
};

std::unique_ptr<WidgetHostDriver> makeGtk() {
  return std::make_unique<GtkDriver>();
}

// The backend carries a pointer to makeGtk, not a driver, so registering the tests starts no
// sandbox.
DONIVERA_INSTANTIATE(DONIVERA_BACKEND_SUITE(), WidgetHostBehaviour,
                     ::testing::Values(Backend{kBackendName, &makeGtk}), backendName);

class WidgetHostBrowserTest : public WidgetHostBehaviour {
protected:
  // The static_cast holds because this suite is instantiated only with makeGtk, which returns a
  // GtkDriver.
  GtkDriver& gtk() { return static_cast<GtkDriver&>(*driver_); }
  // The container sits 40 below the top of the root and fills the rest of its height: 40 + 680 =
  // 720.
  std::shared_ptr<platform::View> containerInParent() {
    auto root = driver_->makeView({0, 0, 480, 720});
    auto container = driver_->makeView({0, 40, 480, 680});
    root->addSubview(container);
    return container;
  }
  // n counts from the start of the test, not from the last wait. The comparison is >= because
  // several calls may arrive before the condition is looked at again.
  bool waitForCalls(std::size_t n) {
    return runMainLoopUntil([&] { return listener_->calls.size() >= n; });
  }
  std::string pageText(platform::WebView& view, const std::string& id) {
    return evaluate(webKit(view), "document.getElementById('" + id + "').textContent")
        .value_or("<none>");
  }
};

TEST_P(WidgetHostBrowserTest, TheDonorsChoiceReachesTheHostWithADonationTheApiKnows) {
  WidgetBuilder builder;
  builder.orderCode("A-77");
  auto injector =
      DoniveraSDK::sharedInstance().getInjector(containerInParent(), widget(builder), listener_);
  injector->initialStep();
  ASSERT_TRUE(waitForCalls(1)) << "the first page never said it was ready";
  EXPECT_EQ(listener_->calls.front(), "ready 1");
  auto& web = *injector->webView();

  evaluate(webKit(web), "document.getElementById('add').click()");
  ASSERT_TRUE(waitForCalls(2));
  const std::string shown = pageText(web, "note");
  // This refers into the listener's calls, so the donation id is copied out of it before
  // confirmation() causes more to be added.
  const std::string& status = listener_->calls[1];
  const std::string prefix = "status dnv-sandbox-widget true 250 ";
  // rfind with position 0 matches only at the start, so this is a prefix test. It has to be an
  // ASSERT, since substr below throws if the text is shorter than the prefix.
  ASSERT_EQ(status.rfind(prefix, 0), 0u) << status;
  const std::string donationId = status.substr(prefix.size());
  ASSERT_FALSE(donationId.empty());
  // The shopper reads a thank-you, not the raw id; the folded message log holds what was sent.
  EXPECT_EQ(shown.find(donationId), std::string::npos) << "the page shows " << shown;
  EXPECT_NE(pageText(web, "log").find(donationId), std::string::npos);
  EXPECT_EQ(evaluate(webKit(web), "String(document.getElementById('add').checked)"), "true");

  injector->confirmation();
  ASSERT_TRUE(waitForCalls(3));
  EXPECT_EQ(listener_->calls[2], "ready 2");
  // Amounts travel in cents: the 250 in the status message is shown as 2,50.
  EXPECT_EQ(pageText(web, "amount"), "2,50 EUR") << "the confirmation page knows the donation";

  auto cancelled = gtk().sandbox().del("/v3/donations/" + donationId);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200) << "the API knows the page's donation";
}

TEST_P(WidgetHostBrowserTest, DonorValuesReachThePageAsTyped) {
  WidgetBuilder builder;
  // These characters have a meaning in a query string: & separates parameters, = ends a name, #
  // starts a fragment, + can decode to a space and % starts an escape. Unescaped, the order code
  // x&env=prod would be cut to x and add an env parameter.
  builder.name("Tom & Jerry").surname("Núñez=Ødegård").address("C/ Mayor #5 +1 100%");
  builder.mail("a+b@example.com").orderCode("x&env=prod");
  auto injector = injectorFor(containerInParent(), widget(builder));
  injector->confirmation();
  auto& web = *injector->webView();
  // The page text can be read only once the second page has settled; the address compared is the
  // full one, query included.
  ASSERT_TRUE(driver_->waitUntilShowing(web, injector->widget().step2url()));
  EXPECT_EQ(pageText(web, "name"), "Tom & Jerry");
  EXPECT_EQ(pageText(web, "surname"), "Núñez=Ødegård");
  EXPECT_EQ(pageText(web, "address"), "C/ Mayor #5 +1 100%");
  EXPECT_EQ(pageText(web, "mail"), "a+b@example.com");
  EXPECT_EQ(pageText(web, "order"), "x&env=prod");
}

TEST_P(WidgetHostBrowserTest, AnotherHostsCertificateIsNotTrustedThroughTheCaFile) {
  // The sandbox's certificate names localhost too; only the widget host may use the CA file.
  auto injector = injectorFor(containerInParent(), *WidgetBuilder().amount(250).build());
  auto& web = *injector->webView();
  // Same server and port as the widget host, reached by another name, so the host name is the only
  // thing that differs.
  const std::string page = "https://localhost:" + std::to_string(gtk().sandbox().port()) +
                           "/widget/sdk/initial.html?wid=dnv-sandbox-widget&car=250";
  web.load(page);
  // WebKit shows its error page under the address that failed, so this wait succeeds for a refused
  // load too. Only the missing 'add' element below tells the two apart.
  ASSERT_TRUE(runMainLoopUntil([&] { return settled(web, page); })) << "WebKit's error page";
  EXPECT_EQ(evaluate(webKit(web), "document.getElementById('add') ? 'widget' : 'refused'"),
            "refused");
  EXPECT_TRUE(listener_->calls.empty());
}

// Straight through the backend: what a page posts, as the widget host receives it.
DONIVERA_TEST(DONIVERA_BACKEND_SUITE(ScriptMessages), JavaScriptValuesArriveAsScriptValues) {
  if (auto why = displayUnavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  struct Recorder : platform::ScriptMessageHandler {
    void userContentController(platform::UserContentController&,
                               const platform::ScriptMessage& message) override {
      got.push_back(message);
    }
    std::vector<platform::ScriptMessage> got;
  };
  auto recorder = std::make_shared<Recorder>();
  auto factory = GtkWebViewFactory::shared();
  auto config = factory->makeConfiguration();
  config->userContentController()->addScriptMessageHandler(recorder, "probe");
  config->userContentController()->addScriptMessageHandler(recorder, "probe"); // opened once
  auto web = factory->makeWebView({0, 0, 200, 200}, config);
  ASSERT_TRUE(web);
  // Gives the page an https origin without any server behind it.
  webkit_web_view_load_html(webKit(*web), "<p>probe</p>", "https://pages.test/");
  ASSERT_TRUE(runMainLoopUntil([&] { return settled(*web, "https://pages.test/"); }));

  // A number with no fraction becomes an integer and -0 becomes 0, while 2 ** 64 lies beyond
  // 64-bit integers and arrives as a fraction. The object is written with b first and expected
  // with a first, so key order must not matter.
  const std::vector<std::pair<const char*, ScriptValue>> cases = {
      {"'ready1'", ScriptValue::text("ready1")},
      {"'Ñ ☃'", ScriptValue::text("Ñ ☃")},
      {"150", ScriptValue::integer(150)},
      {"-0", ScriptValue::integer(0)},
      {"150.5", ScriptValue::fraction(150.5)},
      {"2 ** 64", ScriptValue::fraction(18446744073709551616.0)},
      {"true", ScriptValue::boolean(true)},
      {"null", ScriptValue()},
      {"[1, 'a', [null]]", ScriptValue::list({ScriptValue::integer(1), ScriptValue::text("a"),
                                              ScriptValue::list({ScriptValue()})})},
      {"{b: {c: false}, a: 1}",
       ScriptValue::dictionary(
           {{"a", ScriptValue::integer(1)},
            {"b", ScriptValue::dictionary({{"c", ScriptValue::boolean(false)}})}})},
  };
  for (const auto& [literal, expected] : cases) {
    recorder->got.clear();
    evaluate(webKit(*web), std::string("window.webkit.messageHandlers.probe.postMessage(") +
                               literal + "); 'sent'");
    // Exactly one message, although the handler was added twice. There is no further wait: the
    // message has to be in by the time evaluate() returns.
    ASSERT_EQ(recorder->got.size(), 1u) << literal;
    EXPECT_EQ(recorder->got.front().name, "probe");
    EXPECT_EQ(recorder->got.front().body, expected) << literal;
  }
  dropWebView(dynamic_cast<GtkWebView&>(*web).widget());
}

// What a page that gets round the page's own guard posts: our reading stops at the budget.
DONIVERA_TEST(DONIVERA_BACKEND_SUITE(ScriptMessages), AValueIsReadOnceAndWithinTheBudget) {
  // Kept for the process: tearing a JavaScript machine down trips UBSan's checks inside JSC.
  static JSCContext* const context = jsc_context_new();
  // Runs the script in a bare JavaScript context, so this test needs neither a web view nor a
  // display. The evaluated value is owned here and released once it has been converted.
  auto read = [&](const std::string& script) {
    JSCValue* value = jsc_context_evaluate(context, script.c_str(), -1);
    auto out = platform::internal::scriptValueFromJsc(value);
    g_object_unref(value);
    return out;
  };
  const auto n = std::to_string(platform::ScriptMessage::kMaxValues);
  const auto chars = std::to_string(platform::ScriptMessage::kMaxTextLength);
  // std::nullopt means the whole value is refused. An object met a second time reads as null,
  // whether it is a cycle or merely shared. Both limits are inclusive: a list of kMaxValues - 1
  // items plus its root just fits, one more item does not, and the text limit covers keys too. The
  // 40 nested pairs would be over 2^40 values if every path were walked; read once, they are 41
  // lists and 40 nulls, 81 values. JSON.parse is used because it makes __proto__ an ordinary key,
  // where an object literal would set the prototype.
  const std::vector<std::pair<std::string, std::optional<ScriptValue>>> cases = {
      {"(() => { const o = {}; o.a = o; o.b = o; return o; })()",
       ScriptValue::dictionary({{"a", ScriptValue()}, {"b", ScriptValue()}})},
      {"(() => { const s = [1]; return [s, s]; })()",
       ScriptValue::list({ScriptValue::list({ScriptValue::integer(1)}), ScriptValue()})},
      {"JSON.parse('{\"__proto__\": 1}')",
       ScriptValue::dictionary({{"__proto__", ScriptValue::integer(1)}})},
      // The root list and its items are the values counted.
      {"new Array(" + n + " - 1).fill(0)",
       ScriptValue::list(
           ScriptValue::Items(platform::ScriptMessage::kMaxValues - 1, ScriptValue::integer(0)))},
      {"new Array(" + n + ").fill(0)", std::nullopt},
      {"'x'.repeat(" + chars + ")",
       ScriptValue::text(std::string(platform::ScriptMessage::kMaxTextLength, 'x'))},
      {"'x'.repeat(" + chars + " + 1)", std::nullopt},
      {"(() => { const o = {}; o['k'.repeat(" + chars + " + 1)] = 1; return o; })()", std::nullopt},
      {"(() => { let x = []; for (let i = 0; i < 40; ++i) x = [x, x]; return x; })()",
       read("(() => { let x = []; for (let i = 0; i < 40; ++i) x = [x, null]; return x; })()")},
      {"(() => { const o = {}; for (let i = 0; i < 1e6; ++i) o['k' + i] = i; return o; })()",
       std::nullopt},
      {"(() => { const a = []; a.length = 4e9; return a; })()", std::nullopt},
  };
  for (const auto& [script, expected] : cases) {
    EXPECT_EQ(read(script), expected) << script;
  }
}

// gtest registers tests by suite name, so this runs only the tests written for
// WidgetHostBrowserTest; the inherited ones run under the instantiation above.
DONIVERA_INSTANTIATE(DONIVERA_BACKEND_SUITE(), WidgetHostBrowserTest,
                     ::testing::Values(Backend{kBackendName, &makeGtk}), backendName);

// WebKit's network process learns of an accepted certificate on its own time; on a loaded machine
// a load tried again at once is refused again. Here the trust lands 300 ms after it is given.
DONIVERA_TEST(DONIVERA_BACKEND_SUITE(CertificateTrust),
              APageRefusedUntilTheTrustLandsIsShownOnceItDoes) {
  if (auto why = displayUnavailable(); !why.empty()) {
    GTEST_SKIP() << why;
  }
#if DONIVERA_WEBKIT_API == 6
  // A session of its own starts with no accepted certificates, so trust given in another session
  // cannot let the first load through.
  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, nullptr));
  auto trustNow = [session](GTlsCertificate* certificate, const char* host) {
    webkit_network_session_allow_tls_certificate_for_host(session, certificate, host);
  };
#else
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  auto trustNow = [context](GTlsCertificate* certificate, const char* host) {
    webkit_web_context_allow_tls_certificate_for_host(context, certificate, host);
  };
#endif
  // A new widget has a floating reference and no container takes this one, so the test claims it
  // and releases it at the end.
  g_object_ref_sink(view);
  TestSandbox sandbox(quickToStop());
  const platform::ExtraAuthority authority{sandbox.caFile(),
                                           "127.0.0.1:" + std::to_string(sandbox.port())};
  // State shared with the timer callback, which holds a pointer to it: given says that the timer
  // has been started, landed that it has fired.
  struct Late {
    std::function<void()> land;
    bool given = false;
    bool landed = false;
  } late;
  std::string failure;
  {
    // The block ends the life of signals before the view is released below.
    platform::internal::WebViewSignals signals(
        view, [&]() -> const platform::ExtraAuthority& { return authority; },
        [&](GTlsCertificate* certificate, const char* host) {
          // Later refusals during the 300 ms must not start a second timer or put off the first.
          if (late.given) {
            return;
          }
          late.given = true;
          // The delayed call outlives this callback, so it takes its own reference to the
          // certificate and a copy of the host name. The reference is dropped inside, so land may
          // run only once.
          late.land = [trustNow, certificate = G_TLS_CERTIFICATE(g_object_ref(certificate)),
                       host = std::string(host)] {
            trustNow(certificate, host.c_str());
            g_object_unref(certificate);
          };
          g_timeout_add(
              300,
              [](gpointer data) -> gboolean {
                auto* late = static_cast<Late*>(data);
                late->land();
                late->landed = true;
                return G_SOURCE_REMOVE;
              },
              &late);
        });
    signals.setLoadFailureHandler(
        [&](const std::string&, const std::string& why) { failure = why; });
    const std::string page = "https://" + authority.host +
                             "/widget/sdk/initial.html?wid=dnv-sandbox-widget&car=250&env=snd";
    signals.load(page);
    // Stops on a reported failure as well, so that a failed load shows its reason below instead of
    // waiting on.
    EXPECT_TRUE(runMainLoopUntil([&] {
      return !failure.empty() || (platform::internal::committedAddress(view) == page &&
                                  !webkit_web_view_is_loading(view));
    }));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(platform::internal::committedAddress(view), page);
    // Shows that the certificate really was refused first; otherwise the page could have appeared
    // without testing the delay.
    EXPECT_TRUE(late.given);
    // If no timer was started this holds at once; otherwise it waits for the timer to fire,
    // because its pointer to late would dangle after the test returns.
    ASSERT_TRUE(runMainLoopUntil([&] { return !late.given || late.landed; }))
        << "the timer holds this test's state";
  }
#if DONIVERA_WEBKIT_API == 6
  g_object_unref(view);
  g_object_unref(session);
#else
  // In GTK 3 destroying the widget and giving up the test's own reference are separate steps; the
  // view goes before its context.
  gtk_widget_destroy(GTK_WIDGET(view));
  g_object_unref(view);
  g_object_unref(context);
#endif
}

} // namespace
} // namespace donivera::testing
