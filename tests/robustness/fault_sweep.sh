#!/usr/bin/env bash
# The whole fault sweep: every host call of a reading of every built and
# corpus file failing in turn, once and from there on: one-shot, with a stop
# after every frame, and with a stop that goes on in a fresh instance, in both
# widths. ./test.sh runs a sample of it.
#
#   tests/robustness/fault_sweep.sh [BUILD_DIR...]
#
# BUILD_DIR defaults to build/i386 and build/native, configured as test.sh
# configures them when they are missing. FAULT_SWEEP_JOBS processes in all
# (default: every core) share the files. Prints the runs and the faults
# injected per width and in total; fails on any finding, naming the log.
set -uo pipefail
cd "$(dirname "$0")/../.."
script=tests/robustness/fault_sweep.sh

dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(build/i386 build/native)
jobs=${FAULT_SWEEP_JOBS:-$(nproc)}
case $jobs in ''|*[!0-9]*|0) echo "$script: FAULT_SWEEP_JOBS=$jobs is not a positive number" >&2; exit 2 ;; esac
start=$SECONDS

for dir in "${dirs[@]}"; do
  # Configured anew each time (a directory made before the sweep existed knows no target for it).
  flags=()
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    case $dir in
      build/i386) flags=(-DVS_M32=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
      build/native) flags=(-DVS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
      *) echo "$script: $dir: not a configured build directory" >&2; exit 2 ;;
    esac
    mkdir -p "$dir"
  fi
  cmake -S . -B "$dir" "${flags[@]}" > "$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; echo "$script: configure of $dir failed" >&2; exit 1; }
  cmake --build "$dir" -j "$jobs" --target robustness_faults > "$dir.fault_sweep_build.log" 2>&1 ||
    { cat "$dir.fault_sweep_build.log"; echo "$script: build of robustness_faults in $dir failed" >&2; exit 1; }
done

# The processes are dealt out over the widths; each takes one shard of the files.
per=$(( jobs / ${#dirs[@]} )); [ "$per" -ge 1 ] || per=1
pids=() logs=()
for dir in "${dirs[@]}"; do
  logdir=$dir/fault_sweep
  rm -rf "$logdir" && mkdir -p "$logdir"
  for ((i = 0; i < per; i++)); do
    log=$logdir/shard$i.log
    VS_FAULT_SWEEP=whole GTEST_TOTAL_SHARDS=$per GTEST_SHARD_INDEX=$i \
      "$dir/tests/robustness/robustness_faults" > "$log" 2>&1 &
    pids+=($!) logs+=("$log")
  done
done
echo "$script: ${#pids[@]} processes over ${dirs[*]}"

status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "$script: findings in ${logs[$i]}:" >&2
    grep -A3 '^Failed$' "${logs[$i]}" | head -40 >&2
    status=1
  fi
  grep -q '^fault sweep: ' "${logs[$i]}" || { echo "$script: ${logs[$i]}: no totals line" >&2; status=1; }
done

# The totals: runs and faults per width and overall, known faults by name.
for dir in "${dirs[@]}"; do
  cat "$dir"/fault_sweep/shard*.log | awk -v width="$dir" '
    /^fault sweep: / {
      for (i = 3; i <= NF; i++) {
        split($i, kv, "=")
        if (kv[1] ~ /^known:/) known[substr(kv[1], 7)] += kv[2]
        else if (kv[1] != "mode") total[kv[1]] += kv[2]
      }
    }
    END {
      line = sprintf("%s: runs=%d faults=%d files=%d corpus=%d", width, total["runs"], total["faults"], total["files"], total["corpus"])
      for (k in known) line = line " known:" k "=" known[k]
      print line
    }'
done | tee "${dirs[0]}/fault_sweep/totals.txt" | awk '{ print } { for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == "runs") r += kv[2]; if (kv[1] == "faults") f += kv[2] } }
  END { printf "all widths: runs=%d faults=%d\n", r, f }'
echo "$script: $((SECONDS - start)) s"
exit $status
