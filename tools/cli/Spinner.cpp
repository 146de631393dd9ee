// SPDX-License-Identifier: Apache-2.0
#include "Spinner.h"

#include <array>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace donivera::cli {

namespace {
constexpr std::array<const char*, 10> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kFrameTime = std::chrono::milliseconds(80);
constexpr char kWipe[] = "\r\033[K";

// Read by the signal handler: lock-free, so safe there.
std::atomic<bool> drawing{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void interrupted(int signal) {
  if (drawing.load()) {
    // write(), not stdio: the spinner's thread may hold the stream's lock.
    (void)!write(STDERR_FILENO, kWipe, sizeof kWipe - 1);
  }
  // Die of the signal itself, so that a calling shell or script sees the interruption.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}
} // namespace

void Spinner::wipeOnInterrupt() {
  struct sigaction action {};
  action.sa_handler = interrupted;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
}

Spinner::Spinner(std::string text, bool enabled) : text_(std::move(text)) {
  if (enabled) {
    drawing = true;
    thread_ = std::thread([this] { spin(); });
  }
}

Spinner::~Spinner() {
  stop();
}

void Spinner::stop() {
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  drawing = false;
  std::fputs(kWipe, stderr);
  std::fflush(stderr);
}

void Spinner::spin() {
  std::unique_lock lock(mutex_);
  for (std::size_t frame = 0; !stopping_; ++frame) {
    std::fprintf(stderr, "\r%s %s", kFrames[frame % kFrames.size()], text_.c_str());
    std::fflush(stderr);
    // Releases the mutex while waiting, which lets stop() set the flag and end the pause early.
    wake_.wait_for(lock, kFrameTime, [this] { return stopping_; });
  }
}

} // namespace donivera::cli
