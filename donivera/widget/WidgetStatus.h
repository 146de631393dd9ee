// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdint>
#include <string>

namespace donivera {

/// A place for the host to keep the values of the last `onWidgetStatus` call; the library
/// neither makes nor fills one.
///
/// @par Thread safety
/// A plain record: one writer at a time.
class WidgetStatus {
public:
  WidgetStatus() = default;

  std::string widgetId;
  bool checked = false;
  std::int64_t donationAmount = 0;
  std::string donationId;
};

} // namespace donivera
