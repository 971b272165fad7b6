#!/bin/sh
# The bench from a fresh Debian machine: installs what is missing, builds
# QIB in the folder given (build when none), and prints the table. Exits 1
# when a budget is missed.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
"$top/scripts/setup.sh"
"$top/scripts/build.sh" "$build" >/dev/null
exec python3 "$top/bench/bench.py" "$top/$build"
