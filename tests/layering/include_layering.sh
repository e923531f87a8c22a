#!/usr/bin/env bash
# The include arrows of the two programs and the host tools, checked line by
# line against the layers:
#   archive    ui -> extract -> inflate -> the door (archive/platform/windows_api.h);
#              only the platforms behind the door include host headers
#   cardflash  the program -> cardflash/platform/platform.h; only the doors
#              behind it (sim, linux) include host headers
#   tools      their own folder, and of the program only zip_format.h, the
#              payload's format, which names no door
# Every C++ file under archive/, cardflash/ and tools/ must fall under a rule.
# usage: include_layering.sh ROOT
# Prints one line per forbidden include (FILE:LINE: ...) and fails if there
# is any.
set -u
root=$1

door=archive/platform/windows_api.h
ids=archive/resources/resource_ids.h
zip_format=archive/extract/zip_format.h

# rule FILE: sets $layer (a name for messages), $allowed (the quoted includes
# the file may have: folder prefixes ending in '/' or whole paths) and $angle
# (std: the C++ standard library only; host: any system header).
rule() {
  local f=$1
  case $f in
    archive/ui/*)            layer="the wizard (archive/ui)"
                             allowed="archive/ui/ archive/extract/ $door $ids"; angle=std ;;
    archive/extract/*)       layer="the extract layer"
                             allowed="archive/extract/ archive/inflate/ $door"; angle=std ;;
    archive/inflate/*)       layer="the decoder"
                             allowed="archive/inflate/ $door"; angle=std ;;
    "$door")                 # On Windows the door is the system's own API.
                             layer="the door"; allowed=""; angle="std windows.h shellapi.h" ;;
    archive/platform/headless/*) layer="the headless platform"
                             allowed="archive/platform/headless/ $door $ids"; angle=host ;;
    archive/platform/win32/*) layer="the Win32 door"
                             allowed="archive/platform/win32/ $door"; angle=host ;;
    archive/resources/*)     layer="the resources"; allowed="archive/resources/"; angle=std ;;
    cardflash/platform/sim/*) layer="the simulated PC"
                             allowed="cardflash/platform/sim/ cardflash/platform/*.h cardflash/cardflash.h"; angle=host ;;
    cardflash/platform/linux/*) layer="the Linux door"
                             allowed="cardflash/platform/linux/ cardflash/platform/*.h cardflash/cardflash.h"; angle=host ;;
    cardflash/platform/*)    layer="cardflash's door selection"
                             allowed="cardflash/platform/ cardflash/cardflash.h"; angle=host ;;
    cardflash/*/*)           layer=""; allowed=""; angle="" ;;
    cardflash/*)             layer="cardflash's program"
                             allowed="cardflash/cardflash.h cardflash/platform/platform.h"; angle=std ;;
    tools/*/*)               local tool=${f#tools/}; tool=${tool%%/*}
                             layer="the host tool $tool"
                             allowed="tools/$tool/ $zip_format"; angle=host ;;
    *)                       layer=""; allowed=""; angle="" ;;
  esac
}

# The headers of the C++ standard library (C++20), the C ones in their <c...> form.
std_headers=" algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable coroutine csetjmp csignal
  cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque exception execution expected
  filesystem format forward_list fstream functional future initializer_list iomanip ios iosfwd iostream istream
  iterator latch limits list locale map memory memory_resource mutex new numbers numeric optional ostream queue
  random ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream stack
  stdexcept stop_token streambuf string string_view syncstream system_error thread tuple type_traits typeindex
  typeinfo unordered_map unordered_set utility valarray variant vector version "
std_headers=$(echo $std_headers)  # one space between names
std_headers=" $std_headers "

may_include() {  # may_include PATH: is PATH in $allowed?
  local a
  for a in $allowed; do
    # shellcheck disable=SC2053  # $a is a pattern
    case $a in
      */) [[ $1 == "$a"* ]] && return 0 ;;
      *) [[ $1 == $a && ${1#"${a%%\**}"} != */* ]] && return 0 ;;
    esac
  done
  return 1
}

quoted_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)"'
angle_include='^[[:space:]]*#[[:space:]]*include[[:space:]]*<([^>]+)>'

failures=0
forbid() { echo "$1:$2: $3"; failures=$((failures + 1)); }

cd "$root" || exit 2
files=$(find archive cardflash tools -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | LC_ALL=C sort)
[ -n "$files" ] || { echo "no sources found under $root"; exit 1; }
for f in $files; do
  rule "$f"
  if [ -z "$layer" ]; then
    forbid "$f" 1 "no layering rule covers this folder (add one to tests/layering/include_layering.sh)"
    continue
  fi
  while IFS=: read -r line text; do
    if [[ $text =~ $quoted_include ]]; then
      path=${BASH_REMATCH[1]}
      # A bare name is a file of the same folder.
      [[ $path == */* ]] || path=$(dirname "$f")/$path
      may_include "$path" || forbid "$f" "$line" "$layer may not include \"$path\" (it may include: ${allowed:-nothing of the project})"
    elif [[ $text =~ $angle_include ]]; then
      header=${BASH_REMATCH[1]}
      [ "$angle" = host ] && continue
      [[ $std_headers == *" $header "* ]] && continue
      [[ " $angle " == *" $header "* ]] && continue
      forbid "$f" "$line" "$layer may include only the C++ standard library, not <$header> (host headers belong to the platform behind the door)"
    else
      forbid "$f" "$line" "an #include this check cannot read: $text"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include' "$f")
done

if [ "$failures" -gt 0 ]; then
  echo "$failures forbidden include(s)"
  exit 1
fi
echo "$(echo "$files" | wc -l) files checked, every include follows the layers"
