#!/usr/bin/env bash
# Starts or stops a private PostgreSQL server for the database tests:
# socket in $PGSOCK (default /tmp/scriv-pg), port $PGPORT (default 55432),
# superuser "scrivtest" trusted on the socket; every other role logs on with
# its password. PostgreSQL refuses to run as root, so it runs as a plain user.
set -euo pipefail
cmd=${1:-start}
PGSOCK=${PGSOCK:-/tmp/scriv-pg}
PGPORT=${PGPORT:-55432}
PGDATA=${PGDATA:-/tmp/scriv-pg-data}
PGUSER_OS=${PGUSER_OS:-scrivpg}
bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] || { echo "pgserver: PostgreSQL server binaries not found" >&2; exit 1; }

as_user() {
  if [ "$(id -u)" = 0 ]; then
    su -s /bin/bash "$PGUSER_OS" -c "$(printf '%q ' "$@")"
  else
    "$@"
  fi
}

case "$cmd" in
start)
  if [ "$(id -u)" = 0 ] && ! id "$PGUSER_OS" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$PGUSER_OS"
  fi
  if [ -S "$PGSOCK/.s.PGSQL.$PGPORT" ]; then echo "pgserver: already running"; exit 0; fi
  rm -rf "$PGDATA"; mkdir -p "$PGDATA" "$PGSOCK"
  [ "$(id -u)" = 0 ] && chown "$PGUSER_OS" "$PGDATA" "$PGSOCK"
  chmod 700 "$PGDATA"; chmod 777 "$PGSOCK"
  as_user "$bindir/initdb" -D "$PGDATA" -U scrivtest --auth-local=trust --auth-host=reject \
      -E UTF8 --locale=C.UTF-8 >/dev/null
  # The test superuser is trusted on the socket; all other roles need their password.
  printf 'local all scrivtest trust\nlocal all all scram-sha-256\n' > "$PGDATA/pg_hba.conf"
  as_user "$bindir/pg_ctl" -D "$PGDATA" -l "$PGDATA/server.log" -w \
      -o "-k $PGSOCK -p $PGPORT -c listen_addresses='' -c fsync=off -c max_connections=300" start >/dev/null
  echo "pgserver: running on $PGSOCK port $PGPORT"
  ;;
stop)
  [ -d "$PGDATA" ] && as_user "$bindir/pg_ctl" -D "$PGDATA" -m fast -w stop >/dev/null 2>&1 || true
  echo "pgserver: stopped"
  ;;
*) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
