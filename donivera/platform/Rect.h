// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace donivera::platform {

/// A rectangle in a parent view's coordinates, in pixels.
struct Rect {
  /// The left edge.
  double x = 0;
  /// The top edge.
  double y = 0;
  /// The width.
  double width = 0;
  /// The height.
  double height = 0;

  /// Equal when all four values are.
  friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace donivera::platform
