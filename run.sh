#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo installation on first run and
# starts Scrivana with it. `./run.sh --prepare` does all but starting the program.
# `./run.sh --setup` starts the database setup wizard instead, with a program
# folder of its own (<demo>/setup) when none is configured: the wizard makes the
# practice database there.
#
# SCRIVANA_DEMO_DIR          the demo installation (default: $XDG_DATA_HOME/scrivana/demo)
# SCRIVANA_MACHINE_SETTINGS  machine-wide settings file (default: <demo>/settings/machine.ini)
# SCRIVANA_USER_SETTINGS     per-user settings folder (default: <demo>/settings/user)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
prepare_only=0
[ "${1:-}" = "--prepare" ] && prepare_only=1
users=0
[ "${1:-}" = "--users" ] && users=1
setup=0
[ "${1:-}" = "--setup" ] && setup=1

tools/deps.sh
tools/build.sh
build=${SCRIVANA_BUILD_DIR:-$here/build}

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
demo=${SCRIVANA_DEMO_DIR:-$data_home/scrivana/demo}
export SCRIVANA_MACHINE_SETTINGS=${SCRIVANA_MACHINE_SETTINGS:-$demo/settings/machine.ini}
export SCRIVANA_USER_SETTINGS=${SCRIVANA_USER_SETTINGS:-$demo/settings/user}
demo_user=${SCRIVANA_DEMO_USER:-demo}

if [ $setup = 1 ]; then
  # The wizard's own settings, apart from the demo installation's.
  export SCRIVANA_MACHINE_SETTINGS=${SCRIVANA_SETUP_MACHINE_SETTINGS:-$demo/setup/settings/machine.ini}
  export SCRIVANA_USER_SETTINGS=${SCRIVANA_SETUP_USER_SETTINGS:-$demo/setup/settings/user}
  program_dir=$(sed -n 's/^PROGRAM_DIRECTORY=//p' "$SCRIVANA_MACHINE_SETTINGS" 2>/dev/null | head -n 1)
  if [ -z "$program_dir" ]; then
    "$build/bin/scrivmkinst" --program-only "$demo/setup/program" --machine-settings "$SCRIVANA_MACHINE_SETTINGS"
  fi
  exec "$build/bin/scrivconfig"
fi

if [ ! -f "$demo/practice/KZV1.MDW" ]; then
  tools/demo-installation.sh "$build" "$demo" "$demo_user"
else
  echo "Using the demo installation in $demo (user \"$demo_user\")."
fi

# The sample specialty library (Family Practice), installed by the library
# installer itself, unattended: started in the library's delivery folder, its
# boxes answered from a file (none are expected; an empty file takes each
# box's default). Tried again on the next run until it has succeeded.
library_done="$demo/.sample-library-installed"
if [ ! -f "$library_done" ]; then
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
      touch "$library_done"
      echo "Sample specialty library installed." ;;
    4)
      touch "$library_done"
      echo "Sample specialty library installed, but the installer reported errors (log: $setup_log):" >&2
      grep -E "Error|error|failed" "$setup_log" 2>/dev/null | tr -d '\r' | tail -n 10 >&2 || true ;;
    *)
      echo "Installing the sample specialty library FAILED (installer exit code $setup_rc)." >&2
      echo "The installer's log is $setup_log; its last lines:" >&2
      tr -d '\r' 2>/dev/null < "$setup_log" | tail -n 15 >&2 || true
      echo "Run ./run.sh again to retry." >&2
      exit 1 ;;
  esac
fi

[ $prepare_only = 1 ] && exit 0
# The user manager logs on with the installation's administrator account, then asks for a practice administrator.
[ $users = 1 ] && exec "$build/bin/scrivusers"
# The attachment manager runs on its own too: "$build/bin/scrivvaulthost --account 10001"
# (the same settings; scanning needs a scanner that SANE supports).
exec "$build/bin/scrivmain"
