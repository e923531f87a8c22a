#!/usr/bin/env bash
# Two builds of one commit, in different folders, give the same Debian
# package byte for byte when SOURCE_DATE_EPOCH is set: the packaged files
# are built again in a scratch folder with the same options, and the two
# packages compared.
# usage: reproducible_package_test.sh BUILD_DIR SOURCE_DIR
. "$(dirname "$0")/common.sh"
build=$1
source=$2
export SOURCE_DATE_EPOCH=1767225600  # 2026-01-01, any fixed time
options=()
for option in CMAKE_BUILD_TYPE WERROR BUILD_TESTING SANITIZE CMAKE_GENERATOR; do
  value=$(sed -n "s/^$option:[A-Z]*=//p" "$build/CMakeCache.txt")
  [ -n "$value" ] && options+=("-D$option=$value")
done
cmake -S "$source" -B "$work/again" "${options[@]}" >"$work/configure.out" 2>&1 \
  || { cat "$work/configure.out"; exit 1; }
# What the package holds, and nothing else of the tree.
cmake --build "$work/again" --parallel 4 --target mksfx cardflash cardflash-board archive_stripped \
  compressed_docs $(sed -n 's/^\(archive_win[0-9]*\):.*/\1/p' <(ninja -C "$build" -t targets 2>/dev/null)) \
  >"$work/build.out" 2>&1 || { tail -30 "$work/build.out"; exit 1; }
for tree in "$build" "$work/again"; do
  name=$(basename "$tree")
  cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$work/pkg-$name" >"$work/cpack-$name.out" 2>&1 \
    || { cat "$work/cpack-$name.out"; exit 1; }
done
first=$(ls "$work/pkg-$(basename "$build")"/*.deb)
second=$(ls "$work"/pkg-again/*.deb)
if ! cmp -s "$first" "$second"; then
  mkdir -p "$work/x1" "$work/x2"
  dpkg-deb -x "$first" "$work/x1" && dpkg-deb -x "$second" "$work/x2"
  fail "the packages of two builds differ: $(diff -rq "$work/x1" "$work/x2" | head -5)"
fi
echo "two builds: $(stat -c %s "$first")-byte packages, $(cmp -s "$first" "$second" && echo identical || echo different)"
finish
