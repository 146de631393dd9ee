// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>
#include <utility>

namespace donivera {

/// One complaint of the server about a field of the request.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class ErrorField {
public:
  /// Sets both fields.
  ErrorField(std::string field, std::string desc)
      : field(std::move(field)), description(std::move(desc)) {}

  /// The request field the server objects to.
  std::string field;
  /// What the server says about it.
  std::string description;
};

} // namespace donivera
