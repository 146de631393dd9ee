// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstddef>

namespace donivera::internal {

/// How many more records and list entries the parser may build from the answer it is reading.
/// Each parse operation that builds lists opens one for its thread; the nested readers draw from
/// it, so one answer cannot make the library hold memory out of all proportion to the bytes it took
/// (an empty `{}` becomes a campaign record of about 1 KB). The first refusal writes one console
/// line.
class AnswerBudget {
public:
  /// Opens a budget of `elements` for this thread, until destroyed.
  explicit AnswerBudget(std::size_t elements) noexcept;
  ~AnswerBudget();
  AnswerBudget(const AnswerBudget&) = delete;
  AnswerBudget& operator=(const AnswerBudget&) = delete;

  /// Draws one element from this thread's open budget: false once it is spent. Without an open
  /// budget, always true.
  static bool take();
  /// At most `wanted`, and no more than this thread's budget has left: for sizing lists ahead.
  static std::size_t clamp(std::size_t wanted) noexcept;

private:
  std::size_t limit_;
  std::size_t left_;
  bool reported_ = false;
  AnswerBudget* outer_;
};

} // namespace donivera::internal
