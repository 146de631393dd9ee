#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the built library into a scratch prefix, then builds host projects against it as an
# integrator would: a small consumer and examples/quickstart with find_package (neither sets a
# standard: the package carries it), quickstart again with nothing but pkg-config and the
# compiler, and every installed header on its own. Usage: run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# A step's output only when it fails, so that a broken consumer says why.
quiet() {
  "$@" >"$scratch/step.log" 2>&1 || { cat "$scratch/step.log" >&2; return 1; }
}
prefix="$scratch/prefix"
quiet cmake --install "$build" --prefix "$prefix"

quiet cmake -S "$source/tests/cmake_import" -B "$scratch/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$scratch/consumer"
"$scratch/consumer/import_check"
if [ -x "$scratch/consumer/import_check_network" ]; then
  "$scratch/consumer/import_check_network"
fi

echo "quickstart with find_package:"
quiet cmake -S "$source/examples/quickstart" -B "$scratch/quickstart-cmake" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$scratch/quickstart-cmake"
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
  quiet cmake -S "$source/examples/widget_gtk" -B "$scratch/widget-cmake" -G Ninja \
    -DCMAKE_PREFIX_PATH="$prefix"
  quiet cmake --build "$scratch/widget-cmake"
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
quiet cmake --install "$build" --prefix "$core" --component core
if find "$core" -name '*webkitgtk*' | grep -q .; then
  echo "the core component installed WebKitGTK pieces" >&2
  exit 1
fi
if find "$core" -name '*donivera_network*' -o -name 'donivera-network.pc' -o -path '*/gio/*' | grep -q .; then
  echo "the core component installed the GIO network monitor" >&2
  exit 1
fi
quiet cmake -S "$source/examples/quickstart" -B "$scratch/quickstart-core" -G Ninja \
  -DCMAKE_PREFIX_PATH="$core"
quiet cmake --build "$scratch/quickstart-core"
echo "  quickstart built against the core alone"

# Only public headers are installed.
if find "$prefix/include" -path '*internal*' | grep -q .; then
  echo "internal headers were installed" >&2
  exit 1
fi
# Every installed header compiles on its own against the installed tree, with the package's flags.
echo "every installed header alone:"
quiet cmake -S "$source/tests/cmake_import/headers" -B "$scratch/headers" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$scratch/headers"
echo "  $(find "$prefix/include" -name '*.h' | wc -l) headers compiled"
