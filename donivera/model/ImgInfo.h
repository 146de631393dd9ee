// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <string>

namespace donivera {

/// Image information. Part of the public model for hosts; the library never fills one. The
/// dimensions are texts, as the server writes them.
///
/// @par Thread safety
/// A plain record: any thread may read it; writers need the host's own synchronisation.
class ImgInfo {
public:
  /// The height, as text.
  std::string height;
  /// Where the image is (its address).
  std::string location;
  /// The width, as text.
  std::string width;
  /// The media type, such as "image/png".
  std::string type;
};

} // namespace donivera
