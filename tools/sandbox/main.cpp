// SPDX-License-Identifier: Apache-2.0
// donivera-sandbox: prints the settings that point a host at it, then "ready", and serves until
// SIGINT or SIGTERM.

#include "SandboxServer.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <thread>

using donivera::sandbox::Options;
using donivera::sandbox::SandboxServer;

namespace {

// The CA written to the temporary folder when no --ca-out names a place: it is ours to remove.
std::string temporaryCa;

std::string writeCa(const Options& opts, const SandboxServer& server) {
  if (!opts.certFile.empty()) {
    // With a given certificate we cannot know its CA unless told; the certificate itself is the
    // right answer for a self-signed one.
    return std::filesystem::absolute(opts.caFile.empty() ? opts.certFile : opts.caFile).string();
  }
  std::string path = opts.caOut;
  if (path.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = (tmp != nullptr && *tmp != '\0') ? tmp : "/tmp";
    path = dir + "/donivera-sandbox-ca-" + std::to_string(server.port()) + ".pem";
    temporaryCa = path;
  }
  std::ofstream out(path, std::ios::trunc);
  out << server.caPem();
  if (!out) {
    throw std::runtime_error("cannot write the CA to " + path);
  }
  return std::filesystem::absolute(path).string();
}

void removeTemporaryCa() {
  if (!temporaryCa.empty()) {
    std::error_code ignored;
    std::filesystem::remove(temporaryCa, ignored);
  }
}

} // namespace

int main(int argc, char** argv) {
  auto parsed = donivera::sandbox::parseCommandLine(argc, argv);
  if (!parsed.options) {
    (parsed.exitCode == 0 ? std::cout : std::cerr) << parsed.message;
    return parsed.exitCode;
  }
  const Options& opts = *parsed.options;

  // Signals go to one thread that asks the server to stop; the workers never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  try {
    SandboxServer server(opts);
    server.bind();
    std::string caFile = writeCa(opts, server);
    if (!opts.writeKeysDir.empty()) {
      server.writeKeys(opts.writeKeysDir);
    }
    for (const auto& line : server.exportLines(caFile)) {
      std::cout << line << '\n';
    }
    std::cout << "ready" << std::endl;

    std::thread waiter([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      std::fprintf(stderr, "donivera-sandbox: stopping on signal %d\n", sig);
      server.stop();
    });
    bool ok = server.serve();
    // serve() also ends when listening fails; wake the waiter so that it can be joined.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    removeTemporaryCa();
    return ok ? 0 : 1;
  } catch (const donivera::sandbox::StateFile::Busy& e) {
    std::cerr << "donivera-sandbox: " << e.what() << '\n';
    return 3;
  } catch (const std::exception& e) {
    removeTemporaryCa();
    std::cerr << "donivera-sandbox: " << e.what() << '\n';
    return 1;
  }
}
