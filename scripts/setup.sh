#!/bin/sh
# Installs what building and testing QIB needs on Debian, when it is missing:
# the Debian packages, Open Watcom 2.0 for QIB.COM, then DOSBox-X for the DOS
# tests (the npm package pinned by tests/dos/node/package-lock.json), all
# outside the work tree.
set -e
top=$(cd "$(dirname "$0")/.." && pwd)
packages="cmake make g++ xz-utils libgtest-dev dosbox nasm python3 clang libclang-rt-14-dev valgrind
          nodejs bochs bochsbios vgabios bochs-x xvfb mtools"
# Some machines' nodejs comes with its own npm, which Debian's npm conflicts with.
command -v npm >/dev/null || packages="$packages npm"
missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi

# QIB.COM's compiler: the Open Watcom 2.0 that WATCOM names, or the one
# beside the project (../shared/toolchains) unpacked into the cache, where
# the build looks for it.
watcom_works() { [ -x "$1/binl64/wpp" ] && [ -x "$1/binl64/wlink" ] && "$1/binl64/wpp" 2>&1 | grep -q "Open Watcom C++ x86 16-bit"; }
cache="$HOME/.cache/qib"
tarball="$top/../shared/toolchains/open-watcom-2.0-linux-x64.tar.xz"
if [ -n "${WATCOM:-}" ] && watcom_works "$WATCOM"; then
    :
elif ! watcom_works "$cache/open-watcom-2.0"; then
    if [ ! -f "$tarball" ]; then
        echo "setup: QIB.COM needs Open Watcom 2.0: set WATCOM to its folder, or put open-watcom-2.0-linux-x64.tar.xz in ../shared/toolchains" >&2
        exit 1
    fi
    echo "setup: unpacking Open Watcom 2.0 into $cache"
    mkdir -p "$cache"
    rm -rf "$cache/open-watcom-2.0"
    tar -xJf "$tarball" -C "$cache"
    watcom_works "$cache/open-watcom-2.0" || { echo "setup: the Open Watcom 2.0 in $cache does not run" >&2; exit 1; }
fi

# The DOS tests find the package here (CMake's QIB_EMULATORS_DIR).
node_dir="$HOME/.cache/qib/node"
lock="$top/tests/dos/node/package-lock.json"
if ! cmp -s "$lock" "$node_dir/package-lock.json" || [ ! -f "$node_dir/node_modules/emulators/package.json" ]; then
    echo "setup: installing DOSBox-X (npm emulators) in $node_dir"
    mkdir -p "$node_dir"
    cp "$top/tests/dos/node/package.json" "$lock" "$node_dir/"
    npm ci --prefix "$node_dir" --no-audit --no-fund --loglevel=error >/dev/null ||
        echo "setup: npm could not install emulators; the DOSBox-X tests will say they are skipped"
fi
