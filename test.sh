#!/usr/bin/env bash
# Installs what is missing, builds everything, runs all tests under CTest
# (SQLite and a private PostgreSQL server), then stops the server.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tools/deps.sh
tools/build.sh
build=${SCRIVANA_BUILD_DIR:-$here/build}

export PGSOCK=${PGSOCK:-/tmp/scriv-pg-test-$$}
export PGDATA=${PGDATA:-/tmp/scriv-pg-test-data-$$}
export PGPORT=${PGPORT:-55433}
# The speech tests' sound server: a private PulseAudio whose microphone is a pipe.
export PULSE_DIR=${PULSE_DIR:-/tmp/scriv-pulse-test-$$}
# A private CUPS scheduler for the printing tests; they point CUPS_SERVER at it.
export CUPSDIR=${CUPSDIR:-/tmp/scriv-cups-test-$$}
# The run's template installations: each kind is built once and copied by every
# test (set it empty and each test builds its own). One made here goes at the end.
testinst_cache=
if [ -z "${SCRIVANA_TESTINST_CACHE+set}" ]; then
  SCRIVANA_TESTINST_CACHE=$(mktemp -d) testinst_cache=$SCRIVANA_TESTINST_CACHE
fi
export SCRIVANA_TESTINST_CACHE

# Stops the servers and removes what the run made; a server not started yet is
# simply not there to stop.
cleanup() {
  tools/pgserver.sh stop; rm -rf "$PGDATA" "$PGSOCK"
  tools/pulseserver.sh stop; rm -rf "$PULSE_DIR"
  tools/cupsserver.sh stop; rm -rf "$CUPSDIR"
  [ -z "$testinst_cache" ] || rm -rf "$testinst_cache"
}
trap cleanup EXIT

tools/pgserver.sh start
tools/pulseserver.sh start
export SCRIVANA_PG_HOST=$PGSOCK SCRIVANA_PG_PORT=$PGPORT SCRIVANA_PG_USER=scrivtest
export PULSE_SERVER=unix:$PULSE_DIR/native SCRIVANA_TEST_MICROPHONE=$PULSE_DIR/mic.fifo
tools/cupsserver.sh start
export SCRIVANA_CUPS_DIR=$CUPSDIR

# The run's own settings and data folders: nothing here reads the user's real
# ones. Each test process of the main program's tests makes folders of its own
# beneath them (tests/test_main.cpp), so tests run side by side share none.
export XDG_CONFIG_HOME=$(mktemp -d)
export XDG_DATA_HOME=$(mktemp -d)
export XDG_RUNTIME_DIR=$(mktemp -d)
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

jobs=${SCRIVANA_TEST_JOBS:-$(nproc)}
status=0
ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 "$@" || status=$?
exit $status
