// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/internal/AnswerBudget.h"

#include "donivera/core/Diagnostics.h"

#include <algorithm>
#include <cassert>
#include <string>

namespace donivera::internal {
namespace {

// Limits how many elements a thread may take while an AnswerBudget exists. The constructor makes
// the new object the thread's current one and the destructor puts the earlier one back, so budgets
// nest and must end in reverse order, on the thread that made them.
thread_local AnswerBudget* current = nullptr;

} // namespace

AnswerBudget::AnswerBudget(std::size_t elements) noexcept
    : limit_(elements), left_(elements), outer_(current) {
  current = this;
}

AnswerBudget::~AnswerBudget() {
  current = outer_;
}

bool AnswerBudget::isOpen() noexcept {
  return current != nullptr;
}

bool AnswerBudget::take() {
  AnswerBudget* budget = current;
  assert(budget != nullptr && "a parse entry did not open the answer's element bound");
  if (budget == nullptr) {
    return false;
  }
  if (budget->left_ > 0) {
    --budget->left_;
    return true;
  }
  if (!budget->reported_) {
    budget->reported_ = true;
    writeDiagnosticLine("ResponseParser: the answer holds more than " +
                        std::to_string(budget->limit_) +
                        " records and list entries; the rest is left out "
                        "(DONIVERA_MAX_ANSWER_ELEMENTS)");
  }
  return false;
}

std::size_t AnswerBudget::clamp(std::size_t wanted) noexcept {
  assert(current != nullptr && "a parse entry did not open the answer's element bound");
  return current == nullptr ? 0 : std::min(wanted, current->left_);
}

} // namespace donivera::internal
