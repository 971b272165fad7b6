#!/bin/bash
# Builds fuzz_qib with clang (ASan, UBSan, libFuzzer) in its own build
# directory and fuzzes a copy of the seed corpus for a bounded time.
#
#     tests/fuzz/run.sh [SECONDS]        (default 60)
#
# QIB_FUZZ_JOBS sets the number of parallel fuzzing jobs (default: the CPUs,
# at most 4), QIB_FUZZ_BUILD the build directory (default build-fuzz). Exits
# non-zero when the build fails, or when an input crashes, hangs or fails a
# check; that input is left in the build directory's artifacts/.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${QIB_FUZZ_BUILD:-$root/build-fuzz}
cpus=$(nproc)
jobs=${QIB_FUZZ_JOBS:-$((cpus < 4 ? cpus : 4))}

have_tools() {
    command -v clang++ >/dev/null &&
        ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1
}

if ! have_tools; then
    if [ "$(id -u)" != 0 ]; then
        echo "run.sh: clang and libclang-rt-14-dev are needed; install them as root" >&2
        exit 1
    fi
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang libclang-rt-14-dev
fi

mkdir -p "$build"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DQIB_FUZZ=ON >"$build/configure.log" 2>&1 ||
    { cat "$build/configure.log" >&2; exit 1; }
if [ ! -d "$build/tests/fuzz" ]; then
    echo "run.sh: tests/CMakeLists.txt does not add tests/fuzz when QIB_FUZZ is on" >&2
    exit 1
fi
cmake --build "$build" --target fuzz_qib -j "$cpus"

# Every seed once, as it stands: in fork mode libFuzzer keeps only the seeds
# that add coverage of the core, and the model's side of a seed adds none.
if ! "$build/tests/fuzz/fuzz_qib" "$root/tests/fuzz/corpus/"* >"$build/seeds.log" 2>&1; then
    tail -n 30 "$build/seeds.log" >&2
    echo "run.sh: a seed fails its checks; see $build/seeds.log" >&2
    exit 1
fi

# The committed seeds stay as they are; the fuzzer adds to a copy.
work=$build/corpus
rm -rf "$work"
mkdir -p "$work" "$build/artifacts"
cp "$root/tests/fuzz/corpus/"* "$work/"

set +e
"$build/tests/fuzz/fuzz_qib" -fork="$jobs" -max_total_time="$seconds" -timeout=10 \
    -ignore_timeouts=0 -ignore_ooms=0 -ignore_crashes=0 -rss_limit_mb=2048 \
    -artifact_prefix="$build/artifacts/" "$work" >"$build/fuzz.log" 2>&1
status=$?
set -e

# In fork mode each status line starts with the executions so far, in all jobs.
total=$(grep -o '^#[0-9]*' "$build/fuzz.log" | tail -n 1 | tr -d '#')
echo "run.sh: ${total:-0} executions in ${seconds} s with ${jobs} jobs; log in $build/fuzz.log"
if [ "$status" != 0 ]; then
    tail -n 60 "$build/fuzz.log" >&2
    echo "run.sh: fuzz_qib failed (status $status); inputs in $build/artifacts/" >&2
    exit 1
fi
