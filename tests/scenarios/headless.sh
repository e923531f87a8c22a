#!/usr/bin/env bash
# One shared scenario on the headless build: the archive made with mksfx from
# the headless stub, run with the scenario's steps as its script on a fresh
# drive C:, then its expectations checked on the files and, for what it must
# have shown, in the event log.
#
# usage: headless.sh SCENARIO STUB MKSFX FILEINFO
#   FILEINFO  the headless fileinfo (a file's DOS attributes and times)
set -u -o pipefail
here=$(dirname "$0")
# shellcheck source=scenario.sh
. "$here/scenario.sh"

file=${1:-}
stub=${2:-}
mksfx=${3:-}
fileinfo=${4:-}
[ -f "$file" ] && [ -x "$stub" ] && [ -x "$mksfx" ] && [ -x "$fileinfo" ] ||
    { echo "usage: headless.sh SCENARIO STUB MKSFX FILEINFO"; exit 2; }

work=$(mktemp -d -t scenario.XXXXXX)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
drive="$work/C"
mkdir -p "$drive"
scenario_read "$file"
scenario_build "$stub" "$mksfx" "$work" "$drive" "$work/setup" || exit 1
# The drives: C: and those the scenario names.
drives=("ARCHIVE_DRIVE_C=$drive")
for letter in $(scenario_drives); do
    drives+=("ARCHIVE_DRIVE_${letter^^}=$(scenario_drive_folder "$drive" "$letter")")
done

: >"$work/script"
for entry in "${scenario_lines[@]}"; do
    IFS='|' read -r todo kind rest <<<"$entry"
    scenario_is_step "$kind" && echo "$kind${rest:+ $rest}" >>"$work/script"
done
world=$(scenario_world)
temp=$(scenario_temp)
temp_env=()
[ -z "$temp" ] || temp_env=("TEMP=$temp")
hold=$(scenario_hold)
switches=$(scenario_switches)
# shellcheck disable=SC2086 # the switches are words of the command line
env -u TEMP TZ="$(scenario_zone)" ARCHIVE_USER="$work/script" ARCHIVE_LOG="$work/log" "${drives[@]}" "${temp_env[@]}" \
    ARCHIVE_DPI="$(scenario_dpi)" ${world:+ARCHIVE_WINVER=$world} ${hold:+ARCHIVE_TEST_HOLD=$hold} \
    timeout 60 "$work/setup" $switches >"$work/output" 2>&1
status=$?
want=$(scenario_status)
[ "$status" -eq "$want" ] || scenario_fail "the program ended with status $status, not $want: $(tail -n 5 "$work/output")"
grep -E '^(mismatch|stall) ' "$work/log" && scenario_fail "the script did not fit the program"
# A silent run shows nothing, asks nothing and opens nothing.
if [[ " $switches " == *" /S "* ]]; then
    grep -E '^(create|msgbox-open|dialog-open|shell) ' "$work/log" && scenario_fail "the silent run showed or opened something"
fi

# What was shown before the next step was taken: the log up to that step's
# action (texts with '\' and '"' escaped, as the log keeps them).
step=0
for entry in "${scenario_lines[@]}"; do
    IFS='|' read -r todo kind rest <<<"$entry"
    scenario_is_step "$kind" && step=$((step + 1))
    [ "$kind" = seen ] || continue
    escaped=${rest//\\/\\\\}
    escaped=${escaped//\"/\\\"}
    STEP=$((step + 1)) TEXT=$escaped perl -ne 'last if /^action line=(\d+) / && $1 >= $ENV{STEP};
        $found = 1, last if index($_, $ENV{TEXT}) >= 0; END { exit !$found }' "$work/log" ||
        scenario_fail "not shown before step $((step + 1)): $rest"
done
# The main window as the log has it before step N of the script is taken,
# in wininfo's words (tests/win32/wininfo.cpp): the window, its controls in
# screen pixels and, for a multi-line edit, its lines and their spacing (the
# cell of its font).
describe_window() {
    STEP=$1 MAIN=$scenario_main_window perl -ne '
        BEGIN { $step = $ENV{STEP}; $main = $ENV{MAIN} }
        last if /^action line=(\d+) / && $1 >= $step;
        if (/^start .* units=(\d+)x(\d+)/) { ($ux, $uy) = ($1, $2) }
        if (/^create hwnd=(\d+) id=(-?\d+) class="((?:[^"\\]|\\.)*)" text="((?:[^"\\]|\\.)*)" at=(-?\d+),(-?\d+) size=(\d+)x(\d+) style=0x([0-9A-F]+) parent=(\d+)$/) {
            my %w = (id => $2, class => $3, text => $4, x => $5, y => $6, w => $7, h => $8, style => hex $9, parent => $10);
            $windows{$1} = \%w;
            push @order, $1;
            $mainwin = $1 if $3 eq $main && $10 == 0;
        }
        if (/^move hwnd=(\d+) id=\S+ at=(-?\d+),(-?\d+) size=(\d+)x(\d+) client=(\d+)x(\d+)$/ && $windows{$1}) {
            @{$windows{$1}}{qw(x y w h cw ch)} = ($2, $3, $4, $5, $6, $7);
        }
        if (/^show hwnd=(\d+) id=\S+ visible=([01])$/ && $windows{$1}) {
            $windows{$1}{style} = $2 ? $windows{$1}{style} | 0x10000000 : $windows{$1}{style} & ~0x10000000;
        }
        if (/^settext hwnd=(\d+) .* text="((?:[^"\\]|\\.)*)"$/ && $windows{$1}) { $windows{$1}{text} = $2 }
        if (/^setfont hwnd=(\d+) .* cell=\d+x(\d+)$/ && $windows{$1}) { $windows{$1}{cell} = $2 }
        if (/^destroy hwnd=(\d+) /) { delete $windows{$1} }
        END {
            my $m = defined $mainwin ? $windows{$mainwin} : undef;
            exit 0 unless $m && defined $m->{cw};
            my ($l, $t, $r, $b) = ($m->{x}, $m->{y}, $m->{x} + $m->{w}, $m->{y} + $m->{h});
            printf "window \"%s\" class \"%s\" style 0x%08X rect %d %d %d %d client %d %d units %d %d\n",
                $main, $m->{class}, $m->{style}, $l, $t, $r, $b, $m->{cw}, $m->{ch}, $ux, $uy;
            my $frame = int(($m->{w} - $m->{cw}) / 2);
            my ($left, $top) = ($l + $frame, $b - $frame - $m->{ch});
            for my $n (@order) {
                my $c = $windows{$n};
                next unless $c && $c->{parent} == $mainwin;
                printf "control %d \"%s\" \"%s\" style 0x%08X rect %d %d %d %d\n", $c->{id}, $c->{class}, $c->{text},
                    $c->{style}, $left + $c->{x}, $top + $c->{y}, $left + $c->{x} + $c->{w}, $top + $c->{y} + $c->{h};
                next unless uc($c->{class}) eq "EDIT" && ($c->{style} & 4);
                my $lines = 1 + (() = $c->{text} =~ /\\n/g);
                printf "lines %d %d %d\n", $c->{id}, $lines, $lines > 1 ? ($c->{cell} // 16) : 0;
            }
        }' "$work/log"
}
# Each look at the layout, at the moment its place among the steps gives.
step=1
for entry in "${scenario_lines[@]}"; do
    IFS='|' read -r todo kind rest <<<"$entry"
    scenario_is_step "$kind" && step=$((step + 1))
    scenario_is_layout "$kind" || continue
    scenario_layout "$kind" "$rest" "$(describe_window "$step")" || scenario_fail "$kind $rest: $scenario_reason"
done
# The headless platform counts what reaches each device and logs it at exit.
scenario_ports_written() { sed -n 's/^device-written name=\(.*\) bytes=\(.*\)/\1 (\2 bytes)/p' "$work/log" | paste -sd ' '; }
# A file as the program's DOS calls see it, in the drives of the run.
scenario_dos_view() {
    local dos
    dos=$(iconv -f UTF-8 -t CP437 <<<"$1") || return
    env TZ="$(scenario_zone)" "${drives[@]}" "$fileinfo" "$dos" | sed 's/^file //'
}
# What was handed to the shell at the end (the log records every call, so
# there is nothing to wait for): "PATH in FOLDER" for each file opened as a
# user's double click opens it (with no parameters, shown normally, found,
# in a current folder on the current drive), the whole call for any other.
scenario_opened() {
    perl -ne 'next unless s/^shell //; my %f;
        while (/(\w+)=(?:"((?:[^"\\]|\\.)*)"|(\S+))/g) {
            my ($key, $value) = ($1, defined $2 ? $2 : $3); $value =~ s/\\(.)/$1/g; $f{$key} = $value }
        my $plain = $f{op} eq "open" && $f{params} eq "" && $f{show} == 1 && $f{result} == 33
            && lc substr($f{cwd}, 0, 2) eq lc $f{drive};
        print $plain ? "$f{path} in $f{cwd}\n" : "the call $_";' "$work/log"
}
scenario_check_files "$drive" 0

if [ "$scenario_failures" -ne 0 ]; then
    echo "--- script"; cat "$work/script"
    echo "--- last lines of the log"; tail -n 30 "$work/log"
    exit 1
fi
echo "$scenario_name: passed on the headless platform"
