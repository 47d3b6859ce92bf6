#!/usr/bin/env bash
# Installs what is missing, builds, makes a demo installation on first run and
# starts Scrivana with it. `./run.sh --prepare` does all but starting the program.
#
# SCRIVANA_DEMO_DIR          the demo installation (default: $XDG_DATA_HOME/scrivana/demo)
# SCRIVANA_MACHINE_SETTINGS  machine-wide settings file (default: <demo>/settings/machine.ini)
# SCRIVANA_USER_SETTINGS     per-user settings folder (default: <demo>/settings/user)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
prepare_only=0
[ "${1:-}" = "--prepare" ] && prepare_only=1

tools/deps.sh
tools/build.sh
build=${SCRIVANA_BUILD_DIR:-$here/build}

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
demo=${SCRIVANA_DEMO_DIR:-$data_home/scrivana/demo}
export SCRIVANA_MACHINE_SETTINGS=${SCRIVANA_MACHINE_SETTINGS:-$demo/settings/machine.ini}
export SCRIVANA_USER_SETTINGS=${SCRIVANA_USER_SETTINGS:-$demo/settings/user}
demo_user=${SCRIVANA_DEMO_USER:-demo}

if [ ! -f "$demo/practice/KZV1.MDW" ]; then
  echo "Creating the demo installation in $demo ..."
  mkdir -p "$demo"
  password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
  "$build/bin/scrivmkinst" --root "$demo/practice" --program-dir "$demo/program" \
      --machine-settings "$SCRIVANA_MACHINE_SETTINGS" --user-settings "$SCRIVANA_USER_SETTINGS" \
      --user "$demo_user" --password "$password" --admin
  # The log-on form opens on the demo installation.
  mkdir -p "$SCRIVANA_USER_SETTINGS"
  cat >> "$SCRIVANA_USER_SETTINGS/scrivmain.exe.ini" <<INI
[Startup]
SERVER_NAME=$demo/practice
NetworkOption=1
USER_NAME=$demo_user
PROGRAM_DIRECTORY=$demo/program
INI
  echo
  echo "Demo installation ready. Log on as \"$demo_user\" with the password: $password"
  echo "(Shown only now. To start afresh, delete $demo and run ./run.sh again.)"
  echo
else
  echo "Using the demo installation in $demo (user \"$demo_user\")."
fi

[ $prepare_only = 1 ] && exit 0
exec "$build/bin/scrivmain"
