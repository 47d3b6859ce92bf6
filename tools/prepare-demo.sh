#!/usr/bin/env bash
# What `run.sh --prepare` does after the build: makes the demo installation in
# DEMO for USER when there is none, and installs the sample specialty library
# when that has not yet succeeded.
#   tools/prepare-demo.sh BUILD DEMO USER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 demo=$2 demo_user=$3
: "${SCRIVANA_MACHINE_SETTINGS:?}" "${SCRIVANA_USER_SETTINGS:?}"
if [ ! -f "$demo/practice/KZV1.MDW" ]; then
  "$here/demo-installation.sh" "$build" "$demo" "$demo_user"
else
  echo "Using the demo installation in $demo (user \"$demo_user\")."
fi
"$here/sample-library.sh" "$build" "$demo"
