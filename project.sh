#!/usr/bin/env bash
# One entry for everything: ./project.sh demo | test | test-sanitized | bench
# Installs the Debian packages it needs when run as root and they are missing,
# configures and builds, then does what was asked.
set -euo pipefail
cd "$(dirname "$0")"

# The programs and mksfx (the demo builds only these).
core_packages="build-essential cmake ninja-build pkgconf libdeflate-dev zlib1g-dev"
# The tests: GoogleTest and zlib; Info-ZIP's zip and unzip; python3 for the
# fuzz targets' seeds and clang with its libFuzzer run-time to build them;
# both stubs' cross compilers, Wine's fonts, a virtual X server and the tools
# that drive and photograph it; time zones with daylight saving time; setpriv
# for the runs as an ordinary user; groff and man for the man pages; dpkg-dev
# and file, with which CPack makes the Debian package; QEMU and a static
# busybox for cardflash's runs on a real kernel; openssl and osslsigncode,
# which sign archives with a throw-away certificate; clang-format, with which
# CI checks the layout of the C++ files (tools/check-format.sh).
test_packages="$core_packages libgtest-dev zlib1g-dev zip unzip python3 clang libclang-rt-dev
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 fonts-wine
  xvfb xdotool imagemagick tzdata util-linux
  groff man-db dpkg-dev file lintian
  qemu-system-x86 busybox-static openssl osslsigncode
  clang-format"
# The benchmarks: bsdtar, a peer of the extraction benchmark; NSIS, whose
# installers the Windows stubs are measured against under Wine.
bench_packages="$test_packages libarchive-tools nsis"
# Wine with the packages it recommends: the X libraries it loads when it
# finds them (rendering, cursors, screen modes) and the Liberation fonts that
# stand in for Arial. The Windows tests and their pictures were measured so.
wine_packages="wine wine64 wine32:i386"

install_missing() {  # install_missing "PACKAGES" [--with-recommends]
  local missing=() recommends=--no-install-recommends
  [ "${2:-}" = --with-recommends ] && recommends=
  for p in $1; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
    echo "project.sh: missing packages (install them as root): ${missing[*]}" >&2
    return 0
  fi
  echo "project.sh: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # Packages of another architecture (wine32:i386) need it added first.
  local arch
  for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/.*:\(.*\)/\1/p' | sort -u); do
    [ "$arch" = "$(dpkg --print-architecture)" ] || dpkg --print-foreign-architectures | grep -qx "$arch" \
      || dpkg --add-architecture "$arch"
  done
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq ${recommends:+"$recommends"} "${missing[@]}" \
    || apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
}

# The kernel that cardflash's emulator test boots: Debian's own, downloaded
# as a package and unpacked into the build folder, never installed here. Only
# the image and the one module the test loads are kept.
fetch_test_kernel() {  # fetch_test_kernel BUILD_DIR
  local dir=$1/emulator-kernel
  [ "$(uname -m)" = x86_64 ] || return 0
  [ -f "$dir/vmlinuz" ] && [ -f "$dir/pci-stub.ko" ] && return 0
  local package
  package_of_kernel() {
    apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -n 1
  }
  package=$(package_of_kernel)
  if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
    apt-get -o DPkg::Lock::Timeout=600 update -qq
    package=$(package_of_kernel)
  fi
  if [ -z "$package" ]; then
    echo "project.sh: no kernel package for the emulator test (apt-get update first)" >&2
    return 0
  fi
  echo "project.sh: fetching $package for the emulator test"
  rm -rf "$dir" && mkdir -p "$dir/package"
  (cd "$dir/package" && apt-get download -qq "$package" 2>/dev/null) &&
    dpkg-deb -x "$dir"/package/*.deb "$dir/root" &&
    cp "$dir"/root/boot/vmlinuz-* "$dir/vmlinuz" &&
    find "$dir/root" -name pci-stub.ko -exec cp {} "$dir/" \; ||
    echo "project.sh: could not fetch $package" >&2
  rm -rf "$dir/package" "$dir/root"
}

build() {  # build DIR [cmake options...]
  local dir=$1; shift
  local generator=()
  # An existing build folder keeps the generator it was made with.
  [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null && generator=(-G Ninja)
  cmake -S . -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
}

run_tests() {  # run_tests DIR [ctest options...]
  local dir=$1; shift
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 1200 "$@"
}

case "${1:-}" in
  demo)
    install_missing "$core_packages"
    build build -DBUILD_TESTING=OFF -DWERROR=OFF
    demo/archive-demo.sh build
    demo/cardflash-demo.sh build
    ;;
  test)
    install_missing "$test_packages"
    install_missing "$wine_packages" --with-recommends
    fetch_test_kernel build
    build build -DBUILD_TESTING=ON -DWERROR=ON
    # The test that writes a 4.6 GB file (label large) runs in CI (.ci/run).
    run_tests build -LE large
    ;;
  test-sanitized)
    install_missing "$test_packages"
    install_missing "$wine_packages" --with-recommends
    build build-sanitized -DSANITIZE=ON -DBUILD_TESTING=ON -DWERROR=ON
    # The Windows stub and the fuzzer are not built with the host sanitizers
    # (the fuzzer carries its own), nor is the emulator test's static
    # program; they run once, in the plain build. The 4.6 GB entry (large)
    # runs in the plain build's CI step.
    run_tests build-sanitized -LE 'wine|fuzz|emulator|large'

    ;;
  bench)
    # python3: inflate_bench zips its product pack with Python's zipfile too.
    install_missing "$bench_packages"
    install_missing "$wine_packages" --with-recommends
    build build -DBUILD_TESTING=ON -DWERROR=OFF
    build/bench/inflate/inflate_bench
    build/bench/extract/extract_bench
    bench/wine/wine_extract_bench.sh build
    build/bench/mksfx/mksfx_bench
    ;;
  *)
    echo "usage: ./project.sh demo | test | test-sanitized | bench" >&2
    exit 2
    ;;
esac
