#!/usr/bin/env bash
# Configures and builds the whole tree into $SCRIVANA_BUILD_DIR (default ./build).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${SCRIVANA_BUILD_DIR:-$here/build}
export CCACHE_DIR=${CCACHE_DIR:-$here/.ccache}
jobs=${SCRIVANA_JOBS:-$(nproc)}
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs"
