#!/bin/sh
# The main job: build QIB, make an MS-DOS-like memory image with a secondary
# command interpreter, pipe an answer into qib, and show the environments
# before and after.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
"$top/scripts/build.sh" build
bin="$top/build"
image="$bin/demo.img"

"$bin/qib-arena" new "$image" --shell 256 --short-copy --program
echo "== before =="
"$bin/qib-arena" show "$image"
echo
echo '== echo yes | QIB_ARENA=demo.img qib answer =='
status=0
echo yes | QIB_ARENA="$image" "$bin/qib" answer || status=$?
echo "exit status $status"
echo
echo "== after =="
"$bin/qib-arena" show "$image"

echo
echo "== QIB.COM ($(stat -c %s "$bin/dist/QIB.COM") bytes) in DOSBox =="
python3 "$top/scripts/dos_demo.py" "$bin"
