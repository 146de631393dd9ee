// SPDX-License-Identifier: Apache-2.0
// Links the WebKitGTK backend from the installed package; needs no display to build.
#include <donivera/platform/webkitgtk/GtkWebViewFactory.h>

int main() {
  return donivera::platform::GtkWebViewFactory::shared() ? 0 : 1;
}
