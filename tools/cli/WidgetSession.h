// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace donivera::cli {

/// What `donivera widget` was asked to show.
struct WidgetOptions {
  int step = 1;
  std::int64_t amount = 250;
  std::optional<std::string> currency;
  std::optional<std::string> lang;
  std::optional<std::string> orderCode;
  std::optional<std::string> name;
  std::optional<std::string> surname;
  std::optional<std::string> address;
  std::optional<std::string> mail;
  std::optional<std::string> donorId;
  std::optional<bool> apiConf;
  std::string screenshot;
  bool headless = false;
  int timeoutSeconds = 30;
  bool json = false;
  /// The name of one of widgetToolkits().
  std::string toolkit;
  /// The command line as typed, for the widget program to read again.
  std::vector<std::string> commandLine;
};

/// The widget in a window through the SDK's widget host, with each listener call printed as it
/// arrives. Headless, it saves the screenshot if asked, clicks the page's donate control by script
/// once the page is ready, and ends with the donor's status. In `donivera` it runs the widget
/// program of the toolkit chosen; in a widget program it is the session itself, in that toolkit.
class WidgetSession {
public:
  /// True when this build has a toolkit to show the widget in.
  static bool available();

  /// Runs the session on this thread (it becomes the toolkit's main thread) and returns the exit
  /// code; in `donivera`, runs the widget program in place of this one.
  static int run(const WidgetOptions& options);
};

} // namespace donivera::cli
