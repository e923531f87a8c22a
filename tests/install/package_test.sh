#!/usr/bin/env bash
# `cpack -G DEB`: the package's dependencies are what its ELF files link (C and
# C++ run-time, libdeflate and zlib for mksfx) and nothing else; lintian finds
# nothing to say; unpacked with
# dpkg-deb (the machine is not changed), its mksfx and stub build an archive
# that extracts, and its tools tell the package's version.
# usage: package_test.sh BUILD_DIR
. "$(dirname "$0")/common.sh"
build=$1
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.out" 2>&1 \
  || { cat "$work/cpack.out"; exit 1; }
deb=$(ls "$work"/pkg/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for want in libc6 libstdc++6 libdeflate0 zlib1g; do
  echo "$depends" | grep -q "$want" || fail "Depends lacks $want"
done
for dep in $(echo "$depends" | tr ',' '\n' | sed 's/^ *//; s/ .*//'); do
  case $dep in libc6|libstdc++6|libgcc-s1|libdeflate0|zlib1g) ;; *) fail "unexpected dependency $dep" ;; esac
done
dpkg-deb -c "$deb" >"$work/contents"
for f in usr/bin/mksfx usr/bin/cardflash usr/bin/cardflash-board usr/lib/calvento/archive \
         usr/share/man/man1/mksfx.1.gz usr/share/doc/calvento/README.md \
         usr/share/doc/calvento/copyright usr/share/doc/calvento/changelog.gz; do
  grep -q " \./$f\$" "$work/contents" || fail "the package lacks /$f"
done
# Debian's own checks, errors and warnings and the informational tags too.
# lintian refuses to judge as root without a word; it runs as root in CI.
lintian -I -E --allow-root "$deb" >"$work/lintian.out" 2>&1
grep -v '^running with root privileges' "$work/lintian.out" | grep . && fail "lintian has tags for the package (above)"
dpkg-deb -x "$deb" "$work/root"
check_stub "$work/root/usr/lib/calvento/archive"
version=$(dpkg-deb -f "$deb" Version)
for tool in mksfx cardflash-board; do
  told=$("$work/root/usr/bin/$tool" --version)
  [ "$told" = "$tool (calvento) $version" ] || fail "$tool --version says '$told'; the package is $version"
done
readelf -S "$work/root/usr/bin/mksfx" | grep -q '\.debug_info' && fail "mksfx in the package is not stripped"
build_and_run "$work/root/usr/bin/mksfx"
[ "$stub_length" = "$(stat -c %s "$work/root/usr/lib/calvento/archive")" ] \
  || fail "the unpacked mksfx did not use the unpacked headless stub (stub $stub_length bytes)"
finish
