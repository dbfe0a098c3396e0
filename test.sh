#!/usr/bin/env bash
# Builds both flavours (the shipped 32-bit library and the native build under
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs every test in each,
# then the threaded test under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")"
scripts/prereqs.sh g++-multilib cmake python3-mutagen pkg-config valgrind libc6-dbg:i386 clang libclang-rt-14-dev jq libtsan2 zlib1g-dev zlib1g-dev:i386

jobs=${VS_JOBS:-$(nproc)}  # VS_JOBS caps the parallel jobs, as for the benchmark
start=$SECONDS
build() { # DIR CMAKE-ARGS...
  local dir=$1; shift
  cmake -S . -B "$dir" "$@" > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; echo "test.sh: configure of $dir failed" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs" || { echo "test.sh: build of $dir failed" >&2; exit 1; }
}
mkdir -p build
# Warnings in the project's own code are errors here.
build build/i386 -DVS_M32=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVS_WERROR=ON
build build/native -DVS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DVS_WERROR=ON
# ThreadSanitizer cannot share a build with AddressSanitizer: a third, native
# build of the threaded test alone.
cmake -S . -B build/tsan -DVS_TSAN=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVS_WERROR=ON > build/tsan.configure.log 2>&1 ||
  { cat build/tsan.configure.log; echo "test.sh: configure of build/tsan failed" >&2; exit 1; }
cmake --build build/tsan -j "$jobs" --target robustness_threads || { echo "test.sh: build of build/tsan failed" >&2; exit 1; }

status=0
for dir in build/i386 build/native; do
  echo "== tests: $dir"
  ctest --test-dir "$dir" --output-on-failure --timeout 900 -j "$jobs" || { echo "test.sh: tests failed in $dir" >&2; status=1; }
done
echo "== instances side by side under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 exitcode=66" build/tsan/tests/robustness/robustness_threads ||
  { echo "test.sh: build/tsan/tests/robustness/robustness_threads failed under ThreadSanitizer" >&2; status=1; }
echo "== benchmark smoke"
bench/ci_smoke.sh || { echo "test.sh: benchmark smoke failed" >&2; status=1; }
echo "== fuzzing, short"
fuzz/run_short.sh || { echo "test.sh: fuzzing found something" >&2; status=1; }
echo "test.sh: $((SECONDS - start)) s"
exit $status
