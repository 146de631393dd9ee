// SPDX-License-Identifier: Apache-2.0
#include "WidgetToolkits.h"

#include <algorithm>
#include <array>
#include <system_error>
#include <unistd.h>

namespace donivera::cli {

namespace {

// One entry per toolkit built, in the order of preference. A toolkit more is one entry more here
// and one widget program more in CMakeLists.txt.
constexpr auto kToolkits = std::to_array<WidgetToolkit>({
#ifdef DONIVERA_CLI_WIDGET_GTK3
    {"gtk3", "donivera-widget-gtk3"},
#endif
#ifdef DONIVERA_CLI_WIDGET_GTK4
    {"gtk4", "donivera-widget-gtk4"},
#endif
#ifdef DONIVERA_CLI_WIDGET_QT
    {"qt", "donivera-widget-qt"},
#endif
    {"", ""}, // keeps the array from being empty; not a toolkit
});

bool runnable(const std::filesystem::path& file) {
  return ::access(file.c_str(), X_OK) == 0;
}

} // namespace

std::span<const WidgetToolkit> widgetToolkits() {
  return std::span(kToolkits).first(kToolkits.size() - 1);
}

const WidgetToolkit* findWidgetToolkit(std::string_view name) {
  auto all = widgetToolkits();
  auto found = std::find_if(all.begin(), all.end(),
                            [name](const WidgetToolkit& t) { return t.name == name; });
  return found == all.end() ? nullptr : &*found;
}

std::filesystem::path widgetProgramPath(const WidgetToolkit& toolkit) {
  std::error_code error;
  // The program itself, not argv[0]: it may have been found on PATH or through a link.
  const auto self = std::filesystem::canonical("/proc/self/exe", error);
  if (error) {
    return {};
  }
  const auto here = self.parent_path();
  for (const auto& candidate :
       {here / toolkit.program, here / DONIVERA_CLI_LIBEXEC_FROM_BIN / toolkit.program}) {
    if (runnable(candidate)) {
      return candidate.lexically_normal();
    }
  }
  return {};
}

} // namespace donivera::cli
