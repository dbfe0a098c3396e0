# Shared by fuzz/run_short.sh and ./fuzz.sh: builds the fuzz targets in both
# widths, writes the seeds, runs fuzzer processes and sums up what they did.
# Sourced, not run; expects the repository root as the current directory.

fuzz_targets=(protocol charreader inflate)
fuzz_widths=(64 32)
fuzz_root=build
fuzz_seeds=$fuzz_root/fuzz-seeds
fuzz_corpus=$fuzz_root/fuzz-corpus
fuzz_findings=$fuzz_root/fuzz-findings
fuzz_logs=$fuzz_root/fuzz-logs

fuzz_fail() { echo "$fuzz_script: $*" >&2; exit 1; }

# Configures and builds build/fuzz64 and build/fuzz32 with clang.
fuzz_build() {
  command -v clang++ > /dev/null || fuzz_fail "clang++ not found (apt-get install clang libclang-rt-14-dev)"
  mkdir -p "$fuzz_root"
  local width dir flags
  for width in "${fuzz_widths[@]}"; do
    dir=$fuzz_root/fuzz$width
    flags=()
    [ "$width" = 32 ] && flags=(-DVS_FUZZ_M32=ON)
    cmake -S fuzz -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${flags[@]}" \
      > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; fuzz_fail "configure of $dir failed"; }
    cmake --build "$dir" -j "$(nproc)" > "$dir.build.log" 2>&1 ||
      { tail -40 "$dir.build.log"; fuzz_fail "build of $dir failed (log: $dir.build.log)"; }
  done
}

# Writes the seeds afresh; the working corpus keeps what earlier runs found.
fuzz_make_seeds() {
  rm -rf "$fuzz_seeds"
  mkdir -p "$fuzz_seeds/protocol" "$fuzz_seeds/charreader" "$fuzz_seeds/inflate"
  "$fuzz_root/fuzz64/fuzz_seeds" "$fuzz_seeds/protocol" "$fuzz_seeds/charreader" "$fuzz_seeds/inflate" > "$fuzz_logs/seeds.log" 2>&1 ||
    { cat "$fuzz_logs/seeds.log"; fuzz_fail "writing the seeds failed"; }
}

fuzz_max_len() { case $1 in protocol) echo 65536 ;; inflate) echo 16384 ;; *) echo 4096 ;; esac; }
# The dictionary of a target, where it has one.
fuzz_dict() { [ -f "fuzz/$1.dict" ] && echo "-dict=fuzz/$1.dict"; }

# fuzz_start TARGET WIDTH SECONDS INDEX: one fuzzer process in the background.
# Processes of one target share its working corpus and pick up each other's
# finds as libFuzzer reloads it.
fuzz_start() {
  local target=$1 width=$2 seconds=$3 index=$4
  local log=$fuzz_logs/$target-$width-$index.log
  # A target with no regression kept yet has no folder in a fresh clone.
  mkdir -p "$fuzz_corpus/$target" "$fuzz_findings" "tests/robustness/regressions/$target"
  "$fuzz_root/fuzz$width/fuzz_$target" "$fuzz_corpus/$target" "$fuzz_seeds/$target" \
    "tests/robustness/regressions/$target" \
    -max_total_time="$seconds" -max_len="$(fuzz_max_len "$target")" -timeout=25 -rss_limit_mb=2560 $(fuzz_dict "$target") \
    -print_final_stats=1 -artifact_prefix="$fuzz_findings/$target-$width-" ${fuzz_random_seed:+-seed="$fuzz_random_seed"} > "$log" 2>&1 &
  fuzz_pids+=($!)
}

# Waits for every process started; answers nonzero when one failed.
fuzz_wait() {
  local pid failed=0
  for pid in "${fuzz_pids[@]}"; do
    wait "$pid" || failed=1
  done
  fuzz_pids=()
  return $failed
}

# One line per target and width: executions, coverage, corpus, findings.
fuzz_report() {
  local target width log runs cov ft findings total_findings=0
  printf '%-11s %-6s %14s %8s %8s %9s\n' target width executions cov ft findings
  for target in "${fuzz_targets[@]}"; do
    for width in "${fuzz_widths[@]}"; do
      runs=0 cov=0 ft=0
      for log in "$fuzz_logs/$target-$width-"*.log; do
        [ -f "$log" ] || continue
        local n c f
        n=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
        # The last status line that carries coverage: "#N ... cov: C ft: F ...".
        c=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
        f=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
        runs=$((runs + ${n:-0}))
        [ "${c:-0}" -gt "$cov" ] && cov=$c
        [ "${f:-0}" -gt "$ft" ] && ft=$f
      done
      findings=$(find "$fuzz_findings" -maxdepth 1 -type f -name "$target-$width-*" ! -name '*slow-unit*' | wc -l)
      total_findings=$((total_findings + findings))
      printf '%-11s %-6s %14s %8s %8s %9s\n' "$target" "$width" "$runs" "$cov" "$ft" "$findings"
    done
  done
  if [ "$total_findings" -gt 0 ]; then
    echo "findings (keep each as tests/robustness/regressions/<target>/<name> once understood):"
    local file pair
    for file in $(find "$fuzz_findings" -maxdepth 1 -type f ! -name '*slow-unit*' | sort); do
      echo "  $file"
      # The logs of the processes of its target and width say what was found.
      pair=$(basename "$file" | cut -d- -f1-2)
      grep -h -E "^fuzz_[a-z]+: |ERROR: |SUMMARY: " "$fuzz_logs/$pair-"*.log | sort -u | sed 's/^/    /' | head -6
    done
    return 1
  fi
  return 0
}
