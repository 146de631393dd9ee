#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the built library into a scratch prefix, then builds host projects against it as an
# integrator would: a small consumer and examples/quickstart with find_package, and quickstart
# again with nothing but pkg-config and the compiler. Usage: run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
prefix="$scratch/prefix"

cmake -S "$source/tests/cmake_import" -B "$scratch/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/import_check"
if [ -x "$scratch/consumer/import_check_network" ]; then
  "$scratch/consumer/import_check_network"
fi

echo "quickstart with find_package:"
cmake -S "$source/examples/quickstart" -B "$scratch/quickstart-cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/quickstart-cmake" >/dev/null
# The installed sandbox serves the installed quickstart's first request.
"$prefix/bin/donivera-with-sandbox" "$prefix/bin/donivera-sandbox" -- \
  "$scratch/quickstart-cmake/quickstart" >"$scratch/out.txt"
grep -q '^ngo-aguaviva ' "$scratch/out.txt" || { cat "$scratch/out.txt" >&2; exit 1; }
head -n 2 "$scratch/out.txt"

echo "quickstart with pkg-config:"
pcdir=$(dirname "$(find "$prefix" -name donivera.pc)")
mkdir -p "$scratch/quickstart-pc"
# shellcheck disable=SC2046 # the flags are words
${CXX:-c++} -o "$scratch/quickstart-pc/quickstart" "$source/examples/quickstart/main.cpp" \
  $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs donivera)
cp "$source/examples/quickstart/ApiKeys.plist" "$scratch/quickstart-pc/"
"$prefix/bin/donivera-with-sandbox" "$prefix/bin/donivera-sandbox" -- \
  "$scratch/quickstart-pc/quickstart" >"$scratch/out.txt"
grep -q '^ngo-aguaviva ' "$scratch/out.txt" || { cat "$scratch/out.txt" >&2; exit 1; }
head -n 2 "$scratch/out.txt"

# The WebKitGTK backend is a component of its own, both ways too, when it was built.
if [ -n "$(find "$prefix" -name donivera-webkitgtk.pc)" ]; then
  echo "widget_gtk with find_package(donivera COMPONENTS webkitgtk):"
  cmake -S "$source/examples/widget_gtk" -B "$scratch/widget-cmake" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$scratch/widget-cmake" >/dev/null
  echo "  built"
  echo "widget_gtk with pkg-config donivera-webkitgtk:"
  # shellcheck disable=SC2046 # the flags are words
  ${CXX:-c++} -o "$scratch/widget_gtk" "$source/examples/widget_gtk/main.cpp" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs donivera-webkitgtk)
  echo "  built"
fi

# The network monitor likewise: the guide's program, with pkg-config alone.
if [ -n "$(find "$prefix" -name donivera-network.pc)" ]; then
  echo "network_wait with pkg-config donivera-network:"
  # shellcheck disable=SC2046 # the flags are words
  ${CXX:-c++} -std=c++20 -o "$scratch/network_wait" "$source/docs/examples/network_wait.cpp" \
    $(PKG_CONFIG_PATH="$pcdir" pkg-config --cflags --libs donivera-network)
  echo "  built"
fi

# The core component alone: no GTK library, header or package file, and quickstart still builds.
echo "core component alone:"
core="$scratch/core"
cmake --install "$build" --prefix "$core" --component core >/dev/null
if find "$core" -name '*webkitgtk*' | grep -q .; then
  echo "the core component installed WebKitGTK pieces" >&2
  exit 1
fi
if find "$core" -name '*donivera_network*' -o -name 'donivera-network.pc' -o -path '*/gio/*' | grep -q .; then
  echo "the core component installed the GIO network monitor" >&2
  exit 1
fi
cmake -S "$source/examples/quickstart" -B "$scratch/quickstart-core" -G Ninja \
  -DCMAKE_PREFIX_PATH="$core" >/dev/null
cmake --build "$scratch/quickstart-core" >/dev/null
echo "  quickstart built against the core alone"

# Only public headers are installed.
if find "$prefix/include" -path '*internal*' | grep -q .; then
  echo "internal headers were installed" >&2
  exit 1
fi
# Every installed header compiles on its own against the installed tree.
cd "$prefix/include"
find donivera -name '*.h' -not -path '*/webkitgtk/*' | xargs -P "$(nproc)" -I{} sh -c \
  'echo "#include <{}>" | ${CXX:-c++} -std=c++20 -fsyntax-only -I. -x c++ - || { echo "does not stand alone: {}" >&2; exit 255; }'
# The WebKitGTK backend's headers, with the toolkit's own flags.
if [ -d donivera/platform/webkitgtk ]; then
  export GTK_FLAGS="$(pkg-config --cflags webkit2gtk-4.1)"
  find donivera/platform/webkitgtk -name '*.h' | xargs -P "$(nproc)" -I{} sh -c \
    'echo "#include <{}>" | ${CXX:-c++} -std=c++20 -fsyntax-only -I. $GTK_FLAGS -x c++ - || { echo "does not stand alone: {}" >&2; exit 255; }'
fi
