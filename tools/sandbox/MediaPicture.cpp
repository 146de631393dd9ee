// SPDX-License-Identifier: Apache-2.0
#include "MediaPicture.h"

#include "WidgetPages.h"

#include <algorithm>
#include <cstdio>
#include <functional>

namespace donivera::sandbox {

// Draws an SVG whose background comes from a hash of the name, so a name keeps its colour within
// one run.
std::string MediaPicture::svg(const std::string& name) {
  std::size_t h = std::hash<std::string>{}(name);
  char colour[8];
  // The mask holds each channel to 7f, dark enough for white text: 0x123456ff gives #34567f. With
  // the closing null that fills all 8 bytes.
  std::snprintf(colour, sizeof colour, "#%06zx", h & 0x7f7f7f);
  // Cut before escaping, so no entity is split.
  std::string label = name.substr(0, std::min<std::size_t>(name.size(), 24));
  return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"200\" "
                     "viewBox=\"0 0 320 200\"><rect width=\"320\" height=\"200\" fill=\"") +
         colour +
         "\"/><text x=\"160\" y=\"108\" font-family=\"sans-serif\" font-size=\"18\" "
         "fill=\"#fff\" text-anchor=\"middle\">" +
         WidgetPages::escapeMarkup(label) + "</text></svg>";
}

} // namespace donivera::sandbox
