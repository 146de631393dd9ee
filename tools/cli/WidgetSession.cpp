// SPDX-License-Identifier: Apache-2.0
#include "WidgetSession.h"

#include "Terminal.h"
#include "WidgetEventPrinter.h"
#include "donivera/core/Settings.h"
#include "donivera/platform/webkitgtk/GtkView.h"
#include "donivera/platform/webkitgtk/GtkWebView.h"
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"

#include <gtk/gtk.h>
#include <iostream>
#include <memory>
#include <string>

namespace donivera::cli {

namespace {

// The window: a shop's order panel that the widget covers.
constexpr int kWidth = 480;
constexpr int kHeight = 720;
constexpr int kMargin = 10;
// A page that just said it is ready may not have painted yet.
constexpr guint kPaintDelayMs = 400;

// Clicks the first page's checkbox or the confirmation page's button, and says why not when it
// cannot: a disabled control tells the donor the reason in the page's note.
std::string donateScript(int step) {
  return std::string("(function () { var c = document.getElementById('") +
         (step == 1 ? "add" : "confirm") +
         "'); if (!c) return 'the page has no donate control';"
         " if (c.disabled) { var n = document.getElementById('note');"
         " return 'the donate control is disabled' + (n && n.textContent ? ': ' + n.textContent "
         ": ''); }"
         " c.click(); return ''; })()";
}

class Session {
public:
  explicit Session(const WidgetOptions& options) : options_(options) {}

  int run() {
    int argc = 0;
    if (!gtk_init_check(&argc, nullptr)) {
      std::cerr << "donivera: no display to show the widget on (try: xvfb-run -a donivera widget "
                   "--headless)\n";
      return 1;
    }
    auto widget = builder().build();
    if (!widget) {
      std::cerr << "donivera: the widget needs an amount\n";
      return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "donivera widget");
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth + 2 * kMargin, kHeight + 2 * kMargin);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(window), fixed);
    GtkWidget* order = gtk_label_new("Your order");
    gtk_widget_set_size_request(order, kWidth, kHeight);
    auto parent = platform::GtkView::wrap(fixed);
    auto container = platform::GtkView::wrap(order, {kMargin, kMargin, kWidth, kHeight});
    parent->addSubview(container);

    auto listener = std::make_shared<WidgetEventPrinter>(
        std::cout, options_.json, [this](int step) { onReady(step); }, [this] { onStatus(); },
        [this](const std::string& address, const std::string& error) {
          onLoadFailed(address, error);
        });
    injector_ = DoniveraSDK::sharedInstance().getInjector(container, *widget, listener);
    gtk_widget_show_all(window);
    if (options_.step == 2) {
      injector_->confirmation();
    } else {
      injector_->initialStep();
    }
    if (options_.headless) {
      g_timeout_add_seconds(static_cast<guint>(options_.timeoutSeconds), &Session::onTimeout, this);
    }
    gtk_main();
    return exitCode_;
  }

private:
  WidgetBuilder builder() const {
    WidgetBuilder b;
    b.amount(options_.amount);
    auto set = [&b](const std::optional<std::string>& value,
                    WidgetBuilder& (WidgetBuilder::*setter)(std::string)) {
      if (value) {
        (b.*setter)(*value);
      }
    };
    set(options_.currency, &WidgetBuilder::currency);
    set(options_.lang, &WidgetBuilder::lang);
    set(options_.orderCode, &WidgetBuilder::orderCode);
    set(options_.name, &WidgetBuilder::name);
    set(options_.surname, &WidgetBuilder::surname);
    set(options_.address, &WidgetBuilder::address);
    set(options_.mail, &WidgetBuilder::mail);
    set(options_.donorId, &WidgetBuilder::donorId);
    if (options_.apiConf) {
      b.api_conf(*options_.apiConf);
    }
    return b;
  }

  WebKitWebView* page() const {
    auto view = std::dynamic_pointer_cast<platform::GtkWebView>(injector_->webView());
    return view ? view->webKitView() : nullptr;
  }

  void onReady(int step) {
    if (step != options_.step || handled_) {
      return;
    }
    handled_ = true;
    if (options_.screenshot.empty() && !options_.headless) {
      return;
    }
    g_timeout_add(kPaintDelayMs, &Session::afterPaint, this);
  }

  // In a window, WebKit's error page shows it too; a headless run has nothing left to wait for.
  void onLoadFailed(const std::string& address, const std::string& error) {
    std::cerr << Terminal::printable("donivera: the widget page " + address + " did not load: " +
                                     error + " (check " + Settings::kWidgetHostVar + ", now " +
                                     Settings::widgetHost() + ", and " + Settings::kCaFileVar + ")")
              << "\n";
    if (options_.headless) {
      finish(1);
    }
  }

  void onStatus() {
    if (options_.headless && clicked_) {
      finish(0);
    }
  }

  static gboolean afterPaint(gpointer self) {
    auto* session = static_cast<Session*>(self);
    if (session->page() == nullptr) {
      std::cerr << "donivera: the widget host has no WebKitGTK web view\n";
      session->finish(1);
    } else if (!session->options_.screenshot.empty()) {
      webkit_web_view_get_snapshot(session->page(), WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                   WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr, &Session::onSnapshot,
                                   session);
    } else {
      session->click();
    }
    return G_SOURCE_REMOVE;
  }

  static void onSnapshot(GObject* view, GAsyncResult* result, gpointer self) {
    auto* session = static_cast<Session*>(self);
    GError* error = nullptr;
    cairo_surface_t* surface =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (surface == nullptr) {
      std::cerr << "donivera: no screenshot: "
                << Terminal::printable(error ? error->message : "unknown") << "\n";
      g_clear_error(&error);
      session->finish(1);
      return;
    }
    auto written = cairo_surface_write_to_png(surface, session->options_.screenshot.c_str());
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
      std::cerr << "donivera: cannot write " << Terminal::printable(session->options_.screenshot)
                << ": " << cairo_status_to_string(written) << "\n";
      session->finish(1);
      return;
    }
    std::cerr << "donivera: screenshot saved to "
              << Terminal::printable(session->options_.screenshot) << "\n";
    if (session->options_.headless) {
      session->click();
    }
  }

  void click() {
    if (!options_.headless) {
      return;
    }
    clicked_ = true;
    webkit_web_view_evaluate_javascript(page(), donateScript(options_.step).c_str(), -1, nullptr,
                                        nullptr, nullptr, &Session::onClicked, this);
  }

  static void onClicked(GObject* view, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    std::string refusal;
    if (value == nullptr) {
      refusal = std::string("the page's script failed: ") + (error ? error->message : "unknown");
      g_clear_error(&error);
    } else {
      if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        refusal = text;
        g_free(text);
      }
      g_object_unref(value);
    }
    if (!refusal.empty()) {
      // The page wrote this text.
      std::cerr << "donivera: cannot donate: " << Terminal::printable(refusal) << "\n";
      static_cast<Session*>(self)->finish(1);
    }
  }

  static gboolean onTimeout(gpointer self) {
    auto* session = static_cast<Session*>(self);
    std::cerr << "donivera: the widget did not "
              << (session->handled_ ? "report the donor's choice" : "get ready") << " within "
              << session->options_.timeoutSeconds << " s\n";
    session->finish(1);
    return G_SOURCE_REMOVE;
  }

  void finish(int code) {
    if (!finished_) {
      finished_ = true;
      exitCode_ = code;
      gtk_main_quit();
    }
  }

  const WidgetOptions& options_;
  std::shared_ptr<WidjectInjector> injector_;
  bool handled_ = false;
  bool clicked_ = false;
  bool finished_ = false;
  int exitCode_ = 0;
};

} // namespace

bool WidgetSession::available() {
  return true;
}

int WidgetSession::run(const WidgetOptions& options) {
  Session session(options);
  return session.run();
}

} // namespace donivera::cli
