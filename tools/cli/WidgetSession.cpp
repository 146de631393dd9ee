// SPDX-License-Identifier: Apache-2.0
// The widget session of a GTK widget program: built once for GTK 3 (WebKitGTK 4.1) and once for
// GTK 4 (WebKitGTK 6, DONIVERA_WEBKIT_API=6). What it does is WidgetSessionFlow's; here is GTK.
#include "WidgetSession.h"

#include "WidgetSessionFlow.h"
#if DONIVERA_WEBKIT_API == 6
#include "donivera/platform/webkitgtk6/Gtk4View.h"
#include "donivera/platform/webkitgtk6/Gtk4WebView.h"
#else
#include "donivera/platform/webkitgtk/GtkView.h"
#include "donivera/platform/webkitgtk/GtkWebView.h"
#endif
#include "donivera/sdk/DoniveraSDK.h"
#include "donivera/widget/WidgetInjector.h"

#include <functional>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <utility>

namespace donivera::cli {

namespace {

#if DONIVERA_WEBKIT_API == 6
using View = platform::Gtk4View;
using WebView = platform::Gtk4WebView;

// Without a display this returns false, where gtk_init would end the process, so run() can print
// its own message and choose the exit code.
bool initToolkit() {
  return gtk_init_check();
}

// The window, with `fixed` as its content.
GtkWidget* windowWith(GtkWidget* fixed) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), fixed);
  return window;
}

// GTK 4 widgets are visible from the start, so presenting the window is enough.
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
  // This call reports only success or failure, so the message below can name the file but give no
  // cause.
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
  // With a count of zero and no argument vector, GTK has no command line options to parse.
  int argc = 0;
  return gtk_init_check(&argc, nullptr);
}

GtkWidget* windowWith(GtkWidget* fixed) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_container_add(GTK_CONTAINER(window), fixed);
  return window;
}

// GTK 3 widgets start hidden, so the window's children have to be shown along with it.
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
  // The finish call gave this function its own reference to the surface. It is dropped here on
  // both outcomes, which is why the write status is kept in a variable first.
  cairo_surface_destroy(surface);
  if (written != CAIRO_STATUS_SUCCESS) {
    why = "cannot write " + file + ": " + cairo_status_to_string(written);
    return false;
  }
  return true;
}
#endif

// Runs a std::function once on the GLib loop.
void runLater(unsigned delayMs, std::function<void()> work) {
  // GLib owns the heap copy of the work. The last argument deletes it when the source goes away,
  // whether or not the work has run.
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delayMs,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        // Removing the source is what makes the work run once; to continue would repeat it every
        // delayMs.
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The calls that take a GAsyncReadyCallback carry the rest of the work on the heap; the
// callback takes it back.
template <typename Done> gpointer carry(Done done) {
  // The callback must cast the pointer back to exactly the type passed in here, and must delete
  // it. A lambda passed where the callback expects an Evaluated would be read as the wrong type.
  return new Done(std::move(done));
}

// The GTK side of the flow. run() builds the window, hands the widget host a container and the
// flow's listener, then runs the loop; from there the flow drives the session through the
// overrides below. Their callbacks come from that loop and use this object, so it has to live
// until the loop has ended.
class Session : public WidgetSessionFlow {
public:
  using WidgetSessionFlow::WidgetSessionFlow;

  int run() {
    if (!initToolkit()) {
      return noDisplay();
    }
    // The this-> is needed: the new variable's name is already in scope in its own initializer and
    // hides the method.
    auto widget = this->widget();
    if (!widget) {
      return exitCode();
    }

    GtkWidget* fixed = gtk_fixed_new();
    GtkWidget* window = windowWith(fixed);
    gtk_window_set_title(GTK_WINDOW(window), "donivera widget");
    // The margin counts on both sides: 480 + 2 * 10 gives a width of 500, and 720 + 2 * 10 a
    // height of 740.
    gtk_window_set_default_size(GTK_WINDOW(window), kWidth + 2 * kMargin, kHeight + 2 * kMargin);
    // GTK 4 has no gtk_main: one loop of our own serves both toolkits.
    loop_ = g_main_loop_new(nullptr, FALSE);
    // Swapped, so that the handler gets the loop as its first argument and not the window. The
    // loop must exist by now, since its pointer is stored here. Closing the window this way sets
    // no exit code, so it stays 0 unless the flow chose another.
    g_signal_connect_swapped(window, "destroy", G_CALLBACK(g_main_loop_quit), loop_);
    GtkWidget* order = gtk_label_new("Your order");
    gtk_widget_set_size_request(order, kWidth, kHeight);
    auto parent = View::wrap(fixed);
    auto container = View::wrap(order, {kMargin, kMargin, kWidth, kHeight});
    parent->addSubview(container);

    auto injector = DoniveraSDK::sharedInstance().getInjector(container, *widget, listener());
    showWindow(window);
    start(injector);
    g_main_loop_run(loop_);
    g_main_loop_unref(loop_);
    return exitCode();
  }

private:
  using Saved = std::function<void(std::string)>;
  using Evaluated = std::function<void(std::string, std::string)>;

  // Null when the widget host's view is of another kind. The injector is set by start(), so this
  // must not be called earlier. The methods below use the result unchecked and rely on the flow
  // asking hasPage() first.
  WebKitWebView* page() const {
    auto view = std::dynamic_pointer_cast<WebView>(injector()->webView());
    return view ? view->webKitView() : nullptr;
  }

  void later(unsigned delayMs, std::function<void()> work) override {
    runLater(delayMs, std::move(work));
  }

  bool hasPage() const override { return page() != nullptr; }

  const char* webViewKind() const override { return "WebKitGTK"; }

  void screenshot(const std::string& file, Saved done) override {
    struct Pending {
      std::string file;
      Saved done;
    };
    webkit_web_view_get_snapshot(
        page(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          // Takes the carried data back at once, so it is freed on every way out of the callback.
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          std::string why;
          // The returned flag is not needed: each failure fills in why, and an empty why tells the
          // flow that the file was saved.
          savePng(view, result, pending->file, why);
          pending->done(why);
        },
        carry(Pending{file, std::move(done)}));
  }

  void evaluate(const std::string& script, Evaluated done) override {
    // The length of -1 means the script ends at its null character. The call returns at once and
    // the result comes later through the loop.
    webkit_web_view_evaluate_javascript(
        page(), script.c_str(), -1, nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Evaluated> done(static_cast<Evaluated*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
          std::string text;
          std::string failure;
          if (value == nullptr) {
            failure = error ? error->message : "unknown";
            g_clear_error(&error);
          } else {
            // Any other kind of value leaves the text empty, which is also what a script returning
            // '' gives.
            if (jsc_value_is_string(value)) {
              gchar* chars = jsc_value_to_string(value);
              text = chars;
              g_free(chars);
            }
            g_object_unref(value);
          }
          (*done)(text, failure);
        },
        carry(std::move(done)));
  }

  // Only makes g_main_loop_run return; run() then releases the loop and reads the exit code.
  void quit() override { g_main_loop_quit(loop_); }

  GMainLoop* loop_ = nullptr;
};

} // namespace

bool WidgetSession::available() {
  return true;
}

int WidgetSession::run(const WidgetOptions& options) {
  // The session keeps a reference to the options, not a copy. That holds because it ends before
  // this call returns.
  Session session(options);
  return session.run();
}

} // namespace donivera::cli
