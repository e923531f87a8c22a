#!/bin/sh
# A finding must fail a fuzz test, not pass for a skip: builds a target that
# aborts on its first input and runs it as the fuzz tests run theirs. Passes
# when that run ends with a status other than 0 and 77 (ctest's "skipped").
# Usage: fuzz_finding_fails.sh SOURCE_ROOT BUILD_DIR
set -e
root="$1"
build="$2"
. "$root/tests/fuzz_support.sh"
find_fuzz_compiler "$build"
mkdir -p "$build/finding"
printf '%s\n' '#include <cstdint>' '#include <cstddef>' '#include <cstdlib>' \
    'extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { std::abort(); }' >"$build/finding/abort.cpp"
# shellcheck disable=SC2086
"$cxx" $FUZZ_FLAGS "$build/finding/abort.cpp" -o "$build/finding/abort_fuzz"
printf 'import sys, os\nopen(os.path.join(sys.argv[1], "seed"), "wb").write(b"x")\n' >"$build/finding/seeds.py"
status=0
(cd "$build/finding" && run_fuzz_target ./abort_fuzz 5 corpus seeds seeds.py) >"$build/finding/log" 2>&1 || status=$?
rm -f "$build/finding"/crash-*
if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    echo "a target that aborts ended the fuzz run with status $status"
    exit 1
fi
echo "a finding ends the fuzz run with status $status"
