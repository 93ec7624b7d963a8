#!/usr/bin/env bash
# dbus-daemon for the private session of tests/with-services.sh. Run as root without the
# capability to raise resource limits (a container, a CI runner), dbus-daemon tries at every start
# to raise its file limit to 65536 above the hard limit it was given, fails, says "Failed to set
# fd limit to 65536: Operation not permitted" and goes on with the limit it has, which is plenty
# for a bus with a handful of clients. No setting turns the attempt off, so that one line is
# dropped here; everything else the daemon says passes through.
set -euo pipefail
# The filter keeps none of the daemon's other descriptors (the address pipe of dbus-run-session
# among them) open, so their readers see them end with the daemon.
filter() {
  local fd
  for fd in /proc/self/fd/*; do
    fd=${fd##*/}
    if [ "$fd" -gt 2 ]; then eval "exec $fd>&-" 2>/dev/null || true; fi
  done
  exec grep --line-buffered -v -F 'Failed to set fd limit to' >&2
}
exec dbus-daemon "$@" 2> >(filter)
