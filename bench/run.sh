#!/usr/bin/env bash
# Runs the benchmarks and prints one table of their figures against their aims.
#
#   bench/run.sh                      every benchmark in build/bench
#   bench/run.sh sqldata render ...   only those named (with or without "bench_")
#
# Like test.sh it installs what is missing (and the word processor that the
# rendering benchmark compares against, libreoffice-writer-nogui, for the
# benchmarks only), builds, and starts private PostgreSQL, PulseAudio and CUPS
# servers on sockets of its own; the delivery benchmark starts the SMTP test
# server itself from the source tree. Everything it started is stopped at the
# end. The patients tab's and Document Delivery's opening benchmarks run on
# SQLite and on the PostgreSQL server.
#
# Each benchmark prints its checked figures as lines
#   RESULT<TAB>measure<TAB>figure<TAB>aim<TAB>met|NOT met|reported
# (bench/BenchResult.h); the table is made of those lines. A benchmark's whole
# output is kept in $SCRIVANA_BENCH_LOGS (default build/bench-logs), the table
# as table.md there. The exit status is 0 when every aim was met.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
tools/deps.sh
if ! command -v soffice >/dev/null; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || { echo "Need root or sudo to install libreoffice-writer-nogui" >&2; exit 1; }
    SUDO=sudo
  fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libreoffice-writer-nogui
fi
tools/build.sh
build=${SCRIVANA_BUILD_DIR:-$here/build}
logs=${SCRIVANA_BENCH_LOGS:-$build/bench-logs}
mkdir -p "$logs"

# What to run: a benchmark and its arguments per line.
runs=()
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] && [ -f "$b" ] || continue
  name=$(basename "$b")
  runs+=("$name")
  [ "$name" = bench_patientstab ] && runs+=("$name --postgresql")
  [ "$name" = bench_deliveryopen ] && runs+=("$name --postgresql")
done
if [ $# -gt 0 ]; then
  chosen=()
  for want in "$@"; do
    want=bench_${want#bench_}
    found=0
    for r in "${runs[@]}"; do
      if [ "${r%% *}" = "$want" ]; then chosen+=("$r"); found=1; fi
    done
    [ $found = 1 ] || { echo "bench/run.sh: no benchmark $want in $build/bench" >&2; exit 2; }
  done
  runs=("${chosen[@]}")
fi

export PGSOCK=/tmp/scriv-pg-bench-$$ PGDATA=/tmp/scriv-pg-bench-data-$$ PGPORT=${PGPORT:-55434}
export PULSE_DIR=/tmp/scriv-pulse-bench-$$
export CUPSDIR=/tmp/scriv-cups-bench-$$
scratch=$(mktemp -d)
cleanup() {
  tools/pgserver.sh stop >/dev/null; rm -rf "$PGDATA" "$PGSOCK"
  tools/pulseserver.sh stop >/dev/null; rm -rf "$PULSE_DIR"
  tools/cupsserver.sh stop >/dev/null; rm -rf "$CUPSDIR"
  rm -rf "$scratch"
}
trap cleanup EXIT

tools/pgserver.sh start
tools/pulseserver.sh start
tools/cupsserver.sh start
export SCRIVANA_PG_HOST=$PGSOCK SCRIVANA_PG_PORT=$PGPORT SCRIVANA_PG_USER=scrivtest
export PULSE_SERVER=unix:$PULSE_DIR/native SCRIVANA_TEST_MICROPHONE=$PULSE_DIR/mic.fifo
export SCRIVANA_CUPS_DIR=$CUPSDIR
export SCRIVANA_BINARY_DIR=$build SCRIVANA_SOURCE_DIR=$here
export SCRIVANA_TESTINST_CACHE=$scratch/testinst
mkdir -p "$SCRIVANA_TESTINST_CACHE"
# Nothing here reads or writes the user's own settings.
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export QT_QPA_PLATFORM=offscreen

load() { cut -d' ' -f1-3 /proc/loadavg; }
load_before=$(load)
started=$(date -u '+%Y-%m-%d %H:%M UTC')
rows=$scratch/rows.tsv
: > "$rows"
status=0
for r in "${runs[@]}"; do
  read -r -a cmd <<< "$r"
  log=$logs/$(echo "$r" | tr ' ' '_' | tr -d -).log
  echo "== $r (load $(load))"
  # From a folder of its own: no benchmark may depend on the current folder.
  mkdir -p "$scratch/work"
  rc=0
  (cd "$scratch/work" && "$build/bench/${cmd[0]}" "${cmd[@]:1}") > "$log" 2>&1 || rc=$?
  # (a line may begin with the colour codes of a benchmark library's report)
  grep -a -o $'RESULT\t.*' "$log" | cut -f2- > "$scratch/results" || true
  sed "s|^|$r\t|" "$scratch/results" >> "$rows"
  if [ $rc != 0 ] && ! grep -q $'\tNOT met$' "$scratch/results"; then
    printf '%s\t%s\t%s\t%s\t%s\n' "$r" "the run" "exit status $rc (see $log)" "-" "NOT met" >> "$rows"
  fi
  sed 's/^/   /' "$scratch/results"
done
load_after=$(load)

table=$logs/table.md
{
  echo "Benchmarks of $started on $(nproc) cores; load average (1, 5, 15 min) before $load_before, after $load_after."
  echo
  echo "| benchmark | measure | figure | aim | met |"
  echo "|---|---|---|---|---|"
  while IFS=$'\t' read -r bench measure figure aim met; do
    [ "$met" = "NOT met" ] && status=1
    echo "| $bench | $measure | $figure | $aim | $met |"
  done < "$rows"
} > "$table"
echo
cat "$table"
echo
echo "(table: $table; each benchmark's output: $logs)"
exit $status
