#!/bin/sh
# Builds mksfx's ZIP reader fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded
# time. Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR SECONDS
# Exit 77 (reported as skipped) when clang++ or its fuzzer runtime is missing.
set -e
root="$1"
build="$2"
seconds="${3:-60}"

. "$root/tests/fuzz_support.sh"
find_fuzz_compiler "$build"

echo "building the fuzz target with $cxx"
# shellcheck disable=SC2086
"$cxx" $FUZZ_FLAGS \
    -I"$root" \
    "$root/tools/mksfx/zip_input.cpp" \
    "$root/tools/mksfx/zip_reader.cpp" \
    "$root/tools/mksfx/archive_file.cpp" \
    "$root/tools/mksfx/names.cpp" \
    "$root/tools/mksfx/charset.cpp" \
    "$root/tools/mksfx/folder_input.cpp" \
    "$root/tools/mksfx/progress.cpp" \
    "$root/tools/mksfx/deflate_join.cpp" \
    "$root/tests/mksfx/fuzz/mksfx_zip_fuzz.cpp" \
    -ldeflate -lpthread \
    -o "$build/mksfx_zip_fuzz"

run_fuzz_target "$build/mksfx_zip_fuzz" "$seconds" "$build/fuzz_corpus" "$build/fuzz_seeds" "$root/tests/mksfx/fuzz/make_seeds.py"
