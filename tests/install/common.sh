# Shared by the install and package tests: a scratch folder, failure
# reporting, and an archive built with a given mksfx and run on the headless
# platform.
set -eu
work=$(mktemp -d -t calvento-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish() {
  [ "$failures" -eq 0 ] && { echo "all checks passed"; exit 0; }
  echo "$failures check(s) failed"; exit 1
}

# build_and_run MKSFX: builds a small product with `--stub headless` (the
# stub mksfx finds beside itself), runs it through the wizard into a fresh
# drive folder and compares what was extracted with the product. Leaves the
# stub length mksfx reported in $stub_length.
build_and_run() {
  local mksfx=$1 product=$work/product drive=$work/drive-c
  rm -rf "$product" "$drive" && mkdir -p "$product/DOCS/EMPTY" "$drive"
  seq 1 500 >"$product/README.TXT"
  head -c 3000 /dev/urandom >"$product/DOCS/DATA.BIN"
  "$mksfx" --stub headless --folder 'C:\PRODUCT' --title "Install test" \
      -o "$work/setup" "$product" >"$work/mksfx.out" 2>&1 || { fail "mksfx: $(cat "$work/mksfx.out")"; return; }
  printf 'next\nnext\nanswer yes\nfinish\n' >"$work/script"
  local status=0
  ARCHIVE_DRIVE_C=$drive ARCHIVE_USER=$work/script "$work/setup" >"$work/run.out" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "the archive ended with $status: $(tail -5 "$work/run.out")"
  diff -r "$product" "$drive/PRODUCT" >"$work/diff.out" 2>&1 || fail "extracted tree differs: $(cat "$work/diff.out")"
  stub_length=$(sed -n 's/.* = stub \([0-9]*\) .*/\1/p' "$work/mksfx.out")
}

# check_stub FILE: a stub mksfx accepts, stripped if it is an ELF file.
check_stub() {
  local stub=$1
  [ -x "$stub" ] || { fail "$stub is not installed"; return; }
  if [ "$(head -c 4 "$stub" | od -An -c | tr -d ' ')" = "177ELF" ]; then
    readelf -S "$stub" | grep -qE '\.(symtab|debug_info)' && fail "$stub is not stripped"
  fi
  return 0
}
