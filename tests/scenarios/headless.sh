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
hold=$(scenario_hold)
switches=$(scenario_switches)
# shellcheck disable=SC2086 # the switches are words of the command line
env -u TEMP TZ="$(scenario_zone)" ARCHIVE_USER="$work/script" ARCHIVE_LOG="$work/log" "${drives[@]}" \
    ${world:+ARCHIVE_WINVER=$world} ${hold:+ARCHIVE_TEST_HOLD=$hold} timeout 60 "$work/setup" $switches >"$work/output" 2>&1
status=$?
want=$(scenario_status)
[ "$status" -eq "$want" ] || scenario_fail "the program ended with status $status, not $want: $(tail -n 5 "$work/output")"
grep -E '^(mismatch|stall) ' "$work/log" && scenario_fail "the script did not fit the program"
# A silent run shows nothing, asks nothing and opens nothing.
if [[ " $switches " == *" /S "* ]]; then
    grep -E '^(create|msgbox-open|dialog-open|shell) ' "$work/log" && scenario_fail "the silent run showed or opened something"
fi

# What was shown: the log keeps texts with '\' and '"' escaped.
for entry in "${scenario_lines[@]}"; do
    IFS='|' read -r todo kind rest <<<"$entry"
    [ "$kind" = seen ] || continue
    escaped=${rest//\\/\\\\}
    escaped=${escaped//\"/\\\"}
    grep -qF -- "$escaped" "$work/log" || scenario_fail "never shown: $rest"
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
