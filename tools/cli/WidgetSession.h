// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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
};

/// The widget in a GTK window through the SDK's widget host (WebKitGTK backend), with each
/// listener call printed as it arrives. Headless, it saves the screenshot if asked, clicks the
/// page's donate control by script once the page is ready, and ends with the donor's status.
class WidgetSession {
public:
  /// True when this build has the WebKitGTK backend.
  static bool available();

  /// Runs the session on this thread (it becomes GTK's main thread) and returns the exit code.
  static int run(const WidgetOptions& options);
};

} // namespace donivera::cli
