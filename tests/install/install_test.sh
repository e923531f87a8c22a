#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: every program, stub, man page and
# document where it belongs, and the installed mksfx finds its stubs beside
# itself and builds an archive that extracts.
# usage: install_test.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
build=$1
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.out" || { cat "$work/install.out"; exit 1; }

for f in bin/mksfx bin/cardflash bin/cardflash-board; do
  [ -x "$prefix/$f" ] || fail "$f is not installed"
done
for f in mksfx cardflash cardflash-board; do
  [ -f "$prefix/share/man/man1/$f.1.gz" ] || fail "the man page $f.1.gz is not installed"
done
for f in README.md docs/mksfx.md docs/archive.md docs/cardflash.md copyright changelog.gz; do
  [ -f "$prefix/share/doc/calvento/$f" ] || fail "share/doc/calvento/$f is not installed"
done
check_stub "$prefix/lib/calvento/archive"
# The Windows stubs, as far as this build makes them.
for stub in archive.exe archive64.exe; do
  if [ -f "$build/archive/$stub" ]; then
    cmp -s "$build/archive/$stub" "$prefix/lib/calvento/$stub" || fail "$stub is not installed as built"
  fi
done

build_and_run "$prefix/bin/mksfx"
[ "$stub_length" = "$(stat -c %s "$prefix/lib/calvento/archive")" ] \
  || fail "the installed mksfx did not use the installed headless stub (stub $stub_length bytes)"
# Moved elsewhere, the installation still works: nothing points back into
# the build or the first prefix.
mv "$prefix" "$work/moved"
build_and_run "$work/moved/bin/mksfx"
finish
