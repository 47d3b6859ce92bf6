#!/usr/bin/env bash
# Installs the sample specialty library (Family Practice) into the demo
# installation in DEMO, by the library installer itself, unattended: started
# in the library's delivery folder, its boxes answered from a file (none are
# expected; an empty file takes each box's default). Once it has succeeded it
# is not run again; until then every call tries again.
#   tools/sample-library.sh BUILD DEMO
set -euo pipefail
build=$1 demo=$2
: "${SCRIVANA_MACHINE_SETTINGS:?}" "${SCRIVANA_USER_SETTINGS:?}"
library_done="$demo/.sample-library-installed"
[ -f "$library_done" ] && exit 0
delivery="$build/resources/library/delivery/familypractice"
echo "Installing the sample specialty library (Family Practice) ..."
if [ ! -d "$delivery" ]; then
  echo "The sample library was not built: $delivery is missing." >&2
  exit 1
fi
answers=$(mktemp)
set +e
(cd "$delivery" && env -u Debugging QT_QPA_PLATFORM=offscreen SCRIVANA_UI_ANSWERS="$answers" \
    SCRIVANA_MACHINE_SETTINGS="$SCRIVANA_MACHINE_SETTINGS" SCRIVANA_USER_SETTINGS="$SCRIVANA_USER_SETTINGS" \
    "$build/bin/setup")
setup_rc=$?
set -e
rm -f "$answers"
setup_log="$demo/program/dblog.txt"
case $setup_rc in
  0)
    (umask 077 && : > "$library_done")
    echo "Sample specialty library installed." ;;
  4)
    (umask 077 && : > "$library_done")
    echo "Sample specialty library installed, but the installer reported errors (log: $setup_log):" >&2
    grep -E "Error|error|failed" "$setup_log" 2>/dev/null | tr -d '\r' | tail -n 10 >&2 || true ;;
  *)
    echo "Installing the sample specialty library FAILED (installer exit code $setup_rc)." >&2
    echo "The installer's log is $setup_log; its last lines:" >&2
    tr -d '\r' 2>/dev/null < "$setup_log" | tail -n 15 >&2 || true
    echo "Run ./run.sh again to retry." >&2
    exit 1 ;;
esac
