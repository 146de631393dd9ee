// SPDX-License-Identifier: Apache-2.0
// The widget session of a widget program: built once for GTK 3 (WebKitGTK 4.1) and once for
// GTK 4 (WebKitGTK 6, DONIVERA_WEBKIT_API=6).
#include "WidgetSession.h"

#include "Terminal.h"
#include "WidgetEventPrinter.h"
#include "donivera/core/Settings.h"
#if DONIVERA_WEBKIT_API == 6
#include "donivera/platform/webkitgtk6/Gtk4View.h"
#include "donivera/platform/webkitgtk6/Gtk4WebView.h"
#else
#include "donivera/platform/webkitgtk/GtkView.h"
#include "donivera/platform/webkitgtk/GtkWebView.h"
#endif
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/WidgetBuilder.h"
#include "donivera/widget/WidgetInjector.h"

#include <gtk/gtk.h>
#include <iostream>
#include <memory>
#include <string>

namespace donivera::cli {

namespace {

#if DONIVERA_WEBKIT_API == 6
using View = platform::Gtk4View;
using WebView = platform::Gtk4WebView;

bool initToolkit() {
  return gtk_init_check();
}

// The window, with `fixed` as its content.
GtkWidget* windowWith(GtkWidget* fixed) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), fixed);
  return window;
}

void showWindow(GtkWidget* window) {
  gtk_window_present(GTK_WINDOW(window));
}

// WebKitGTK 6 hands the snapshot over as a texture.
bool savePng(GObject* view, GAsyncResult* result, const std::string& file, std::string& why) {
  GError* error = nullptr;
  GdkTexture* texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (texture == nullptr) {
    why = std::string("no screenshot: ") + (error ? error->message : "unknown");
    g_clear_error(&error);
    return false;
  }
  const bool written = gdk_texture_save_to_png(texture, file.c_str());
  g_object_unref(texture);
  if (!written) {
    why = "cannot write " + file;
  }
  return written;
}
#else
using View = platform::GtkView;
using WebView = platform::GtkWebView;

bool initToolkit() {
  int argc = 0;
  return gtk_init_check(&argc, nullptr);
}

GtkWidget* windowWith(GtkWidget* fixed) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  return window;
}

void showWindow(GtkWidget* window) {
  gtk_widget_show_all(window);
}

bool savePng(GObject* view, GAsyncResult* result, const std::string& file, std::string& why) {
  GError* error = nullptr;
  cairo_surface_t* surface =
      webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (surface == nullptr) {
    why = std::string("no screenshot: ") + (error ? error->message : "unknown");
    g_clear_error(&error);
    return false;
  }
  auto written = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    why = "cannot write " + file + ": " + cairo_status_to_string(written);
    return false;
  }
  return true;
}
#endif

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
    if (!initToolkit()) {
      std::cerr << "donivera: no display to show the widget on (try: xvfb-run -a donivera widget "
                   "--headless)\n";
      return 1;
    }
    auto widget = builder().build();
    if (!widget) {
      std::cerr << "donivera: the widget needs an amount\n";
      return 2;
    }

    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* window = windowWith(fixed);
    gtk_window_set_title(GTK_WINDOW(window), "donivera widget");
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth + 2 * kMargin, kHeight + 2 * kMargin);
    // GTK 4 has no gtk_main: one loop of our own serves both toolkits.
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop_);
    GtkWidget* order = gtk_label_new("Your order");
    gtk_widget_set_size_request(order, kWidth, kHeight);
    auto parent = View::wrap(fixed);
    auto container = View::wrap(order, {kMargin, kMargin, kWidth, kHeight});
    parent->addSubview(container);

    auto listener = std::make_shared<WidgetEventPrinter>(
        std::cout, options_.json, [this](int step) { onReady(step); }, [this] { onStatus(); },
        [this](const std::string& address, const std::string& error) {
          onLoadFailed(address, error);
        });
    injector_ = DoniveraSDK::sharedInstance().getInjector(container, *widget, listener);
    showWindow(window);
    if (options_.step == 2) {
      injector_->confirmation();
    } else {
      injector_->initialStep();
    }
    if (options_.headless) {
      g_timeout_add_seconds(static_cast<guint>(options_.timeoutSeconds), &Session::onTimeout, this);
    }
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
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
    auto view = std::dynamic_pointer_cast<WebView>(injector_->webView());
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
    std::string why;
    if (!savePng(view, result, session->options_.screenshot, why)) {
      std::cerr << "donivera: " << Terminal::printable(why) << "\n";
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
      g_main_loop_quit(loop_);
    }
  }

  const WidgetOptions& options_;
  std::shared_ptr<WidjectInjector> injector_;
  GMainLoop* loop_ = nullptr;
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
