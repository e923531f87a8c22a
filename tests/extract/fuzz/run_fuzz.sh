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

headless=""
for f in "$root"/archive/platform/headless/*.cpp; do
    [ "$(basename "$f")" = main.cpp ] || headless="$headless $f"
done
echo "building $target with $cxx"
# shellcheck disable=SC2086
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$root" \
    "$root"/archive/extract/*.cpp "$root"/archive/inflate/*.cpp $headless "$rc" \
    "$root/tests/extract/fuzz/fuzz_world.cpp" "$root/tests/extract/fuzz/$target.cpp" \
    -o "$build/$target"

corpus="$build/${target}_corpus"
seeds="$build/fuzz_seeds"
mkdir -p "$corpus" "$seeds"
if command -v python3 >/dev/null 2>&1; then
    python3 "$root/tests/extract/fuzz/make_seeds.py" "$seeds"
fi

echo "fuzzing $target for $seconds s"
"$build/$target" -max_total_time="$seconds" -max_len=65536 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 "$corpus" "$seeds"
