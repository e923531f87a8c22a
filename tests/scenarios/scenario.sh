# The shared scenarios: reading a .scenario file, making its archive and
# drive, and checking its expectations on the files. Sourced by headless.sh
# (the headless build) and by tests/win32/wine_test.sh (the Windows stubs
# under Wine), which each turn the steps into their own user's actions.
#
# A scenario is one file of lines; blank lines and lines starting with '#'
# are comments. Words of the set-up and expectation lines are split as the
# shell splits them (quote a text with spaces in single quotes); a step takes
# the rest of its line as it stands, as the headless script does.
#
#   archive OPTIONS...          mksfx's options for the archive (not --stub, -o)
#   product PATH LINES SEED TIME [read-only]  a product file of LINES lines
#                               of words made from SEED, modified at TIME (UTC)
#   products FORMAT COUNT LINES TIME  COUNT product files named by the printf
#                               FORMAT from 1 (part%03d.txt), LINES lines each
#   rename NAME NEW             the entry NAME is called NEW in the built
#                               archive (as long as NAME): for names that
#                               other writers store and mksfx refuses
#   utf8 NAME                   the entry NAME (after the renames) is marked
#                               as UTF-8 (general-purpose bit 11)
#   stamp NAME DATE TIME        the entry NAME records the DOS DATE and TIME
#                               (hexadecimal words) in both of its headers:
#                               for values other writers store (0 for
#                               "unknown") and mksfx never makes
#   damage NAME                 one bit of the entry NAME's stored data is
#                               changed (the 101st byte): the archive holds
#                               the entry damaged
#   method NAME N               the entry NAME claims compression method N in
#                               both of its headers (one the program lacks)
#   bare                        the archive is the stub alone, without a
#                               set-up block or a ZIP
#   cut NAME                    the archive ends where the central header of
#                               the entry NAME began (a download cut short)
#   existing DOSPATH TEXT [read-only]  a file there before the run,
#                               holding TEXT (read-only: with that
#                               attribute; under Wine such a scenario runs
#                               as an ordinary user, because Wine run by
#                               root replaces a read-only file as any other)
#   drive LETTER                drive LETTER: is there too, an empty folder
#                               of its own (C: always is)
#   opener PATH                 a product file PATH that, when it is opened,
#                               says so: a batch file that writes its own
#                               path and the folder current when it runs
#                               into C:\OPENED.TXT (the Finish file of
#                               expect-opened)
#   switches TEXT               the program's command line (/S, /Y, /D=...):
#                               a silent run, which shows nothing and takes
#                               no steps
#   status N                    the exit status the run must end with (1 when
#                               not given: the wizard's normal end)
#   world 3.10                  the Windows version the program sees
#   dpi N                       the screen's dpi (96 when not given)
#   temp DOSPATH                the TEMP variable the program sees (on the
#                               headless platform none when not given,
#                               under Wine the prefix's own)
#   hold                        the run waits after every entry until the
#                               abort question has been answered
#                               (ARCHIVE_TEST_HOLD), so that a step taken
#                               during the extraction lands there however
#                               fast the machine is
#   zone NAME                   the time zone of mksfx and of the program
#                               (TZ; UTC when not given)
#   seen TEXT                   TEXT is shown (a page's control, the status
#                               line, a question) before the next step
#   window STYLE WIDTH HEIGHT   the main window, with the program's caption
#                               and class, has the style STYLE (0x...) and a
#                               client area of WIDTH x HEIGHT dialog units
#   units X Y                   the dialog base units are X x Y
#   control ID X Y WIDTH HEIGHT the main window's control ID is there, in
#                               dialog units of its client area ('-': any)
#   control-between ID TOP BOTTOM  the control starts at or below TOP and
#                               ends at or above BOTTOM (dialog units)
#   line-height ID              the lines of the multi-line edit ID are a
#                               vertical base unit apart, give or take an
#                               eighth: its font is one of the dpi
#                               (these five, like seen, look at the window
#                               as the steps before them left it)
#   picture NAME                under Wine, a screenshot NAME.png for the
#                               documentation (nothing on the headless build)
#   expect-file DOSPATH PATH [any-time]  the extracted file equals product
#                               file PATH, with its time (any-time: whatever
#                               time it has)
#   expect-content DOSPATH TEXT the file holds TEXT (not replaced)
#   expect-missing DOSPATH      nothing of that name
#   expect-readonly DOSPATH     the file is read-only
#   expect-dos DOSPATH ATTRIBUTES DATE TIME  the file as DOS sees it: its
#                               attributes (0x21: read-only and archive) and
#                               its DOS date and time words, hexadecimal as
#                               wininfo prints them (each driver's
#                               scenario_dos_view)
#   expect-opened DOSPATH DOSFOLDER  the opener DOSPATH was opened once
#                               at the end, with DOSFOLDER (and its drive)
#                               current (each driver's scenario_opened)
#   expect-nothing-opened       nothing was opened at the end
#   expect-name DOSPATH         the host keeps exactly this spelling
#   expect-count DOSFOLDER MIN MAX  the folder holds MIN to MAX files
#   expect-every DOSFOLDER      every product file is in the folder, once,
#                               under whatever name (the 8.3 world)
#   expect-ports-silent         no byte reached a serial or printer port
#                               (each driver's scenario_ports_written names
#                               the ports that were written to)
#   anything else               a step in the script words of the headless
#                               platform: next, back, cancel, finish,
#                               destination TEXT, answer WORD, overwrite WORD,
#                               abort WORD, when TEXT, key WORD, close (the
#                               system menu's Close; a click on the close
#                               box under Wine)
#
# A line may start with "todo_wine": a known difference of Wine's. Under Wine
# a failing expectation there is reported as known and a passing one as a
# failure (the difference is gone: drop the mark); a step so marked is left
# out under Wine. The headless platform runs such lines as any other.

scenario_failures=0
scenario_fail() {
    echo "FAIL: $scenario_name: $*"
    scenario_failures=$((scenario_failures + 1))
}

# scenario_read FILE: fills scenario_lines (each "todo|kind|rest") and
# scenario_name.
scenario_read() {
    scenario_name=$(basename "$1" .scenario)
    scenario_lines=()
    local line todo kind rest
    while IFS= read -r line || [ -n "$line" ]; do
        line=${line%$'\r'}
        line="${line#"${line%%[![:space:]]*}"}"
        [ -z "$line" ] || [ "${line:0:1}" = "#" ] && continue
        todo=0
        if [[ "$line" == todo_wine\ * ]]; then
            todo=1
            line=${line#todo_wine }
        fi
        kind=${line%% *}
        rest=
        [ "$kind" = "$line" ] || rest=${line#* }
        scenario_lines+=("$todo|$kind|$rest")
    done <"$1"
}

# scenario_words TEXT: the words of TEXT as the shell splits them, into
# scenario_argv.
scenario_words() {
    eval "scenario_argv=($1)"
}

# The product, the existing files and the archive. scenario_build STUB MKSFX
# WORK DRIVE_C OUTPUT: WORK is scratch space, DRIVE_C the host folder of
# drive C:.
scenario_build() {
    local stub=$1 mksfx=$2 work=$3 drive=$4 output=$5 entry todo kind rest
    local product="$work/product-$scenario_name"
    rm -rf "$product"
    mkdir -p "$product"
    local archive_options=()
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        case "$kind" in
        archive)
            scenario_words "$rest"
            archive_options=("${scenario_argv[@]}")
            ;;
        product)
            scenario_words "$rest"
            scenario_product_file "$product/${scenario_argv[0]}" "${scenario_argv[1]}" "${scenario_argv[2]}" "${scenario_argv[3]}"
            [ "${scenario_argv[4]:-}" = read-only ] && chmod a-w "$product/${scenario_argv[0]}"
            ;;
        products)
            scenario_words "$rest"
            local i name
            for ((i = 1; i <= scenario_argv[1]; i++)); do
                # shellcheck disable=SC2059
                name=$(printf "${scenario_argv[0]}" "$i")
                scenario_product_file "$product/$name" "${scenario_argv[2]}" "$i" "${scenario_argv[3]}"
            done
            ;;
        existing)
            scenario_words "$rest"
            local target
            target=$(scenario_host_path "$drive" "${scenario_argv[0]}")
            mkdir -p "$(dirname "$target")"
            printf '%s' "${scenario_argv[1]}" >"$target"
            [ "${scenario_argv[2]:-}" = read-only ] && chmod a-w "$target"
            ;;
        opener)
            scenario_words "$rest"
            mkdir -p "$(dirname "$product/${scenario_argv[0]}")"
            # %~f0 is the batch file's own full path.
            printf '@echo off\r\necho %%~f0 in %%CD%%> C:\\OPENED.TXT\r\n' >"$product/${scenario_argv[0]}"
            touch -d '2021-03-04 05:06:08 UTC' "$product/${scenario_argv[0]}"
            ;;
        drive)
            local folder
            folder=$(scenario_drive_folder "$drive" "$rest")
            rm -rf "$folder"
            mkdir -p "$folder"
            ;;
        esac
    done
    if scenario_has bare; then
        cp "$stub" "$output"
    else
        TZ=$(scenario_zone) "$mksfx" --stub "$stub" "${archive_options[@]}" -o "$output" "$product" >"$work/mksfx-$scenario_name.log" 2>&1 ||
            { scenario_fail "mksfx: $(cat "$work/mksfx-$scenario_name.log")"; return 1; }
    fi
    scenario_product=$product
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        [ "$kind" = rename ] || continue
        scenario_words "$rest"
        scenario_rename "$output" "${scenario_argv[0]}" "${scenario_argv[1]}" || return 1
    done
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        [ "$kind" = utf8 ] || continue
        scenario_words "$rest"
        scenario_mark_utf8 "$output" "${scenario_argv[0]}" || return 1
    done
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        case "$kind" in
        stamp | damage | method | cut) ;;
        *) continue ;;
        esac
        scenario_words "$rest"
        "scenario_$kind" "$output" "${scenario_argv[@]}" || return 1
    done
}

# scenario_cut ARCHIVE NAME: the archive up to the central header that holds
# NAME (46 bytes before it).
scenario_cut() {
    local count
    count=$(NAME=$2 perl -0777 -i -pe 'BEGIN { binmode STDIN; binmode STDOUT } $n = 0;
        my @at; push @at, $-[0] while /\Q$ENV{NAME}\E/g;
        for my $at (@at) {
            next if $at < 46 || substr($_, $at - 46, 4) ne "PK\x01\x02";
            $_ = substr($_, 0, $at - 46);
            $n++;
            last;
        } END { print STDERR $n + 0, "\n" }' "$1" 2>&1 >/dev/null)
    [ "$count" = 1 ] || { scenario_fail "cut $2: no central header holds the name"; return 1; }
}
# scenario_has KIND: status 0 when the scenario has such a line.
scenario_has() {
    local entry todo kind rest
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        [ "$kind" = "$1" ] && return 0
    done
    return 1
}
# scenario_refused: status 0 when the program is to refuse the archive at
# start, with a message box and no wizard.
scenario_refused() { scenario_has bare || scenario_has cut; }

# scenario_damage ARCHIVE NAME: flips bit 2 of the 101st byte of the data
# after the local header that holds NAME (its name and extra field lengths
# at 26 and 28), so that the data no longer gives its CRC-32.
scenario_damage() {
    local count
    count=$(NAME=$2 perl -0777 -i -pe 'BEGIN { binmode STDIN; binmode STDOUT } $n = 0;
        my @at; push @at, $-[0] while /\Q$ENV{NAME}\E/g;
        for my $at (@at) {
            next if $at < 30 || substr($_, $at - 30, 4) ne "PK\x03\x04";
            my ($size, $name, $extra) = unpack("V x4 v v", substr($_, $at - 30 + 18, 12));
            next if $size <= 100 || $name != length $ENV{NAME};
            my $data = $at + $name + $extra;
            substr($_, $data + 100, 1) = chr(ord(substr($_, $data + 100, 1)) ^ 0x04);
            $n++;
        } END { print STDERR $n + 0, "\n" }' "$1" 2>&1 >/dev/null)
    [ "$count" = 1 ] || { scenario_fail "damage $2: $count entries of that name with data to damage, not one"; return 1; }
}

# scenario_method ARCHIVE NAME N: the compression method (at 8 in the local
# header, at 10 in the central one) of the headers that hold NAME.
scenario_method() {
    local count
    count=$(NAME=$2 METHOD=$3 perl -0777 -i -pe 'BEGIN { binmode STDIN; binmode STDOUT } $n = 0;
        my @at; push @at, $-[0] while /\Q$ENV{NAME}\E/g;
        for my $at (@at) {
            for my $header ([30, "PK\x03\x04", 8], [46, "PK\x01\x02", 10]) {
                my ($back, $signature, $field) = @$header;
                next if $at < $back || substr($_, $at - $back, 4) ne $signature;
                substr($_, $at - $back + $field, 2) = pack("v", $ENV{METHOD});
                $n++;
            }
        } END { print STDERR $n + 0, "\n" }' "$1" 2>&1 >/dev/null)
    [ "$count" = 2 ] || { scenario_fail "method $2: the name is found in $count headers, not two"; return 1; }
}

# scenario_stamp ARCHIVE NAME DATE TIME: the DOS time and date (hexadecimal)
# in the local header (time at 10, date at 12) and the central header (at 12
# and 14) that hold NAME. The CRC-32 covers the data only: the archive stays
# sound.
scenario_stamp() {
    local count
    count=$(NAME=$2 DATE=$3 TIME=$4 perl -0777 -i -pe 'BEGIN { binmode STDIN; binmode STDOUT } $n = 0;
        my @at; push @at, $-[0] while /\Q$ENV{NAME}\E/g;
        for my $at (@at) {
            for my $header ([30, "PK\x03\x04", 10], [46, "PK\x01\x02", 12]) {
                my ($back, $signature, $field) = @$header;
                next if $at < $back || substr($_, $at - $back, 4) ne $signature;
                substr($_, $at - $back + $field, 4) = pack("vv", hex $ENV{TIME}, hex $ENV{DATE});
                $n++;
            }
        } END { print STDERR $n + 0, "\n" }' "$1" 2>&1 >/dev/null)
    [ "$count" = 2 ] || { scenario_fail "stamp $2: the name is found in $count headers, not two"; return 1; }
}

# scenario_mark_utf8 ARCHIVE NAME: sets bit 11 of the general-purpose flags
# in the local header (30 bytes before the name, flags at 6) and the central
# header (46 bytes before it, flags at 8) that hold NAME.
scenario_mark_utf8() {
    local count
    count=$(NAME=$2 perl -0777 -i -pe 'BEGIN { binmode STDIN; binmode STDOUT } $n = 0;
        my @at; push @at, $-[0] while /\Q$ENV{NAME}\E/g;
        for my $at (@at) {
            for my $header ([30, "PK\x03\x04", 6], [46, "PK\x01\x02", 8]) {
                my ($back, $signature, $flags) = @$header;
                next if $at < $back || substr($_, $at - $back, 4) ne $signature;
                my $f = $at - $back + $flags;
                substr($_, $f, 2) = pack("v", unpack("v", substr($_, $f, 2)) | 0x0800);
                $n++;
            }
        } END { print STDERR $n + 0, "\n" }' "$1" 2>&1 >/dev/null)
    [ "$count" = 2 ] || { scenario_fail "utf8 $2: the name is found in $count headers, not two"; return 1; }
}

# scenario_rename ARCHIVE NAME NEW: the entry's name in its local header and
# in the central directory (the two places that hold it, and the only ones:
# the data CRC-32 does not cover names, so the archive stays sound).
scenario_rename() {
    local LC_ALL=C  # lengths in bytes
    [ "${#2}" = "${#3}" ] || { scenario_fail "rename $2 $3: the names differ in length"; return 1; }
    local count
    count=$(OLD=$2 NEW=$3 perl -0777 -i -pe 'BEGIN { binmode STDIN; binmode STDOUT }
        $n = s/\Q$ENV{OLD}\E/$ENV{NEW}/g; END { print STDERR $n + 0, "\n" }' "$1" 2>&1 >/dev/null)
    [ "$count" = 2 ] || { scenario_fail "rename $2 $3: the name is found $count times, not twice"; return 1; }
}

# scenario_product_file FILE LINES SEED TIME: deterministic lines of words.
scenario_product_file() {
    mkdir -p "$(dirname "$1")"
    awk -v n="$2" -v seed="$3" 'BEGIN { srand(seed);
        for (i = 0; i < n; i++) { line = ""; for (w = 0; w < 12; w++) line = line sprintf("w%x ", int(rand() * 4096));
        print i ": " line } }' >"$1"
    touch -d "$4 UTC" "$1"
}

# scenario_setting KIND: the text of the last such line, or nothing.
scenario_setting() {
    local entry todo kind rest found=
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        [ "$kind" = "$1" ] && found=$rest
    done
    echo "$found"
}
scenario_world() { scenario_setting world; }
scenario_dpi() {
    local dpi
    dpi=$(scenario_setting dpi)
    echo "${dpi:-96}"
}
scenario_temp() { scenario_setting temp; }
scenario_switches() { scenario_setting switches; }
scenario_status() {
    local status
    status=$(scenario_setting status)
    echo "${status:-1}"
}
# scenario_read_only_files: status 0 when a file there before the run is
# read-only.
scenario_read_only_files() {
    local entry todo kind rest
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        [ "$kind" = existing ] || continue
        scenario_words "$rest"
        [ "${scenario_argv[2]:-}" = read-only ] && return 0
    done
    return 1
}
# scenario_hold: 1 when the scenario holds the run, else nothing.
scenario_hold() {
    local entry
    for entry in "${scenario_lines[@]}"; do
        [[ "$entry" == *"|hold|"* ]] && { echo 1; return; }
    done
}
scenario_zone() {
    local zone
    zone=$(scenario_setting zone)
    echo "${zone:-UTC}"
}

# scenario_drive_folder DRIVE_C LETTER: the host folder of a drive: DRIVE_C
# for C:, a folder drive_x beside it for any other (as Wine names its own).
scenario_drive_folder() {
    local letter=${2:0:1}
    letter=${letter,,}
    if [ "$letter" = c ]; then
        echo "$1"
    else
        echo "${1%/*}/drive_$letter"
    fi
}
# scenario_drives DRIVE_C: the letters of the drives beside C: (drive lines).
scenario_drives() {
    local entry todo kind rest
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        [ "$kind" = drive ] && echo "${rest:0:1}"
    done
}

# scenario_host_path DRIVE_C DOSPATH: the host path of X:\... in the drive's
# folder, each existing component found without regard to case (DOS and Wine
# look names up that way; the host keeps the spelling the program gave).
scenario_host_path() {
    local path rest=${2#[A-Za-z]:\\} part found
    path=$(scenario_drive_folder "$1" "${2:-C}")
    local IFS='\'
    for part in $rest; do
        found=
        if [ -d "$path" ]; then
            found=$(find "$path" -mindepth 1 -maxdepth 1 -iname "$part" -print -quit 2>/dev/null)
        fi
        path=${found:-$path/$part}
    done
    echo "$path"
}

# scenario_expect TODO KIND REST DRIVE_C: one expectation on the files;
# status 1 when it does not hold (with the reason in scenario_reason).
scenario_expect() {
    local kind=$1 drive=$3 target
    scenario_words "$2"
    target=$(scenario_host_path "$drive" "${scenario_argv[0]:-}")
    scenario_reason=
    case "$kind" in
    expect-file)
        local source="$scenario_product/${scenario_argv[1]}"
        if ! cmp -s "$source" "$target"; then
            scenario_reason="${scenario_argv[0]} is not ${scenario_argv[1]} ($([ -e "$target" ] && echo differs || echo missing))"
        elif [ "${scenario_argv[2]:-}" != any-time ] && [ "$(stat -c %Y "$source")" != "$(stat -c %Y "$target")" ]; then
            scenario_reason="${scenario_argv[0]} has the time $(date -u -d @"$(stat -c %Y "$target")" '+%F %T'), not $(date -u -d @"$(stat -c %Y "$source")" '+%F %T')"
        fi
        ;;
    expect-content)
        [ "$(cat "$target" 2>/dev/null)" = "${scenario_argv[1]}" ] ||
            scenario_reason="${scenario_argv[0]} holds \"$(head -c 60 "$target" 2>/dev/null)\", not \"${scenario_argv[1]}\""
        ;;
    expect-missing)
        [ ! -e "$target" ] || scenario_reason="${scenario_argv[0]} exists"
        ;;
    expect-readonly)
        [ -f "$target" ] && [ -z "$(find "$target" -perm /222)" ] ||
            scenario_reason="${scenario_argv[0]} is not a read-only file"
        ;;
    expect-dos)
        local view want="attributes ${scenario_argv[1]} date ${scenario_argv[2]} time ${scenario_argv[3]}"
        view=$(scenario_dos_view "${scenario_argv[0]}")
        [[ "$view" == *"$want "* ]] || scenario_reason="${scenario_argv[0]} as DOS sees it: ${view:-no such file}, not $want"
        ;;
    expect-opened)
        local opened want="${scenario_argv[0]} in ${scenario_argv[1]}"
        opened=$(scenario_opened wait)
        [ "${opened,,}" = "${want,,}" ] || scenario_reason="opened at the end: ${opened:-nothing}, not $want"
        ;;
    expect-nothing-opened)
        local opened
        opened=$(scenario_opened now)
        [ -z "$opened" ] || scenario_reason="opened at the end: $opened"
        ;;
    expect-name)
        local exact=${scenario_argv[0]#[Cc]:\\}
        [ -e "$drive/${exact//\\//}" ] || scenario_reason="no ${scenario_argv[0]} spelt so on the host (found: ${target#"$drive"/})"
        ;;
    expect-count)
        local count
        count=$(find "$target" -type f 2>/dev/null | wc -l)
        [ "$count" -ge "${scenario_argv[1]}" ] && [ "$count" -le "${scenario_argv[2]}" ] ||
            scenario_reason="${scenario_argv[0]} holds $count files, not ${scenario_argv[1]} to ${scenario_argv[2]}"
        ;;
    expect-every)
        local want got
        want=$(cd "$scenario_product" && find . -type f -exec cksum {} + | awk '{print $1, $2}' | sort)
        got=$(find "$target" -type f -exec cksum {} + 2>/dev/null | awk '{print $1, $2}' | sort)
        [ "$want" = "$got" ] ||
            scenario_reason="${scenario_argv[0]} holds $(grep -c . <<<"$got") files, not the $(grep -c . <<<"$want") of the product one for one"
        ;;
    expect-ports-silent)
        local written
        written=$(scenario_ports_written)
        [ -z "$written" ] || scenario_reason="bytes were written to a port: $written"
        ;;
    *)
        scenario_reason="unknown expectation $kind"
        ;;
    esac
    [ -z "$scenario_reason" ]
}

# scenario_check_files DRIVE_C HONOUR_TODO: every expectation; with
# HONOUR_TODO 1 (under Wine) todo_wine lines count the other way round.
scenario_check_files() {
    local drive=$1 honour=$2 entry todo kind rest
    for entry in "${scenario_lines[@]}"; do
        IFS='|' read -r todo kind rest <<<"$entry"
        [[ "$kind" == expect-* ]] || continue
        if scenario_expect "$kind" "$rest" "$drive"; then
            [ "$todo" = 1 ] && [ "$honour" = 1 ] && scenario_fail "todo_wine $kind $rest now holds under Wine: drop the mark"
        elif [ "$todo" = 1 ] && [ "$honour" = 1 ]; then
            echo "$scenario_name: known Wine difference: $scenario_reason"
        else
            scenario_fail "$scenario_reason"
        fi
    done
}

# Is KIND a step (a word of the script)?
scenario_is_step() {
    case "$1" in
    archive | product | products | rename | utf8 | stamp | damage | method | bare | cut | existing | opener | drive | switches | status | world | dpi | temp | hold | zone | seen | picture | expect-*) return 1 ;;
    window | units | control | control-between | line-height) return 1 ;;
    esac
    return 0
}

# Is KIND a look at the main window's layout (scenario_layout)?
scenario_is_layout() {
    case "$1" in
    window | units | control | control-between | line-height) return 0 ;;
    esac
    return 1
}

# The caption and class of the program's main window.
scenario_main_window="Calvento Self-Extracting Archive"

# scenario_layout KIND REST INFO: one look at the main window that INFO
# describes in wininfo's lines (tests/win32/wininfo.cpp: the window with its
# rectangles and base units, then each control, in screen pixels); status 1
# when it does not hold, the reason in scenario_reason. Dialog units become
# pixels as the program computes them, x * X / 4 and y * Y / 8.
scenario_layout() {
    local kind=$1 info=$3 head l t r b cw ch ux uy
    scenario_words "$2"
    scenario_reason=
    head=$(head -n1 <<<"$info")
    read -r l t r b cw ch ux uy <<<"$(sed -n 's/.* rect \([-0-9]*\) \([-0-9]*\) \([-0-9]*\) \([-0-9]*\) client \([0-9]*\) \([0-9]*\) units \([0-9]*\) \([0-9]*\)$/\1 \2 \3 \4 \5 \6 \7 \8/p' <<<"$head")"
    [ -n "$uy" ] || { scenario_reason="no main window to look at"; return 1; }
    # The client area's origin on the screen: the frame is as wide on every
    # side, and the caption is above the client area.
    local frame=$(((r - l - cw) / 2))
    local left=$((l + frame)) top=$((b - frame - ch))
    local -a a=("${scenario_argv[@]}")
    case "$kind" in
    window)
        [[ "$head" == "window \"$scenario_main_window\" class \"$scenario_main_window\" style ${a[0]} "* ]] ||
            { scenario_reason="the main window is not one of caption and class \"$scenario_main_window\" and style ${a[0]}: $head"; return 1; }
        [ "$cw" -eq $((a[1] * ux / 4)) ] && [ "$ch" -eq $((a[2] * uy / 8)) ] ||
            scenario_reason="the client area of ${cw} x ${ch} pixels is not ${a[1]} x ${a[2]} dialog units of $ux x $uy"
        ;;
    units)
        [ "$ux $uy" = "${a[0]} ${a[1]}" ] || scenario_reason="the dialog base units are $ux x $uy, not ${a[0]} x ${a[1]}"
        ;;
    control | control-between)
        local line cl ct cr cb
        line=$(grep "^control ${a[0]} " <<<"$info" | head -n1)
        [ -n "$line" ] || { scenario_reason="no control ${a[0]} on the main window"; return 1; }
        read -r cl ct cr cb <<<"$(awk '{print $(NF-3), $(NF-2), $(NF-1), $NF}' <<<"$line")"
        local got="control ${a[0]} at $(((cl - left) * 4 / ux)),$(((ct - top) * 8 / uy)) dialog units (pixels $((cl - left)),$((ct - top)) to $((cr - left)),$((cb - top)))"
        if [ "$kind" = control-between ]; then
            [ "$ct" -ge $((top + a[1] * uy / 8)) ] && [ "$cb" -le $((top + a[2] * uy / 8)) ] ||
                scenario_reason="$got is not between ${a[1]} and ${a[2]} dialog units"
            return $([ -z "$scenario_reason" ])
        fi
        local x=${a[1]} y=${a[2]} w=${a[3]} h=${a[4]}
        { [ "$x" = - ] || [ "$cl" -eq $((left + x * ux / 4)) ]; } &&
            { [ "$y" = - ] || [ "$ct" -eq $((top + y * uy / 8)) ]; } &&
            { [ "$w" = - ] || [ "$((cr - cl))" -eq $((w * ux / 4)) ]; } &&
            { [ "$h" = - ] || [ "$((cb - ct))" -eq $((h * uy / 8)) ]; } ||
            scenario_reason="$got is not at $x,$y sized $w x $h"
        ;;
    line-height)
        local count spacing
        read -r count spacing <<<"$(sed -n "s/^lines ${a[0]} \([0-9]*\) \([-0-9]*\)$/\1 \2/p" <<<"$info")"
        [ -n "$spacing" ] || { scenario_reason="control ${a[0]} is no multi-line edit"; return 1; }
        [ "$count" -ne 1 ] || [ "$spacing" != 0 ] || { scenario_reason="control ${a[0]} shows one line only"; return 1; }
        local off=$((spacing - uy))
        [ $((off < 0 ? -off : off)) -le $((uy / 8)) ] ||
            scenario_reason="the lines of control ${a[0]} are $spacing pixels apart, not about $uy (a base unit)"
        ;;
    esac
    [ -z "$scenario_reason" ]
}
