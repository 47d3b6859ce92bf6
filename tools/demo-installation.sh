#!/usr/bin/env bash
# Makes the demo installation that run.sh starts on, in DEMO (practice/ and
# program/), with the settings that SCRIVANA_MACHINE_SETTINGS and
# SCRIVANA_USER_SETTINGS name: the database through the schema library, the
# demo user USER with a new password (printed once), the NIP panel turned on
# with a NIP structure, the sample specialty library, and the demo practice's
# records. Those are 34 patients: three without records (accounts 10001 to
# 10003), Robert Sample (DEMO-1) with an exam (a table, a page break and a
# picture), a letter to his referring doctor and a prescription, and thirty
# patients D0001 to D0030 (Hank Hughes among them deleted), twenty of whom have
# an office visit, a patient letter, a prescription and a referral letter to
# one of three contacts, about half of them final; two have a NIP encounter and
# an attachment entry. The records are written by the program's own routines
# as the demo user, after the library is installed, so that they carry its
# specialty.
#   tools/demo-installation.sh BUILD DEMO USER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 demo=$2 demo_user=$3
: "${SCRIVANA_MACHINE_SETTINGS:?}" "${SCRIVANA_USER_SETTINGS:?}"
echo "Creating the demo installation in $demo ..."
# The demo holds patients' records: its folder is its user's alone.
mkdir -p -m 0700 "$demo"
password=$(head -c 12 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 12)
# The password on standard input: on the command line every user of the computer would read it.
printf '%s\n' "$password" | "$build/bin/scrivmkinst" --root "$demo/practice" --program-dir "$demo/program" \
    --machine-settings "$SCRIVANA_MACHINE_SETTINGS" --user-settings "$SCRIVANA_USER_SETTINGS" \
    --user "$demo_user" --admin --demo-patients --nip
# scrivmkinst also points the log-on form at the demo installation.
# The demo's NIP structure, made through the NIP class as the panel's
# customize mode would (new practice databases start without NIP groups).
if ! printf '%s\n' "$password" | env QT_QPA_PLATFORM=offscreen SCRIVANA_UI_ANSWERS=/dev/null \
    "$build/bin/scrivctlhost" --make-demo-nip "$demo/practice" "$demo_user"; then
  echo "Making the demo NIP structure FAILED (see $demo/program/ERR.txt)." >&2
fi
# The library before the records: the documents take the user's library.
if ! "$here/sample-library.sh" "$build" "$demo"; then
  echo "The demo's documents are written without a specialty library." >&2
fi
# The demo practice's records (password on standard input).
if ! printf '%s\n' "$password" | env QT_QPA_PLATFORM=offscreen "$build/bin/scrivdemodocs" \
    --root "$demo/practice" --program-dir "$demo/program" --user "$demo_user"; then
  echo "Writing the demo practice's records FAILED (see $demo/program/ERR.txt)." >&2
fi
echo
echo "Demo installation ready. Log on as \"$demo_user\" with the password: $password"
echo "(Shown only now. To start afresh, delete $demo and run ./run.sh again.)"
echo
