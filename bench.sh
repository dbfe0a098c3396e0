#!/usr/bin/env bash
# Builds the benchmark (bench/) in both flavours and prints the comparison of
# the filter with TagLib, libid3tag and the least the host protocol allows,
# on the generated library held in memory and written to disk (beside each
# build, in library-disk/): the 32-bit filter against the limit first, then
# the native build against all of them, ending in the line
# "summary: vs_taglib=X vs_id3tag=Y vs_limit=Z disk_vs_taglib=W read_share=R".
# Usage: ./bench.sh [benchmark flags, e.g. --benchmark_filter=library]
set -euo pipefail
cd "$(dirname "$0")"

bench/prereqs.sh

mkdir -p build
bench_script=bench.sh
# shellcheck source=bench/build.sh
. bench/build.sh
bench_build build/bench32 -DVS_M32=ON
bench_build build/bench64

# Each case is timed three times and its median kept, the repetitions of all
# cases run in a random order among each other: other work on the machine
# then shows up as spread, not as a wrong ratio (run one case after another,
# a busy minute lands on one side of a ratio only).
flags=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true --benchmark_enable_random_interleaving=true "$@")
echo "== 32-bit filter (no peers: the distribution ships them for the native architecture only)"
build/bench32/vs_bench "${flags[@]}" || { echo "bench.sh: build/bench32/vs_bench failed" >&2; exit 1; }
echo
echo "== native build"
build/bench64/vs_bench "${flags[@]}" || { echo "bench.sh: build/bench64/vs_bench failed" >&2; exit 1; }
