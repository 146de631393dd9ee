// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/Distribution.h"

#include <cstdint>
#include <memory>

namespace donivera {

/// What a campaign aims to collect, and how it is divided.
///
/// Records are held by `std::shared_ptr`. The nested `distribution` is created with the record and
/// never null; a copy of the record gets its own copy of it, so two records never share one.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class CollectionObjective {
public:
  CollectionObjective() = default;
  /// A deep copy, with its own distribution.
  CollectionObjective(const CollectionObjective& other);
  /// Deep copy assignment, as the copy constructor.
  CollectionObjective& operator=(const CollectionObjective& other);
  ~CollectionObjective() = default;

  /// The total to collect.
  std::int64_t total = 0;
  /// How the total is divided.
  std::shared_ptr<Distribution> distribution = std::make_shared<Distribution>();
};

} // namespace donivera
