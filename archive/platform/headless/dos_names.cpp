// DOS name rules: upper-casing in code page 437, 8.3 checks, the names that
// classic and long-name creates store, the parts of a ~N alias, and the
// device names. Stateless: every answer depends on the arguments alone.
#include <algorithm>
#include <cstring>
#include <string>

#include "archive/platform/headless/dos_drives.h"

namespace dos {
namespace {

// Characters a classic (8.3) name may hold besides letters and digits; bytes
// from 128 up are allowed as DOS allows them.
bool ShortNameChar(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Characters no name may hold, long or short.
bool ForbiddenInLongName(unsigned char c) { return c < 32 || strchr("<>:\"/\\|?*", c) != nullptr; }

}  // namespace

char Upper(char c) { return char(UpperOem((unsigned char)c)); }

std::string UpperName(const std::string& s) {
    std::string u(s);
    for (char& c : u) c = Upper(c);
    return u;
}

// A valid 8.3 name (any letter case): 1..8 characters, optionally a dot and
// 1..3 more, all of them allowed in short names.
bool IsShortName(const std::string& name) {
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string::npos && (ext.empty() || ext.size() > 3)) return false;
    for (unsigned char c : base)
        if (!ShortNameChar(c)) return false;
    for (unsigned char c : ext)
        if (!ShortNameChar(c)) return false;
    return true;
}

// The name a classic lookup also tries: base cut to 8, extension to 3, as
// DOS cuts the names it is given.
std::string CutTo83(const std::string& upper) {
    size_t dot = upper.find('.');
    if (dot == std::string::npos) return upper.substr(0, 8);
    return upper.substr(0, std::min<size_t>(dot, 8)) + "." + upper.substr(dot + 1, 3);
}

// The name a classic create stores: upper case, cut to 8.3. Refuses (false)
// an empty base, a second dot and characters DOS does not allow.
bool ClassicNewName(const std::string& given, std::string& out) {
    std::string name = given;
    if (!name.empty() && name.back() == '.') name.pop_back();  // "NAME." is NAME
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string::npos) return false;
    for (unsigned char c : base)
        if (!ShortNameChar(c)) return false;
    for (unsigned char c : ext)
        if (!ShortNameChar(c)) return false;
    out = UpperName(base.substr(0, 8));
    if (!ext.empty()) out += "." + UpperName(ext.substr(0, 3));
    return true;
}

// The name a long-name create stores: as given, without trailing dots and
// spaces (as Windows drops them); false for a name that cannot exist.
bool LongNewName(const std::string& given, std::string& out) {
    std::string name = given;
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    if (name.empty() || name.size() > MAX_NAME_CHARS) return false;
    for (unsigned char c : name)
        if (ForbiddenInLongName(c)) return false;
    out = name;
    return true;
}

// Stem and extension from which the ~N alias of a long name is made: upper
// case, spaces and leading dots dropped, the extension after the last dot
// (3 characters), the stem from what is before it without dots (6
// characters), characters a short name cannot hold turned into '_'.
void AliasParts(const std::string& name, std::string& stem, std::string& ext) {
    std::string s;
    for (char c : name)
        if (c != ' ') s += Upper(c);
    size_t lead = s.find_first_not_of('.');
    s = lead == std::string::npos ? std::string() : s.substr(lead);
    size_t dot = s.rfind('.');
    std::string base = dot == std::string::npos ? s : s.substr(0, dot);
    ext = dot == std::string::npos ? std::string() : s.substr(dot + 1, 3);
    stem.clear();
    for (char c : base) {
        if (c == '.') continue;
        if (stem.size() == 6) break;
        stem += ShortNameChar((unsigned char)c) ? c : '_';
    }
    for (char& c : ext)
        if (!ShortNameChar((unsigned char)c)) c = '_';
    if (stem.empty()) stem = "_";
}

std::string AliasWithTail(const std::string& stem, const std::string& ext, unsigned n) {
    std::string tail = "~" + std::to_string(n);
    std::string alias = stem.substr(0, 8 - std::min<size_t>(tail.size(), 7)) + tail;
    if (!ext.empty()) alias += "." + ext;
    return alias;
}

// DOS's character devices, and the console names that Windows adds.
const char* DeviceName(int index) {
    static const char* const names[DEVICE_COUNT] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6",   "COM7",   "COM8",   "COM9",
        "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CLOCK$", "CONIN$", "CONOUT$"};
    return index >= 0 && index < DEVICE_COUNT ? names[index] : "";
}

// DOS looks at the base of the name alone (before the first dot, trailing
// spaces dropped), so "com1.log" and "Nul .txt" are devices too.
int DeviceOf(std::string_view component) {
    std::string_view base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    if (base.size() < 3 || base.size() > 7) return -1;
    char upper[8];
    for (size_t i = 0; i < base.size(); ++i) upper[i] = Upper(base[i]);
    if (!strchr("CPANL", upper[0])) return -1;  // every device name begins so
    std::string_view name(upper, base.size());
    for (int i = 0; i < DEVICE_COUNT; ++i)
        if (name == DeviceName(i)) return i;
    return -1;
}

uint64_t DeviceBytes[DEVICE_COUNT];

}  // namespace dos
