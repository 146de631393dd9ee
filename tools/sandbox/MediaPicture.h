// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera::sandbox {

/// The picture served for every /media/NAME: enough for a web view to show something real.
class MediaPicture {
public:
  /// An SVG with a colour of its own and the name written on it.
  static std::string svg(const std::string& name);
};

} // namespace donivera::sandbox
