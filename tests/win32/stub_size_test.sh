#!/usr/bin/env bash
# The step that finishes a linked stub (FinishStub.cmake), on images made up
# for the purpose: one that fits is padded to the stub's length, one that is
# larger fails the build and leaves no stub behind, whatever its size.
#
# usage: stub_size_test.sh FINISHSTUB STUBFIX
set -u -o pipefail
finish=$1
stubfix=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Stands in for objcopy: the images here have no relocation table to drop.
printf '#!/bin/sh\n# objcopy --remove-section .reloc IN OUT\ncp "$3" "$4"\n' >"$work/objcopy"
chmod +x "$work/objcopy"
failures=0

finish_image() {  # finish_image LINKED-BYTES: runs the step, prints its output
    local image=$work/image.exe
    rm -f "$work/stub.exe"
    { head -c 64 /dev/zero | tr "\\0" x; printf 'SFX:SETUP-OFFSET\0\0\0\0'; head -c $(($1 - 84)) /dev/zero | tr "\\0" x; } >"$image"
    cmake -DIMAGE="$image" -DOUT="$work/stub.exe" -DSTUBFIX="$stubfix" -DSIZE=35808 \
        -DOBJCOPY="$work/objcopy" -P "$finish" 2>&1
}

output=$(finish_image 35328) || { echo "FAIL: an image that fits was refused: $output"; failures=$((failures + 1)); }
size=$(stat -c %s "$work/stub.exe" 2>/dev/null || echo none)
[ "$size" = 35808 ] || { echo "FAIL: the stub is $size bytes, not 35808"; failures=$((failures + 1)); }
grep -q '480 to spare' <<<"$output" || { echo "FAIL: the room left is not named: $output"; failures=$((failures + 1)); }

for linked in 35809 35840 36352; do
    if output=$(finish_image $linked); then
        echo "FAIL: an image of $linked bytes passed the build: $output"
        failures=$((failures + 1))
    elif ! grep -q "$((linked - 35808)) bytes more than 35808" <<<"$output"; then
        echo "FAIL: the refusal of $linked bytes does not say by how much: $output"
        failures=$((failures + 1))
    fi
    [ ! -e "$work/stub.exe" ] || { echo "FAIL: a stub of $linked bytes was left behind"; failures=$((failures + 1)); }
done

[ "$failures" -eq 0 ] && echo "stub_size_test: passed"
[ "$failures" -eq 0 ]
