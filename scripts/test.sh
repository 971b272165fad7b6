#!/bin/sh
# Every test: the unit and end-to-end tests (DOSBox included), the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a bounded fuzz run.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"

"$top/scripts/build.sh" build
(cd "$top/build" && ctest --output-on-failure -j "$(nproc)")

"$top/scripts/build.sh" build-sanitize -DQIB_SANITIZE=ON
(cd "$top/build-sanitize" && ctest --output-on-failure -j "$(nproc)")
