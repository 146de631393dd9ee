// SPDX-License-Identifier: Apache-2.0
// The widget pages in a real web view: their script runs, posts on widgetCallback, and the
// donation id it posts is one the API knows. Needs a display (scripts/test provides one).

#include "SandboxTestSupport.h"
#include "tests/support/GtkTestLoop.h"

#include <deque>
#include <fstream>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <openssl/pem.h>
#include <webkit2/webkit2.h>

namespace donivera::sandbox::testing {
namespace {

// Drives the widget pages in an off-screen WebKitGTK view and checks both the messages they post
// and the donations that result. load() and run() merely start work in the view; nothing is
// received until next() runs the GTK main loop. Values posted on widgetCallback reach onMessage,
// which turns them into Message records and queues them in order of arrival. A test therefore
// alternates between an action and a next(), and finally asks the API about the donation id the
// page reported.
struct Message {
  std::string text; // for a text message
  bool isObject = false;
  std::string widgetId, donationId;
  bool checked = false;
  double donationAmount = 0;
};

// A property that is missing or not a string gives "", so callers cannot tell those from an empty
// string.
std::string stringProperty(JSCValue* obj, const char* name) {
  JSCValue* v = jsc_value_object_get_property(obj, name);
  std::string out;
  if (jsc_value_is_string(v)) {
    char* s = jsc_value_to_string(v);
    out = s;
    g_free(s);
  }
  g_object_unref(v);
  return out;
}

class WidgetBrowserTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Skipping returns from SetUp at once, but TearDown still runs, which is why it checks window_
    // for null.
    if (auto why = donivera::testing::displayUnavailable(); !why.empty()) {
      GTEST_SKIP() << why;
    }
    TempDir& dir = dir_;
    std::string leaf = dir.file("leaf.pem");
    // The certificate travels through a PEM file because OpenSSL and GIO have separate certificate
    // types.
    FILE* f = fopen(leaf.c_str(), "w");
    PEM_write_X509(f, sb_.server().tlsCertificate());
    fclose(f);
    GError* error = nullptr;
    GTlsCertificate* cert = g_tls_certificate_new_from_file(leaf.c_str(), &error);
    ASSERT_NE(cert, nullptr) << (error ? error->message : "");
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    // The view has no reason to trust the sandbox's CA, so this one certificate is accepted for
    // this one host.
    webkit_web_context_allow_tls_certificate_for_host(context, cert, "127.0.0.1");
    g_object_unref(cert);

    WebKitUserContentManager* ucm = webkit_user_content_manager_new();
    // Connected before the handler is registered, so no early message is lost. The signal detail
    // must match the registered name.
    g_signal_connect(ucm, "script-message-received::widgetCallback", G_CALLBACK(&onMessage), this);
    webkit_user_content_manager_register_script_message_handler(ucm, "widgetCallback");
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                         "user-content-manager", ucm, nullptr));
    // The view holds its own references to both objects, so the local ones are dropped.
    g_object_unref(context);
    g_object_unref(ucm);
    window_ = gtk_offscreen_window_new();
    // The container takes over the view, so destroying the window in TearDown disposes of the view
    // as well.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);
  }

  void TearDown() override {
    if (window_ != nullptr) {
      gtk_widget_destroy(window_);
    }
  }

  static void onMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
    // The value belongs to the result and is not released here, unlike the properties fetched from
    // it below.
    JSCValue* v = webkit_javascript_result_get_js_value(result);
    Message m;
    if (jsc_value_is_string(v)) {
      char* s = jsc_value_to_string(v);
      m.text = s;
      g_free(s);
    } else if (jsc_value_is_object(v)) {
      m.isObject = true;
      m.widgetId = stringProperty(v, "widgetId");
      m.donationId = stringProperty(v, "donationId");
      JSCValue* c = jsc_value_object_get_property(v, "checked");
      m.checked = jsc_value_is_boolean(c) && jsc_value_to_boolean(c);
      g_object_unref(c);
      JSCValue* a = jsc_value_object_get_property(v, "donationAmount");
      // A missing amount becomes -1, which a test cannot mistake for a real 0.
      m.donationAmount = jsc_value_is_number(a) ? jsc_value_to_double(a) : -1;
      g_object_unref(a);
    }
    static_cast<WidgetBrowserTest*>(self)->messages_.push_back(m);
  }

  /// Runs the main loop until a message arrives, or gives up after a generous while.
  std::optional<Message> next() {
    if (!donivera::testing::runMainLoopUntil([this] { return !messages_.empty(); })) {
      return std::nullopt;
    }
    Message m = messages_.front();
    messages_.pop_front();
    return m;
  }

  void load(const std::string& pathAndQuery) {
    webkit_web_view_load_uri(
        view_, ("https://127.0.0.1:" + std::to_string(sb_.port()) + pathAndQuery).c_str());
  }
  void run(const char* script) {
    // No completion callback is given, so a script error goes unreported and shows up as a next()
    // that finds no message.
    webkit_web_view_evaluate_javascript(view_, script, -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }

  static Options quickToStop() {
    Options o;
    o.keepAliveSeconds = 1; // the web view keeps its connections; stopping waits them out
    return o;
  }

  TestSandbox sb_{quickToStop()};
  TempDir dir_;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  std::deque<Message> messages_;
};

TEST_F(WidgetBrowserTest, TheDonorsChoicesReachTheAppWithADonationTheApiKnows) {
  load("/widget/sdk/initial.html?wid=dnv-sandbox-widget&lang=ENG&cur=EUR&car=250&env=snd");
  auto ready = next();
  // The page posts this at the very end of its script, once the click handling is in place, so a
  // click before it could be lost.
  ASSERT_TRUE(ready) << "the first page never said it was ready";
  EXPECT_EQ(ready->text, "ready1");

  run("document.getElementById('add').click();");
  auto chose = next();
  ASSERT_TRUE(chose);
  ASSERT_TRUE(chose->isObject) << chose->text;
  EXPECT_EQ(chose->widgetId, "dnv-sandbox-widget");
  EXPECT_TRUE(chose->checked);
  EXPECT_EQ(chose->donationAmount, 250);
  // The page posts after the server has answered, so the id is the one the server gave out.
  ASSERT_FALSE(chose->donationId.empty());

  // The address carries no donation id, so the page has to get it from the server's pending
  // donation. With api_conf=false, the click also sends the order code.
  load("/widget/sdk/confirm.html?wid=dnv-sandbox-widget&api_conf=false&lang=SPA&order=A-77"
       "&cur=EUR&name=Luc%C3%ADa&surname=G%C3%B3mez&addr=Mayor%207&mail=l@example.com"
       "&donorId=&env=snd");
  ready = next();
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->text, "ready2");
  run("document.getElementById('confirm').click();");
  auto confirmed = next();
  ASSERT_TRUE(confirmed);
  ASSERT_TRUE(confirmed->isObject);
  EXPECT_TRUE(confirmed->checked);
  EXPECT_EQ(confirmed->donationId, chose->donationId);

  auto cancelled = sb_.del("/v3/donations/" + chose->donationId);
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->status, 200);
  EXPECT_EQ(parse(cancelled)["order_code"], "A-77") << "the page tied the order to it";
}

TEST_F(WidgetBrowserTest, UncheckingTakesTheDonationBack) {
  load("/widget/sdk/initial.html?wid=dnv-sandbox-widget&lang=SPA&cur=EUR&car=900&env=snd");
  ASSERT_TRUE(next());
  run("document.getElementById('add').click();");
  // The box stays disabled while its request runs, so the second click has to wait for this
  // message.
  auto on = next();
  ASSERT_TRUE(on && on->isObject);
  run("document.getElementById('add').click();");
  auto off = next();
  ASSERT_TRUE(off && off->isObject);
  EXPECT_FALSE(off->checked);
  // After unchecking, the message has no id but still carries the amount on offer.
  EXPECT_EQ(off->donationId, "");
  EXPECT_EQ(off->donationAmount, 900);
  EXPECT_EQ(sb_.del("/v3/donations/" + on->donationId)->status, 409) << "already taken back";
}

} // namespace
} // namespace donivera::sandbox::testing
