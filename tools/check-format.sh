#!/usr/bin/env bash
# Checks that every C++ file of the programs, tools, tests and benchmarks is
# laid out as its folder's .clang-format says; names each file that is not.
# With --fix, rewrites them in place instead.
#
# usage: tools/check-format.sh [--fix]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format >/dev/null || { echo "check-format: needs clang-format (Debian package clang-format)" >&2; exit 2; }
mapfile -t files < <(git ls-files -- archive cardflash tools tests bench | grep -E '\.(cpp|h)$')
if [ "${1:-}" = --fix ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    printf 'check-format: not laid out as .clang-format says (tools/check-format.sh --fix rewrites them):\n' >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files as .clang-format says"
