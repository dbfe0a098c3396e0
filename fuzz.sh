#!/usr/bin/env bash
# Fuzzes at length: ./fuzz.sh [SECONDS] (default 900) builds the fuzz targets
# and runs both of them in both widths on all cores at once (FUZZ_PROCESSES
# sets another number of processes), several
# processes per target sharing its corpus, then reports the executions, the
# coverage (libFuzzer's cov: and ft:) and the findings. Fails on a finding.
set -uo pipefail
cd "$(dirname "$0")"
fuzz_script=fuzz.sh
# shellcheck source=fuzz/fuzz_common.sh
. fuzz/fuzz_common.sh

seconds=${1:-900}
case $seconds in ''|*[!0-9]*) echo "usage: ./fuzz.sh [SECONDS]" >&2; exit 2 ;; esac
start=$SECONDS
fuzz_build
rm -rf "$fuzz_logs" "$fuzz_findings"
mkdir -p "$fuzz_logs" "$fuzz_findings"
fuzz_make_seeds

# One process per core (or FUZZ_PROCESSES), dealt out over the four target
# and width pairs.
cores=${FUZZ_PROCESSES:-$(nproc)}
pairs=$(( ${#fuzz_targets[@]} * ${#fuzz_widths[@]} ))
fuzz_pids=()
for ((i = 0; i < cores || i < pairs; i++)); do
  pair=$((i % pairs))
  target=${fuzz_targets[$((pair / ${#fuzz_widths[@]}))]}
  width=${fuzz_widths[$((pair % ${#fuzz_widths[@]}))]}
  fuzz_start "$target" "$width" "$seconds" "$((i / pairs))"
done
echo "fuzz.sh: ${#fuzz_pids[@]} processes for $seconds s; logs in $fuzz_logs"
fuzz_wait
fuzz_report
status=$?
echo "fuzz.sh: $((SECONDS - start)) s"
exit $status
