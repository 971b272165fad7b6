#!/bin/sh
# Every test: the unit and end-to-end tests (DOSBox included), the same host
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, a bounded fuzz
# run, and the bench's budgets.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

"$top/scripts/build.sh" build-sanitize -DQIB_SANITIZE=ON
(cd "$top/build-sanitize" && ctest --output-on-failure -j "$(nproc)" -LE dos)

"$top/tests/fuzz/run.sh" "${QIB_FUZZ_SECONDS:-60}"
"$top/bench/run.sh"

"$top/scripts/build.sh" build
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)")
