#!/usr/bin/env bash
# Builds the benchmark in both flavours and runs every case once on reduced
# workloads, so that CI notices when it stops building or running. Times are
# printed, never judged.
set -euo pipefail
cd "$(dirname "$0")/.."
bench/prereqs.sh
jobs=$(nproc)
mkdir -p build
status=0
for flavour in 32 64; do
  dir=build/bench$flavour
  args=()
  [ "$flavour" = 32 ] && args=(-DVS_M32=ON)
  if ! cmake -S bench -B "$dir" "${args[@]}" > "$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; echo "ci_smoke: configure of $dir failed" >&2; exit 1
  fi
  if ! cmake --build "$dir" -j "$jobs" > "$dir.build.log" 2>&1; then
    cat "$dir.build.log"; echo "ci_smoke: build of $dir failed" >&2; exit 1
  fi
  out=$("$dir/vs_bench" --smoke --benchmark_min_time=0.001 2>&1) \
    || { echo "$out"; echo "ci_smoke: $dir/vs_bench failed" >&2; status=1; continue; }
  echo "$out" | tail -n 1
  echo "$out" | tail -n 1 | grep -Eq '^summary.*vs_limit=[0-9]' \
    || { echo "$out"; echo "ci_smoke: $dir/vs_bench printed no summary" >&2; status=1; }
  # The one-pass mode that bench/instructions.sh runs under callgrind.
  sides=(filter limit)
  [ "$flavour" = 64 ] && sides+=(taglib id3tag)
  for side in "${sides[@]}"; do
    "$dir/vs_bench" --smoke --measure=library/$side > /dev/null \
      || { echo "ci_smoke: $dir/vs_bench --measure=library/$side failed" >&2; status=1; }
  done
done
exit $status
