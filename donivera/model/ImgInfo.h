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
  std::string height;
  std::string location;
  std::string width;
  std::string type;
};

} // namespace donivera
