// SPDX-License-Identifier: Apache-2.0
#pragma once

// What a test needs to drive GTK and WebKit from its own thread: a display check, running the
// main loop until something happened, and script in a page whose result is waited for. For GTK 3
// and WebKitGTK 4.1, or GTK 4 and WebKitGTK 6 where the test is built with DONIVERA_WEBKIT_API=6.

#include <chrono>
#include <cstdlib>
#include <functional>
#include <gtk/gtk.h>
#include <optional>
#include <string>
#if DONIVERA_WEBKIT_API == 6
#include <webkit/webkit.h>
#else
#include <webkit2/webkit2.h>
#endif

namespace donivera::testing {

/// Empty when GTK can open a display; else why not.
inline std::string displayUnavailable() {
#if DONIVERA_WEBKIT_API == 6
  const bool opened = gtk_init_check();
#else
  const bool opened = gtk_init_check(nullptr, nullptr);
#endif
  if (std::getenv("DISPLAY") == nullptr || !opened) {
    return "no display; run under xvfb-run";
  }
  return {};
}

/// Runs the main loop until `done()` holds or `timeout` passes; returns `done()`.
inline bool runMainLoopUntil(const std::function<bool()>& done,
                             std::chrono::seconds timeout = std::chrono::seconds(30)) {
  const gint64 deadline = g_get_monotonic_time() +
                          std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
  while (!done() && g_get_monotonic_time() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) {
      g_usleep(1000);
    }
  }
  return done();
}

/// Runs `script` in the page and waits for it to end. Its value as text when it gave a string,
/// number or boolean; nullopt when it threw or gave nothing of that kind.
inline std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
  struct Outcome {
    bool done = false;
    std::optional<std::string> text;
  } outcome;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr) {
          if (jsc_value_is_string(value) || jsc_value_is_number(value) ||
              jsc_value_is_boolean(value)) {
            char* s = jsc_value_to_string(value);
            out->text = s;
            g_free(s);
          }
          g_object_unref(value);
        }
        out->done = true;
      },
      &outcome);
  runMainLoopUntil([&] { return outcome.done; });
  return outcome.text;
}

} // namespace donivera::testing
