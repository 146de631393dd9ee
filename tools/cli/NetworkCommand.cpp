// SPDX-License-Identifier: Apache-2.0
#include "NetworkCommand.h"

#include "RecordJson.h"
#include "Terminal.h"
#include "donivera/core/Diagnostics.h"
#include "donivera/platform/gio/GioNetworkMonitor.h"

#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <memory>
#include <mutex>
#include <vector>

namespace donivera::cli {

namespace {

using platform::NetworkTarget;
using platform::Reachability;
using platform::ReachableVia;

// One line per reading, from the main thread and the monitors' threads alike.
class ReadingPrinter final : public platform::NetworkListener {
public:
  explicit ReadingPrinter(bool json) : json_(json) {}

  // Holds the lock for the whole line and its flush, so readings from different threads cannot mix
  // within a line.
  void print(const NetworkTarget& target, const Reachability& now) {
    std::lock_guard lock(mutex_);
    if (json_) {
      RecordJson::Json line = {{"target", target.describe()},
                               {"reachable", now.reachable()},
                               {"via", platform::toString(now.via)}};
      // The member is left out when no interface is known, rather than written as an empty text.
      if (!now.interfaceName.empty()) {
        line["interface"] = now.interfaceName;
      }
      // One object per line, so that a watch can be read line by line.
      std::cout << line.dump(-1, ' ', false, RecordJson::Json::error_handler_t::replace) << '\n';
    } else {
      std::cout << Terminal::printable(target.describe()) << ": ";
      if (!now.reachable()) {
        std::cout << "not reachable";
      } else {
        std::cout << "reachable";
        if (!now.interfaceName.empty()) {
          std::cout << " via " << Terminal::printable(now.interfaceName);
        }
        if (now.via == ReachableVia::WiFi) {
          std::cout << " (Wi-Fi)";
        }
      }
      std::cout << '\n';
    }
    // Into a file or pipe the output would otherwise wait in a buffer, and a watch would seem
    // silent until it ended.
    std::cout.flush();
  }

  void reachabilityChanged(const NetworkTarget& target, const Reachability& now) override {
    print(target, now);
  }

private:
  const bool json_;
  std::mutex mutex_;
};

} // namespace

// CLI11 keeps references to the fields bound here and fills them while parsing, so options must
// outlive that parse. The json field is not bound here.
CLI::App* NetworkCommand::declare(CLI::App& app, NetworkOptions& options) {
  auto* network = app.add_subcommand(
      "network", "tell whether the internet, the Wi-Fi and a host can be reached");
  // An empty HOST has to be refused at parsing, because run() takes an empty host to mean that
  // none was given. The validator accepts by returning an empty text.
  network
      ->add_option("HOST", options.host, "a host name or address to read too (no traffic is sent)")
      ->check(CLI::Validator(
          [](std::string& host) {
            return host.empty() ? std::string("the host name is empty") : std::string();
          },
          ""));
  network->add_flag("--watch", options.watch, "print each change until interrupted");
  return network;
}

int NetworkCommand::run(const NetworkOptions& options) {
  // Diagnostics go to standard error, so standard output holds nothing but readings.
  setDiagnosticsSink([](std::string_view line) { std::cerr << Terminal::printable(line) << '\n'; });
  std::vector<NetworkTarget> targets = {NetworkTarget::internet(), NetworkTarget::localWifi()};
  if (!options.host.empty()) {
    // HOST goes to the front because the exit code is taken from the first monitor; without a HOST
    // that is the internet's.
    targets.insert(targets.begin(), NetworkTarget::host(options.host));
  }

  // The monitors' threads inherit this mask, so the signals reach only sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  if (options.watch) {
    // Done only for a watch: a single reading leaves the signals alone, so Ctrl-C ends it as
    // usual.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  }

  auto printer = std::make_shared<ReadingPrinter>(options.json);
  std::vector<std::shared_ptr<platform::GioNetworkMonitor>> monitors;
  for (const auto& target : targets) {
    // Without --watch the monitor gets no listener, so each target is printed just once, by the
    // loop itself.
    auto monitor = platform::GioNetworkMonitor::make(target, options.watch ? printer : nullptr);
    if (!monitor->start()) {
      std::cerr << "donivera: the system's network monitor cannot be used\n";
      return 1;
    }
    printer->print(target, monitor->reachability());
    monitors.push_back(monitor);
  }
  // Read before the wait, but used only without --watch: a watch that was interrupted returns 0
  // whatever the state.
  bool reachable = monitors.front()->reachability().reachable();
  if (!options.watch) {
    return reachable ? 0 : 1;
  }
  int signal = 0;
  // A signal that came while the monitors were starting stays pending, so sigwait returns at once.
  // It also consumes the signal, which therefore does not end the process when the mask is lifted
  // below.
  sigwait(&stopSignals, &signal);
  monitors.clear(); // stops them: no line after this one
  pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
  return 0;
}

} // namespace donivera::cli
