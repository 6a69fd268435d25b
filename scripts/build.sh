#!/usr/bin/env bash
# Installs what the build needs, builds the dependencies (cached) and then
# Quavelle itself into $QUAVELLE_BUILD (default: build/). Extra arguments are
# ninja targets.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${QUAVELLE_BUILD:-$root/build}"

bash "$root/scripts/install-packages.sh"
deps="$(bash "$root/scripts/build-deps.sh" | tail -n1)"

if [ ! -f "$build/build.ninja" ] || ! grep -q "QUAVELLE_DEPS:PATH=$deps\$" "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DQUAVELLE_DEPS="$deps" >/dev/null
fi
cmake --build "$build" -- "$@"
