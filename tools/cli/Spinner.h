// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace donivera::cli {

/// A spinner with a short text on standard error while the CLI waits for an answer, drawn only
/// when standard error is a terminal; otherwise it writes nothing at all. The line is wiped when
/// the spinner stops, or the program is interrupted, so that what follows starts on a clean line.
class Spinner {
public:
  Spinner(std::string text, bool enabled);
  ~Spinner();
  Spinner(const Spinner&) = delete;
  Spinner& operator=(const Spinner&) = delete;

  /// Stops and wipes the line; the destructor does it too.
  void stop();

  /// Makes Ctrl-C wipe a spinner's line before the program ends as interrupted.
  static void wipeOnInterrupt();

private:
  void spin();

  std::string text_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace donivera::cli
