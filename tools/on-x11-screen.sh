#!/usr/bin/env bash
# Runs a command on an X server of its own (Xvfb) of the given screen size,
# with a window manager (openbox) that frames, places and maximises windows
# as a user's desktop does: for the tests whose fault only shows where a
# window manager honours what a window asks of it.
#   tools/on-x11-screen.sh WIDTHxHEIGHT command [args...]
set -euo pipefail
size=$1
shift
work=$(mktemp -d)
xvfb_pid=
wm_pid=
finish() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# The server picks a free display and writes its number.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 number <"$work/display" || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$number"

# The window manager says it is ready by running its start-up command. Its
# settings are its own defaults, from a file that holds none: a file it cannot
# read would put its error box in the middle of the screen, over the windows.
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
  '<openbox_config xmlns="http://openbox.org/3.4/rc"></openbox_config>' >"$work/rc.xml"
openbox --sm-disable --config-file "$work/rc.xml" --startup "touch $work/wm-ready" >"$work/wm.log" 2>&1 &
wm_pid=$!
for _ in $(seq 300); do
  [ -e "$work/wm-ready" ] && break
  kill -0 "$wm_pid" 2>/dev/null || { echo "openbox did not start:" >&2; cat "$work/wm.log" >&2; exit 1; }
  sleep 0.1
done
[ -e "$work/wm-ready" ] || { echo "openbox was not ready in 30 s" >&2; exit 1; }

QT_QPA_PLATFORM=xcb "$@"
