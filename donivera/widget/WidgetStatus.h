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

  /// The widget the status came from.
  std::string widgetId;
  /// Whether the donor chose to donate.
  bool checked = false;
  /// The amount the donor chose, in the widget's unit.
  std::int64_t donationAmount = 0;
  /// The donation's identifier; empty while no donation stands.
  std::string donationId;
};

} // namespace donivera
