// SPDX-License-Identifier: Apache-2.0
#include "donivera/model/Campaign.h"

#include "donivera/model/internal/DeepCopy.h"

#include <utility>

namespace donivera {

// Copies a campaign so that it shares no nested record or media item with its source. The copy
// constructor sends the pointer members and the media list through deepCopy and copies the rest by
// value; assignment moves the members of such a copy into this record. A field added to the class
// must be named in both places, or copies silently miss it.
Campaign::Campaign(const Campaign& other)
    : id(other.id), alias(other.alias), ngo_id(other.ngo_id), currency(other.currency),
      location(internal::deepCopy(other.location)), categories(other.categories),
      status(other.status), collection_objective(internal::deepCopy(other.collection_objective)),
      beneficiaries(internal::deepCopy(other.beneficiaries)), starting_date(other.starting_date),
      ending_date(other.ending_date), languages(other.languages),
      counters(internal::deepCopy(other.counters)), texts(internal::deepCopy(other.texts)),
      mediaList(internal::deepCopy(other.mediaList)), logos(other.logos) {}

Campaign& Campaign::operator=(const Campaign& other) {
  if (this != &other) {
    // Build the whole copy first, so a failed allocation leaves this record as it was.
    Campaign copy(other);
    id = std::move(copy.id);
    alias = std::move(copy.alias);
    ngo_id = std::move(copy.ngo_id);
    currency = std::move(copy.currency);
    // Replaces the pointer, not the contents of the old record: a host that still holds the
    // earlier location keeps seeing the old values.
    location = std::move(copy.location);
    categories = std::move(copy.categories);
    status = copy.status;
    collection_objective = std::move(copy.collection_objective);
    beneficiaries = std::move(copy.beneficiaries);
    starting_date = copy.starting_date;
    ending_date = copy.ending_date;
    languages = std::move(copy.languages);
    counters = std::move(copy.counters);
    texts = std::move(copy.texts);
    mediaList = std::move(copy.mediaList);
    logos = std::move(copy.logos);
  }
  return *this;
}

} // namespace donivera
