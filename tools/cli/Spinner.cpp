// SPDX-License-Identifier: Apache-2.0
#include "Spinner.h"

#include <array>
#include <chrono>
#include <cstdio>

namespace donivera::cli {

namespace {
// Draws an animated line on standard error from a background thread, which stop() wakes, joins and
// then wipes from the terminal.
constexpr std::array<const char*, 10> kFrames = {"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};
constexpr auto kFrameTime = std::chrono::milliseconds(80);
} // namespace

Spinner::Spinner(std::string text, bool enabled) : text_(std::move(text)) {
  if (enabled) {
    // thread_ is the last member declared, so the mutex, condition and flag exist before spin()
    // uses them.
    thread_ = std::thread([this] { spin(); });
  }
}

Spinner::~Spinner() {
  stop();
}

void Spinner::stop() {
  // True for a disabled spinner and after an earlier stop, so repeated calls do nothing.
  if (!thread_.joinable()) {
    return;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  std::fputs("\r\033[K", stderr);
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
