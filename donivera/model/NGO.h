// SPDX-License-Identifier: Apache-2.0
#pragma once

#include "donivera/model/Media.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace donivera {

/// A non-governmental organisation that can receive donations.
///
/// Records are held by `std::shared_ptr`. A copy of an NGO copies its media items too, so two
/// records never share one.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class NGO {
public:
  NGO() = default;
  /// A deep copy: new media items.
  NGO(const NGO& other);
  /// Deep copy assignment, as the copy constructor.
  NGO& operator=(const NGO& other);
  ~NGO() = default;

  /// The NGO's identifier on the server; campaigns name it in `ngo_id`.
  std::string id;
  /// Its name.
  std::string name;
  /// Its web site.
  std::string url;
  /// A description of its work.
  std::string description;
  /// Its images, in document order.
  std::vector<std::shared_ptr<Media>> mediaList;
  /// Version name to location; "original" is the main logo.
  std::unordered_map<std::string, std::string> logos;
};

} // namespace donivera
