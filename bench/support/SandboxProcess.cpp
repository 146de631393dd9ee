// SPDX-License-Identifier: Apache-2.0
#include "SandboxProcess.h"

#include "donivera/core/Settings.h"
#include "donivera/sdk/DoniveraSDK.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the sandbox server as a child and learns its port from what it prints. start() reserves a
// temporary file for the CA certificate, spawns the program with its standard output on a pipe and
// reads lines until "ready" or end of file. startForLibrary() then sets the library up with that
// port and file, and the destructor ends the child and deletes the file.
extern char** environ;

namespace donivera::bench {

SandboxProcess::~SandboxProcess() {
  // The test matters: kill() with pid 0 would signal this process's whole group.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!caFile_.empty()) {
    std::remove(caFile_.c_str());
  }
}

int SandboxProcess::start(const std::string& exe, const std::vector<std::string>& extra) {
  if (access(exe.c_str(), X_OK) != 0) {
    return 0;
  }
  char pattern[] = "/tmp/bench-sandbox-ca-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0) {
    return 0;
  }
  // Only the reserved name is needed, since the child is given the path.
  close(fd);
  caFile_ = pattern;
  int out[2];
  if (pipe(out) != 0) {
    return 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> args = {exe, "--ca-out", caFile_};
  args.insert(args.end(), extra.begin(), extra.end());
  // argv points into the strings of args, so args must not change from here until the spawn.
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  const int spawned = posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, a child that dies before "ready" brings end of file
  // instead of an endless wait.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    pid_ = 0;
    return 0;
  }
  std::string port;
  FILE* lines = fdopen(out[0], "r");
  char buffer[512];
  const std::string prefix = "export DONIVERA_SANDBOX_API_HOST=localhost:";
  while (std::fgets(buffer, sizeof buffer, lines) != nullptr) {
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
      line.pop_back();
    }
    if (line.rfind(prefix, 0) == 0) {
      // A line ending in "localhost:8443" leaves "8443".
      port = line.substr(prefix.size());
    }
    if (line == "ready") {
      break;
    }
  }
  fclose(lines);
  return port.empty() ? 0 : std::atoi(port.c_str());
}

std::string SandboxProcess::startForLibrary(const char* program, const std::string& exe,
                                            const std::vector<std::string>& args) {
  const int port = start(exe, args);
  if (port == 0) {
    std::fprintf(stderr, "%s: donivera-sandbox did not start (%s)\n", program, exe.c_str());
    return {};
  }
  std::string host = "127.0.0.1:" + std::to_string(port);
  Settings::setSandboxApiHost(host);
  // Has to follow start(), which chooses the file's name.
  Settings::setCaFile(caFile_);
  DoniveraSDK::sharedInstance().setProductionMode(false);
  DoniveraSDK::sharedInstance().setKEY("dnv-sandbox-key");
  return host;
}

} // namespace donivera::bench
