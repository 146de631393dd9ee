// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/NGO.h"

#include "donivera/model/internal/DeepCopy.h"

#include <utility>

namespace donivera {

// Copies an NGO along with its media items, and assigns by building such a copy first and then
// moving its members across.
NGO::NGO(const NGO& other)
    : id(other.id), name(other.name), url(other.url), description(other.description),
      mediaList(internal::deepCopy(other.mediaList)), logos(other.logos) {}

NGO& NGO::operator=(const NGO& other) {
  if (this != &other) {
    // Copying is what can throw, so it happens before this object changes.
    NGO copy(other);
    id = std::move(copy.id);
    name = std::move(copy.name);
    url = std::move(copy.url);
    description = std::move(copy.description);
    mediaList = std::move(copy.mediaList);
    logos = std::move(copy.logos);
  }
  return *this;
}

} // namespace donivera
