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
  NGO(const NGO& other);
  NGO& operator=(const NGO& other);
  ~NGO() = default;

  std::string id;
  std::string name;
  std::string url;
  std::string description;
  std::vector<std::shared_ptr<Media>> mediaList;
  /// Version name to location; "original" is the main logo.
  std::unordered_map<std::string, std::string> logos;
};

} // namespace donivera
