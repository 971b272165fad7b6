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
# Each time DOSBox-X is run again, by the bench or a test, adds a line here.
retries="$top/build/dosbox-x-retries.txt"
rm -f "$retries"
QIB_DOSBOX_X_RETRIES="$retries" "$top/bench/run.sh"

"$top/scripts/build.sh" build
status=0
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)") || status=$?
echo "DOSBox-X was run again $(cat "$retries" 2>/dev/null | wc -l) times"
[ ! -f "$retries" ] || cat "$retries"
exit $status
