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
  exec tools/setup-wizard.sh "$build" "$demo"
fi

# The demo installation on the first run, and the sample specialty library
# (Family Practice), installed by the library installer itself, tried again on
# the next run until it has succeeded.
tools/prepare-demo.sh "$build" "$demo" "$demo_user"

[ $prepare_only = 1 ] && exit 0
# The user manager logs on with the installation's administrator account, then asks for a practice administrator.
[ $users = 1 ] && exec "$build/bin/scrivusers"
# The attachment manager runs on its own too: "$build/bin/scrivvaulthost --account 10001"
# (the same settings; scanning needs a scanner that SANE supports).
exec "$build/bin/scrivmain"
