#!/usr/bin/env bash
# Two builds of one commit give the same stub, byte for byte: the stub's
# sub-build is made again in a scratch folder, from the same sources, and
# its stub compared with the one the build made.
#
# usage: reproducible_test.sh STUB i686|x86_64 SIZE REPO_ROOT STUBFIX ICON_DIR
set -u -o pipefail
stub=$1 arch=$2 size=$3 root=$4 stubfix=$5 icons=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The build's own environment may set SOURCE_DATE_EPOCH; this one must not
# need it.
unset SOURCE_DATE_EPOCH
cmake -S "$root/archive/platform/win32/stub" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DMINGW_ARCH="$arch" -DREPO_ROOT="$root" \
    -DSTUBFIX="$stubfix" -DICON_DIR="$icons" -DSTUB_OUTPUT="$work/again.exe" -DSTUB_SIZE="$size" \
    -DBUILD_TESTING=OFF >"$work/configure.out" 2>&1 || { cat "$work/configure.out"; exit 1; }
cmake --build "$work/build" --parallel 2 >"$work/build.out" 2>&1 || { cat "$work/build.out"; exit 1; }
if ! cmp "$stub" "$work/again.exe"; then
    echo "FAIL: a second build of the $arch stub differs from the first"
    exit 1
fi
echo "reproducible_test: a second build of the $arch stub is the same $(stat -c %s "$stub") bytes"
