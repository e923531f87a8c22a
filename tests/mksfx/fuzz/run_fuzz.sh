#!/bin/sh
# Builds mksfx's ZIP reader fuzz target with clang (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded
# time. Usage: run_fuzz.sh SOURCE_ROOT BUILD_DIR SECONDS
# Exit 77 (reported as skipped) when clang++ or its fuzzer runtime is missing.
set -e
root="$1"
build="$2"
seconds="${3:-60}"

cxx=""
for c in clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14; do
    if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
done
if [ -z "$cxx" ]; then
    echo "SKIPPED: no clang++ found, so the libFuzzer target cannot be built (install clang)"
    exit 77
fi

mkdir -p "$build"
probe="$build/fuzz_probe.cpp"
printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' > "$probe"
if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$build/fuzz_probe" >/dev/null 2>&1; then
    echo "SKIPPED: $cxx cannot link -fsanitize=fuzzer (its libFuzzer runtime is missing)"
    exit 77
fi

echo "building the fuzz target with $cxx"
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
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

corpus="$build/fuzz_corpus"
seeds="$build/fuzz_seeds"
mkdir -p "$corpus" "$seeds"
if command -v python3 >/dev/null 2>&1; then
    python3 "$root/tests/mksfx/fuzz/make_seeds.py" "$seeds"
fi

echo "fuzzing mksfx's ZIP reader for $seconds s"
"$build/mksfx_zip_fuzz" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "$seeds"
