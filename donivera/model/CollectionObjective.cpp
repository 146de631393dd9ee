// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/CollectionObjective.h"

#include "donivera/model/internal/DeepCopy.h"

namespace donivera {

// Copies the total by value and the distribution through deepCopy, in construction and assignment
// alike, so a change to one record's division does not reach the other.
CollectionObjective::CollectionObjective(const CollectionObjective& other)
    : total(other.total), distribution(internal::deepCopy(other.distribution)) {}

CollectionObjective& CollectionObjective::operator=(const CollectionObjective& other) {
  if (this != &other) {
    total = other.total;
    distribution = internal::deepCopy(other.distribution);
  }
  return *this;
}

} // namespace donivera
