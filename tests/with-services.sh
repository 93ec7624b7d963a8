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
  dbus-run-session --dbus-daemon="$(dirname "$(readlink -f "$0")")/dbus-daemon-quiet.sh" -- "$0" "$@"
  exit $?
fi
# The keyring daemon is a child of this shell, so that it is stopped and waited for before the
# private home is removed (a daemon left to end with the bus could still be writing its keyring
# there, and the removal failed now and then).
gnome-keyring-daemon --foreground --unlock --components=secrets < <(printf 'kesto-test') \
  > "$HOME/keyring.env" &
keyring=$!
for _ in $(seq 200); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true' && break
  sleep 0.05
done
GNOME_KEYRING_CONTROL=$(sed -n 's/^GNOME_KEYRING_CONTROL=//p' "$HOME/keyring.env")
export GNOME_KEYRING_CONTROL
status=0
"$@" || status=$?
kill "$keyring" 2>/dev/null || true
wait "$keyring" 2>/dev/null || true
exit $status
