// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/internal/AnswerBudget.h"

#include "donivera/core/Diagnostics.h"

#include <algorithm>
#include <string>

namespace donivera::internal {
namespace {

thread_local AnswerBudget* current = nullptr;

} // namespace

AnswerBudget::AnswerBudget(std::size_t elements) noexcept
    : limit_(elements), left_(elements), outer_(current) {
  current = this;
}

AnswerBudget::~AnswerBudget() {
  current = outer_;
}

bool AnswerBudget::take() {
  AnswerBudget* budget = current;
  if (budget == nullptr) {
    return true;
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
  return current == nullptr ? wanted : std::min(wanted, current->left_);
}

} // namespace donivera::internal
