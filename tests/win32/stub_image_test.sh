#!/usr/bin/env bash
# The Windows stub as a file, without running it: its length and recorded
# set-up block offset, the DLLs it imports, its exports and module name, and
# its resources (the two dialog templates byte for byte as windres reads them
# back, icon 100, the module description, the manifest).
#
# usage: stub_image_test.sh STUB i686|x86_64 SIZE
set -u -o pipefail

stub=${1:-}
arch=${2:-}
expected_size=${3:-}
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*"
    exit 1
}

case "$arch" in
i686) format=pei-i386 ;;
x86_64) format=pei-x86-64 ;;
*) die "usage: stub_image_test.sh STUB i686|x86_64 SIZE" ;;
esac
[ -n "$expected_size" ] || die "usage: stub_image_test.sh STUB i686|x86_64 SIZE" 
objdump=$arch-w64-mingw32-objdump
windres=$arch-w64-mingw32-windres
command -v "$objdump" >/dev/null && command -v "$windres" >/dev/null ||
    die "needs $objdump and $windres (Debian package binutils-mingw-w64-${arch//_/-})"

# Length: exactly SIZE bytes (ARCHIVE_WIN32_STUB_SIZE), the room the set-up
# block leaves the stub; the record behind the marker holds that length.
size=$(stat -c %s "$stub")
[ "$size" -eq "$expected_size" ] || fail "the stub is $size bytes, not $expected_size"
# The image itself ends at its last 512-byte step that holds a byte other
# than the zeros of the padding: what is left is the room new code has.
image=$(python3 -c 'import sys; d=open(sys.argv[1],"rb").read().rstrip(b"\0"); print(-(-len(d)//512)*512)' "$stub")
echo "stub_image_test: image $image bytes of $size ($((size - image)) to spare)"
markers=$(grep -obUa 'SFX:SETUP-OFFSET' "$stub" | cut -d: -f1)
[ "$(wc -l <<<"$markers")" -eq 1 ] && [ -n "$markers" ] || fail "the set-up offset marker occurs $(grep -c . <<<"$markers") times"
at=$(head -n1 <<<"$markers")
if [ -n "$at" ]; then
    recorded=$(od -An -tu4 -j $((at + 16)) -N4 "$stub" | tr -d ' ')
    [ "$recorded" = "$size" ] || fail "SETUP_BLOCK_OFFSET is $recorded, the stub is $size bytes"
fi

headers=$("$objdump" -p "$stub") || die "$objdump cannot read $stub"
grep -q "file format $format\$" <<<"$headers" || fail "not a $format image: $(grep -m1 'file format' <<<"$headers")"
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" || fail "not a Windows GUI program"
# The import directory as the loader finds it (the linker script places the
# tables): exactly these four DLLs.
dlls=$(grep 'DLL Name:' <<<"$headers" | awk '{print toupper($3)}' | sort | paste -sd ' ')
[ "$dlls" = "GDI32.DLL KERNEL32.DLL SHELL32.DLL USER32.DLL" ] ||
    fail "imports '$dlls'; the system's KERNEL32, USER32, GDI32 and SHELL32 are expected"
echo "stub_image_test: imports $dlls"

# Exports: [index] NAME lines of the name table; the ordinal is the index
# plus the ordinal base.
grep -q 'Name .*ARCHIVE\.exe' <<<"$headers" || fail "the module is not named ARCHIVE"
base=$(grep -m1 'Ordinal Base' <<<"$headers" | awk '{print $3}')
ordinal() { sed -n "s/^\s*\[ *\([0-9]*\)\] $1\$/\1/p" <<<"$headers" | head -n1; }
wndproc=$(ordinal WNDPROC)
canceldlgproc=$(ordinal CANCELDLGPROC)
[ -n "$wndproc" ] && [ $((wndproc + base)) -eq 1 ] || fail "WNDPROC is not exported as ordinal 1"
[ -n "$canceldlgproc" ] && [ $((canceldlgproc + base)) -eq 3 ] || fail "CANCELDLGPROC is not exported as ordinal 3"

resources=$("$windres" -i "$stub" -O rc 2>/dev/null | tr -d '\r') || die "$windres cannot read the resources of $stub"
expected_107='107 DIALOG 0, 0, 228, 103
STYLE 0x90c000c0
CAPTION "Abort Extraction"
FONT 8, "MS Sans Serif"
BEGIN
  CONTROL "&Continue", 109, "BUTTON", 0x50010001, 50, 80, 50, 14
  CONTROL "Ca&ncel", 108, "BUTTON", 0x50010000, 133, 80, 50, 14
  ICON 100, 65535, 11, 10, 0, 0, 0x50000003
  CONTROL "The archive has not yet been fully extracted.", 65535, "STATIC", 0x50020000, 45, 16, 173, 14
  CONTROL "If you would really like to cancel the extraction, press '"'"'Cancel'"'"' below.  If you would like to continue the extraction, press '"'"'Continue'"'"'.", 65535, "STATIC", 0x50020000, 12, 45, 210, 30
END'
expected_108='108 DIALOG 0, 0, 227, 62
STYLE 0x90c000c0
CAPTION "Confirm Overwrite"
FONT 8, "MS Sans Serif"
BEGIN
  CONTROL "&Yes", 113, "BUTTON", 0x50010001, 11, 46, 50, 14
  CONTROL "&Yes to All", 114, "BUTTON", 0x50010000, 88, 46, 50, 14
  CONTROL "", 112, "STATIC", 0x50020000, 8, 7, 210, 30
  CONTROL "&No", 115, "BUTTON", 0x50010000, 165, 46, 50, 14
END'
for id in 107 108; do
    got=$(sed -n "/^$id DIALOG/,/^END/p" <<<"$resources")
    expected_name=expected_$id
    [ "$got" = "${!expected_name}" ] || fail "dialog $id differs:
$(diff <(echo "${!expected_name}") <(echo "$got"))"
done
grep -q '^100 14 /\* RT_GROUP_ICON \*/' <<<"$resources" || fail "no icon 100"
# One image in the group: 32 x 32 pixels, 16 colours, 1 plane, 4 bits a pixel,
# 744 bytes (header, palette, pixels, mask).
group=$(sed -n '/^100 14 \/\* RT_GROUP_ICON \*\//,/^END/p' <<<"$resources")
grep -q 'Has 1 elements' <<<"$group" && grep -qF '"\040\040\020\000", 1, 4, 0x2e8L, 1' <<<"$group" ||
    fail "icon 100 is not one 32 x 32 image of 16 colours: $group"
grep -qF 'VALUE "FileDescription", "Tessaline Self-Extracting Archive"' <<<"$resources" ||
    fail "no module description"

# The manifest: archive.manifest byte for byte, as resource 1 of type 24,
# asking for no elevation and declaring DPI awareness.
manifest="$(dirname "$0")/../../archive/resources/archive.manifest"
grep -q '^1 24 /\* RT_MANIFEST \*/' <<<"$resources" || fail "no manifest resource"
at=$(grep -obUa -m1 '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' "$stub" | cut -d: -f1)
if [ -z "$at" ] || ! cmp -s <(tail -c +$((at + 1)) "$stub" | head -c "$(stat -c %s "$manifest")") "$manifest"; then
    fail "the stub does not hold archive.manifest as it stands"
fi
for part in 'requestedExecutionLevel level="asInvoker"' '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>' \
    'supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"'; do
    grep -qF "$part" "$manifest" || fail "the manifest lacks $part"
done

[ "$failures" -eq 0 ] || exit 1
echo "stub_image_test: passed"
