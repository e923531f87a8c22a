# Shared by the fuzz scripts (sourced, POSIX sh): finding a clang that can
# build libFuzzer targets, and running a built target for a bounded time.

# Sets cxx to a clang++ that links -fsanitize=fuzzer, probing in BUILD_DIR;
# otherwise ends the script with 77, which ctest reports as skipped.
# Usage: find_fuzz_compiler BUILD_DIR
find_fuzz_compiler() {
    cxx=""
    for c in clang++ clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++-14; do
        if command -v "$c" >/dev/null 2>&1; then cxx="$c"; break; fi
    done
    if [ -z "$cxx" ]; then
        echo "SKIPPED: no clang++ found, so the libFuzzer target cannot be built (install clang)"
        exit 77
    fi
    mkdir -p "$1"
    probe="$1/fuzz_probe.cpp"
    printf '#include <cstdint>\n#include <cstddef>\nextern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n' > "$probe"
    if ! "$cxx" -fsanitize=fuzzer "$probe" -o "$1/fuzz_probe" >/dev/null 2>&1; then
        echo "SKIPPED: $cxx cannot link -fsanitize=fuzzer (its libFuzzer runtime is missing)"
        exit 77
    fi
}

# The compile flags every fuzz target is built with.
FUZZ_FLAGS="-std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined"

# Makes the seeds with SEED_SCRIPT (when python3 is there) and runs TARGET
# for SECONDS over CORPUS_DIR and the seeds.
# Usage: run_fuzz_target TARGET SECONDS CORPUS_DIR SEED_DIR SEED_SCRIPT
run_fuzz_target() {
    mkdir -p "$3" "$4"
    if command -v python3 >/dev/null 2>&1; then
        python3 "$5" "$4"
    fi
    echo "fuzzing $(basename "$1") for $2 s"
    # libFuzzer ends with 77 on a finding by default, which ctest would
    # report as skipped: a finding must fail the test.
    "$1" -max_total_time="$2" -max_len=65536 -timeout=20 -rss_limit_mb=2048 -error_exitcode=1 \
        -print_final_stats=1 "$3" "$4"
}
