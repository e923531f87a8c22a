#!/usr/bin/env bash
# The archive program end to end: builds a sample product folder into a
# self-extracting archive with mksfx, runs it on the headless platform
# through all four wizard pages into drive C: (a fresh host folder), printing
# each page as the user sees it, and lists what was extracted.
#
# usage: demo/archive-demo.sh BUILD_DIR
set -euo pipefail

build=${1:?usage: demo/archive-demo.sh BUILD_DIR}
build=$(cd "$build" && pwd)
mksfx=$build/tools/mksfx/mksfx
stub=$build/archive/archive
for tool in "$mksfx" "$stub"; do
  [ -x "$tool" ] || { echo "archive-demo: $tool is missing; build first" >&2; exit 1; }
done

work=$(mktemp -d -t archive-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A small product: documents that deflate well, data that does not, a few
# folders, one of them empty.
product=$work/product
mkdir -p "$product/MISC" "$product/FORMS/IMAGES" "$product/SAMPLES"
for i in $(seq 1 40); do
  echo "Lumora v3.0 notes, line $i: the quick brown fox jumps over the lazy dog."
done >"$product/README.TXT"
printf '@echo off\r\necho Copying sample forms\r\ncopy FORMS\\*.FRM A:\\\r\n' >"$product/MISC/COPIES.BAT"
for form in INVOICE LETTER MEMO; do
  for i in $(seq 1 25); do echo "$form field $i = value $i"; done >"$product/FORMS/$form.FRM"
done
head -c 6000 /dev/urandom >"$product/FORMS/IMAGES/SMILE.GIF"
head -c 20000 /dev/urandom >"$product/LUMORA.DAT"

printf 'Lumora v3.0 for Windows.\nThis demo archive holds the program notes, three sample forms and their images.\n\nPress Next to choose where to put them.\n' >"$work/description.txt"

"$mksfx" --stub "$stub" \
  --folder 'C:\Lumora' --finish 'C:\Lumora\README.TXT' \
  --title 'Install Lumora v3.0' --description-file "$work/description.txt" \
  -o "$work/lumora.exe" "$product"
echo "archive-demo: built lumora.exe ($(stat -c %s "$work/lumora.exe") bytes: stub $(stat -c %s "$stub"), then set-up block and ZIP)"

# The user: Next on the welcome page, Next on the destination page (C:\Lumora
# does not exist yet: answer Yes to creating it); while the files are being
# extracted, Cancel once the status line shows LUMORA.DAT, then Continue in
# the question that follows; Finish on the last page.
mkdir -p "$work/drive-c"
cat >"$work/script.txt" <<'SCRIPT'
next
next
answer yes
when Copying: C:\Lumora\LUMORA.DAT
cancel
abort continue
finish
SCRIPT

echo "archive-demo: running it; the user's actions: $(tr '\n' ',' <"$work/script.txt" | sed 's/,$//; s/,/, /g')"
echo
status=0
ARCHIVE_DRIVE_C=$work/drive-c ARCHIVE_USER=$work/script.txt ARCHIVE_LOG=$work/log.txt \
  "$work/lumora.exe" || status=$?
echo
echo "archive-demo: the program ended with exit code $status"
echo "archive-demo: the extracting page, as the log recorded its status line and bar:"
grep -E '^status .*id=106 text=" ' "$work/log.txt" | sed 's/^.*text="\(.*\)"$/  status line:\1/; s/\\\\/\\/g' || true
last=$(grep -E '^fill .*id=104 .*rgb=0,0,255' "$work/log.txt" | tail -1 | sed 's/.* rect=\([-0-9]*\),[-0-9]*,\([-0-9]*\),.*/\1 \2/')
[ -n "$last" ] && echo "  progress bar: blue from x=${last% *} to x=${last#* } of the frame"
echo "archive-demo: the log of the end:"
grep -E '^(shell|exit)' "$work/log.txt" | sed 's/^/  log: /' || true

echo
echo "archive-demo: extracted into C:\\ (a host folder standing for drive C:):"
(cd "$work/drive-c" && find . -mindepth 1 | sort | while read -r path; do
  if [ -d "$path" ]; then
    printf '  %-34s folder\n' "${path#./}/"
  else
    printf '  %-34s %7d bytes\n' "${path#./}" "$(stat -c %s "$path")"
  fi
done)
[ "$status" -eq 1 ]
