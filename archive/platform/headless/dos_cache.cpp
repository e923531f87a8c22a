// The name cache: one record per host folder with its names (exact, upper
// case and 8.3 alias), built by one scan and kept exact afterwards by the
// platform's own creations and removals and by inotify, whose queue is read
// at the start of every DOS call that names a path. A folder that cannot be
// watched is not cached: it is scanned again whenever a path goes through it.
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "archive/platform/headless/dos_drives.h"

namespace dos {
namespace {

// A fresh alias for the DOS name: stem~N.ext with the first N from the
// group's counter on that is neither a real name nor another alias in the
// folder.
std::string NewAlias(DirCache& cache, const std::string& dosName) {
    std::string stem, ext;
    AliasParts(dosName, stem, ext);
    std::string group = stem + "." + ext;
    unsigned& n = cache.nextTail[group];
    if (n == 0) n = 1;
    for (;; ++n) {
        std::string alias = AliasWithTail(stem, ext, n);
        if (!cache.byAlias.count(alias) && !cache.byUpper.count(alias)) {
            ++n;
            return alias;
        }
    }
}

bool Scan(DirCache& cache, const std::string& host) {
    DIR* dir = opendir(host.c_str());
    if (!dir) return false;
    std::vector<std::pair<std::string, uint8_t>> names;
    while (struct dirent* e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        uint8_t type = e->d_type == DT_DIR   ? TYPE_DIR
                       : e->d_type == DT_REG ? TYPE_FILE
                       : e->d_type == DT_LNK ? TYPE_LINK
                                             : TYPE_UNKNOWN;
        names.emplace_back(e->d_name, type);
    }
    closedir(dir);
    // Sorted, so that the aliases depend on the folder's names only, not on
    // the order in which the host lists them.
    std::sort(names.begin(), names.end());
    for (auto& n : names) AddName(cache, n.first, n.second);
    return true;
}

void DropCache(State& s, DirCache* cache, bool removeWatch) {
    for (auto& p : cache->paths) s.byPath.erase(p);
    if (cache->wd >= 0) {
        s.byWatch.erase(cache->wd);
        if (removeWatch && s.notify >= 0) inotify_rm_watch(s.notify, cache->wd);
    }
    for (auto it = s.all.begin(); it != s.all.end(); ++it)
        if (it->get() == cache) {
            s.all.erase(it);
            break;
        }
}

// Forgets the caches of host path prefix and of every folder below it (a
// folder was renamed or removed: paths through it lead elsewhere now).
void DropPathsUnder(State& s, const std::string& prefix) {
    std::vector<std::string> gone;
    for (auto& p : s.byPath)
        if (p.first == prefix || (p.first.size() > prefix.size() && p.first.compare(0, prefix.size(), prefix) == 0 &&
                                  p.first[prefix.size()] == '/'))
            gone.push_back(p.first);
    for (auto& path : gone) {
        auto it = s.byPath.find(path);
        if (it == s.byPath.end()) continue;
        DirCache* cache = it->second;
        s.byPath.erase(it);
        cache->paths.erase(std::remove(cache->paths.begin(), cache->paths.end(), path), cache->paths.end());
        if (cache->paths.empty()) DropCache(s, cache, true);
    }
}

}  // namespace

void AddName(DirCache& cache, const std::string& name, uint8_t type) {
    auto found = cache.entries.find(name);
    if (found != cache.entries.end()) {
        if (type != TYPE_UNKNOWN) found->second.type = type;
        return;
    }
    EntryInfo info;
    info.type = type;
    info.lossy = !HostNameToOem(name, info.dosName);
    std::string upper = UpperName(info.dosName);
    bool isShort = !info.lossy && IsShortName(info.dosName);
    // Registered first, so that no alias made below takes this name's form.
    if (!info.lossy) {
        std::vector<std::string>& same = cache.byUpper[upper];
        same.push_back(name);
    }
    if (isShort) {
        // A long name that held this short form as its alias gives it up to
        // the real name and moves to the next free one.
        auto holder = cache.byAlias.find(upper);
        if (holder != cache.byAlias.end() && UpperName(cache.entries[holder->second].dosName) != upper) {
            std::string other = holder->second;
            cache.byAlias.erase(holder);
            EntryInfo& moved = cache.entries[other];
            moved.alias = NewAlias(cache, moved.dosName);
            cache.byAlias[moved.alias] = other;
        }
    }
    info.alias = (isShort && !cache.byAlias.count(upper)) ? upper : NewAlias(cache, info.dosName);
    cache.byAlias[info.alias] = name;
    cache.entries.emplace(name, std::move(info));
}

void RemoveName(DirCache& cache, const std::string& name) {
    auto found = cache.entries.find(name);
    if (found == cache.entries.end()) return;
    auto alias = cache.byAlias.find(found->second.alias);
    if (alias != cache.byAlias.end() && alias->second == name) cache.byAlias.erase(alias);
    auto upper = cache.byUpper.find(UpperName(found->second.dosName));
    if (upper != cache.byUpper.end()) {
        auto& names = upper->second;
        names.erase(std::remove(names.begin(), names.end(), name), names.end());
        if (names.empty()) cache.byUpper.erase(upper);
    }
    cache.entries.erase(found);
}

void DropAll(State& s) {
    if (s.notify >= 0)
        for (auto& cache : s.all)
            if (cache->wd >= 0) inotify_rm_watch(s.notify, cache->wd);
    s.byPath.clear();
    s.byWatch.clear();
    s.all.clear();
}

// Applies the changes reported since the last look (the platform's own ones
// among them), reading the queue until it is empty.
void Drain(State& s) {
    if (s.notify < 0) return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        ssize_t n = read(s.notify, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(buffer + at);
            at += sizeof(struct inotify_event) + ev->len;
            if (ev->mask & IN_Q_OVERFLOW) {
                DropAll(s);
                continue;
            }
            auto found = s.byWatch.find(ev->wd);
            if (found == s.byWatch.end()) continue;
            DirCache* cache = found->second;
            if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                DropCache(s, cache, !(ev->mask & IN_IGNORED));
                continue;
            }
            std::string name = ev->len ? std::string(ev->name) : std::string();
            if (name.empty()) continue;
            bool isDir = ev->mask & IN_ISDIR;
            if (ev->mask & (IN_CREATE | IN_MOVED_TO)) {
                AddName(*cache, name, isDir ? TYPE_DIR : TYPE_UNKNOWN);
                if (!isDir) cache->entries[name].type = TYPE_UNKNOWN;  // may be a link: asked at the next use
            }
            if (ev->mask & (IN_DELETE | IN_MOVED_FROM)) {
                RemoveName(*cache, name);
                if (isDir) {
                    // The paths of the folders below lead elsewhere now.
                    std::vector<std::string> paths = cache->paths;
                    for (auto& p : paths) DropPathsUnder(s, p + "/" + name);
                }
            }
        }
    }
}

// The cache of host folder path, scanned on first use; null when it is not a
// folder that can be read. A folder that cannot be watched (no inotify, or
// no watch left) is scanned into the state's one unwatched record, which
// holds until the next call.
DirCache* CacheOf(State& s, const std::string& host) {
    auto found = s.byPath.find(host);
    if (found != s.byPath.end()) return found->second;
    int wd = -1;
    if (s.notify >= 0) {
        wd = inotify_add_watch(
            s.notify, host.c_str(),
            IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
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
    if (wd < 0) {
        s.unwatched = std::make_unique<DirCache>();
        return Scan(*s.unwatched, host) ? s.unwatched.get() : nullptr;
    }
    auto cache = std::make_unique<DirCache>();
    cache->wd = wd;
    if (!Scan(*cache, host)) {
        inotify_rm_watch(s.notify, wd);
        return nullptr;
    }
    cache->paths.push_back(host);
    DirCache* raw = cache.get();
    s.all.push_back(std::move(cache));
    s.byPath[host] = raw;
    s.byWatch[wd] = raw;
    return raw;
}

// The entry that the DOS name component finds, or null. Exact spelling
// first, then any letter case, then the 8.3 aliases; a classic lookup
// finally tries the name cut to 8.3.
DirCache::Entry* Lookup(DirCache& cache, std::string_view component, Names names) {
    if (component.size() > MAX_NAME_CHARS) return nullptr;
    char buffer[MAX_NAME_CHARS];
    for (size_t i = 0; i < component.size(); ++i) buffer[i] = Upper(component[i]);
    std::string_view upper(buffer, component.size());
    for (int pass = 0; pass < 2; ++pass) {
        auto same = cache.byUpper.find(upper);
        if (same != cache.byUpper.end() && !same->second.empty()) {
            const std::vector<std::string>& hosts = same->second;
            const std::string* best = &hosts.front();
            for (size_t i = 0; hosts.size() > 1 && i < hosts.size(); ++i) {
                if (cache.entries.find(hosts[i])->second.dosName == component) {
                    best = &hosts[i];
                    break;
                }
                if (hosts[i] < *best) best = &hosts[i];
            }
            return &*cache.entries.find(*best);
        }
        auto alias = cache.byAlias.find(upper);
        if (alias != cache.byAlias.end()) return &*cache.entries.find(alias->second);
        if (names != Names::Classic) break;
        std::string cut = CutTo83(std::string(upper));
        if (cut == upper) break;
        memcpy(buffer, cut.data(), cut.size());
        upper = std::string_view(buffer, cut.size());
    }
    return nullptr;
}

uint8_t TypeOf(EntryInfo& info, const std::string& host) {
    if (info.type == TYPE_UNKNOWN) {
        struct stat st;
        if (lstat(host.c_str(), &st) == 0)
            info.type = S_ISLNK(st.st_mode) ? TYPE_LINK : S_ISDIR(st.st_mode) ? TYPE_DIR : TYPE_FILE;
    }
    return info.type;
}

void NoteCreated(const std::string& parentHost, const std::string& name, bool isDir) {
    State& s = DosState();
    auto found = s.byPath.find(parentHost);
    if (found == s.byPath.end()) return;
    AddName(*found->second, name, isDir ? TYPE_DIR : TYPE_FILE);
}

void NoteRemoved(const std::string& parentHost, const std::string& name) {
    State& s = DosState();
    auto found = s.byPath.find(parentHost);
    if (found == s.byPath.end()) return;
    RemoveName(*found->second, name);
}

}  // namespace dos
