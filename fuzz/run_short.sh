#!/usr/bin/env bash
# Builds the fuzz targets and runs each of them, in both widths, for a short
# while (RUN_SHORT_SECONDS, 60 by default), all at once. Fails on any
# finding and prints the file that holds it.
set -uo pipefail
cd "$(dirname "$0")/.."
fuzz_script=fuzz/run_short.sh
# shellcheck source=fuzz_common.sh
. fuzz/fuzz_common.sh

seconds=${RUN_SHORT_SECONDS:-60}
# The short run starts from a fixed seed (FUZZ_SEED sets another), so that
# one commit gets one verdict from the test command; ./fuzz.sh explores at
# random, and what it finds is kept under tests/robustness/regressions.
fuzz_random_seed=${FUZZ_SEED:-1}
start=$SECONDS
fuzz_build
rm -rf "$fuzz_logs" "$fuzz_findings"
mkdir -p "$fuzz_logs" "$fuzz_findings"
fuzz_make_seeds
fuzz_pids=()
for target in "${fuzz_targets[@]}"; do
  for width in "${fuzz_widths[@]}"; do
    fuzz_start "$target" "$width" "$seconds" 0
  done
done
fuzz_wait
waited=$?
fuzz_report
reported=$?
echo "$fuzz_script: $((SECONDS - start)) s"
if [ $waited -ne 0 ] || [ $reported -ne 0 ]; then
  echo "$fuzz_script: a fuzz target failed; logs in $fuzz_logs" >&2
  exit 1
fi
