// SPDX-License-Identifier: Apache-2.0
// WidgetSession in `donivera` itself: it runs the widget program of the toolkit chosen, which
// holds the session proper. `donivera` so loads no toolkit at all.
#include "Terminal.h"
#include "WidgetSession.h"
#include "WidgetToolkits.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace donivera::cli {

bool WidgetSession::available() {
  return !widgetToolkits().empty();
}

int WidgetSession::run(const WidgetOptions& options) {
  const WidgetToolkit* toolkit = findWidgetToolkit(options.toolkit);
  if (toolkit == nullptr) {
    std::cerr << "donivera: this build has no web view toolkit, so no widget window\n";
    return 1;
  }
  const auto program = widgetProgramPath(*toolkit);
  if (program.empty()) {
    std::cerr << "donivera: " << toolkit->program << " (the widget in " << toolkit->name
              << ") is not installed beside donivera\n";
    return 1;
  }
  // The same command line: the widget program reads it as donivera would, keys and all.
  std::vector<std::string> args = options.commandLine;
  if (args.empty()) {
    args.emplace_back();
  }
  args.front() = program.string();
  std::vector<char*> argv;
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  std::cerr << "donivera: cannot run " << Terminal::printable(program.string()) << ": "
            << std::strerror(errno) << "\n";
  return 1;
}

} // namespace donivera::cli
