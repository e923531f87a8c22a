#!/usr/bin/env bash
# wine_extract_bench: the Windows stubs extracting where users run them
# (under Wine, with the wizard shown), against an NSIS installer of the same
# files, silent and with its detail window, in the same Wine prefix, turn
# about.
#
# Three payloads: a product tree (about 490 files, 2.5 MB, half of them text
# that deflates, half noise that is stored), the same product 40 times over,
# and one 50 MB file. Each is made into our archive by mksfx and into an
# NSIS installer (zlib, the Deflate of both, solid off so that each file is
# a stream of its own as in a ZIP). Every installer extracts into a folder
# that does not exist yet; the time taken is the span from the birth of the
# first file or folder it makes to the last change of any file it wrote
# (so the time a person takes to press Next is not counted, the folder's
# creation is). Each stub runs in a Wine prefix of its own architecture.
# Medians of the runs are printed per payload, and last the line
#   wine-extract: ratio-to-nsis-silent R
# with R our span divided by silent NSIS's, for the worst payload and stub.
# The headless program's span on the same payloads is printed beside, as the
# test platform's own figure (it is not what users run).
#
# usage: wine_extract_bench.sh BUILD_DIR
# WINE_BENCH_RUNS overrides the number of timed runs (default 3; NSIS with
# its window runs once); WINE_BENCH_PAYLOADS picks payloads by name, and
# WINE_BENCH_WINDOWED those NSIS runs with its window on (not the large tree
# by default: its detail list takes NSIS minutes there; 0 is printed).
set -u -o pipefail
build=$(cd "${1:?usage: wine_extract_bench.sh BUILD_DIR}" && pwd)
runs=${WINE_BENCH_RUNS:-3}
windowed=${WINE_BENCH_WINDOWED:-product onefile}
mksfx=$build/tools/mksfx/mksfx
headless=$build/archive/archive
tools=$build/archive/platform/win32
die() {
    echo "wine_extract_bench: $*" >&2
    exit 1
}
for command in wine wineserver wineboot Xvfb xdotool makensis python3; do
    command -v "$command" >/dev/null || die "needs $command (./project.sh bench installs the packages as root)"
done
[ -x "$mksfx" ] || die "no mksfx in $build"

work=$(mktemp -d -t wine-bench.XXXXXX)
xvfb_pid=
cleanup() {
    for prefix in "$work"/pfx-*; do
        [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null
    done
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

# ---------------------------------------------------------------------------
# The payloads
# ---------------------------------------------------------------------------
python3 - "$work/payload" <<'EOF'
import os, random, sys
root = sys.argv[1]
words = [b"install ", b"product ", b"folder ", b"driver ", b"setup ", b"version ", b"Lumora ",
         b"the ", b"of ", b"and ", b"to ", b"file ", b"= 1\r\n", b"\r\n"]
def text(rng, size):
    out = bytearray()
    while len(out) < size:
        out += rng.choice(words)
    return bytes(out[:size])
def product(base, seed):
    rng = random.Random(seed)
    for i in range(490):
        folder = os.path.join(base, "PART%02d" % (i % 14), "SUB%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        size = rng.choice([300, 1200, 4000, 9000, 20000])
        data = text(rng, size) if i % 2 else rng.randbytes(size)
        with open(os.path.join(folder, "FILE%04d.%s" % (i, "TXT" if i % 2 else "BIN")), "wb") as f:
            f.write(data)
product(os.path.join(root, "product"), 1)
for copy in range(40):
    product(os.path.join(root, "product40", "COPY%02d" % copy), 1 + copy)
big = os.path.join(root, "onefile")
os.makedirs(big)
rng = random.Random(7)
with open(os.path.join(big, "DATA.BIN"), "wb") as f:
    for _ in range(50):
        chunk = text(rng, 1 << 19) + rng.randbytes(1 << 19)
        f.write(chunk)
EOF
payloads=${WINE_BENCH_PAYLOADS:-"product product40 onefile"}

# ---------------------------------------------------------------------------
# The installers: ours by mksfx for each stub, NSIS's once (a 32-bit program
# that runs in both prefixes)
# ---------------------------------------------------------------------------
for payload in $payloads; do
    for stub in archive.exe archive64.exe; do
        [ -f "$build/archive/$stub" ] || die "no Windows stub $build/archive/$stub (MinGW-w64 missing?)"
        "$mksfx" --stub "$build/archive/$stub" --title "Bench" --folder 'C:\ours' -o "$work/$payload-$stub" \
            "$work/payload/$payload" >/dev/null || die "mksfx failed on $payload"
    done
    "$mksfx" --stub "$headless" --title "Bench" --folder 'C:\ours' -o "$work/$payload-headless" \
        "$work/payload/$payload" >/dev/null || die "mksfx failed on $payload"
    for window in silent shown; do
        {
            echo "Unicode true"
            echo "SetCompressor zlib"
            echo "Name Bench"
            echo "OutFile \"$work/$payload-nsis-$window.exe\""
            echo "InstallDir C:\\nsis"
            echo "RequestExecutionLevel user"
            # With the window: the detail list shown and filled as files come,
            # closed at the end without a press.
            echo "ShowInstDetails show"
            echo "AutoCloseWindow true"
            echo "Page instfiles"
            echo "Section"
            echo "SetOutPath \$INSTDIR"
            echo "File /r \"$work/payload/$payload/*\""
            echo "SectionEnd"
        } >"$work/$payload-$window.nsi"
        makensis -V1 "$work/$payload-$window.nsi" >"$work/makensis.out" 2>&1 || die "makensis: $(cat "$work/makensis.out")"
    done
done

# ---------------------------------------------------------------------------
# A private X server; a Wine prefix per architecture
# ---------------------------------------------------------------------------
# Key auto-repeat off (-r): a key whose release comes late under load
# would otherwise repeat every 40 ms and press through several pages.
Xvfb -r -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || die "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC

prefix_for() {  # prefix_for win32|win64: a fresh prefix with Wine's fonts
    local prefix=$work/pfx-$1
    WINEARCH=$1 WINEPREFIX=$prefix timeout 120 wineboot -i >/dev/null 2>&1 || die "wineboot failed for $1"
    WINEPREFIX=$prefix timeout 60 wineserver -w
    cp /usr/share/wine/fonts/* "$prefix/drive_c/windows/Fonts/" 2>/dev/null
    cp "$tools/$1/wininfo.exe" "$prefix/drive_c/" || die "no wininfo.exe in $tools/$1"
    # One server for all the runs, so that no run pays for its start.
    WINEPREFIX=$prefix wineserver -p >/dev/null 2>&1 </dev/null
}

# span FOLDER: seconds from the first birth to the last change of what is in
# FOLDER, and the number of files.
span() {
    find "$1" -mindepth 1 -exec stat -c '%.9W %.9Z %F' {} + | python3 -c '
import sys
births, changes, files = [], [], 0
for line in sys.stdin:
    born, changed, kind = line.split(" ", 2)
    births.append(float(born)); changes.append(float(changed))
    files += kind.startswith("regular")
print("%.3f %d" % (max(changes) - min(births), files))'
}

expected_files() { find "$work/payload/$1" -type f | wc -l; }

# page PREFIX: the buttons of the wizard's page as shown ("Next >|Cancel",
# ..., "Finish"), read by the Wine tests' window reader.
page() {
    WINEPREFIX=$1 timeout 20 wine 'C:\wininfo.exe' "bench$desktop" "$MAIN" >"$work/wininfo.out" 2>/dev/null || return 1
    tr -d '\r' <"$work/wininfo.out" | grep '^control [0-9-]* "Button"' |
        sed 's/^control [0-9-]* "Button" "\(.*\)" style.*/\1/' | paste -sd '|'
}
# wait_page PREFIX BUTTONS SECONDS
wait_page() {
    for _ in $(seq $(($3 * 5))); do
        [ "$(page "$1")" = "$2" ] && return 0
        sleep 0.2
    done
    return 1
}
# press PID NAME SECONDS: Enter in the X window of that name that the
# process PID shows, once it is there.
press() {
    local tries=$(($3 * 10)) window
    for _ in $(seq "$tries"); do
        for window in $(xdotool search --onlyvisible --pid "$1" --name "^$2\$" 2>/dev/null); do
            xdotool key --window "$window" Return 2>/dev/null && return 0
        done
        sleep 0.1
    done
    return 1
}
# setup_pid: the Linux process of C:\setup.exe.
setup_pid() {
    local pid
    for pid in $(pgrep -f 'setup.exe'); do
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n1 | grep -qixF 'C:\setup.exe' && { echo "$pid"; return 0; }
    done
    return 1
}

MAIN="Calvento Self-Extracting Archive"
# Every launch gets a desktop of its own, numbered in a file because the
# timed runs are made in subshells: a name used again finds the explorer of
# an earlier run (or what is left of one) and the new program's window
# never shows on it.
next_desktop() {
    desktop=$(($(cat "$work/desktops" 2>/dev/null || echo 0) + 1))
    echo "$desktop" >"$work/desktops"
}
# restart_server PREFIX: ends every program of the prefix (a wizard left
# waiting for a key Wine lost, an explorer whose program never started) and
# starts the persistent server again, so that the next run starts clean.
restart_server() {
    WINEPREFIX=$1 wineserver -k 2>/dev/null
    WINEPREFIX=$1 timeout 60 wineserver -w 2>/dev/null
    WINEPREFIX=$1 wineserver -p >/dev/null 2>&1 </dev/null
}
# run_ours PREFIX EXE PAYLOAD: the wizard, pressed through as a person does
# (Next, Next, Yes to make the folder, Finish once complete). Nothing is
# printed when the run could not be driven through; the caller runs it again.
run_ours() {
    local prefix=$1 exe=$2 payload=$3 dest=$1/drive_c/ours count
    rm -rf "$dest"
    cp "$work/$exe" "$prefix/drive_c/setup.exe"
    next_desktop
    WINEPREFIX=$prefix wine explorer "/desktop=bench$desktop,800x600" 'C:\setup.exe' >/dev/null 2>&1 &
    local launcher=$!
    drive_wizard "$prefix" "$exe" "$payload" "$dest" || {
        restart_server "$prefix"
        wait "$launcher" 2>/dev/null
        return 1
    }
    # The launcher ends with its desktop, which Wine closes soon after the
    # last window; one that stays is ended with the rest of the prefix.
    for _ in $(seq 100); do
        kill -0 "$launcher" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$launcher" 2>/dev/null && restart_server "$prefix"
    wait "$launcher" 2>/dev/null
    span "$dest"
}
# drive_wizard PREFIX EXE PAYLOAD DEST: the presses of run_ours; false when a
# page did not come or the window did not close.
drive_wizard() {
    local prefix=$1 exe=$2 payload=$3 dest=$4 pid count
    wait_page "$prefix" "Next >|Cancel" 30 || { echo "$exe: no welcome page" >&2; return 1; }
    pid=$(setup_pid) || { echo "$exe: no process" >&2; return 1; }
    press "$pid" "$MAIN" 5                                # Next
    wait_page "$prefix" "< Back|Next >|Cancel" 10 || { echo "$exe: no destination page" >&2; return 1; }
    # Next; a key that comes while the page is still being built is lost, so
    # it is pressed again while the page stays.
    local asked=
    for _ in 1 2 3; do
        press "$pid" "$MAIN" 5
        press "$pid" "Destination Folder" 10 && { asked=1; break; }  # Yes
        [ "$(page "$prefix")" = "< Back|Next >|Cancel" ] || break
    done
    [ -n "$asked" ] || { echo "$exe: no question about making the folder" >&2; return 1; }
    for _ in $(seq 1200); do
        count=$(find "$dest" -type f 2>/dev/null | wc -l)
        [ "$count" -ge "$(expected_files "$payload")" ] && break
        sleep 0.1
    done
    # The complete page: its only button is Finish, the default. A press
    # lost the same way is made again while the window stays.
    wait_page "$prefix" "Finish" 60 || { echo "$exe: no complete page" >&2; return 1; }
    for _ in $(seq 10); do
        press "$pid" "$MAIN" 5
        for _ in $(seq 20); do
            kill -0 "$pid" 2>/dev/null || return 0
            sleep 0.1
        done
    done
    echo "$exe: the window did not close" >&2
    return 1
}

# run_nsis PREFIX EXE: silent (/S) or with its window; both end by themselves.
run_nsis() {
    local prefix=$1 exe=$2 dest=$1/drive_c/nsis
    rm -rf "$dest"
    cp "$work/$exe" "$prefix/drive_c/nsis.exe"
    next_desktop
    case $exe in
    *silent*) WINEPREFIX=$prefix timeout 600 wine 'C:\nsis.exe' /S >/dev/null 2>&1 ;;
    *) WINEPREFIX=$prefix timeout 600 wine explorer "/desktop=bench$desktop,800x600" 'C:\nsis.exe' >/dev/null 2>&1 ;;
    esac
    span "$dest"
}

# run_headless PAYLOAD: the same archive on the headless platform.
run_headless() {
    local drive=$work/drive-c
    rm -rf "$drive" && mkdir -p "$drive"
    printf 'next\nnext\nanswer yes\nfinish\n' >"$work/script"
    ARCHIVE_DRIVE_C=$drive ARCHIVE_USER=$work/script "$work/$1-headless" >/dev/null 2>&1
    span "$(find "$drive" -mindepth 1 -maxdepth 1 -iname ours)"
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

worst=0
worst_at=
for arch in win32 win64; do
    prefix_for "$arch"
    prefix=$work/pfx-$arch
    stub=archive.exe
    [ "$arch" = win64 ] && stub=archive64.exe
    for payload in $payloads; do
        expected=$(expected_files "$payload")
        : >"$work/ours" && : >"$work/silent" && : >"$work/shown" && : >"$work/headless"
        # A warm-up of each, then the timed runs turn about.
        run_ours "$prefix" "$payload-$stub" "$payload" >/dev/null
        run_nsis "$prefix" "$payload-nsis-silent.exe" >/dev/null
        for _ in $(seq "$runs"); do
            # A run whose keys Wine lost (it happens on a loaded machine) is
            # run again; the files it wrote are counted each time.
            for _ in 1 2 3; do
                read -r t n <<<"$(run_ours "$prefix" "$payload-$stub" "$payload")"
                [ "$n" = "$expected" ] && break
            done
            [ "$n" = "$expected" ] || die "$stub on $payload wrote $n files of $expected"
            echo "$t" >>"$work/ours"
            read -r t n <<<"$(run_nsis "$prefix" "$payload-nsis-silent.exe")"
            [ "$n" = "$expected" ] || die "NSIS (silent) on $payload wrote $n files of $expected"
            echo "$t" >>"$work/silent"
            # The detail window costs NSIS many times its silent run (minutes
            # for the large tree): one run of it, as a reference.
            if [ ! -s "$work/shown" ]; then
                case " $windowed " in
                *" $payload "*) run_nsis "$prefix" "$payload-nsis-shown.exe" | cut -d' ' -f1 >>"$work/shown" ;;
                *) echo 0 >>"$work/shown" ;;
                esac
            fi
            [ "$arch" = win32 ] && run_headless "$payload" | cut -d' ' -f1 >>"$work/headless"
        done
        ours=$(median <"$work/ours") silent=$(median <"$work/silent") shown=$(median <"$work/shown")
        ratio=$(awk -v a="$ours" -v b="$silent" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')
        line=$(printf '%-6s %-9s %6d files  ours %7.3f s  nsis-silent %7.3f s  nsis-window %7.3f s  ratio %s' \
            "$arch" "$payload" "$expected" "$ours" "$silent" "$shown" "$ratio")
        [ -s "$work/headless" ] && line="$line  (headless platform $(median <"$work/headless") s)"
        echo "$line"
        if awk -v r="$ratio" -v w="$worst" 'BEGIN {exit !(r > w)}'; then
            worst=$ratio
            worst_at="$arch $payload"
        fi
    done
    WINEPREFIX=$prefix wineserver -k 2>/dev/null
done
echo "worst: $worst_at"
echo "wine-extract: ratio-to-nsis-silent $worst"
