#!/usr/bin/env bash
# Runs a command as a CI machine with few, busy cores would: pinned to CORES (a taskset list such
# as "0,1"), beside LOAD processes that keep those same cores busy.
#
#   tests/busy.sh CORES LOAD COMMAND [ARG...]
#
# The load is stopped however the command ends (its failure, Ctrl+C, a kill of this script), and
# each load process also stops by itself once this script is gone, so none is ever left behind.
# The command's exit status is the script's.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 CORES LOAD COMMAND [ARG...]" >&2
  exit 2
fi
cores=$1
load=$2
shift 2

loaders=()
stop_load() {
  for pid in "${loaders[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${loaders[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

for _ in $(seq "$load"); do
  # Spins as long as this script lives.
  taskset -c "$cores" sh -c 'while kill -0 "$0" 2>/dev/null; do :; done' "$$" &
  loaders+=("$!")
done
echo "busy: $* on cores $cores beside $load busy processes" >&2
status=0
taskset -c "$cores" "$@" || status=$?
exit "$status"
