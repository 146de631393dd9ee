// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "WidgetSession.h"
#include "donivera/widget/Widget.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace donivera {
class InjectorListener;
class WidjectInjector;
} // namespace donivera

namespace donivera::cli {

/// What a widget session does, whatever the toolkit: the widget from the options, the listener
/// that prints each call, and, once the page is ready, the screenshot, the scripted click and the
/// exit code. A toolkit's session supplies the window, the loop and the web view's own calls.
class WidgetSessionFlow {
public:
  /// The window: a shop's order panel that the widget covers.
  static constexpr int kWidth = 480;
  static constexpr int kHeight = 720;
  static constexpr int kMargin = 10;

  explicit WidgetSessionFlow(const WidgetOptions& options);
  virtual ~WidgetSessionFlow();
  WidgetSessionFlow(const WidgetSessionFlow&) = delete;
  WidgetSessionFlow& operator=(const WidgetSessionFlow&) = delete;

  /// Says there is no display to show the widget on; the exit code to end with.
  static int noDisplay();
  /// The widget the options ask for; on nullopt it has said why, and `exitCode()` says how to end.
  std::optional<Widget> widget();
  /// The listener to hand the widget host; it calls back into this flow.
  std::shared_ptr<InjectorListener> listener();
  /// Shows the page asked for through `injector` and, headless, starts the clock.
  void start(const std::shared_ptr<WidjectInjector>& injector);
  int exitCode() const { return exitCode_; }

protected:
  const WidgetOptions& options() const { return options_; }
  const std::shared_ptr<WidjectInjector>& injector() const { return injector_; }
  /// Lets the widget host go, for a toolkit that must end it before its own end.
  void releaseInjector() { injector_.reset(); }

  /// Runs `work` on the toolkit's loop after `delayMs`.
  virtual void later(unsigned delayMs, std::function<void()> work) = 0;
  /// Whether the widget host's web view is one of this toolkit's.
  virtual bool hasPage() const = 0;
  /// The kind of web view this toolkit's session drives, as the error that lacks one names it.
  virtual const char* webViewKind() const = 0;
  /// Saves what the page shows as a PNG in `file`, then calls `done` with why not (empty: saved).
  virtual void screenshot(const std::string& file, std::function<void(std::string why)> done) = 0;
  /// Runs `script` in the page, then calls `done` with the string it gave (empty for any other
  /// value), or with `failure` set when it did not run.
  virtual void evaluate(const std::string& script,
                        std::function<void(std::string result, std::string failure)> done) = 0;
  /// Ends the toolkit's loop.
  virtual void quit() = 0;

private:
  void onReady(int step);
  void onLoadFailed(const std::string& address, const std::string& error);
  void onStatus();
  void afterPaint();
  void click();
  void onTimeout();
  void finish(int code);

  const WidgetOptions& options_;
  std::shared_ptr<WidjectInjector> injector_;
  bool handled_ = false;
  bool clicked_ = false;
  bool finished_ = false;
  int exitCode_ = 0;
};

} // namespace donivera::cli
