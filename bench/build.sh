# Sourced by the benchmark scripts: bench_build DIR CMAKE-ARGS... configures
# and builds the benchmark in DIR, its logs beside it; a failure prints the
# log and ends the calling script. Expects bench_script to name the caller.
# VS_JOBS caps the build's parallel jobs (default: every core).
bench_build() {
  local dir=$1; shift
  mkdir -p "$(dirname "$dir")"
  cmake -S bench -B "$dir" "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; echo "$bench_script: configure of $dir failed" >&2; exit 1; }
  cmake --build "$dir" -j "${VS_JOBS:-$(nproc)}" > "$dir.build.log" 2>&1 \
    || { cat "$dir.build.log"; echo "$bench_script: build of $dir failed" >&2; exit 1; }
}
