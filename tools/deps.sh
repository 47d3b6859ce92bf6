#!/usr/bin/env bash
# The one list of Debian packages Scrivana needs to build, test and run.
# Installs whatever is missing (as root, or with sudo).
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  mold
  qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc libgl-dev libxcb1-dev
  libsodium-dev libsecret-1-dev
  libsane-dev libtiff-dev sane-utils libtiff-tools
  qt6-remoteobjects-dev libqt6remoteobjects6-bin openssl
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  postgresql postgresql-contrib libpq-dev sqlite3 libsqlite3-dev odbc-postgresql unixodbc-dev
  dbus xvfb openbox xdotool fonts-dejavu-core fonts-liberation2
  fonts-noto-cjk
  cups-daemon cups-client libcups2-dev poppler-utils
  libcurl4-openssl-dev hylafax-client python3-aiosmtpd
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us libpulse-dev libespeak-ng-dev
  espeak-ng sox pulseaudio
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi
echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" != 0 ]; then
  command -v sudo >/dev/null || { echo "Need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  SUDO=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
