#!/usr/bin/env bash
# Builds what is missing and runs the reference host id3dump on the files given,
# or on a sample that the project builds itself.
# Usage: ./run.sh [id3dump options] [FILE...] [-- FILE...]
set -euo pipefail
# The arguments name files from where the caller stands; the build runs from
# the checkout, and id3dump from the caller's directory again.
caller=$PWD
cd "$(dirname "$0")"
root=$PWD
scripts/prereqs.sh g++-multilib cmake
dir=build/i386
if [ ! -f "$dir/CMakeCache.txt" ]; then
  echo "run.sh: building the filter and id3dump in $dir (the first time takes a minute or two)" >&2
  mkdir -p build
  cmake -S . -B "$dir" -DVS_M32=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo > build/run-configure.log 2>&1 \
    || { cat build/run-configure.log; echo "run.sh: configure failed" >&2; exit 1; }
fi
cmake --build "$dir" -j "$(nproc)" --target id3dump id3sample vs_id3 > build/run-build.log 2>&1 \
  || { cat build/run-build.log; echo "run.sh: build failed" >&2; exit 1; }

# The options that take a value, as id3dump's help names them: an option
# followed by the name of its value ("--type N", "-j N, --jobs N").
help=$("$dir/id3dump" --help) || { echo "run.sh: $dir/id3dump --help failed" >&2; exit 1; }
valued=" $(awk -F '  +' '/^  -/ { n = split($2, names, ", ")
  for (i = 1; i <= n; ++i) if (split(names[i], words, " ") == 2) printf "%s ", words[1] }' <<< "$help")"
[ "$valued" != " " ] || { echo "run.sh: $dir/id3dump --help names no option that takes a value" >&2; exit 1; }

# With no FILE among the arguments (options only), read the sample. Every
# argument after -- is a FILE, as id3dump takes it.
have_file=0 expect_value=0 only_files=0
for arg in "$@"; do
  if [ $only_files -eq 1 ]; then have_file=1; continue; fi
  if [ $expect_value -eq 1 ]; then expect_value=0; continue; fi
  case "$arg" in
    --) only_files=1 ;;
    -) have_file=1 ;;  # standard input
    -*) [[ "$valued" == *" $arg "* ]] && expect_value=1 ;;
    *) have_file=1 ;;
  esac
done
if [ $have_file -eq 0 ]; then
  "$dir/id3sample" "$dir/sample.mp3"
  sample=$root/$dir/sample.mp3
  [ "$caller" = "$root" ] && sample=$dir/sample.mp3
  set -- "$@" "$sample"
fi
cd "$caller"
exec "$root/$dir/id3dump" "$@"
