// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace donivera::cli {

/// What `donivera network` was asked for.
struct NetworkOptions {
  std::string host;
  bool watch = false;
  bool json = false;
};

/// `donivera network [HOST] [--watch]`: whether the internet, the local Wi-Fi and HOST can be
/// reached, through the library's network monitor. Needs no key file.
class NetworkCommand {
public:
  /// Adds the subcommand to `app`, filling `options`; returns it for its callback.
  static CLI::App* declare(CLI::App& app, NetworkOptions& options);

  /// Prints the state (and with --watch each change until SIGINT or SIGTERM). Exit code: 0 when
  /// HOST, or without one the internet, can be reached (always 0 after --watch); 1 when not, or
  /// when this build has no network monitor.
  static int run(const NetworkOptions& options);
};

} // namespace donivera::cli
