// SPDX-License-Identifier: Apache-2.0
// A host that leaves while hundreds of Donor API requests are in flight, some of them being
// delivered: the process ends normally, and a sanitized build reports nothing.
#include "SandboxTestSupport.h"

#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace donivera {
namespace {

using namespace std::chrono_literals;
using sandbox::Fault;
using sandbox::FaultKind;
using sandbox::testing::TestSandbox;

struct ChildEnd {
  int status = -1; // exit status; -1 when it did not exit normally
  std::string errors;
};

ChildEnd runChild(const std::string& mode, const TestSandbox& sandbox, int requests) {
  ChildEnd end;
  int fromChild[2];
  if (pipe2(fromChild, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return end;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDERR_FILENO);
  const std::string host = "127.0.0.1:" + std::to_string(sandbox.port());
  const std::string count = std::to_string(requests);
  std::vector<char*> argv = {
      const_cast<char*>(DONOR_API_EXIT_CHILD), const_cast<char*>(mode.c_str()),
      const_cast<char*>(host.c_str()),         const_cast<char*>(sandbox.caFile().c_str()),
      const_cast<char*>(count.c_str()),        nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, DONOR_API_EXIT_CHILD, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fromChild[1]);
  if (spawned != 0) {
    close(fromChild[0]);
    ADD_FAILURE() << "spawn";
    return end;
  }
  // Read what it writes until it closes standard error (it ends), or give up.
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  char buffer[4096];
  for (;;) {
    pollfd p{fromChild[0], POLLIN, 0};
    if (poll(&p, 1, 100) > 0) {
      const ssize_t n = read(fromChild[0], buffer, sizeof buffer);
      if (n <= 0) {
        break;
      }
      end.errors.append(buffer, static_cast<std::size_t>(n));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      ADD_FAILURE() << "the child hung at exit";
      break;
    }
  }
  close(fromChild[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    end.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    end.errors += "\nended by signal " + std::to_string(WTERMSIG(status));
  }
  return end;
}

TEST(DonorApiExit, LeavingWithHundredsOfRequestsInFlightEndsCleanly) {
  TestSandbox sandbox;
  // Every answer comes late, so that the first ones are being delivered while the rest wait.
  Fault slow;
  slow.kind = FaultKind::Latency;
  slow.ms = 150;
  slow.path = "/v3/*";
  slow.remaining = -1;
  sandbox.server().faults().add(slow);

  for (const std::string mode : {"return", "exit"}) {
    for (int run = 0; run < 50; ++run) {
      SCOPED_TRACE(mode + " #" + std::to_string(run));
      const ChildEnd end = runChild(mode, sandbox, 500);
      ASSERT_EQ(end.status, 0) << end.errors;
      ASSERT_EQ(end.errors.find("Sanitizer"), std::string::npos) << end.errors;
    }
  }
}

} // namespace
} // namespace donivera
