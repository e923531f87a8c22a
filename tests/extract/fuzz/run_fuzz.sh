#!/bin/sh
# Builds one of the archive's fuzz targets with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) over the extract layer, the
# decoder and the headless platform, and runs it for a bounded time.
# Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR RC_TEXT_CPP SECONDS TARGET
# (TARGET: directory_fuzz or extraction_run_fuzz; RC_TEXT_CPP is the embedded
# resource script that the build generates.)
# Exit 77 (reported as skipped) when clang++ or its fuzzer runtime is missing.
set -e
root="$1"
build="$2"
rc="$3"
seconds="${4:-60}"
target="$5"

. "$root/tests/fuzz_support.sh"
find_fuzz_compiler "$build"

headless=""
for f in "$root"/archive/platform/headless/*.cpp; do
    [ "$(basename "$f")" = main.cpp ] || headless="$headless $f"
done
echo "building $target with $cxx"
# shellcheck disable=SC2086
"$cxx" $FUZZ_FLAGS \
    -I"$root" \
    "$root"/archive/extract/*.cpp "$root"/archive/inflate/*.cpp $headless "$rc" \
    "$root/tests/extract/fuzz/fuzz_world.cpp" "$root/tests/extract/fuzz/$target.cpp" \
    -o "$build/$target"

run_fuzz_target "$build/$target" "$seconds" "$build/${target}_corpus" "$build/fuzz_seeds" "$root/tests/extract/fuzz/make_seeds.py"
