#!/bin/sh
# Builds the decoder's fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a bounded time.
# Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR SECONDS DECODER_SOURCE...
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
    "$root/tests/inflate/memory_door.cpp" \
    "$root/tests/inflate/allocation_watch.cpp" \
    "$root/tests/inflate/fuzz/inflate_fuzz.cpp" \
    -Wl,--wrap=malloc -Wl,--wrap=free -lz -ldeflate \
    -o "$build/inflate_fuzz"

run_fuzz_target "$build/inflate_fuzz" "$seconds" "$build/fuzz_corpus" "$build/fuzz_seeds" "$root/tests/inflate/fuzz/make_seeds.py"
