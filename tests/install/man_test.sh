#!/usr/bin/env bash
# The man pages: groff finds nothing to warn about, man renders them, and
# every option `mksfx --help` and `cardflash-board --help` list is in their
# pages and the other way round.
# usage: man_test.sh MKSFX CARDFLASH_BOARD PAGE...
. "$(dirname "$0")/common.sh"
mksfx=$1; board=$2; shift 2
# The pages come from the build; none given would check nothing.
[ $# -gt 0 ] || { fail "no man pages given"; finish; }
for page in "$@"; do
  warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff warns about $(basename "$page"): $warnings"
  MANWIDTH=80 man -l "$page" >"$work/rendered" 2>"$work/man.err" || fail "man -l $(basename "$page"): $(cat "$work/man.err")"
  grep -q '^NAME' "$work/rendered" || fail "man -l $(basename "$page") shows no NAME section"
done

# Options: in the help, the words that start an option line; in the page,
# the tags of the OPTIONS section.
options() { grep -oE -- '(^|, )--?[a-z0-9][a-z0-9-]*' | sed 's/^, //' | sort -u; }
same_options() {  # same_options PROGRAM NAME
  "$1" --help | grep -E '^  -' | sed 's/^ *//; s/   .*//' | options >"$work/help"
  [ -s "$work/help" ] || fail "no options found in $2 --help"
  for page in "${pages[@]}"; do
    [ "$(basename "$page")" = "$2.1" ] || continue
    MANWIDTH=200 man -l "$page" 2>/dev/null | sed -n '/^OPTIONS/,/^[A-Z]/p' | grep -E '^       -' \
      | sed 's/^ *//; s/   .*//' | options >"$work/man"
    diff "$work/help" "$work/man" >"$work/diff" || fail "$2 --help (<) and $2(1) (>) list different options:
$(cat "$work/diff")"
  done
}
pages=("$@")
same_options "$mksfx" mksfx
same_options "$board" cardflash-board
finish
