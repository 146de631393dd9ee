// SPDX-License-Identifier: Apache-2.0
// WidgetSession in a build without the WebKitGTK backend.
#include "WidgetSession.h"

#include <iostream>

namespace donivera::cli {

bool WidgetSession::available() {
  return false;
}

int WidgetSession::run(const WidgetOptions&) {
  std::cerr << "donivera: this build has no WebKitGTK backend, so no widget window\n";
  return 1;
}

} // namespace donivera::cli
