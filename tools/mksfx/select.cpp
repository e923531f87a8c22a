// Choosing what of a folder goes in: exclude patterns in the glob forms
// zip users know, and a list of the paths to take.
#include <algorithm>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

// A name as characters: UTF-8 decoded, any byte that does not start a
// valid sequence taken as a character of its own, so that '?' matches one
// character of a name whatever its bytes.
std::u32string Characters(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        const size_t length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool valid = length != 0 && i + length <= text.size();
        char32_t c = length == 1 ? b : length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (size_t k = 1; valid && k < length; ++k) {
            const uint8_t next = static_cast<uint8_t>(text[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        out.push_back(valid ? c : b);
        i += valid ? length : 1;
    }
    return out;
}

// Whether the pattern element at `at` ('?', a [...] set, '\' and the
// character it quotes, or a plain character) matches c; `next` is where
// the following element starts.
bool ElementMatches(const std::u32string& pattern, size_t at, char32_t c, size_t& next) {
    const char32_t p = pattern[at];
    if (p == U'?') {
        next = at + 1;
        return true;
    }
    if (p == U'\\' && at + 1 < pattern.size()) {
        next = at + 2;
        return c == pattern[at + 1];
    }
    if (p == U'[') {
        size_t q = at + 1;
        const bool negated = q < pattern.size() && (pattern[q] == U'!' || pattern[q] == U'^');
        if (negated) ++q;
        bool matched = false;
        // A ']' first in the set is one of its members.
        for (bool first = true; q < pattern.size() && (first || pattern[q] != U']'); first = false) {
            if (pattern[q] == U'\\' && q + 1 < pattern.size()) ++q;
            const char32_t low = pattern[q++];
            char32_t high = low;
            if (q + 1 < pattern.size() && pattern[q] == U'-' && pattern[q + 1] != U']') {
                q += pattern[q + 1] == U'\\' && q + 2 < pattern.size() ? 2 : 1;
                high = pattern[q++];
            }
            matched = matched || (low <= c && c <= high);
        }
        if (q < pattern.size()) {
            next = q + 1;
            return matched != negated;
        }
        // No closing ']': the '[' is a character like any other.
    }
    next = at + 1;
    return c == p;
}

// The glob forms of zip -x: '*' matches any run of characters, '/'
// included; '?' one character; [abc], [a-z] one of a set, [!...] or
// [^...] one outside it; '\' quotes the next character. The whole name
// must match. A failed '*' only ever moves on by one character, so the
// work is bounded by the lengths' product.
bool GlobMatches(const std::u32string& pattern, const std::u32string& name) {
    size_t p = 0, n = 0, starPattern = std::u32string::npos, starName = 0;
    while (n < name.size()) {
        size_t next = 0;
        if (p < pattern.size() && pattern[p] == U'*') {
            starPattern = ++p;
            starName = n;
        } else if (p < pattern.size() && ElementMatches(pattern, p, name[n], next)) {
            p = next;
            ++n;
        } else if (starPattern != std::u32string::npos) {
            p = starPattern;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    return p == pattern.size();
}

}  // namespace

bool Selection::Excludes(const std::string& name) const {
    const std::u32string characters = Characters(name);
    for (const std::string& pattern : excludes)
        if (GlobMatches(Characters(pattern), characters)) return true;
    return false;
}

void Selection::AddListed(const std::string& line, const std::string& where) {
    std::string path;
    size_t at = 0;
    if (!line.empty() && line[0] == '/') throw Refusal(where + ": " + line + " is absolute; list paths inside INPUT");
    // "./a//b/" is a/b; "." alone is the whole folder.
    while (at < line.size()) {
        const size_t end = std::min(line.find('/', at), line.size());
        const std::string component = line.substr(at, end - at);
        at = end + 1;
        if (component.empty() || component == ".") continue;
        if (component == "..") throw Refusal(where + ": " + line + " has a '..' component; list paths inside INPUT");
        path += (path.empty() ? "" : "/") + component;
    }
    listing = true;
    listed.insert(path);
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        leading.insert(path.substr(0, slash));
}

void Selection::ReadList(const Bytes& text, const std::string& label) {
    size_t line = 0;
    for (size_t at = 0; at < text.size();) {
        ++line;
        const size_t end = std::min<size_t>(std::find(text.begin() + at, text.end(), '\n') - text.begin(), text.size());
        std::string path(text.begin() + at, text.begin() + end);
        at = end + 1;
        if (!path.empty() && path.back() == '\r') path.pop_back();  // a list written on Windows
        if (path.empty()) continue;
        if (path.find('\0') != std::string::npos)
            throw Refusal(label + " line " + std::to_string(line) + " holds a NUL byte");
        AddListed(path, label + " line " + std::to_string(line));
    }
    listing = true;
}

}  // namespace mksfx
