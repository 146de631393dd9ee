// SPDX-License-Identifier: Apache-2.0
// A build without GLib's GIO has no network monitor: `donivera network` says so.
#include "NetworkCommand.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace donivera::cli {

CLI::App* NetworkCommand::declare(CLI::App& app, NetworkOptions& options) {
  auto* network = app.add_subcommand("network", "not in this build (it needs GLib's GIO)");
  network->add_option("HOST", options.host, "a host name or address");
  network->add_flag("--watch", options.watch, "print each change until interrupted");
  return network;
}

int NetworkCommand::run(const NetworkOptions&) {
  std::cerr << "donivera: this build has no network monitor (GLib's GIO was not found)\n";
  return 1;
}

} // namespace donivera::cli
