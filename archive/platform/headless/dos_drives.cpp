// DOS drives on host folders: the drive table, the current drive and
// directories, the version setting, the case-insensitive name cache with its
// 8.3 aliases, and path resolution.
//
// The state is built on first use (from the environment) and reached through
// a pointer, so nothing here runs before main().
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "archive/platform/headless/dos_drives.h"
#include "archive/platform/headless/headless_fs.h"

namespace dos {
namespace {

// ---------------------------------------------------------------------------
// Name rules
// ---------------------------------------------------------------------------
char Upper(char c) { return char(UpperOem((unsigned char)c)); }

std::string UpperName(const std::string& s) {
    std::string u(s);
    for (char& c : u) c = Upper(c);
    return u;
}

// Characters a classic (8.3) name may hold besides letters and digits; bytes
// from 128 up are allowed as DOS allows them.
bool ShortNameChar(unsigned char c) {
    if (c >= 128) return true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return strchr("!#$%&'()-@^_`{}~", c) != nullptr && c != 0;
}

// Characters no name may hold, long or short.
bool ForbiddenInLongName(unsigned char c) {
    return c < 32 || strchr("<>:\"/\\|?*", c) != nullptr;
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

}  // namespace

// DOS's character devices, and the console names that Windows adds.
const char* DeviceName(int index) {
    static const char* const names[DEVICE_COUNT] = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",  "COM4",   "COM5",    "COM6",
        "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4",  "LPT5",   "LPT6",    "LPT7",
        "LPT8", "LPT9", "CLOCK$", "CONIN$", "CONOUT$"};
    return index >= 0 && index < DEVICE_COUNT ? names[index] : "";
}

// DOS looks at the base of the name alone (before the first dot, trailing
// spaces dropped), so "com1.log" and "Nul .txt" are devices too.
int DeviceOf(const std::string& component) {
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    if (base.size() < 3 || base.size() > 7) return -1;
    std::string upper = UpperName(base);
    for (int i = 0; i < DEVICE_COUNT; ++i)
        if (upper == DeviceName(i)) return i;
    return -1;
}

uint64_t DeviceBytes[DEVICE_COUNT];

namespace {

std::string Join(const std::string& dir, const std::string& name) {
    return dir.size() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

// ---------------------------------------------------------------------------
// Name cache
// ---------------------------------------------------------------------------
enum : uint8_t { TYPE_UNKNOWN, TYPE_FILE, TYPE_DIR, TYPE_LINK };

struct EntryInfo {
    std::string dosName;  // the host name in code page 437
    std::string alias;    // upper-case 8.3 name under which DOS also finds it
    bool lossy = false;   // dosName is not exact: found by its alias only
    uint8_t type = TYPE_UNKNOWN;

    // The DOS name that finds this entry.
    const std::string& Shown() const { return lossy ? alias : dosName; }
};

// One host folder's names. Built by one scan; kept exact afterwards by
// inotify events (or, without inotify, by the folder's change time) and by
// the platform's own changes, so that a lookup never scans again.
struct DirCache {
    int wd = -1;                        // inotify watch, or -1
    struct timespec mtime = {};         // folder time at the scan (no inotify)
    std::vector<std::string> paths;     // host paths that lead to this folder
    std::unordered_map<std::string, EntryInfo> entries;                // host name
    std::unordered_map<std::string, std::vector<std::string>> byUpper;  // upper DOS name -> host names
    std::unordered_map<std::string, std::string> byAlias;               // alias -> host name
    std::unordered_map<std::string, unsigned> nextTail;                 // stem.ext -> N
};

struct Drive {
    bool mapped = false;
    bool readOnly = false;
    bool createOnUse = false;  // the default C: folder, made when first used
    int64_t room = -1;         // bytes that writes may still add; -1: no limit (ARCHIVE_FULL_x)
    std::string root;      // host folder as mapped
    std::string rootReal;  // its real path, for the escape check of links
    std::vector<std::string> cwd;  // current directory: DOS names below the root
};

struct State {
    Drive drives[DRIVE_COUNT];
    int current = 2;  // C:
    DWORD version = 0x5F03;
    int notify = -1;
    int64_t lastDrain = 0;  // monotonic ns of the last look at the change queue
    std::unordered_map<std::string, DirCache*> byPath;
    std::unordered_map<int, DirCache*> byWatch;
    std::vector<std::unique_ptr<DirCache>> all;

    ~State() {
        if (notify >= 0) close(notify);
    }
};

// How long a lookup that finds every name trusts the cache without asking
// inotify for news. A lookup that misses a name always asks first.
constexpr int64_t FRESH_NS = 1000000;

int64_t NowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);  // no system call (vDSO)
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

State* TheState = nullptr;
bool WatchHost = true;  // use inotify when the host has it

void InitFromEnvironment(State& s);

State& St() {
    if (!TheState) {
        TheState = new State;
        InitFromEnvironment(*TheState);
    }
    return *TheState;
}

void AddName(DirCache& dc, const std::string& name, uint8_t type);

// A fresh alias for the DOS name: stem~N.ext with the first N from the
// group's counter on that is neither a real name nor another alias in the
// folder.
std::string NewAlias(DirCache& dc, const std::string& dosName) {
    std::string stem, ext;
    AliasParts(dosName, stem, ext);
    std::string group = stem + "." + ext;
    unsigned& n = dc.nextTail[group];
    if (n == 0) n = 1;
    for (;; ++n) {
        std::string alias = AliasWithTail(stem, ext, n);
        if (!dc.byAlias.count(alias) && !dc.byUpper.count(alias)) {
            ++n;
            return alias;
        }
    }
}

void AddName(DirCache& dc, const std::string& name, uint8_t type) {
    auto found = dc.entries.find(name);
    if (found != dc.entries.end()) {
        if (type != TYPE_UNKNOWN) found->second.type = type;
        return;
    }
    EntryInfo info;
    info.type = type;
    info.lossy = !HostNameToOem(name, info.dosName);
    std::string upper = UpperName(info.dosName);
    bool isShort = !info.lossy && IsShortName(info.dosName);
    // Registered first, so that no alias made below takes this name's form.
    if (!info.lossy) dc.byUpper[upper].push_back(name);
    if (isShort) {
        // A long name that held this short form as its alias gives it up to
        // the real name and moves to the next free one.
        auto holder = dc.byAlias.find(upper);
        if (holder != dc.byAlias.end() && UpperName(dc.entries[holder->second].dosName) != upper) {
            std::string other = holder->second;
            dc.byAlias.erase(holder);
            EntryInfo& moved = dc.entries[other];
            moved.alias = NewAlias(dc, moved.dosName);
            dc.byAlias[moved.alias] = other;
        }
    }
    info.alias = (isShort && !dc.byAlias.count(upper)) ? upper : NewAlias(dc, info.dosName);
    dc.byAlias[info.alias] = name;
    dc.entries.emplace(name, std::move(info));
}

void RemoveName(DirCache& dc, const std::string& name) {
    auto found = dc.entries.find(name);
    if (found == dc.entries.end()) return;
    auto alias = dc.byAlias.find(found->second.alias);
    if (alias != dc.byAlias.end() && alias->second == name) dc.byAlias.erase(alias);
    auto upper = dc.byUpper.find(UpperName(found->second.dosName));
    if (upper != dc.byUpper.end()) {
        auto& names = upper->second;
        names.erase(std::remove(names.begin(), names.end(), name), names.end());
        if (names.empty()) dc.byUpper.erase(upper);
    }
    dc.entries.erase(found);
}

bool Scan(DirCache& dc, const std::string& host) {
    DIR* dir = opendir(host.c_str());
    if (!dir) return false;
    std::vector<std::pair<std::string, uint8_t>> names;
    while (struct dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        uint8_t type = e->d_type == DT_DIR ? TYPE_DIR
                       : e->d_type == DT_REG ? TYPE_FILE
                       : e->d_type == DT_LNK ? TYPE_LINK
                                             : TYPE_UNKNOWN;
        names.emplace_back(e->d_name, type);
    }
    closedir(dir);
    // Sorted, so that the aliases depend on the folder's names only, not on
    // the order in which the host lists them.
    std::sort(names.begin(), names.end());
    for (auto& n : names) AddName(dc, n.first, n.second);
    return true;
}

void DropCache(State& s, DirCache* dc, bool removeWatch) {
    for (auto& p : dc->paths) s.byPath.erase(p);
    if (dc->wd >= 0) {
        s.byWatch.erase(dc->wd);
        if (removeWatch && s.notify >= 0) inotify_rm_watch(s.notify, dc->wd);
    }
    for (auto it = s.all.begin(); it != s.all.end(); ++it)
        if (it->get() == dc) {
            s.all.erase(it);
            break;
        }
}

void DropAll(State& s) {
    ForgetKnownRecords();
    if (s.notify >= 0)
        for (auto& dc : s.all)
            if (dc->wd >= 0) inotify_rm_watch(s.notify, dc->wd);
    s.byPath.clear();
    s.byWatch.clear();
    s.all.clear();
}

// Forgets the caches of host path prefix and of every folder below it (a
// folder was renamed or removed: paths through it lead elsewhere now).
void DropPathsUnder(State& s, const std::string& prefix) {
    std::vector<std::string> gone;
    for (auto& p : s.byPath)
        if (p.first == prefix ||
            (p.first.size() > prefix.size() && p.first.compare(0, prefix.size(), prefix) == 0 &&
             p.first[prefix.size()] == '/'))
            gone.push_back(p.first);
    for (auto& path : gone) {
        auto it = s.byPath.find(path);
        if (it == s.byPath.end()) continue;
        DirCache* dc = it->second;
        s.byPath.erase(it);
        dc->paths.erase(std::remove(dc->paths.begin(), dc->paths.end(), path), dc->paths.end());
        if (dc->paths.empty()) DropCache(s, dc, true);
    }
}

// Applies the changes reported since the last look (the platform's own ones
// among them); true when there were any. One read empties the queue unless
// the buffer filled up.
bool Drain(State& s) {
    if (s.notify < 0) return false;
    s.lastDrain = NowNs();
    bool any = false;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(s.notify, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n == 0 || errno == EAGAIN) EndOfAttributeEvents();
            return any;
        }
        any = true;
        for (ssize_t at = 0; at < n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(buffer + at);
            at += sizeof(struct inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                DropAll(s);
                continue;
            }
            auto found = s.byWatch.find(ev->wd);
            if (found == s.byWatch.end()) continue;
            DirCache* dc = found->second;
            if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                DropCache(s, dc, !(ev->mask & IN_IGNORED));
                ForgetKnownRecords();
                continue;
            }
            std::string name = ev->len ? std::string(ev->name) : std::string();
            if (name.empty()) continue;
            for (auto& p : dc->paths) {
                // A creation follows a removal or is the platform's own (a
                // remembered file was made with O_EXCL): it changes nothing.
                if (ev->mask & IN_ATTRIB)
                    NoteAttributeEvent(Join(p, name));
                else if (ev->mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))
                    ForgetKnownRecord(Join(p, name));
            }
            bool isDir = ev->mask & IN_ISDIR;
            if (ev->mask & IN_CREATE) {
                // A name still in the cache was made by the platform itself
                // (a host removal would have come first): its type is known.
                AddName(*dc, name, isDir ? TYPE_DIR : TYPE_UNKNOWN);
            }
            if (ev->mask & IN_MOVED_TO) {
                AddName(*dc, name, isDir ? TYPE_DIR : TYPE_UNKNOWN);
                if (!isDir) dc->entries[name].type = TYPE_UNKNOWN;  // may be a link moved over it
            }
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                RemoveName(*dc, name);
                if (isDir) {
                    std::vector<std::string> paths = dc->paths;
                    for (auto& p : paths) DropPathsUnder(s, p + "/" + name);
                }
            }
        }
        if (size_t(n) < sizeof buffer - sizeof(struct inotify_event) - NAME_MAX - 1) {
            EndOfAttributeEvents();
            return any;
        }
    }
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The cache of host folder path, scanned on first use; null when it is not a
// folder that can be read.
DirCache* CacheOf(State& s, const std::string& host) {
    auto found = s.byPath.find(host);
    if (found != s.byPath.end()) {
        DirCache* dc = found->second;
        if (dc->wd >= 0) return dc;
        // Without a watch, the folder's change time tells whether to scan again.
        struct stat st;
        if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            DropCache(s, dc, false);
            return nullptr;
        }
        if (SameTime(st.st_mtim, dc->mtime)) return dc;
        DropCache(s, dc, false);
    }
    int wd = -1;
    if (s.notify >= 0) {
        wd = inotify_add_watch(s.notify, host.c_str(),
                               IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                   IN_MOVE_SELF | IN_ATTRIB | IN_ONLYDIR);
        if (wd < 0 && (errno == ENOENT || errno == ENOTDIR || errno == EACCES)) return nullptr;
        if (wd >= 0) {
            auto same = s.byWatch.find(wd);  // the same folder through another path
            if (same != s.byWatch.end()) {
                same->second->paths.push_back(host);
                s.byPath[host] = same->second;
                return same->second;
            }
        }
    }
    auto dc = std::make_unique<DirCache>();
    dc->wd = wd;
    if (wd < 0) {
        struct stat st;
        if (stat(host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
        dc->mtime = st.st_mtim;
    }
    if (!Scan(*dc, host)) {
        if (wd >= 0) inotify_rm_watch(s.notify, wd);
        return nullptr;
    }
    dc->paths.push_back(host);
    DirCache* raw = dc.get();
    s.all.push_back(std::move(dc));
    s.byPath[host] = raw;
    if (wd >= 0) s.byWatch[wd] = raw;
    return raw;
}

// The host name of the entry that the DOS name component finds, or null.
// Exact spelling first, then any letter case, then the 8.3 aliases; a
// classic lookup finally tries the name cut to 8.3.
const std::string* Lookup(DirCache& dc, const std::string& component, Names names) {
    std::string upper = UpperName(component);
    for (int pass = 0; pass < 2; ++pass) {
        auto same = dc.byUpper.find(upper);
        if (same != dc.byUpper.end() && !same->second.empty()) {
            const std::string* best = &same->second.front();
            for (auto& n : same->second) {
                if (dc.entries[n].dosName == component) return &n;
                if (n < *best) best = &n;
            }
            return best;
        }
        auto alias = dc.byAlias.find(upper);
        if (alias != dc.byAlias.end()) return &alias->second;
        if (names != Names::Classic) break;
        std::string cut = CutTo83(upper);
        if (cut == upper) break;
        upper = cut;
    }
    return nullptr;
}

// Without change notification a name the host added in the same clock tick
// as the folder's last change is not seen by the change time; a name asked
// for in its exact spelling is looked for on the host before giving up.
const std::string* LookupOnHost(DirCache& dc, const std::string& host, const std::string& component) {
    std::string name = OemNameToHost(component);
    struct stat st;
    if (lstat(Join(host, name).c_str(), &st) != 0) return nullptr;
    AddName(dc, name, TYPE_UNKNOWN);
    return &dc.entries.find(name)->first;
}

uint8_t TypeOf(DirCache& dc, const std::string& name, const std::string& host) {
    EntryInfo& info = dc.entries[name];
    if (info.type == TYPE_UNKNOWN) {
        struct stat st;
        if (lstat(host.c_str(), &st) == 0)
            info.type = S_ISLNK(st.st_mode) ? TYPE_LINK : S_ISDIR(st.st_mode) ? TYPE_DIR : TYPE_FILE;
    }
    return info.type;
}

bool InsideRoot(const Drive& d, const std::string& real) {
    const std::string& root = d.rootReal;
    if (real == root) return true;
    if (root == "/") return true;
    return real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/';
}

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

std::string NormaliseRoot(const char* folder) {
    std::string root(folder);
    if (root.empty()) return root;
    if (root[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) root = Join(cwd, root);
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

void SetDrive(State& s, int index, const std::string& root, bool readOnly) {
    Drive& d = s.drives[index];
    d = Drive();
    d.mapped = true;
    d.readOnly = readOnly;
    d.root = root;
    char* real = realpath(root.c_str(), nullptr);
    d.rootReal = real ? real : root;
    free(real);
}

DWORD ParseVersion(const char* text) {
    if (!text || !*text) return 0x5F03;
    char* end = nullptr;
    long major = strtol(text, &end, 10);
    if (end == text || major < 0 || major > 255) return 0x5F03;
    long minor = 0;
    if (*end == '.') {
        const char* digits = end + 1;
        long value = strtol(digits, &end, 10);
        if (end == digits || value < 0) return 0x5F03;
        // "3.1" is 3.10: the minor version counts hundredths.
        minor = (end - digits == 1) ? value * 10 : value;
        if (minor > 255) return 0x5F03;
    }
    if (*end != 0) return 0x5F03;
    return DWORD(major) | (DWORD(minor) << 8);
}

// Creates the default C: folder. One that exists already is used only when it
// is a real folder of this user; otherwise a fresh private one is made.
void MakeDefaultFolder(Drive& d) {
    d.createOnUse = false;
    mkdir(d.root.c_str(), 0700);
    struct stat st;
    if (lstat(d.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return;
    std::string pattern = d.root + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) {
        d.root = buffer.data();
        d.rootReal = d.root;
    }
}

void InitFromEnvironment(State& s) {
    s.notify = WatchHost ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    bool any = false;
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        char name[] = "ARCHIVE_DRIVE_?";
        name[sizeof name - 2] = char('A' + i);
        const char* folder = getenv(name);
        if (folder && *folder) {
            SetDrive(s, i, NormaliseRoot(folder), false);
            any = true;
        }
    }
    if (!any) {
        // A private folder under the temp directory, so that a program run
        // without any setting never writes where it should not.
        const char* tmp = getenv("TMPDIR");
        std::string root = Join(tmp && *tmp ? tmp : P_tmpdir, "archive-drive-c-" + std::to_string(getuid()));
        SetDrive(s, 2, root, false);
        s.drives[2].createOnUse = true;
    }
    s.current = 2;
    if (!s.drives[2].mapped)
        for (int i = 0; i < DRIVE_COUNT; ++i)
            if (s.drives[i].mapped) {
                s.current = i;
                break;
            }
    s.version = ParseVersion(getenv("ARCHIVE_WINVER"));
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        char name[] = "ARCHIVE_FULL_?";
        name[sizeof name - 2] = char('A' + i);
        const char* bytes = getenv(name);
        char* end = nullptr;
        long long room = (bytes && *bytes) ? strtoll(bytes, &end, 10) : -1;
        if (room >= 0 && end && *end == 0) s.drives[i].room = room;
    }
}

WORD WalkOnce(State& s, const char* path, Names names, Resolved& out, bool& missed);

// Resolves through the cache. The change queue is read first when the cache
// has not been brought up to date for FRESH_NS, and again when a name is not
// found (so a name another program just made is seen at once).
WORD Walk(State& s, const char* path, Names names, Resolved& out, bool fresh = false) {
    bool drained = false;
    if (s.notify >= 0 && (fresh || NowNs() - s.lastDrain >= FRESH_NS)) {
        Drain(s);
        drained = true;
    }
    bool missed = false;
    WORD err = WalkOnce(s, path, names, out, missed);
    if (missed && !drained && Drain(s)) {
        missed = false;
        err = WalkOnce(s, path, names, out, missed);
    }
    return err;
}

WORD WalkOnce(State& s, const char* path, Names names, Resolved& out, bool& missed) {
    if (!path) return DOS_ERROR_PATH_NOT_FOUND;
    size_t length = strnlen(path, MAX_PATH_CHARS + 1);
    if (length == 0 || length > MAX_PATH_CHARS) return DOS_ERROR_PATH_NOT_FOUND;
    int drive = s.current;
    const char* rest = path;
    if (((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':') {
        drive = Upper(path[0]) - 'A';
        rest = path + 2;
    }
    if (drive < 0 || drive >= DRIVE_COUNT || !s.drives[drive].mapped) return DOS_ERROR_PATH_NOT_FOUND;
    Drive& d = s.drives[drive];
    if (d.createOnUse) MakeDefaultFolder(d);
    std::vector<std::string> parts;
    if (IsSeparator(rest[0])) {
        if (IsSeparator(rest[1])) return DOS_ERROR_PATH_NOT_FOUND;  // a network name
    } else {
        parts = d.cwd;
    }
    for (const char* p = rest; *p;) {
        while (IsSeparator(*p)) ++p;
        const char* start = p;
        while (*p && !IsSeparator(*p)) ++p;
        std::string part(start, p);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return DOS_ERROR_PATH_NOT_FOUND;  // above the root
            parts.pop_back();
            continue;
        }
        if (part.find_first_not_of('.') == std::string::npos) return DOS_ERROR_PATH_NOT_FOUND;
        if (part.size() > MAX_NAME_CHARS) return DOS_ERROR_PATH_NOT_FOUND;
        parts.push_back(part);
    }

    out = Resolved();
    out.drive = drive;
    out.dos = std::string(1, char('A' + drive)) + ":";
    out.shortDos = out.dos;
    std::string host = d.root;
    if (parts.empty()) {
        if (!CacheOf(s, host)) return DOS_ERROR_PATH_NOT_FOUND;
        out.exists = out.isRoot = out.isDir = true;
        out.host = out.parentHost = host;
        out.dos += "\\";
        out.shortDos += "\\";
        return 0;
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        DirCache* dc = CacheOf(s, host);
        if (!dc) return DOS_ERROR_PATH_NOT_FOUND;
        // A device name wins over any file of that name, in every folder;
        // a device is no folder to go on through.
        int device = DeviceOf(parts[i]);
        if (device >= 0) {
            if (!last) return DOS_ERROR_PATH_NOT_FOUND;
            out.exists = true;
            out.device = device;
            out.parentHost = host;
            out.name = DeviceName(device);
            out.dos += std::string("\\") + DeviceName(device);
            out.shortDos += std::string("\\") + DeviceName(device);
            return 0;
        }
        const std::string* real = Lookup(*dc, parts[i], names);
        if (!real && dc->wd < 0) real = LookupOnHost(*dc, host, parts[i]);
        if (!real) {
            missed = true;
            if (!last) return DOS_ERROR_PATH_NOT_FOUND;
            out.parentHost = host;
            out.name = parts[i];
            out.hostName = OemNameToHost(parts[i]);
            out.host = Join(host, out.hostName);
            out.dos += "\\" + parts[i];
            return 0;
        }
        std::string name = *real;  // the cache may change below
        const EntryInfo& info = dc->entries[name];
        std::string alias = info.alias;
        std::string shown = info.Shown();
        std::string child = Join(host, name);
        uint8_t type = TypeOf(*dc, name, child);
        bool isDir = type == TYPE_DIR;
        if (type == TYPE_LINK) {
            WORD err = FollowLink(d, child, isDir);
            if (err) return err;
        }
        if (!last && !isDir) return DOS_ERROR_PATH_NOT_FOUND;
        out.components.push_back(shown);
        out.dos += "\\" + shown;
        out.shortDos += "\\" + alias;
        if (last) {
            out.exists = true;
            out.isDir = isDir;
            out.parentHost = host;
            out.name = shown;
            out.hostName = name;
            out.host = child;
        }
        host = child;
    }
    return 0;
}

}  // namespace

OpenFile Files[HANDLE_LIMIT];

int AllocHandle(int fd, bool writable, int drive) {
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h)
        if (!Files[h].used) {
            Files[h] = OpenFile{};
            Files[h].fd = fd;
            Files[h].used = 1;
            Files[h].writable = uint8_t(writable);
            Files[h].drive = uint8_t(drive);
            Files[h].posKnown = 1;  // a fresh descriptor is at 0
            return h;
        }
    return -1;
}

void CloseAllHandles() {
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h)
        if (Files[h].used) {
            if (!Files[h].deferred) close(Files[h].fd);
            ReleaseHandle(Files[h]);
            Files[h] = OpenFile{};
        }
}

WORD Resolve(const char* path, Names names, Resolved& out) { return Walk(St(), path, names, out); }

// An alias depends on every name in its folder: it is given only from a
// cache that has heard all news.
WORD ResolveFresh(const char* path, Names names, Resolved& out) { return Walk(St(), path, names, out, true); }

WORD ResolveForCreate(const char* path, Names names, Resolved& out) {
    State& s = St();
    WORD err = Walk(s, path, names, out);
    if (err || out.exists) return err;
    std::string name;
    bool ok = names == Names::Classic ? ClassicNewName(out.name, name) : LongNewName(out.name, name);
    if (!ok) return DOS_ERROR_PATH_NOT_FOUND;
    // The stored form may be a name that exists already ("NAME." is NAME).
    std::string folder = out.dos.substr(0, out.dos.size() - out.name.size());
    if (DirCache* dc = CacheOf(s, out.parentHost)) {
        if (Lookup(*dc, name, Names::Long)) {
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

bool DriveReadOnly(int drive) {
    State& s = St();
    return drive >= 0 && drive < DRIVE_COUNT && s.drives[drive].readOnly;
}

UINT TakeRoom(int drive, UINT count) {
    State& s = St();
    if (drive < 0 || drive >= DRIVE_COUNT || s.drives[drive].room < 0) return count;
    int64_t& room = s.drives[drive].room;
    UINT fits = room < int64_t(count) ? UINT(room) : count;
    room -= fits;
    return fits;
}

bool LongNameServices() {
    DWORD v = St().version;
    return LOBYTE(v) != 3 || HIBYTE(v) > 11;
}

bool HostWatched() { return St().notify >= 0; }

void ReadHostChanges(bool always) {
    State& s = St();
    if (s.notify >= 0 && (always || NowNs() - s.lastDrain >= FRESH_NS)) Drain(s);
}

Names WindowsFileNames() { return LongNameServices() ? Names::Long : Names::Classic; }

void NoteCreated(const std::string& parentHost, const std::string& name, bool isDir) {
    State& s = St();
    auto found = s.byPath.find(parentHost);
    if (found == s.byPath.end()) return;
    DirCache* dc = found->second;
    AddName(*dc, name, isDir ? TYPE_DIR : TYPE_FILE);
    if (dc->wd < 0) {
        struct stat st;
        if (stat(parentHost.c_str(), &st) == 0) dc->mtime = st.st_mtim;
    }
}

void NoteRemoved(const std::string& parentHost, const std::string& name) {
    State& s = St();
    auto found = s.byPath.find(parentHost);
    if (found == s.byPath.end()) return;
    DirCache* dc = found->second;
    RemoveName(*dc, name);
    if (dc->wd < 0) {
        struct stat st;
        if (stat(parentHost.c_str(), &st) == 0) dc->mtime = st.st_mtim;
    }
}

WORD ErrorFromErrno(int err) {
    switch (err) {
        case ENOENT: return DOS_ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DOS_ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_ERROR_TOO_MANY_FILES;
        case EBADF: return DOS_ERROR_INVALID_HANDLE;
        case EEXIST: return DOS_ERROR_FILE_EXISTS;
        default: return DOS_ERROR_ACCESS_DENIED;
    }
}

DWORD VersionWord() { return St().version; }

bool DosPathOfHost(const std::string& hostReal, std::string& dos) {
    State& s = St();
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

int MapReadOnlyDrive(const std::string& folder) {
    State& s = St();
    for (int i = DRIVE_COUNT - 1; i >= 0; --i)
        if (s.drives[i].mapped && s.drives[i].readOnly && s.drives[i].root == folder) return i;
    for (int i = DRIVE_COUNT - 1; i >= 2; --i)
        if (!s.drives[i].mapped) {
            SetDrive(s, i, folder, true);
            return i;
        }
    return -1;
}

}  // namespace dos

// ---------------------------------------------------------------------------
// Run-time library: drives and directories
// ---------------------------------------------------------------------------
using namespace dos;

int RtGetDrive() { return St().current + 1; }

int RtSetDrive(int drive) {
    State& s = St();
    if (drive < 1 || drive > DRIVE_COUNT || !s.drives[drive - 1].mapped) return -1;
    s.current = drive - 1;
    return 0;
}

int RtGetCurrentDir(char* buffer, int size) {
    State& s = St();
    std::string dir = std::string(1, char('A' + s.current)) + ":";
    for (auto& c : s.drives[s.current].cwd) dir += "\\" + c;
    if (s.drives[s.current].cwd.empty()) dir += "\\";
    if (!buffer || size <= 0 || dir.size() + 1 > size_t(size)) return -1;
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return 0;
}

int RtChangeDir(const char* path) {
    Resolved r;
    if (Resolve(path, Names::Classic, r) || !r.exists || !r.isDir) return -1;
    St().drives[r.drive].cwd = r.components;
    return 0;
}

const char* RtGetEnv(const char* name) { return name ? getenv(name) : nullptr; }

// ---------------------------------------------------------------------------
// Test control (headless_fs.h)
// ---------------------------------------------------------------------------
void HeadlessFsReset() {
    CloseAllHandles();
    HeadlessFsSetReadError(nullptr, -1);
    memset(DeviceBytes, 0, sizeof DeviceBytes);
    delete TheState;
    TheState = nullptr;
    ResetAttributeStore();
    St();
}

bool HeadlessFsMapDrive(char letter, const char* hostFolder, bool readOnly) {
    int i = Upper(letter) - 'A';
    if (i < 0 || i >= DRIVE_COUNT) return false;
    State& s = St();
    if (!hostFolder) {
        s.drives[i] = Drive();
        DropAll(s);
        return true;
    }
    if (!*hostFolder) return false;
    SetDrive(s, i, NormaliseRoot(hostFolder), readOnly);
    DropAll(s);
    return true;
}

bool HeadlessFsSetDriveRoom(char letter, long long bytes) {
    int i = Upper(letter) - 'A';
    if (i < 0 || i >= DRIVE_COUNT) return false;
    St().drives[i].room = bytes < 0 ? -1 : bytes;
    return true;
}

void HeadlessFsSetHostWatching(bool watch) {
    WatchHost = watch;
    State& s = St();
    DropAll(s);
    if (s.notify >= 0) close(s.notify);
    s.notify = watch ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
}

std::string HeadlessFsDriveFolder(char letter) {
    int i = Upper(letter) - 'A';
    if (i < 0 || i >= DRIVE_COUNT) return std::string();
    State& s = St();
    return s.drives[i].mapped ? s.drives[i].root : std::string();
}

std::string HeadlessFsHostPath(const char* dosPath) {
    Resolved r;
    if (Resolve(dosPath, Names::Long, r)) return std::string();
    return r.host;
}

std::string HeadlessFsShortPath(const char* dosPath) {
    Resolved r;
    if (ResolveFresh(dosPath, Names::Long, r) || !r.exists) return std::string();
    return r.shortDos;
}

int HeadlessFsGetHostInfo(const char* hostPath, WORD* attributes, WORD* dosDate, WORD* dosTime) {
    if (!hostPath) return DOS_ERROR_FILE_NOT_FOUND;
    DosInfo info;
    WORD err = ReadInfo(hostPath, info);
    if (err) return err;
    if (attributes) *attributes = info.attributes;
    if (dosDate) *dosDate = info.dosDate;
    if (dosTime) *dosTime = info.dosTime;
    return 0;
}

int HeadlessFsGetInfo(const char* dosPath, WORD* attributes, WORD* dosDate, WORD* dosTime) {
    Resolved r;
    WORD err = Resolve(dosPath, Names::Long, r);
    if (err) return err;
    if (!r.exists) return DOS_ERROR_FILE_NOT_FOUND;
    return HeadlessFsGetHostInfo(r.host.c_str(), attributes, dosDate, dosTime);
}

void HeadlessFsSetVersion(DWORD version) { St().version = version & 0xFFFF; }

int HeadlessFsSetCurrent(char letter, const char* dir) {
    int i = Upper(letter) - 'A';
    State& s = St();
    if (i < 0 || i >= DRIVE_COUNT || !s.drives[i].mapped) return DOS_ERROR_PATH_NOT_FOUND;
    s.current = i;
    if (!dir) return 0;
    Resolved r;
    WORD err = Resolve(dir, Names::Long, r);
    if (err) return err;
    if (!r.exists || !r.isDir) return DOS_ERROR_PATH_NOT_FOUND;
    s.drives[r.drive].cwd = r.components;
    return 0;
}

uint64_t HeadlessFsDeviceBytes(const char* device) {
    int i = device ? DeviceOf(device) : -1;
    return i < 0 ? 0 : DeviceBytes[i];
}

int HeadlessFsOpenHandleCount() {
    int n = 0;
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h) n += Files[h].used ? 1 : 0;
    return n;
}
