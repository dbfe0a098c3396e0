#!/usr/bin/env bash
# What the benchmark needs from Debian: the native and i386 benchmark
# libraries, the two peers with their pkg-config files, the multilib
# compiler; further packages may be named on the command line.
set -euo pipefail
cd "$(dirname "$0")/.."
exec scripts/prereqs.sh cmake g++-multilib pkg-config libbenchmark-dev libbenchmark-dev:i386 libtag1-dev \
  libid3tag0-dev "$@"
