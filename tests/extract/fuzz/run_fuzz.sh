#!/bin/sh
# Builds one of the archive's fuzz targets with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) over the extract layer, the
# decoder and the headless platform, and runs it for a bounded time.
# Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR SECONDS TARGET PROGRAM_SOURCE...
# (TARGET: directory_fuzz or extraction_run_fuzz; the program's sources, as
# the build lists them, include the embedded resource script it generates.)
# Exit 77 (reported as skipped) when clang++ or its fuzzer runtime is missing.
set -e
root="$1"
build="$2"
seconds="${3:-60}"
target="$4"
shift 4

. "$root/tests/fuzz_support.sh"
find_fuzz_compiler "$build"

echo "building $target with $cxx"
# shellcheck disable=SC2086
"$cxx" $FUZZ_FLAGS \
    -I"$root" \
    "$@" \
    "$root/tests/extract/fuzz/fuzz_world.cpp" "$root/tests/extract/fuzz/$target.cpp" \
    -o "$build/$target"

run_fuzz_target "$build/$target" "$seconds" "$build/${target}_corpus" "$build/fuzz_seeds" "$root/tests/extract/fuzz/make_seeds.py"
