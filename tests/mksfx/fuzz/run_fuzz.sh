#!/bin/sh
# Builds mksfx's ZIP reader fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded
# time. Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR SECONDS MKSFX_SOURCE...
# (mksfx's sources without its main, mksfx.cpp)
# Exit 77 (reported as skipped) when clang++ or its fuzzer runtime is missing.
set -e
root="$1"
build="$2"
seconds="${3:-60}"
shift 3

. "$root/tests/fuzz_support.sh"
find_fuzz_compiler "$build"

echo "building the fuzz target with $cxx"
# shellcheck disable=SC2086
"$cxx" $FUZZ_FLAGS \
    -I"$root" \
    "$@" \
    "$root/tests/mksfx/fuzz/mksfx_zip_fuzz.cpp" \
    -ldeflate -lz -lpthread \
    -o "$build/mksfx_zip_fuzz"

run_fuzz_target "$build/mksfx_zip_fuzz" "$seconds" "$build/fuzz_corpus" "$build/fuzz_seeds" "$root/tests/mksfx/fuzz/make_seeds.py"
