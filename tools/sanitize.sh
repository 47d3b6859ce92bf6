#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into
# its own folder ($SCRIVANA_BUILD_DIR, default ./build-asan) and runs the whole
# suite there as test.sh does (its servers, its settings; arguments go to
# ctest, e.g. -R '<regex>'). Each test stops at its first report.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${SCRIVANA_BUILD_DIR:-$here/build-asan}
type=${SCRIVANA_BUILD_TYPE:-Release}
# The benchmarks measure optimized code; under the sanitizers they measure nothing.
if [ ! -f "$build/build.ninja" ] \
   || ! grep -qx 'SCRIVANA_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DSCRIVANA_SANITIZE=ON -DSCRIVANA_BUILD_BENCH=OFF >/dev/null
fi
# No leak check: Qt and the libraries under it keep allocations until exit
# that are not ours. Every other report ends the program (and so fails its
# test) with the stack of where it happened; the programs a test starts
# inherit the same options. A report ends a program with exit code 86, which
# none of ours uses: a crash at a program's end is not taken for the exit
# code 1 or 2 with which a test expects the program to refuse something.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:halt_on_error=1:exitcode=86}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1:exitcode=86}
export SCRIVANA_BUILD_DIR=$build SCRIVANA_BUILD_TYPE=$type
exec "$here/test.sh" "$@"
