#!/usr/bin/env bash
# Configures and builds the whole tree into $SCRIVANA_BUILD_DIR (default ./build).
#
# The compiler cache lives outside the checkout, so a fresh clone on a machine
# that has built the code before (CI runs in one) compiles almost nothing.
# Paths are taken relative to the checkout (base_dir) and the build folder's
# name is left out of the key (hash_dir off), so two clones share objects;
# compiler, flags and preprocessed source still key every object. Depend mode
# keys an object on the contents of every file the compiler read (from its
# dependency file) instead of running the preprocessor first: the same
# safety, one preprocessor run less for every object not yet in the cache.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${SCRIVANA_BUILD_DIR:-$here/build}
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/scrivana/ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$here}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
mkdir -p "$CCACHE_DIR"
if command -v ccache >/dev/null; then
  # One whole build takes about 130 MB of cache (compressed, the precompiled
  # headers included); the finished suite, five to six times the code, well
  # under 1 GB. 2 GB holds that twice with room for the objects of a few branches.
  ccache --max-size="${SCRIVANA_CCACHE_SIZE:-2G}" >/dev/null
fi
# The inode cache keeps each file's hash keyed on its device, inode, size and
# times, so a large file many compiles read (a precompiled header) is hashed
# once instead of once per object; a changed file is hashed anew.
export CCACHE_INODECACHE=${CCACHE_INODECACHE:-1}
# Qt's code generators run with hash seed 0: the remote-objects compiler (repc)
# orders what it writes by a hash whose seed otherwise changes with every run,
# so its headers, and every object that includes them, differed between two
# clones and the cache could never serve them. Only the build's own processes
# get it; the tests keep Qt's random seed.
export QT_HASH_SEED=0
jobs=${SCRIVANA_JOBS:-$(nproc)}
# Release: optimized, no debug information (a test run needs none, and it is
# most of the compile time). A developer who debugs sets
# SCRIVANA_BUILD_TYPE=RelWithDebInfo; a build folder made with another type is
# configured again with the one asked for.
type=${SCRIVANA_BUILD_TYPE:-Release}
if [ ! -f "$build/build.ninja" ] \
   || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
cmake --build "$build" -j "$jobs"
