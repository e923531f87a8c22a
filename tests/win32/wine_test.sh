#!/usr/bin/env bash
# The Windows stub in real windows: Wine in a virtual X server, a fresh Wine
# prefix, archives made with mksfx, and the wizard driven with xdotool the way
# a person would (clicks, Enter, Escape, typing).
#
# usage: wine_test.sh door|scenarios win32|win64 STUB TOOLS MKSFX [SHOTS]
#   door    run doorcheck.exe, the checks of the Win32 door
#   scenarios  the shared scenarios of tests/scenarios, the same the headless
#           build runs, with their steps turned into clicks, keys and typing;
#           their pictures of the pages and dialogs go to SHOTS when given
#   win32|win64  the architecture of the fresh Wine prefix (WINEARCH)
#   STUB    archive.exe or archive64.exe, built for that architecture;
#   TOOLS   the folder with doorcheck.exe and wininfo.exe of the same build;
#   MKSFX   the host mksfx
# WINE_TEST_SCENARIOS=NAME runs the shared scenario NAME (all by default).
#
# Everything lives in a temporary folder that is removed at the end, and the
# X server and the Wine server started here are ended on every way out. When
# Wine, its fonts, Xvfb, xdotool or ImageMagick are missing the test fails,
# naming their Debian packages; it installs nothing.
set -u -o pipefail

# The whole test is bounded: a hang anywhere ends it as a failure, and the
# TERM runs the clean-up below. The shared scenarios, some thirty programs
# in a row, take about three minutes on a quiet machine and more than twice
# that under load.
if [ -z "${WINE_TEST_BOUNDED:-}" ]; then
    bound=480
    [ "${1:-}" = scenarios ] && bound=900
    WINE_TEST_BOUNDED=1 exec timeout -s TERM "$bound" bash "$0" "$@"
fi

mode=${1:-}
arch=${2:-}
stub=${3:-}
tools=${4:-}
mksfx=${5:-}
shots=${6:-}

failures=0
log() { echo "wine_test: $*"; }
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
die() {
    echo "FAIL: $*"
    exit 1
}

case "$mode/$arch" in
door/win32 | door/win64 | scenarios/win32 | scenarios/win64) ;;
*) die "usage: wine_test.sh door|scenarios win32|win64 STUB TOOLS MKSFX [SHOTS]" ;;
esac

# ---------------------------------------------------------------------------
# What the test needs
# ---------------------------------------------------------------------------
[ -f "$tools/wininfo.exe" ] && [ -f "$tools/doorcheck.exe" ] || die "the Wine test tools are missing from $tools"
[ -x "$mksfx" ] || die "mksfx is missing: $mksfx"

# What is missing, as Debian packages: the commands, Wine's fonts, and the
# 32-bit loader for the 32-bit prefix. Installing is project.sh's job.
missing_packages() {
    local -A package=([wine]=wine [wineserver]=wine [wineboot]=wine [Xvfb]=xvfb [xdotool]=xdotool
        [import]=imagemagick [convert]=imagemagick [setpriv]=util-linux)
    local out=()
    for command in wine wineserver wineboot Xvfb xdotool import convert setpriv; do
        command -v "$command" >/dev/null 2>&1 || out+=("${package[$command]}")
    done
    [ -f /usr/share/wine/fonts/sserife.fon ] || out+=(fonts-wine)  # MS Sans Serif
    [ -x /usr/lib/wine/wine64 ] || out+=(wine64)
    [ "$arch" != win32 ] || [ -x /usr/lib/wine/wine ] || out+=(wine32:i386)
    [ ${#out[@]} -eq 0 ] || printf '%s\n' "${out[@]}" | sort -u | paste -sd ' '
}
missing=$(missing_packages)
[ -z "$missing" ] || die "needs the Debian packages: $missing (./project.sh test installs them as root)"

# ---------------------------------------------------------------------------
# A private X server and Wine prefix, ended on every way out
# ---------------------------------------------------------------------------
work=$(mktemp -d -t wine-test.XXXXXX)
# As root, a scenario with read-only files runs as this ordinary user (Wine
# as root lets a program replace a read-only file).
user_switch=(setpriv --reuid=65534 --regid=65534 --clear-groups)
xvfb_pid=
cleanup() {
    trap - EXIT INT TERM
    if [ -d "$work/pfx" ]; then
        WINEPREFIX="$work/pfx" wineserver -k 2>/dev/null
        WINEPREFIX="$work/pfx" timeout 20 wineserver -w 2>/dev/null
    fi
    if [ -d "$work/user/pfx" ]; then
        "${user_switch[@]}" env WINEPREFIX="$work/user/pfx" wineserver -k 2>/dev/null
        "${user_switch[@]}" env WINEPREFIX="$work/user/pfx" timeout 20 wineserver -w 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    # The prefix may hold read-only files made by the scenarios.
    chmod -R u+w "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted or out of time"; exit 1' INT TERM

# Key auto-repeat off (-r): a key whose release comes late under load
# would otherwise repeat every 40 ms and press through several pages.
Xvfb -r -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -s "$work/display" ] || die "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

export WINEPREFIX="$work/pfx" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC
export WINEARCH=$arch
log "display $DISPLAY, prefix in $work"
timeout 120 wineboot -i >"$work/wineboot.log" 2>&1 || die "wineboot failed: $(tail -5 "$work/wineboot.log")"
timeout 60 wineserver -w
drive_c="$WINEPREFIX/drive_c"
[ -d "$drive_c/windows/Fonts" ] || die "the Wine prefix has no Fonts folder"
# Debian's Wine does not find its own fonts; without them the dialog font
# falls back to another face and the dialog base units change.
cp /usr/share/wine/fonts/* "$drive_c/windows/Fonts/" 2>/dev/null || die "Wine's fonts are missing (/usr/share/wine/fonts)"
cp "$tools/wininfo.exe" "$tools/doorcheck.exe" "$drive_c/"
# The prefix's serial and printer ports are plain files, so that a program
# that opens a device name never reaches this machine's own ports. Links
# made by hand do not hold: at every start of a Wine server the mount
# manager points the first free COM name at each serial device it finds
# (com1 -> /dev/ttyS0). Ports named in HKLM\Software\Wine\Ports are taken
# first, so all nine of each kind name files here, and a found device can
# only get COM10 or later, which is no DOS device name.
mkdir -p "$work/ports"
cage_ports() {
    local n kind reg="$work/ports.reg"
    { printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
      for n in 1 2 3 4 5 6 7 8 9; do
          for kind in com lpt; do
              [ -e "$work/ports/$kind$n" ] || : >"$work/ports/$kind$n"
              printf '"%s"="%s"\r\n' "${kind^^}$n" "$work/ports/$kind$n"
          done
      done; } >"$reg"
    chmod a+r "$reg"
    "${as_owner[@]}" timeout 60 wine regedit /S "Z:${reg//\//\\}" >/dev/null 2>&1 || die "cannot name the ports in the registry"
    # The mount manager reads them when the Wine server starts.
    "${as_owner[@]}" wineserver -k 2>/dev/null
    "${as_owner[@]}" timeout 20 wineserver -w
    "${as_owner[@]}" timeout 30 wine cmd /c exit >/dev/null 2>&1
    # That server ends on its own a little later; the persistent one that
    # follows must not start while it shuts down.
    "${as_owner[@]}" timeout 20 wineserver -w
    check_ports
}
# check_ports: every DOS port name of the prefix leads to its file here.
check_ports() {
    local n kind link
    for n in 1 2 3 4 5 6 7 8 9; do
        for kind in com lpt; do
            link=$(readlink "$WINEPREFIX/dosdevices/$kind$n")
            [ "$link" = "$work/ports/$kind$n" ] || fail "$kind$n of the prefix leads to ${link:-nothing}, not to the test's port file"
        done
    done
}
# scenario_ports_written: the ports that received bytes.
scenario_ports_written() {
    local port
    for port in "$work"/ports/com* "$work"/ports/lpt*; do
        [ -s "$port" ] && echo "$(basename "$port") ($(stat -c %s "$port") bytes)"
    done | paste -sd ' '
}
cage_ports
# One Wine server for the whole test: one that shuts down because the last
# program ended takes the next program, started in that moment, with it.
wineserver -p >/dev/null 2>&1 </dev/null

# ---------------------------------------------------------------------------
# The door
# ---------------------------------------------------------------------------
if [ "$mode" = door ]; then
    # In UTC, and in a zone with daylight saving time: there the DOS noon of
    # 1 July 2021 is 10:00 UTC and that of 15 January 11:00, whatever the
    # date today (doorcheck's SUMMER and WINTER minutes).
    for zone in "UTC 0 0" "Europe/Berlin 120 60"; do
        read -r tz summer winter <<<"$zone"
        [ -f "/usr/share/zoneinfo/$tz" ] || { fail "no time zone $tz (Debian package tzdata)"; continue; }
        TZ=$tz timeout 60 wine 'C:\doorcheck.exe' 'C:\doorcheck' "$summer" "$winter" >"$work/doorcheck.out" 2>&1
        out=$(tr -d '\r' <"$work/doorcheck.out")
        echo "TZ=$tz: $out"
        echo "$out" | grep -q '^doorcheck: [0-9]* checks, 0 failed$' || fail "doorcheck reported failures in $tz"
        [ -d "$drive_c/doorcheck" ] && fail "doorcheck left its folder behind"
    done
    [ "$failures" -eq 0 ] && log "door: passed" && exit 0
    exit 1
fi

# ---------------------------------------------------------------------------
# Driving helpers
# ---------------------------------------------------------------------------
MAIN="Calvento Self-Extracting Archive"
# Each program gets a virtual desktop of its own (see finish).
DESKTOP=sfx0
desktops=0

# wininfo CAPTION: the window and its controls (see wininfo.cpp); status 1
# when no such window is shown.
# Wine runs as the owner of the prefix: this user, or for a scenario with
# read-only files an ordinary one (as_owner is then the command that
# switches; see ordinary_prefix).
as_owner=()
# The output goes through a file, not a pipe: a Wine system process started
# on the way inherits the pipe and would hold it open.
wininfo() {
    "${as_owner[@]}" timeout 20 wine 'C:\wininfo.exe' "$DESKTOP" "$1" >"$work/wininfo.out" 2>/dev/null
    local status=$?
    # The windows' texts are Windows text; the scenarios are UTF-8.
    tr -d '\r' <"$work/wininfo.out" | iconv -f CP1252 -t UTF-8 -c
    return $status
}
fileinfo() {
    "${as_owner[@]}" timeout 20 wine 'C:\wininfo.exe' file "$1" >"$work/wininfo.out" 2>/dev/null
    tr -d '\r' <"$work/wininfo.out"
}

# wait_window CAPTION [SECONDS]: until it is shown; its description in $info.
wait_window() {
    local tries=$((${2:-20} * 5))
    for _ in $(seq "$tries"); do
        info=$(wininfo "$1") && [ -n "$info" ] && return 0
        sleep 0.2
    done
    info=
    return 1
}
# wait_gone CAPTION [SECONDS]
wait_gone() {
    local tries=$((${2:-20} * 5))
    for _ in $(seq "$tries"); do
        wininfo "$1" >/dev/null || return 0
        sleep 0.2
    done
    return 1
}
# wait_control CAPTION TEXT [SECONDS]: until the window shows a control with
# that text.
wait_control() {
    local tries=$((${3:-20} * 5))
    for _ in $(seq "$tries"); do
        info=$(wininfo "$1") && grep -qF " \"$2\" style" <<<"$info" && return 0
        sleep 0.2
    done
    return 1
}

# The texts of the buttons of the window described in $info, in creation order.
buttons() { grep '^control [0-9-]* "Button"' <<<"$info" | sed 's/^control [0-9-]* "Button" "\(.*\)" style.*/\1/' | paste -sd '|'; }
# The text of the control with the given id.
control_text() { grep "^control $1 " <<<"$info" | head -n1 | sed 's/^control [0-9-]* "[^"]*" "\(.*\)" style.*/\1/'; }

# click TEXT: a left click in the middle of the control with that text, in
# the window described in $info.
click() {
    local line
    line=$(grep -F " \"$1\" style" <<<"$info" | head -n1)
    [ -n "$line" ] || { fail "no control \"$1\" to click"; return 1; }
    read -r l t r b <<<"$(awk '{print $(NF-3), $(NF-2), $(NF-1), $NF}' <<<"$line")"
    xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
}
# key CAPTION KEY...: key presses for the window with that caption.
key() {
    local caption=$1 window
    shift
    window=$(xdotool search --onlyvisible --pid "$program" --name "^$caption\$" | head -n1)
    [ -n "$window" ] || { fail "no X window \"$caption\" for the keys $*"; return 1; }
    # A key that ends the program destroys the window before its release is
    # sent; X then reports a window that no longer exists. The pages and
    # files are what the checks look at.
    xdotool key --window "$window" "$@" 2>/dev/null
    return 0
}

# type_text CAPTION TEXT: typing into the focused control of that window.
type_text() {
    local window
    window=$(xdotool search --onlyvisible --pid "$program" --name "^$1\$" | head -n1)
    [ -n "$window" ] || { fail "no X window \"$1\" to type into"; return 1; }
    xdotool type --window "$window" --delay 15 "$2"
}

# shot NAME: a picture of the virtual desktop around the main window (and a
# dialog over it), for the documentation.
shot() {
    [ -n "$shots" ] || return 0
    local line l t r b
    line=$(wininfo "$MAIN" | head -n1)
    read -r l t r b <<<"$(sed 's/.* rect \([-0-9]*\) \([-0-9]*\) \([-0-9]*\) \([-0-9]*\) client.*/\1 \2 \3 \4/' <<<"$line")"
    mkdir -p "$shots"
    # The caret blinks in an edit; the picture is taken as the screen is.
    import -window root -crop "$((r - l + 16))x$((b - t + 16))+$((l - 8))+$((t - 8))" +repage "$shots/$1.png" ||
        fail "no screenshot $1"
}

# read_page: the page the main window shows, from its buttons, into $shown
# ("gone" when there is no window); the window's description into $info.
read_page() {
    if ! info=$(wininfo "$MAIN"); then
        shown=gone
        return
    fi
    case "$(buttons)" in
    "Next >|Cancel") shown=welcome ;;
    "< Back|Next >|Cancel") shown=destination ;;
    "Cancel") shown=extracting ;;
    "Finish") shown=complete ;;
    *) shown="other: $(buttons)" ;;
    esac
}
expect_page() {
    for _ in $(seq 50); do
        read_page
        [ "$shown" = "$1" ] && return 0
        sleep 0.2
    done
    fail "expected the $1 page, the window shows: $shown (program $program $(kill -0 "$program" 2>/dev/null && echo running || echo ended); X windows: $(xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | paste -sd '|'))"
    return 1
}

program=
# start NAME.exe: runs C:\NAME.exe in the virtual desktop; waits for the
# window; the Linux process of the program is $program.
start() {
    wait_gone "$MAIN" 10 || fail "a main window is still shown before $1 starts"
    desktops=$((desktops + 1))
    DESKTOP=sfx$desktops
    "${as_owner[@]}" env TZ="${program_zone:-UTC}" ${program_hold:+ARCHIVE_TEST_HOLD=$program_hold} wine explorer "/desktop=$DESKTOP,800x600" "C:\\$1" >"$work/$1.log" 2>&1 &
    wait_window "$MAIN" 30 || { fail "$1: the main window did not appear: $(grep -v fixme "$work/$1.log" | tail -n 5)"; return 1; }
    for _ in $(seq 50); do
        program=$(program_pid "$1")
        [ -n "$program" ] && return 0
        sleep 0.1
    done
    fail "$1: no process of that name shows the main window"
    return 1
}
# program_pid NAME.exe: the process running C:\NAME.exe that shows a main
# window (Wine records the process of each X window).
program_pid() {
    local window pid
    for window in $(xdotool search --onlyvisible --name "^$MAIN\$" 2>/dev/null); do
        pid=$(xdotool getwindowpid "$window" 2>/dev/null) || continue
        tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | head -n1 | grep -qixF "C:\\$1" || continue
        echo "$pid"
        return 0
    done
}
# finish: waits until the program has ended, and its virtual desktop with
# it. (A program started on a desktop that is shutting down goes down with
# it; the next program gets a new desktop, and the old one is out of the way
# of the clicks.)
finish() {
    wait_gone "$MAIN" 20 || fail "the main window did not go away"
    local ended=
    for _ in $(seq 100); do
        kill -0 "$program" 2>/dev/null || { ended=1; break; }
        sleep 0.1
    done
    if [ -z "$ended" ]; then
        fail "the program did not end with its window"
        kill "$program" 2>/dev/null
    fi
    for _ in $(seq 150); do
        xdotool search --name "^$DESKTOP - Wine desktop\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the virtual desktop stayed after the program ended"
}

# ---------------------------------------------------------------------------
# The shared scenarios (tests/scenarios), their steps as a person's actions
# ---------------------------------------------------------------------------
# ordinary_prefix: as root, makes the prefix current that belongs to an
# ordinary user (made at the first call) and runs Wine as that user, so that
# modes count as they do for a user of Windows; owner_prefix goes back. As
# any other user, both leave things as they are.
root_prefix=
ordinary_prefix() {
    [ "$(id -u)" -eq 0 ] || return 0
    root_prefix=$WINEPREFIX
    as_owner=("${user_switch[@]}" env HOME="$work/user")
    export WINEPREFIX="$work/user/pfx"
    drive_c="$WINEPREFIX/drive_c"
    [ -d "$drive_c" ] && return 0
    mkdir -p "$work/user"
    chmod 755 "$work"
    chown 65534:65534 "$work/user"
    "${as_owner[@]}" timeout 120 wineboot -i >"$work/wineboot-user.log" 2>&1 ||
        { fail "wineboot as an ordinary user: $(tail -3 "$work/wineboot-user.log")"; owner_prefix; return 1; }
    "${as_owner[@]}" timeout 60 wineserver -w
    cage_ports
    "${as_owner[@]}" wineserver -p >/dev/null 2>&1 </dev/null
    cp /usr/share/wine/fonts/* "$drive_c/windows/Fonts/"
    cp "$tools/wininfo.exe" "$drive_c/"
}
owner_prefix() {
    [ -n "$root_prefix" ] || return 0
    as_owner=()
    export WINEPREFIX=$root_prefix
    drive_c="$WINEPREFIX/drive_c"
    root_prefix=
}

# scenario_dos_view DOSPATH: the file as Win32 reports it in DOS terms.
scenario_dos_view() { fileinfo "$1" | sed -n 's/^file //p'; }

# wine_command_running: a command interpreter of this prefix is running (the
# one an opened batch file starts).
wine_command_running() {
    local process
    for process in /proc/[0-9]*; do
        tr '\0' '\n' 2>/dev/null <"$process/cmdline" | head -n1 | grep -qi 'cmd\.exe$' || continue
        tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
    done
    return 1
}
# scenario_opened wait|now: the trace the opener left ("PATH in FOLDER"). The
# shell starts the batch file before the program ends, and it writes its
# trace before it ends: "wait" waits for the trace; "now" looks once the
# interpreter is gone (first that, then the trace: a trace written between
# the two looks is still seen).
scenario_opened() {
    local trace="$drive_c/OPENED.TXT"
    if [ "$1" = wait ]; then
        for _ in $(seq 100); do
            [ -s "$trace" ] && break
            sleep 0.2
        done
    else
        for _ in $(seq 100); do
            wine_command_running || break
            sleep 0.2
        done
    fi
    [ -f "$trace" ] && tr -d '\r' <"$trace" | iconv -f CP1252 -t UTF-8 -c
}
# use_dpi N: the Wine server of the current prefix runs at N dpi. A server
# keeps the dpi it started with, so a new dpi takes a new one.
declare -A server_dpi
use_dpi() {
    [ "$1" = "${server_dpi[$WINEPREFIX]:-96}" ] && return 0
    "${as_owner[@]}" wineserver -k
    "${as_owner[@]}" timeout 20 wineserver -w
    "${as_owner[@]}" timeout 30 wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f \
        >/dev/null 2>&1 || { fail "cannot set $1 dpi"; return 1; }
    # The server that reg started ends a few seconds after it: one that is
    # still shutting down when the program starts takes the program with it
    # (under load that moment is seconds long), so it goes first, and the
    # program starts under a persistent one.
    "${as_owner[@]}" timeout 20 wineserver -w
    "${as_owner[@]}" wineserver -p >/dev/null 2>&1 </dev/null
    server_dpi[$WINEPREFIX]=$1
    # The new server's start pointed the ports anew.
    check_ports
}
# layout_holds KIND REST: the main window is laid out as the scenario's line
# says (scenario_layout), within ten seconds.
layout_holds() {
    for _ in $(seq 50); do
        info=$(wininfo "$MAIN") && scenario_layout "$1" "$2" "$info" && return 0
        sleep 0.2
    done
    return 1
}
# The caption of the question the program shows over its main window (a
# message box or dialog), if any.
program_refuses=
question_caption() {
    local window name
    for window in $(xdotool search --onlyvisible --pid "$program" --name . 2>/dev/null); do
        name=$(xdotool getwindowname "$window" 2>/dev/null) || continue
        [ -n "$name" ] && [ "$name" != "$MAIN" ] && [[ "$name" != *" - Wine desktop" ]] && { echo "$name"; return 0; }
    done
    # A program that refuses its archive at start shows its message box
    # under its own name, and no main window.
    [ -n "$program_refuses" ] && wininfo "$MAIN" | head -n1 | grep -qF 'class "#32770"' && { echo "$MAIN"; return 0; }
    return 1
}
# wait_question [CAPTION]: until a question (with that caption) is shown; its
# caption in $question, its description in $info.
wait_question() {
    for _ in $(seq 100); do
        if question=$(question_caption) && { [ -z "${1:-}" ] || [ "$question" = "$1" ]; }; then
            info=$(wininfo "$question") && [ -n "$info" ] && return 0
        fi
        sleep 0.2
    done
    fail "$scenario_name: no question${1:+ \"$1\"} to answer (windows: $(xdotool search --onlyvisible --pid "$program" --name . getwindowname %@ 2>/dev/null | paste -sd '|'))"
    return 1
}
# answer_question BUTTON: clicks it in the question described in $info, then
# waits until that question is gone or asks something else.
answer_question() {
    local before=$info
    click "$1" || return 1
    for _ in $(seq 50); do
        info=$(wininfo "$question") || return 0
        [ "$info" != "$before" ] && return 0
        sleep 0.2
    done
    fail "$scenario_name: the question \"$question\" stayed after \"$1\""
}
# main_button TEXT: clicks the main window's button once it is shown and no
# question is open.
main_button() {
    wait_control "$MAIN" "$1" 20 || { fail "$scenario_name: no \"$1\" on the main window (it shows: $(buttons))"; return 1; }
    click "$1"
}
# shown TEXT: the question, else the main window, shows a control with TEXT
# in it (within ten seconds).
shown() {
    local where
    for _ in $(seq 50); do
        where=$(question_caption) || where=$MAIN
        info=$(wininfo "$where") && grep -qF -- "$1" <<<"$info" && return 0
        sleep 0.2
    done
    return 1
}

# run_step WORD TEXT: one step of a scenario, as the headless script reads it.
run_step() {
    local word=$1 text=$2
    case "$word" in
    next) main_button "Next >" ;;
    back) main_button "< Back" ;;
    cancel) main_button "Cancel" ;;
    finish) main_button "Finish" ;;
    destination)
        wait_control "$MAIN" "Next >" 20 || { fail "$scenario_name: no destination page"; return 1; }
        local line l t r b
        line=$(grep '^control 103 "Edit"' <<<"$info")
        read -r l t r b <<<"$(awk '{print $(NF-3), $(NF-2), $(NF-1), $NF}' <<<"$line")"
        xdotool mousemove $(((l + r) / 2)) $(((t + b) / 2)) click 1
        key "$MAIN" Home shift+End BackSpace
        [ -z "$text" ] || type_text "$MAIN" "$text"
        info=$(wininfo "$MAIN")
        [ "$(control_text 103)" = "$text" ] || fail "$scenario_name: typed \"$text\", the edit holds \"$(control_text 103)\""
        ;;
    answer)
        local -A answers=([yes]='&Yes' [no]='&No' [cancel]=Cancel [ok]=OK [retry]='&Retry' [abort]='&Abort' [ignore]='&Ignore')
        wait_question && answer_question "${answers[$text]:-?}"
        ;;
    overwrite)
        local -A overwrites=([yes]='&Yes' [all]='&Yes to All' [no]='&No')
        wait_question "Confirm Overwrite" && answer_question "${overwrites[$text]:-?}"
        ;;
    abort)
        local -A aborts=([continue]='&Continue' [cancel]='Ca&ncel')
        wait_question "Abort Extraction" && answer_question "${aborts[$text]:-?}"
        ;;
    when)
        for _ in $(seq 150); do
            info=$(wininfo "$MAIN") && [[ "$(control_text 106)" == *"$text"* ]] && return 0
            sleep 0.2
        done
        fail "$scenario_name: the status line never showed \"$text\""
        ;;
    key)
        local where
        where=$(question_caption) || where=$MAIN
        case "$text" in
        enter) key "$where" Return ;;
        escape) key "$where" Escape ;;
        *) fail "$scenario_name: no key $text" ;;
        esac
        ;;
    close)
        # Close as a person gives it: a click on the close box at the right
        # end of the main window's caption (Wine draws the frame and the
        # caption of a virtual desktop's windows itself).
        info=$(wininfo "$MAIN") || { fail "$scenario_name: no main window to close"; return 1; }
        local l t r b cw ch frame top
        read -r l t r b cw ch <<<"$(head -n1 <<<"$info" |
            sed 's/.* rect \([-0-9]*\) \([-0-9]*\) \([-0-9]*\) \([-0-9]*\) client \([0-9]*\) \([0-9]*\) .*/\1 \2 \3 \4 \5 \6/')"
        frame=$(((r - l - cw) / 2))
        top=$((b - frame - ch))
        xdotool mousemove $((r - frame - 2 - (top - t - frame) / 2)) $(((t + frame + top) / 2)) click 1
        ;;
    *) fail "$scenario_name: no such step: $word $text" ;;
    esac
}

# scenario_leave: the prefix's TEMP and owner as they were before the
# scenario.
scenario_saved_temp=
scenario_leave() {
    if [ -n "$scenario_saved_temp" ]; then
        "${as_owner[@]}" timeout 30 wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "$scenario_saved_temp" /f \
            >/dev/null 2>&1 || fail "$scenario_name: cannot set TEMP back"
        scenario_saved_temp=
    fi
    owner_prefix
}

# shared_scenario FILE: builds its archive with this stub, runs its steps in
# the virtual desktop and checks its expectations. Steps marked todo_wine are
# left out; a todo_wine expectation that holds is a failure.
shared_scenario() {
    scenario_failures=0
    scenario_read "$1"
    log "shared scenario: $scenario_name"
    local exe="$scenario_name.exe" todo kind rest i letter
    if scenario_read_only_files; then
        ordinary_prefix || return
    fi
    rm -f "$drive_c/OPENED.TXT"
    scenario_build "$stub" "$mksfx" "$work" "$drive_c" "$drive_c/$exe" || { failures=$((failures + 1)); scenario_leave; return; }
    for letter in $(scenario_drives); do
        ln -sfn "$(scenario_drive_folder "$drive_c" "$letter")" "$WINEPREFIX/dosdevices/${letter,,}:"
    done
    # What the scenario made is the program's user's.
    [ -z "$root_prefix" ] || chown -R 65534:65534 "$WINEPREFIX"
    # TEMP comes from the registry (Wine sets it so in every program).
    local temp
    temp=$(scenario_temp)
    scenario_saved_temp=
    if [ -n "$temp" ]; then
        scenario_saved_temp=$("${as_owner[@]}" timeout 30 wine reg query 'HKCU\Environment' /v TEMP 2>/dev/null |
            tr -d '\r' | sed -n 's/^ *TEMP  *REG_[A-Z_]*  *//p')
        "${as_owner[@]}" timeout 30 wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "$temp" /f >/dev/null 2>&1 ||
            fail "$scenario_name: cannot set TEMP"
    fi
    if [ "$(scenario_world)" = 3.10 ]; then
        "${as_owner[@]}" timeout 30 wine reg add "HKCU\\Software\\Wine\\AppDefaults\\$exe" /v Version /d win31 /f >/dev/null 2>&1 ||
            fail "$scenario_name: cannot set the Windows version"
    fi
    use_dpi "$(scenario_dpi)" || { scenario_leave; return; }
    local switches status
    switches=$(scenario_switches)
    if [ -n "$switches" ]; then
        # A silent run: no window and no steps; its exit status says what
        # became of the entries.
        # shellcheck disable=SC2086 # the switches are words of the command line
        "${as_owner[@]}" env TZ="$(scenario_zone)" timeout 60 wine "C:\\$exe" $switches >"$work/$exe.log" 2>&1
        status=$?
        [ "$status" = "$(scenario_status)" ] ||
            fail "$scenario_name: the silent run ended with status $status, not $(scenario_status): $(grep -v fixme "$work/$exe.log" | tail -n 3)"
        scenario_check_files "$drive_c" 1
        failures=$((failures + scenario_failures))
        scenario_leave
        return
    fi
    program_zone=$(scenario_zone) program_hold=$(scenario_hold) program_refuses=
    scenario_refused && program_refuses=1
    start "$exe" || { scenario_leave; return; }
    program_zone= program_hold=
    for ((i = 0; i < ${#scenario_lines[@]}; i++)); do
        IFS='|' read -r todo kind rest <<<"${scenario_lines[i]}"
        if [ "$kind" = seen ]; then
            if shown "$rest"; then
                [ "$todo" = 1 ] && fail "$scenario_name: todo_wine seen $rest now holds under Wine: drop the mark"
            elif [ "$todo" = 1 ]; then
                echo "$scenario_name: known Wine difference: not shown: $rest"
            else
                fail "$scenario_name: never shown: $rest (shown: $(grep -o '"[^"]*" style' <<<"$info" | paste -sd ' '))"
            fi
            continue
        fi
        if scenario_is_layout "$kind"; then
            if layout_holds "$kind" "$rest"; then
                [ "$todo" = 1 ] && fail "$scenario_name: todo_wine $kind $rest now holds under Wine: drop the mark"
            elif [ "$todo" = 1 ]; then
                echo "$scenario_name: known Wine difference: $kind $rest: $scenario_reason"
            else
                fail "$scenario_name: $kind $rest: $scenario_reason"
            fi
            continue
        fi
        [ "$kind" = picture ] && { shot "$rest"; continue; }
        scenario_is_step "$kind" || continue
        [ "$todo" = 1 ] && { echo "$scenario_name: step left out under Wine: $kind $rest"; continue; }
        run_step "$kind" "$rest" || break
    done
    finish
    scenario_check_files "$drive_c" 1
    failures=$((failures + scenario_failures))
    scenario_leave
}

# shellcheck source=../scenarios/scenario.sh
. "$(dirname "$0")/../scenarios/scenario.sh"
for file in "$(dirname "$0")"/../scenarios/${WINE_TEST_SCENARIOS:-*}.scenario; do
    shared_scenario "$file"
done

# The programs the test ran left the ports where they were.
check_ports
if [ "$failures" -eq 0 ]; then
    log "$mode: passed"
    exit 0
fi
log "$mode: $failures failures"
exit 1
