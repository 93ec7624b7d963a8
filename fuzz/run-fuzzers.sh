#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, all at once, on a working copy of its seed corpus in
# the build folder (the repository's corpus is only read), and fails when any target finds a
# crash, a sanitizer report or a broken property.
# Usage: fuzz/run-fuzzers.sh BUILD_DIR SECONDS TARGET...
set -uo pipefail
cd "$(dirname "$0")/.."
build=$1 seconds=$2
shift 2
out="$build/fuzz-run"
mkdir -p "$out"

for target in "$@"; do
  name=${target#fuzz_}
  work="$out/corpus/$name"
  mkdir -p "$work" "$out/artifacts/$name"
  cp -n fuzz/corpus/"$name"/* "$work"/
  dirs=("$work")
  [ -d "fuzz/regressions/$name" ] && dirs+=("fuzz/regressions/$name")
  # New inputs land in the first folder only: the working copy. Inputs that fill the reply
  # buffer's megabyte are slow; scaling by execution time keeps them from eating the run.
  "$build/fuzz/$target" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
    -entropic_scale_per_exec_time=1 \
    -artifact_prefix="$out/artifacts/$name/" "${dirs[@]}" >"$out/$name.log" 2>&1 &
  pids+=($!)
done

status=0
i=0
for target in "$@"; do
  name=${target#fuzz_}
  rc=0
  wait "${pids[$i]}" || rc=$?
  i=$((i + 1))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$name.log" | tail -1)
  if [ "$rc" -eq 0 ]; then
    echo "$target: ${runs:-?} executions, no findings"
  else
    status=1
    echo "$target: FOUND A FAILURE (exit $rc) after ${runs:-?} executions; log $out/$name.log"
    grep -E 'property broken|ERROR: |SUMMARY: |runtime error|Test unit written' "$out/$name.log" |
      head -20
  fi
done
exit $status
