// SPDX-License-Identifier: Apache-2.0
#pragma once

namespace donivera::platform {

/// A rectangle in a parent view's coordinates, in pixels.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

} // namespace donivera::platform
