#!/usr/bin/env bash
# What `run.sh --setup` does after the build: starts the database setup wizard
# with settings of its own, apart from the demo installation's, and with a
# program folder of its own (DEMO/setup/program) when its settings name none:
# the wizard makes the practice database there.
#   tools/setup-wizard.sh BUILD DEMO
# SCRIVANA_SETUP_MACHINE_SETTINGS and SCRIVANA_SETUP_USER_SETTINGS choose other settings.
set -euo pipefail
build=$1 demo=$2
export SCRIVANA_MACHINE_SETTINGS=${SCRIVANA_SETUP_MACHINE_SETTINGS:-$demo/setup/settings/machine.ini}
export SCRIVANA_USER_SETTINGS=${SCRIVANA_SETUP_USER_SETTINGS:-$demo/setup/settings/user}
program_dir=
if [ -f "$SCRIVANA_MACHINE_SETTINGS" ]; then
  program_dir=$(sed -n 's/^PROGRAM_DIRECTORY=//p' "$SCRIVANA_MACHINE_SETTINGS" | head -n 1)
fi
if [ -z "$program_dir" ]; then
  "$build/bin/scrivmkinst" --program-only "$demo/setup/program" --machine-settings "$SCRIVANA_MACHINE_SETTINGS"
fi
exec "$build/bin/scrivconfig"
