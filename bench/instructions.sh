#!/usr/bin/env bash
# The benchmark's comparison in instructions instead of time: each side makes
# one pass over the library workload under callgrind (instrumented from the
# start of the pass to its end, nothing before), which is deterministic.
# Usage: bench/instructions.sh [--library-files=N]   (default: all 1,000 files)
set -euo pipefail
cd "$(dirname "$0")/.."
bench/prereqs.sh valgrind libc6-dbg:i386
mkdir -p build

bench_script=instructions.sh
# shellcheck source=bench/build.sh
. bench/build.sh

# Instructions per file of one side's pass: the "totals:" line of its
# callgrind output, and the same less the C library's block copies and fills
# (memcpy, memmove, memset), which dominate wherever pictures are copied and
# whose count depends on the instructions the C library picks (a "rep movsb"
# counts once per byte).
measure() { # DIR SIDE ARGS...
  local dir=$1 side=$2; shift 2
  local out="$dir/callgrind.$side.out"
  valgrind --tool=callgrind --instr-atstart=no --callgrind-out-file="$out" \
    "$dir/vs_bench" --measure=library/"$side" "$@" > "$dir/callgrind.$side.log" 2>&1 \
    || { cat "$dir/callgrind.$side.log"; echo "instructions.sh: callgrind on $side failed" >&2; exit 1; }
  local total files
  total=$(awk '/^totals:/ {print $2}' "$out")
  files=$(sed -n 's/^measure: .* files=\([0-9]*\).*/\1/p' "$dir/callgrind.$side.log")
  [ -n "$total" ] && [ -n "$files" ] || { echo "instructions.sh: $out: no totals" >&2; exit 1; }
  local copies
  copies=$(callgrind_annotate --auto=no --threshold=100 "$out" 2>/dev/null |
    awk '/^ *[0-9,]+ \([ 0-9.]+%\) +[^ ]*mem(cpy|move|set|pcpy)/ { gsub(",", "", $1); s += $1 } END { print s + 0 }')
  echo "$((total / files)) $(((total - copies) / files))"
}

bench_build build/bench64
declare -A per
for side in filter taglib id3tag limit; do per[$side]=$(measure build/bench64 "$side" "$@"); done
bench_build build/bench32 -DVS_M32=ON
per[filter32]=$(measure build/bench32 filter "$@")
per[limit32]=$(measure build/bench32 limit "$@")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
all() { echo "${per[$1]% *}"; }       # every instruction
rest() { echo "${per[$1]#* }"; }      # less copies and fills
echo "== library: instructions per file (callgrind)"
printf '%-10s %14s %16s\n' side instructions "without copies"
for side in filter taglib id3tag limit filter32 limit32; do
  label=$side
  [ "$side" = filter ] && label=filter64
  printf '%-10s %14s %16s\n' "$label" "$(all $side)" "$(rest $side)"
done
echo "32-bit: vs_limit=$(ratio "$(all filter32)" "$(all limit32)") (without copies: $(ratio "$(rest filter32)" "$(rest limit32)"))"
echo "without copies: vs_taglib=$(ratio "$(rest taglib)" "$(rest filter)") vs_id3tag=$(ratio "$(rest id3tag)" "$(rest filter)") vs_limit=$(ratio "$(rest filter)" "$(rest limit)")"
echo "instructions: vs_taglib=$(ratio "$(all taglib)" "$(all filter)") vs_id3tag=$(ratio "$(all id3tag)" "$(all filter)") vs_limit=$(ratio "$(all filter)" "$(all limit)")"
