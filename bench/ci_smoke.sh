#!/usr/bin/env bash
# Builds the benchmark in both flavours and runs every case once on reduced
# workloads, so that CI notices when it stops building or running. Times are
# printed, never judged.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/prereqs.sh
bench_script=ci_smoke
# shellcheck source=build.sh
. bench/build.sh

mkdir -p build
status=0
for flavour in 32 64; do
  dir=build/bench$flavour
  args=()
  [ "$flavour" = 32 ] && args=(-DVS_M32=ON)
  bench_build "$dir" "${args[@]}"
  out=$("$dir/vs_bench" --smoke --benchmark_min_time=0.001 2>&1) \
    || { echo "$out"; echo "ci_smoke: $dir/vs_bench failed" >&2; status=1; continue; }
  echo "$out" | tail -n 1
  # The corpus figures are "-" where ../shared/corpus is absent.
  limit='disk_vs_limit=[0-9.]+ calls_vs_limit=[0-9.]+ corpus_disk_vs_limit=([0-9.]+|-) corpus_calls_vs_limit=([0-9.]+|-)'
  summary="^summary.*vs_limit=[0-9.]+ $limit read_share=[0-9.]+\$"
  [ "$flavour" = 64 ] &&
    summary="^summary: vs_taglib=[0-9.]+ vs_id3tag=[0-9.]+ vs_limit=[0-9.]+ disk_vs_taglib=[0-9.]+ $limit read_share=[0-9.]+\$"
  echo "$out" | tail -n 1 | grep -Eq "$summary" \
    || { echo "$out"; echo "ci_smoke: $dir/vs_bench printed no summary" >&2; status=1; }
  # The one-pass mode that bench/instructions.sh runs under callgrind.
  sides=(filter limit)
  [ "$flavour" = 64 ] && sides+=(taglib id3tag)
  for side in "${sides[@]}"; do
    for workload in library disk; do
      "$dir/vs_bench" --smoke --measure=$workload/$side > /dev/null \
        || { echo "ci_smoke: $dir/vs_bench --measure=$workload/$side failed" >&2; status=1; }
    done
  done
done
exit $status
