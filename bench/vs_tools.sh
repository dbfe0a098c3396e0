#!/usr/bin/env bash
# id3dump against the tools a user would pick instead to read the tags of a
# music library: exiftool (-j -r) and mutagen's mid3v2 (-l). All three read
# one generated tree of files with pictures (the benchmark library's files,
# pictures of 20 to 300 KB, a hundred files to a folder), page cache warm;
# the script prints files per second for each and their ratios, then the
# peak memory (max RSS) of id3dump over that tree and over files with 16 MB
# pictures, which should be about the same. Not run in CI: the trees take
# about 2 GB under build/vs_tools/ and the slower tools run for minutes.
#
# Usage: bench/vs_tools.sh [--files=N]    (default 10,000)
# id3dump reads with its default jobs (every core), or VS_JOBS of them when
# that is set, and once more with -j 1; the other tools read one file at a
# time as they always do.
set -euo pipefail
cd "$(dirname "$0")/.."

files=10000
for arg in "$@"; do
  case "$arg" in
    --files=*) files=${arg#--files=} ;;
    *) echo "vs_tools.sh: unknown argument $arg (usage: bench/vs_tools.sh [--files=N])" >&2; exit 2 ;;
  esac
done
case "$files" in ''|*[!0-9]*|0) echo "vs_tools.sh: --files wants a positive number, not '$files'" >&2; exit 2 ;; esac

bench/prereqs.sh libimage-exiftool-perl python3-mutagen python3 findutils
command -v exiftool > /dev/null || { echo "vs_tools.sh: exiftool not found after install" >&2; exit 1; }
command -v mid3v2 > /dev/null || { echo "vs_tools.sh: mid3v2 not found after install" >&2; exit 1; }

mkdir -p build
bench_script=vs_tools.sh
# shellcheck source=bench/build.sh
. bench/build.sh
# The tree comes from the benchmark's own generator (native build).
bench_build build/bench64
# id3dump as it ships: the 32-bit build.
dir=build/i386
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S . -B "$dir" -DVS_M32=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/vs_tools-configure.log 2>&1 \
    || { cat build/vs_tools-configure.log; echo "vs_tools.sh: configure of $dir failed" >&2; exit 1; }
fi
cmake --build "$dir" -j "${VS_JOBS:-$(nproc)}" --target id3dump vs_id3 > build/vs_tools-build.log 2>&1 \
  || { cat build/vs_tools-build.log; echo "vs_tools.sh: build of $dir failed" >&2; exit 1; }
id3dump=$dir/id3dump

work=build/vs_tools
tree=$work/library-$files
big=$work/pictures-16M
mkdir -p "$work"
echo "== writing $files files under $tree, and 32 with 16 MB pictures under $big (kept for later runs)"
build/bench64/vs_bench --write-tree="$tree" --library-files="$files" \
  || { echo "vs_tools.sh: writing $tree failed" >&2; exit 1; }
build/bench64/vs_bench --write-tree="$big" --library-files=32 --picture-bytes=$((16 << 20)) \
  || { echo "vs_tools.sh: writing $big failed" >&2; exit 1; }

# Runs a command with its standard output to OUT and its errors to OUT.err;
# prints "SECONDS MAXRSS_KB STATUS", the peak being the largest of the
# command and its descendants.
measure() { # OUT COMMAND...
  python3 - "$@" <<'EOF'
import resource, subprocess, sys, time
with open(sys.argv[1], "wb") as out, open(sys.argv[1] + ".err", "wb") as err:
    start = time.monotonic()
    status = subprocess.call(sys.argv[2:], stdout=out, stderr=err)
    seconds = time.monotonic() - start
print(f"{seconds:.3f} {resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss} {status}")
EOF
}

# The pages of every file in the cache before anything is timed.
find "$tree" "$big" -type f -name '*.mp3' -exec cat {} + > /dev/null

jobs_args=()
jobs_label="default jobs ($(nproc))"
if [ -n "${VS_JOBS:-}" ]; then jobs_args=(-j "$VS_JOBS"); jobs_label="-j $VS_JOBS"; fi

declare -A secs rss
run() { # NAME EXPECTED-STATUS COMMAND...
  local name=$1 expect=$2; shift 2
  local out="$work/$name.out" result
  result=$(measure "$out" "$@") || { echo "vs_tools.sh: $name: could not be run" >&2; exit 1; }
  read -r secs[$name] rss[$name] status <<< "$result"
  [ "$status" = "$expect" ] \
    || { tail -n 5 "$out.err" >&2; echo "vs_tools.sh: $name exited with $status (output in $out, errors in $out.err)" >&2; exit 1; }
}
count() { # FILE PATTERN: lines that match
  grep -c -- "$2" "$1" || true
}

echo "== reading $files files"
run id3dump 0 "$id3dump" -r --json "${jobs_args[@]}" "$tree"
run id3dump_j1 0 "$id3dump" -r --json -j 1 "$tree"
run exiftool 0 exiftool -j -r "$tree"
# mid3v2 takes many files at once; xargs hands them over in large batches.
run mid3v2 0 sh -c 'find "$1" -type f -name "*.mp3" -print0 | sort -z | xargs -0 mid3v2 -l' sh "$tree"

# Each tool must have read every file: one JSON line (id3dump), one object
# (exiftool), one listing (mid3v2) per file.
seen_id3dump=$(count "$work/id3dump.out" '^{"file"')
seen_exiftool=$(count "$work/exiftool.out" '"SourceFile"')
seen_mid3v2=$(count "$work/mid3v2.out" '^IDv2 tag info for ')
for pair in "id3dump:$seen_id3dump" "exiftool:$seen_exiftool" "mid3v2:$seen_mid3v2"; do
  [ "${pair#*:}" = "$files" ] || echo "vs_tools.sh: ${pair%%:*} reported ${pair#*:} files of $files" >&2
done

rate() { awk -v n="$files" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? n / s : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (b > 0 ? a / b : 0) }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
printf '%-34s %10s %10s %12s\n' tool seconds files/s "max RSS MB"
printf '%-34s %10s %10s %12s\n' "id3dump -r --json, $jobs_label" "${secs[id3dump]}" "$(rate "${secs[id3dump]}")" "$(mb "${rss[id3dump]}")"
printf '%-34s %10s %10s %12s\n' "id3dump -r --json -j 1" "${secs[id3dump_j1]}" "$(rate "${secs[id3dump_j1]}")" "$(mb "${rss[id3dump_j1]}")"
printf '%-34s %10s %10s %12s\n' "exiftool -j -r" "${secs[exiftool]}" "$(rate "${secs[exiftool]}")" "$(mb "${rss[exiftool]}")"
printf '%-34s %10s %10s %12s\n' "mid3v2 -l (xargs)" "${secs[mid3v2]}" "$(rate "${secs[mid3v2]}")" "$(mb "${rss[mid3v2]}")"
echo "ratios (files/s of id3dump over the other's):"
echo "  $jobs_label: vs_exiftool=$(ratio "${secs[exiftool]}" "${secs[id3dump]}") vs_mid3v2=$(ratio "${secs[mid3v2]}" "${secs[id3dump]}")"
echo "  -j 1: vs_exiftool=$(ratio "${secs[exiftool]}" "${secs[id3dump_j1]}") vs_mid3v2=$(ratio "${secs[mid3v2]}" "${secs[id3dump_j1]}")"

echo "== id3dump peak memory: 32 files with 16 MB pictures against the $files-file tree"
run big 0 "$id3dump" -r --json "${jobs_args[@]}" "$big"
run big_j1 0 "$id3dump" -r --json -j 1 "$big"
printf '%-34s %14s %14s\n' "" "$files files" "16 MB pictures"
printf '%-34s %14s %14s\n' "max RSS MB, $jobs_label" "$(mb "${rss[id3dump]}")" "$(mb "${rss[big]}")"
printf '%-34s %14s %14s\n' "max RSS MB, -j 1" "$(mb "${rss[id3dump_j1]}")" "$(mb "${rss[big_j1]}")"
echo "vs_tools: id3dump_files_per_s=$(rate "${secs[id3dump]}") id3dump_j1_files_per_s=$(rate "${secs[id3dump_j1]}")" \
  "exiftool_files_per_s=$(rate "${secs[exiftool]}") mid3v2_files_per_s=$(rate "${secs[mid3v2]}")" \
  "peak_16M_MB=$(mb "${rss[big]}") peak_16M_j1_MB=$(mb "${rss[big_j1]}")"
