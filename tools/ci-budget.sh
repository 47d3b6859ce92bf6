#!/usr/bin/env bash
# Measures what a CI run costs on a two-core machine: ./test.sh in a fresh clone
# of this checkout's HEAD, pinned to two cores, first with an empty compiler
# cache, then in a second fresh clone with the cache the first run filled.
# Prints both wall times (and the processor time, which says more when the
# machine is busy with other work), the cache's hit rate in the second run and
# the ten slowest tests. Both runs must pass; the logs stay in the folder it names.
#
#   SCRIVANA_BUDGET_CORES  the cores to pin to (default 0,1)
#   SCRIVANA_BUDGET_DIR    where the clones and logs go (default a new temporary folder)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cores=${SCRIVANA_BUDGET_CORES:-0,1}
work=${SCRIVANA_BUDGET_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/scriv-ci-budget.XXXXXX")}
mkdir -p "$work"
commit=$(git -C "$here" rev-parse HEAD)

# The cache of these runs only, so the first one starts empty and nothing of
# the user's own cache is touched.
export CCACHE_DIR=$work/ccache
rm -rf "$CCACHE_DIR"
mkdir -p "$CCACHE_DIR"

echo "ci-budget: commit $commit, cores $cores, work folder $work"
echo "ci-budget: load before: $(uptime)"

# run <name>: clones HEAD into $work/<name> and times ./test.sh there.
run() {
  local name=$1 dir=$work/$1 start end status=0
  rm -rf "$dir"
  git clone -q --no-checkout "$here" "$dir"
  git -C "$dir" checkout -q --detach "$commit"
  start=$(date +%s.%N)
  (
    cd "$dir"
    rc=0
    taskset -c "$cores" ./test.sh > "$work/$name.log" 2>&1 || rc=$?
    times > "$work/$name.times"
    exit $rc
  ) || status=$?
  end=$(date +%s.%N)
  wall=$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%d", e - s }')
  # The second line of "times": user and system time of everything it started.
  cpu=$(sed -n 2p "$work/$name.times" | awk '{
    n = split($1 " " $2, t, " "); s = 0
    for (i = 1; i <= n; i++) { split(t[i], p, "m"); s += p[1] * 60 + p[2] }
    printf "%d", s }')
  printf 'ci-budget: %s run: %d min %02d s wall, %d s processor time (exit %d), log %s\n' \
    "$name" $((wall / 60)) $((wall % 60)) "$cpu" "$status" "$work/$name.log"
  return "$status"
}

status=0
run cold || status=1
cold=$wall
ccache --zero-stats >/dev/null
run warm || status=1
warm=$wall
echo "ci-budget: compiler cache in the warm run:"
ccache --show-stats | sed -n '/Hits\|Misses\|Uncacheable\|Cache size/p' | sed 's/^/  /'

printf 'ci-budget: cold %d s, warm %d s (warm/cold %s)\n' "$cold" "$warm" \
  "$(awk -v c="$cold" -v w="$warm" 'BEGIN { printf "%.2f", c ? w / c : 0 }')"

# ctest's lines: "  12/557 Test  #34: name ......   Passed    1.23 sec"
echo "ci-budget: ten slowest tests (warm run):"
grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: ' "$work/warm.log" \
  | sed -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .* ([0-9.]+) sec$/\2 \1/' \
  | sort -rn | head -n 10 | awk '{ printf "  %8.2f s  %s\n", $1, $2 }'
grep -E 'tests passed|Total Test time' "$work/warm.log" | sed 's/^/ci-budget: /' || true
echo "ci-budget: load after: $(uptime)"
exit "$status"
