#!/usr/bin/env bash
# Installs the built library into a scratch prefix, then configures, builds and runs a consumer
# project against it with find_package. Usage: run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build="$1"
source="$2"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$source/tests/cmake_import" -B "$scratch/consumer" -G Ninja \
  -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/consumer" >/dev/null
"$scratch/consumer/import_check"
# Only public headers are installed.
if find "$scratch/prefix/include" -path '*internal*' | grep -q .; then
  echo "internal headers were installed" >&2
  exit 1
fi
# Every installed header compiles on its own against the installed tree.
cd "$scratch/prefix/include"
find donivera -name '*.h' -not -path '*/webkitgtk/*' | xargs -P "$(nproc)" -I{} sh -c \
  'echo "#include <{}>" | ${CXX:-c++} -std=c++20 -fsyntax-only -I. -x c++ - || { echo "does not stand alone: {}" >&2; exit 255; }'
# The WebKitGTK backend's headers, with the toolkit's own flags.
if [ -d donivera/platform/webkitgtk ]; then
  export GTK_FLAGS="$(pkg-config --cflags webkit2gtk-4.1)"
  find donivera/platform/webkitgtk -name '*.h' | xargs -P "$(nproc)" -I{} sh -c \
    'echo "#include <{}>" | ${CXX:-c++} -std=c++20 -fsyntax-only -I. $GTK_FLAGS -x c++ - || { echo "does not stand alone: {}" >&2; exit 255; }'
fi
