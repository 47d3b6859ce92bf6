#!/usr/bin/env bash
# Runs the layout benchmark with the soffice comparison: installs the word
# processor (libreoffice-writer-nogui) for this benchmark only, when missing.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v soffice >/dev/null; then
  SUDO=""
  [ "$(id -u)" != 0 ] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libreoffice-writer-nogui
fi
build=${SCRIVANA_BUILD_DIR:-$here/build}
exec "$build/bench/bench_render" "$@"
