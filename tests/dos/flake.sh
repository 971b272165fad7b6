#!/bin/sh
# How often DOSBox-X itself fails, by hand (not in scripts/test.sh):
#   tests/dos/flake.sh N [BUILD_DIR [JOBS]]
# runs the bench's XT case and an ERRFILE case N times each, from the build
# in BUILD_DIR (build unless given), and prints the failures per attempt.
# QIB_DOSBOX_X_NO_GUARD=1 runs them without dosbox_x.js's guard.
set -e
top=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 N [BUILD_DIR [JOBS]]" >&2; exit 64; }
build=${2:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
exec python3 "$top/tests/dos/flake.py" "$1" "$build" ${3:+"$3"}
