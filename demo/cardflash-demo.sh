#!/usr/bin/env bash
# cardflash on the simulated PC: programs a sample ROM image into the flash of a
# fresh simulated board, verifies it with -v, and shows what the board saw.
# Usage: demo/cardflash-demo.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: demo/cardflash-demo.sh BUILD_DIR}" && pwd)
cardflash=$build/cardflash/cardflash
board=$build/cardflash/cardflash-board
for tool in "$cardflash" "$board"; do
  [ -x "$tool" ] || { echo "cardflash-demo: $tool is not built" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export CARDFLASH_SIM="$work/board.state"
export CARDFLASH_SIM_LOG="$work/events.log"

echo "== A fresh simulated board (state file board.state), its registers:"
"$board" board.state --reset --show

echo
echo "== A sample image: kestrel.rom, 40000 bytes (312 whole pages and a part of one)"
{ printf '\x55\xaa\x4e'; head -c 39997 < <(yes 'Kestrel option ROM, simulated demo image.'); } > kestrel.rom
od -A x -t x1z -N 48 kestrel.rom

echo
echo "== cardflash            (program the default image kestrel.rom)"
status=0; "$cardflash" || status=$?
echo "   exit status $status"
[ "$status" -eq 0 ]
programmed_log_lines=$(wc -l < events.log)

echo
echo "== cardflash -v         (compare the ROM with the image)"
status=0; "$cardflash" -v || status=$?
echo "   exit status $status"
[ "$status" -eq 0 ]

echo
echo "== Registers after both runs (as they were before):"
"$board" board.state --show

echo
echo "== The flash read back with cardflash-board --dump:"
"$board" board.state --dump flash.bin
cmp -n 40000 flash.bin kestrel.rom && echo "   bytes 0..39999 equal the image"
echo "   bytes 40000..40063 (rest of the last page): $(od -A n -t x1 -j 40000 -N 64 flash.bin | tr -s ' \n' ' ' | cut -c1-24)..."
echo "   byte 40064 onward (never written): $(od -A n -t x1 -j 40064 -N 8 flash.bin)"

echo
echo "== What the board saw during the programming run (events.log, $programmed_log_lines lines):"
head -n "$programmed_log_lines" events.log > program.log
echo "   virtual time:        $(tail -n 1 program.log | awk '{ printf "%.3f s", $1 / 1000000 }') (20 ms wait after each page load)"
echo "   page writes:         $(grep -c ' flash-write ' program.log)"
echo "   data stores:         $(grep -c ' store ' program.log) (3 command bytes + 128 data bytes per page)"
echo "   pacing port reads:   $(grep -c ' in port=e048 ' program.log)"
echo "   configuration writes and board register writes, in order:"
grep -E ' (cfg-write|out) ' program.log | sed 's/^/     /'
echo "   the first page load:"
grep -m1 -n ' cli$' program.log | cut -d: -f1 | { read -r first; sed -n "${first},$((first + 6))p" program.log; } | sed 's/^/     /'
echo "     ..."
