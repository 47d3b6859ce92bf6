#!/usr/bin/env bash
# Starts or stops a private PulseAudio server for the speech tests: socket
# $PULSE_DIR/native, and a microphone that is a pipe ($PULSE_DIR/mic.fifo,
# 16 kHz mono 16-bit) into which tests write speech. Nothing of the machine's
# own sound server is touched; the server keeps its state in $PULSE_DIR.
set -euo pipefail
cmd=${1:-start}
PULSE_DIR=${PULSE_DIR:-/tmp/scriv-pulse}

case "$cmd" in
start)
  command -v pulseaudio >/dev/null || { echo "pulseserver: pulseaudio not installed" >&2; exit 1; }
  if [ -S "$PULSE_DIR/native" ] && [ -f "$PULSE_DIR/pid" ] && kill -0 "$(cat "$PULSE_DIR/pid")" 2>/dev/null; then
    echo "pulseserver: already running"; exit 0
  fi
  rm -rf "$PULSE_DIR"; mkdir -p "$PULSE_DIR/home" "$PULSE_DIR/runtime"
  chmod 700 "$PULSE_DIR/runtime"
  cat > "$PULSE_DIR/server.pa" <<PA
load-module module-native-protocol-unix socket=$PULSE_DIR/native auth-anonymous=1
load-module module-pipe-source source_name=scrivmic file=$PULSE_DIR/mic.fifo format=s16le rate=16000 channels=1
load-module module-null-sink sink_name=scrivout
set-default-source scrivmic
set-default-sink scrivout
PA
  # Runs as whoever runs the tests (root in CI: the server only warns), with a
  # home and runtime folder of its own so that no user's configuration is read.
  HOME="$PULSE_DIR/home" XDG_RUNTIME_DIR="$PULSE_DIR/runtime" XDG_CONFIG_HOME="$PULSE_DIR/home" \
    nohup pulseaudio -n -F "$PULSE_DIR/server.pa" --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
      --disable-shm=yes --log-target=file:"$PULSE_DIR/server.log" >/dev/null 2>&1 &
  echo $! > "$PULSE_DIR/pid"
  for _ in $(seq 1 100); do
    [ -S "$PULSE_DIR/native" ] && [ -p "$PULSE_DIR/mic.fifo" ] && break
    sleep 0.1
  done
  [ -S "$PULSE_DIR/native" ] || { echo "pulseserver: did not start; see $PULSE_DIR/server.log" >&2; exit 1; }
  echo "pulseserver: running on $PULSE_DIR/native"
  ;;
stop)
  if [ -f "$PULSE_DIR/pid" ]; then
    kill "$(cat "$PULSE_DIR/pid")" 2>/dev/null || true
  fi
  echo "pulseserver: stopped"
  ;;
*) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
