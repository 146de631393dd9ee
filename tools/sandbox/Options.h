// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace donivera::sandbox {

/// Everything the sandbox can be told at start. Tests fill it directly; the program reads it from
/// the command line.
struct Options {
  std::string bind = "127.0.0.1";
  int port = 0;
  std::vector<std::string> hosts; // extra names for the server certificate
  std::string caOut;              // where to write the CA we generate
  std::string certFile;           // use this certificate instead of generating one
  std::string keyFile;
  std::string caFile; // what to tell hosts to trust when --cert is given
  std::string dataFile;
  std::string stateFile;
  std::string writeKeysDir;
  std::vector<std::string> apiKeys;
  std::vector<std::string> widgetIds;
  std::vector<std::string> faults; // JSON texts, the same shape POST /_sandbox/faults takes
  std::size_t threads = 128;       // idle workers cost little; too few make connections queue
  std::size_t maxBodyBytes = 1 << 20;
  int keepAliveSeconds =
      5; // idle time before a kept-alive connection is closed; stop() waits it out
  bool requestLog = true;
  int headSeconds = 10; // a request head must be in by then, counted from connect or idle end
  int bodySeconds = 30; // and its body by then, counted from the end of the head
  // Open connections of one peer address, so that some workers stay free for other peers; 0
  // keeps a sixteenth of the workers (at least 4) for them.
  std::size_t connectionsPerPeer = 0;
  std::size_t peerConnections() const;
  // Requests the journal keeps for GET /_sandbox/requests; the oldest go beyond it.
  std::size_t journalEntries = 1000;

  static constexpr const char* kDefaultApiKey = "dnv-sandbox-key";
  static constexpr const char* kDefaultWidgetId = "dnv-sandbox-widget";

  /// The accepted keys and widget ids, with the defaults when none were given.
  std::vector<std::string> acceptedKeys() const;
  std::vector<std::string> acceptedWidgets() const;
};

struct ParsedOptions {
  std::optional<Options> options; // empty when the program should exit
  int exitCode = 0;
  std::string message; // usage or complaint, for the terminal
};

ParsedOptions parseCommandLine(int argc, const char* const* argv);

std::string usage();

} // namespace donivera::sandbox
