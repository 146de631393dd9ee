// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <filesystem>
#include <span>
#include <string_view>

namespace donivera::cli {

/// A toolkit `donivera widget` can show the widget in. GTK 3, GTK 4 and Qt cannot share a process,
/// so each has a widget program of its own, built against it, that `donivera widget` runs.
struct WidgetToolkit {
  /// As typed after --toolkit.
  std::string_view name;
  /// The widget program's file name, beside `donivera` or in its libexec folder.
  std::string_view program;
};

/// The toolkits this build has a widget program for; the first is the default.
std::span<const WidgetToolkit> widgetToolkits();

/// The toolkit called `name`, or null.
const WidgetToolkit* findWidgetToolkit(std::string_view name);

/// Where the widget program of `toolkit` is: beside the running program (the build tree), else in
/// the libexec folder of the install it belongs to. Empty when it is in neither.
std::filesystem::path widgetProgramPath(const WidgetToolkit& toolkit);

} // namespace donivera::cli
