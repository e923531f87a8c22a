#!/usr/bin/env bash
# include_layering.sh on a small tree of its own: each forbidden include is
# named with its file and line, the allowed ones pass, and a folder without
# a rule fails.
# usage: include_layering_refuses.sh CHECKER
set -u
checker=$1
work=$(mktemp -d -t calvento-layering.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# FILE|INCLUDE|VERDICT (forbidden or allowed); each include on line 2.
cases='archive/inflate/up.cpp|"archive/extract/extract.h"|forbidden
archive/ui/skip.cpp|"archive/inflate/inflate.h"|forbidden
archive/extract/host.cpp|<unistd.h>|forbidden
archive/platform/headless/program.cpp|"archive/ui/ui.h"|forbidden
archive/platform/win32/other_door.cpp|"archive/platform/headless/headless_ui.h"|forbidden
cardflash/core.cpp|"cardflash/platform/sim/sim.h"|forbidden
cardflash/host.cpp|<sys/io.h>|forbidden
cardflash/platform/sim/other_door.cpp|"cardflash/platform/linux/linux.h"|forbidden
tools/mksfx/internals.cpp|"archive/extract/extract.h"|forbidden
archive/newlayer/unruled.cpp|<cstdint>|forbidden
archive/ui/ok.cpp|"archive/extract/extract.h"|allowed
archive/extract/ok.cpp|<cstring>|allowed
archive/extract/same_folder.cpp|"extract.h"|allowed
archive/platform/headless/ok.cpp|<unistd.h>|allowed
cardflash/ok.cpp|"cardflash/platform/platform.h"|allowed
cardflash/platform/linux/ok.cpp|"cardflash/platform/pci_bios.h"|allowed
tools/stubfix/ok.cpp|"archive/extract/zip_format.h"|allowed'

while IFS='|' read -r file include verdict; do
  mkdir -p "$work/$(dirname "$file")"
  printf '// a case\n#include %s\nint x;\n' "$include" >"$work/$file"
done <<<"$cases"

output=$(bash "$checker" "$work")
status=$?
[ "$status" -eq 1 ] || fail "the check ended with $status, not 1"
while IFS='|' read -r file include verdict; do
  if [ "$verdict" = forbidden ]; then
    grep -q "^$file:[12]: " <<<"$output" || fail "$file (#include $include) is not named with its line"
  else
    grep -q "^$file:" <<<"$output" && fail "$file (#include $include) is refused: $(grep "^$file:" <<<"$output")"
  fi
done <<<"$cases"

[ "$failures" -eq 0 ] || { echo "the check said:"; echo "$output"; exit 1; }
echo "all checks passed"
