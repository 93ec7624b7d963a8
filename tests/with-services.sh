#!/usr/bin/env bash
# Runs a command (the test suite) with the services the tests need: a private home, a D-Bus
# session and an unlocked Secret Service keyring. FTP servers are started by the tests themselves.
set -euo pipefail
if [ -z "${KESTO_IN_SERVICES:-}" ]; then
  home=$(mktemp -d /tmp/kesto-home.XXXXXX)
  trap 'rm -rf "$home"' EXIT
  export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
         XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/run" KESTO_IN_SERVICES=1
  mkdir -p "$XDG_DATA_HOME/keyrings" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  dbus-run-session -- "$0" "$@"
  exit $?
fi
eval "$(printf 'kesto-test' | gnome-keyring-daemon --daemonize --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
status=0
"$@" || status=$?
[ -n "${GNOME_KEYRING_PID:-}" ] && kill "$GNOME_KEYRING_PID" 2>/dev/null || true
exit $status
