// What an entry name must satisfy so that the program can extract it: the
// run joins destination + '\' + name in a 260-byte buffer, MapToShortPath
// works on components of at most 199 characters, and the name must stay
// inside the destination and be a name that DOS and Windows can create.
#include <cstring>
#include <map>
#include <set>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

std::string Upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// DOS opens these as devices whatever the extension: a file named CON.TXT
// would be written to the console.
bool IsDeviceName(const std::string& component) {
    std::string base = Upper(component.substr(0, component.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const char* const DEVICE_NAMES[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* device : DEVICE_NAMES)
        if (base == device) return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

}  // namespace

std::string CheckNameLength(size_t length, const std::string& destination) {
    if (length > NAME_MAX_LENGTH)
        return "the name is " + std::to_string(length) + " characters long; at most " +
               std::to_string(NAME_MAX_LENGTH) + " fit";
    if (!destination.empty()) {
        size_t folder = destination.size();
        if (destination.back() == '\\' || destination.back() == '/') --folder;
        const size_t joined = folder + 1 + length;
        if (joined > PROGRAM_PATH_MAX)
            return "joined to the default folder it makes a path of " + std::to_string(joined) +
                   " characters; at most " + std::to_string(PROGRAM_PATH_MAX) + " fit";
    }
    return "";
}

namespace {

// The characters and the components of a '/'-separated path; `what` begins
// the messages ("the name", "the folder").
std::string CheckComponents(const std::string& path, const std::string& what) {
    for (const char c : path) {
        const uint8_t b = static_cast<uint8_t>(c);
        if (b < 0x20 || b == 0x7F) return what + " contains a control character";
        if (std::strchr("\\:*?\"<>|", c) != nullptr)
            return what + " contains '" + c + "', which DOS and Windows do not allow in names";
    }
    size_t start = 0;
    while (start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string component = path.substr(start, end - start);
        if (component.empty()) return what + " has an empty component ('//')";
        if (component == "." || component == "..") return what + " has a '" + component + "' component";
        if (component.size() > PROGRAM_COMPONENT_MAX)
            return "a component is " + std::to_string(component.size()) + " characters long; at most " +
                   std::to_string(PROGRAM_COMPONENT_MAX) + " fit";
        if (component.back() == '.' || component.back() == ' ')
            return "the component '" + component + "' ends with '" + component.back() +
                   "', which Windows drops from names";
        if (IsDeviceName(component)) return "the component '" + component + "' is a DOS device name";
        start = end + 1;
    }
    return "";
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string CheckEntryName(const std::string& name, const std::string& destination) {
    if (name.empty()) return "the name is empty";
    const std::string length = CheckNameLength(name.size(), destination);
    if (!length.empty()) return length;
    if (name[0] == '/') return "the name is absolute (it begins with '/')";
    if (name.size() >= 2 && name[1] == ':') return "the name begins with a drive";
    return CheckComponents(name, "the name");
}

std::string CheckDestinationFolder(const std::string& folder) {
    if (folder.empty()) return "";
    std::string path = folder;
    for (char& c : path)
        if (c == '\\') c = '/';
    // The wizard shows the folder and makes it where the user agrees: it
    // must name one place, whatever the current drive and folder are then.
    std::string rest;
    if (path.size() >= 3 && IsLetter(path[0]) && path[1] == ':' && path[2] == '/') {
        rest = path.substr(3);
    } else if (path.rfind("//", 0) == 0) {
        rest = path.substr(2);
        // \\server\share: a network name begins with two components.
        if (rest.find('/') == std::string::npos || rest.find('/') + 1 == rest.size())
            return "a network folder needs a server and a share (\\\\server\\share)";
    } else {
        return "the folder must begin with a drive (C:\\) or be a network folder (\\\\server\\share)";
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    return CheckComponents(rest, "the folder");
}

std::string CaseFoldKey(const std::string& name) {
    // ASCII letters, and the accented letters of code page 437 that have an
    // upper-case form in it.
    static const uint8_t CASE_PAIRS[][2] = {{0x87, 0x80}, {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E},
                                            {0x86, 0x8F}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    std::string key = Upper(name);
    for (char& c : key)
        for (const auto& pair : CASE_PAIRS)
            if (static_cast<uint8_t>(c) == pair[0]) c = static_cast<char>(pair[1]);
    if (!key.empty() && key.back() == '/') key.pop_back();
    return key;
}

namespace {

// Whether a short name can hold c, as the program maps names where long
// names are not supported: letters, digits, the punctuation DOS allows and
// the bytes from 128 up; every other character becomes '_'.
char ShortChar(char c) {
    const uint8_t u = static_cast<uint8_t>(c);
    if (u >= 0x80 || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return c;
    return std::strchr("!#$%&'()-@^_`{}~", c) != nullptr ? c : '_';
}

// A component in 8.3 form, the way the program makes it: a leading dot
// belongs to the base (as '_'), the extension follows the next dot.
std::string ShortComponent(const std::string& component) {
    size_t dot = !component.empty() && component[0] == '.' ? 1 : 0;
    while (dot < component.size() && component[dot] != '.') ++dot;
    std::string out;
    for (size_t k = 0; k < dot && k < 8; ++k) out.push_back(ShortChar(component[k]));
    if (dot + 1 < component.size()) {
        out.push_back('.');
        for (size_t k = dot + 1; k < component.size() && k < dot + 4; ++k) out.push_back(ShortChar(component[k]));
    }
    return out;
}

}  // namespace

constexpr size_t SHORT_NAME_WARNINGS_MAX = 50;

std::vector<std::string> ShortNameCollisions(const std::vector<std::string>& names) {
    std::map<std::string, std::string> longByShort;  // folded 8.3 path -> the first long path
    std::set<std::string> reported;
    std::vector<std::string> warnings;
    for (std::string name : names) {
        if (!name.empty() && name.back() == '/') name.pop_back();
        std::string longPath, shortPath;
        for (size_t start = 0; start <= name.size();) {
            size_t end = name.find('/', start);
            if (end == std::string::npos) end = name.size();
            const std::string component = name.substr(start, end - start);
            longPath += (start ? "/" : "") + component;
            shortPath += (start ? "/" : "") + ShortComponent(component);
            const auto [it, fresh] = longByShort.emplace(CaseFoldKey(shortPath), longPath);
            if (!fresh && CaseFoldKey(it->second) != CaseFoldKey(longPath)) {
                // Reported once, at the first component where they meet;
                // what lies inside follows from it.
                if (reported.insert(it->second + '\0' + longPath).second)
                    warnings.push_back("the names " + ShownName(it->second) + " and " + ShownName(longPath) +
                                       " have the same 8.3 form " + ShownName(CaseFoldKey(shortPath)) +
                                       "; where long names are not supported they cannot both keep it");
                break;
            }
            start = end + 1;
        }
    }
    // A large tree can have thousands; the first ones show what happens.
    if (warnings.size() > SHORT_NAME_WARNINGS_MAX) {
        const size_t more = warnings.size() - SHORT_NAME_WARNINGS_MAX;
        warnings.resize(SHORT_NAME_WARNINGS_MAX);
        warnings.push_back(std::to_string(more) + " more pairs of names have the same 8.3 form");
    }
    return warnings;
}

}  // namespace mksfx
