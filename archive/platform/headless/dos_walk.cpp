// Path resolution: a DOS path (drive, current directory, '.' and '..')
// walked through the name cache onto the host, with symbolic links kept
// inside their drive, and the way back from a host path to its DOS path.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

#include "archive/platform/headless/dos_drives.h"

namespace dos {
namespace {

// For a symbolic link: 0 and whether it leads to a folder, when its target
// lies inside the drive; 5 otherwise (also for a link that leads nowhere).
WORD FollowLink(const Drive& d, const std::string& host, bool& isDir) {
    char* real = realpath(host.c_str(), nullptr);
    if (!real) return DOS_ERROR_ACCESS_DENIED;
    bool inside = InsideRoot(d, real);
    free(real);
    if (!inside) return DOS_ERROR_ACCESS_DENIED;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return DOS_ERROR_ACCESS_DENIED;
    isDir = S_ISDIR(st.st_mode);
    return 0;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "C:" and the like at the start of path.
bool HasDrive(const char* path) {
    return ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
}

// host/name, as a path is built one folder at a time.
void AppendHost(std::string& host, const std::string& name) {
    if (host.empty() || host.back() != '/') host += '/';
    host += name;
}

// Resolves through the cache as it stands. The host path is built in
// out.host as the walk goes down; the names are views of path and of the
// current directory, so a walk makes few strings.
WORD Walk(State& s, const char* path, Names names, Resolved& out) {
    if (!path) return DOS_ERROR_PATH_NOT_FOUND;
    size_t length = strnlen(path, MAX_PATH_CHARS + 1);
    if (length == 0 || length > MAX_PATH_CHARS) return DOS_ERROR_PATH_NOT_FOUND;
    int drive = s.current;
    const char* rest = path;
    if (HasDrive(path)) {
        drive = Upper(path[0]) - 'A';
        rest = path + 2;
    }
    if (drive < 0 || drive >= DRIVE_COUNT || !s.drives[drive].mapped) return DOS_ERROR_PATH_NOT_FOUND;
    Drive& d = s.drives[drive];
    if (d.createOnUse) MakeDefaultFolder(d);
    // The current directory and the path each hold at most one name per two
    // characters of a DOS path.
    std::string_view parts[MAX_PATH_CHARS + 2];
    size_t count = 0;
    if (IsSeparator(rest[0])) {
        if (IsSeparator(rest[1])) return DOS_ERROR_PATH_NOT_FOUND;  // a network name
    } else {
        for (const std::string& c : d.cwd) parts[count++] = c;
    }
    for (const char* p = rest; *p;) {
        while (IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        std::string_view part(start, size_t(p - start));
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (count == 0) return DOS_ERROR_PATH_NOT_FOUND;  // above the root
            --count;
            continue;
        }
        if (part.find_first_not_of('.') == std::string_view::npos) return DOS_ERROR_PATH_NOT_FOUND;
        if (part.size() > MAX_NAME_CHARS) return DOS_ERROR_PATH_NOT_FOUND;
        // As Windows reads a path: the last name without its trailing dots
        // and spaces ("name." and "name " are name), a folder on the way
        // without one trailing dot ("trail.\f" is in trail, "trail..\f"
        // and "sp ace \f" are nowhere).
        const char* after = p;
        while (IsSeparator(*after)) ++after;
        if (*after == 0) {
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
            if (part.empty()) return DOS_ERROR_PATH_NOT_FOUND;
        } else if (part.back() == '.') {
            part.remove_suffix(1);
        }
        parts[count++] = part;
    }

    out = Resolved();
    out.drive = drive;
    out.dos = std::string(1, char('A' + drive)) + ":";
    out.shortDos = out.dos;
    std::string& host = out.host;
    host = d.root;
    if (count == 0) {
        if (!CacheOf(s, host)) return DOS_ERROR_PATH_NOT_FOUND;
        out.exists = out.isRoot = out.isDir = true;
        out.parentHost = host;
        out.dos += "\\";
        out.shortDos += "\\";
        return 0;
    }
    for (size_t i = 0; i < count; ++i) {
        bool last = i + 1 == count;
        DirCache* cache = CacheOf(s, host);
        if (!cache) return DOS_ERROR_PATH_NOT_FOUND;
        // A device name wins over any file of that name, in every folder;
        // a device is no folder to go on through.
        int device = DeviceOf(parts[i]);
        if (device >= 0) {
            if (!last) return DOS_ERROR_PATH_NOT_FOUND;
            out.exists = true;
            out.device = device;
            out.parentHost = host;
            out.host.clear();
            out.name = DeviceName(device);
            out.dos += "\\" + out.name;
            out.shortDos += "\\" + out.name;
            return 0;
        }
        DirCache::Entry* entry = Lookup(*cache, parts[i], names);
        if (!entry) {
            if (!last) return DOS_ERROR_PATH_NOT_FOUND;
            out.parentHost = host;
            out.name = parts[i];
            out.hostName = OemNameToHost(out.name);
            AppendHost(host, out.hostName);
            out.dos += "\\" + out.name;
            return 0;
        }
        // The entry may be the unwatched record, which the next folder
        // replaces: everything is taken from it now.
        const std::string& name = entry->first;
        EntryInfo& info = entry->second;
        size_t parentLength = host.size();
        AppendHost(host, name);
        uint8_t type = TypeOf(info, host);
        bool isDir = type == TYPE_DIR;
        if (type == TYPE_LINK) {
            WORD err = FollowLink(d, host, isDir);
            if (err) return err;
        }
        if (!last && !isDir) return DOS_ERROR_PATH_NOT_FOUND;
        out.dos += '\\';
        out.dos += info.Shown();
        out.shortDos += '\\';
        out.shortDos += info.alias;
        if (last) {
            out.exists = true;
            out.isDir = isDir;
            out.parentHost.assign(host, 0, parentLength);
            out.name = info.Shown();
            out.hostName = name;
        }
    }
    return 0;
}

}  // namespace

bool InsideRoot(const Drive& d, const std::string& real) {
    const std::string& root = d.rootReal;
    if (real == root) return true;
    if (root == "/") return true;
    return real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/';
}

// Every call that names a path reads the change queue first: what the host
// did before the call is seen, in order, whenever the call comes.
WORD Resolve(const char* path, Names names, Resolved& out) {
    State& s = DosState();
    Drain(s);
    return Walk(s, path, names, out);
}

WORD ResolveForCreate(const char* path, Names names, Resolved& out) {
    State& s = DosState();
    Drain(s);
    WORD err = Walk(s, path, names, out);
    if (err || out.exists) return err;
    std::string name;
    bool ok = names == Names::Classic ? ClassicNewName(out.name, name) : LongNewName(out.name, name);
    if (!ok) return DOS_ERROR_PATH_NOT_FOUND;
    // The stored form may be a name that exists already ("NAME." is NAME).
    std::string folder = out.dos.substr(0, out.dos.size() - out.name.size());
    if (DirCache* cache = CacheOf(s, out.parentHost)) {
        if (Lookup(*cache, name, Names::Long)) {
            std::string again = folder + name;
            return Walk(s, again.c_str(), Names::Long, out);
        }
    }
    out.dos = folder + name;
    out.name = name;
    out.hostName = OemNameToHost(name);
    out.host = Join(out.parentHost, out.hostName);
    return 0;
}

std::vector<std::string> ComponentsOf(const Resolved& r) {
    std::vector<std::string> names;
    for (size_t at = 2; at < r.dos.size();) {  // after "C:"
        size_t next = r.dos.find('\\', at + 1);
        if (next == std::string::npos) next = r.dos.size();
        if (next > at + 1) names.emplace_back(r.dos, at + 1, next - at - 1);
        at = next;
    }
    return names;
}

bool DosPathOfHost(const std::string& hostReal, std::string& dos) {
    State& s = DosState();
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        const Drive& d = s.drives[i];
        if (!d.mapped || !InsideRoot(d, hostReal)) continue;
        std::string rest = d.rootReal == "/" ? hostReal : hostReal.substr(d.rootReal.size());
        std::string path = std::string(1, char('A' + i)) + ":";
        bool exact = true;
        for (size_t at = 0; at < rest.size();) {
            size_t next = rest.find('/', at + 1);
            std::string part = rest.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            std::string oem;
            exact = HostNameToOem(part, oem) && exact;
            path += "\\" + oem;
            at = next == std::string::npos ? rest.size() : next;
        }
        if (!exact) continue;
        if (path.size() == 2) path += "\\";
        if (path.size() > MAX_PATH_CHARS) continue;
        dos = path;
        return true;
    }
    return false;
}

}  // namespace dos
