// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

namespace donivera::internal {

/// How many more records and list entries the parser may build from the answer it is reading.
/// Every public parse operation opens one for its thread (ResponseParser does it in one place);
/// the nested readers draw from it, so one answer cannot make the library hold memory out of all
/// proportion to the bytes it took (an empty `{}` becomes a campaign record of about 1 KB). The
/// first refusal writes one console line.
class AnswerBudget {
public:
  /// Opens a budget of `elements` for this thread, until destroyed.
  explicit AnswerBudget(std::size_t elements) noexcept;
  ~AnswerBudget();
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  /// Whether this thread has a budget open.
  static bool isOpen() noexcept;
  /// Draws one element from this thread's open budget: false once it is spent. Without an open
  /// budget a reader was reached by a path that forgot to open one: an assertion in debug
  /// builds, and false otherwise, so that such a path builds nothing rather than everything.
  static bool take();
  /// At most `wanted`, and no more than this thread's budget has left: for sizing lists ahead.
  /// Without an open budget, as `take`: an assertion, else 0.
  static std::size_t clamp(std::size_t wanted) noexcept;

private:
  std::size_t limit_;
  std::size_t left_;
  bool reported_ = false;
  AnswerBudget* outer_;
};

} // namespace donivera::internal
