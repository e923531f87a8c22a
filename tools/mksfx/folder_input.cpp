// The payload made from a folder: a ZIP written by us, in a stable order,
// with DOS times and attributes, OEM names, and every file deflated at
// libdeflate's best level unless that does not make it smaller.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <libdeflate.h>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

// "Version made by": host 0 (MS-DOS and FAT) so that readers take the low
// 16 bits of the external attributes as DOS attributes; format version 2.0.
constexpr uint16_t VERSION_MADE_BY = 0x0014;
constexpr uint16_t VERSION_NEEDED_STORED = 10;
constexpr uint16_t VERSION_NEEDED_DEFLATED = 20;
constexpr uint16_t FLAG_MAXIMUM_COMPRESSION = 0x0002;
constexpr uint16_t FLAG_FAST_COMPRESSION = 0x0004;

struct HostEntry {
    std::string hostPath;
    std::string name;  // UTF-8, '/' separated, a folder's with a trailing '/'
    bool folder = false;
    uint64_t size = 0;
    time_t mtime = 0;
    mode_t mode = 0;
};

std::string Reason() { return std::strerror(errno); }

struct Excluded {
    bool any = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string>* warnings = nullptr;
};

struct FolderId {
    dev_t device;
    ino_t inode;
    std::string hostPath;
};

// Folders first, then their contents; siblings in byte order of their names,
// so that the same tree always gives the same archive. Symbolic links are
// followed (to files and folders, inside the tree or not) unless
// followLinks is off; `ancestors` are the folders from the top down to
// hostFolder, so that a link back into one of them is caught as a loop.
void Scan(const std::string& hostFolder, const std::string& prefix, const Excluded& excluded, bool followLinks,
          std::vector<FolderId>& ancestors, std::vector<HostEntry>& out) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(hostFolder.c_str()), closedir);
    if (!dir) throw Refusal("cannot read the folder " + hostFolder + ": " + Reason());
    std::vector<std::string> children;
    while (const dirent* child = readdir(dir.get())) {
        if (std::strcmp(child->d_name, ".") == 0 || std::strcmp(child->d_name, "..") == 0) continue;
        children.emplace_back(child->d_name);
    }
    dir.reset();
    std::sort(children.begin(), children.end());
    for (const std::string& child : children) {
        HostEntry entry;
        entry.hostPath = hostFolder + "/" + child;
        entry.name = prefix + child;
        struct stat info;
        if (lstat(entry.hostPath.c_str(), &info) != 0) throw Refusal("cannot read " + entry.hostPath + ": " + Reason());
        if (S_ISLNK(info.st_mode)) {
            if (!followLinks) throw Refusal(entry.hostPath + " is a symbolic link (--no-follow refuses links)");
            if (stat(entry.hostPath.c_str(), &info) != 0)
                throw Refusal(entry.hostPath + " is a symbolic link whose target cannot be read: " + Reason());
        }
        if (excluded.any && info.st_dev == excluded.device && info.st_ino == excluded.inode) {
            excluded.warnings->push_back(entry.hostPath + " is the output file; it is left out");
            continue;
        }
        entry.mtime = info.st_mtime;
        entry.mode = info.st_mode;
        if (S_ISDIR(info.st_mode)) {
            entry.folder = true;
            entry.name += "/";
            for (const FolderId& ancestor : ancestors)
                if (ancestor.device == info.st_dev && ancestor.inode == info.st_ino)
                    throw Refusal(entry.hostPath + " is a symbolic link loop: it leads back to " + ancestor.hostPath);
        } else if (S_ISREG(info.st_mode)) {
            entry.size = static_cast<uint64_t>(info.st_size);
        } else {
            throw Refusal(entry.hostPath + " is neither a file nor a folder");
        }
        out.push_back(entry);
        if (out.size() > ENTRY_COUNT_MAX)
            throw Refusal("the folder holds more than " + std::to_string(ENTRY_COUNT_MAX) +
                          " files and folders; the archive's directory counts at most that many");
        if (entry.folder) {
            ancestors.push_back({info.st_dev, info.st_ino, entry.hostPath});
            Scan(entry.hostPath, entry.name, excluded, followLinks, ancestors, out);
            ancestors.pop_back();
        }
    }
}

// Local time in DOS format. DOS dates run from 1980 to 2107; earlier and later
// times are held at the ends of that range.
void DosDateTime(time_t when, uint16_t& dosDate, uint16_t& dosTime) {
    struct tm local;
    if (localtime_r(&when, &local) == nullptr || local.tm_year < 80) {
        dosDate = (1 << 5) | 1;  // 1980-01-01
        dosTime = 0;
        return;
    }
    if (local.tm_year > 207) {
        dosDate = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);  // 2107-12-31 23:59:58
        dosTime = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
        return;
    }
    const int seconds = std::min(local.tm_sec, 59);  // a leap second
    dosDate = static_cast<uint16_t>(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    dosTime = static_cast<uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
}

unsigned ThreadCount(const FolderOptions& options) {
    return options.threads ? options.threads : std::max(1u, std::thread::hardware_concurrency());
}

// General-purpose bits 1 and 2 tell readers how hard the compressor tried,
// as zip sets them for its levels.
uint16_t DeflateFlags(int level) {
    if (level >= 8) return FLAG_MAXIMUM_COMPRESSION;
    if (level == 2) return FLAG_FAST_COMPRESSION;
    if (level == 1) return FLAG_MAXIMUM_COMPRESSION | FLAG_FAST_COMPRESSION;
    return 0;
}

// One entry's data as it goes into the archive: deflated when that makes it
// smaller (and the level is not 0), stored otherwise.
struct Packed {
    Bytes data;
    uint16_t method = ZIP_METHOD_STORED;
    uint32_t crc = 0;
    uint64_t size = 0;
    std::string error;  // why the file could not be read
    bool done = false;
};

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

Bytes Deflate(libdeflate_compressor* compressor, const uint8_t* data, size_t size) {
    Bytes deflated(libdeflate_deflate_compress_bound(compressor, size));
    deflated.resize(libdeflate_deflate_compress(compressor, data, size, deflated.data(), deflated.size()));
    return deflated;
}

// Files of at least two pieces are deflated piece by piece on up to
// `threads` threads and joined (a piece's matches reach only into itself,
// which costs little: the window is 32 KB). The pieces do not depend on the
// number of threads, so neither does the result. Empty when a piece could
// not be joined; the caller then deflates the file whole.
constexpr size_t PIECE_BYTES = 1 << 20;

Bytes DeflateInPieces(const Bytes& content, int level, unsigned threads) {
    const size_t count = (content.size() + PIECE_BYTES - 1) / PIECE_BYTES;
    std::vector<Bytes> pieces(count);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&]() {
        Compressor compressor(libdeflate_alloc_compressor(level), libdeflate_free_compressor);
        if (!compressor) {
            failed = true;
            return;
        }
        for (size_t i; (i = next++) < count;) {
            const size_t from = i * PIECE_BYTES;
            pieces[i] = Deflate(compressor.get(), content.data() + from, std::min(PIECE_BYTES, content.size() - from));
            if (pieces[i].empty()) failed = true;
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < std::min<size_t>(threads, count); ++t) helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers) helper.join();
    Bytes joined;
    if (failed) return joined;
    for (size_t i = 0; i + 1 < count; ++i)
        if (!AppendNonFinal(joined, pieces[i])) return Bytes();
    joined.insert(joined.end(), pieces.back().begin(), pieces.back().end());
    return joined;
}

void Pack(const HostEntry& entry, libdeflate_compressor* compressor, const FolderOptions& options, Packed& packed) {
    if (entry.folder) return;
    Bytes content = ReadWholeFile(entry.hostPath);
    packed.size = content.size();
    packed.crc = libdeflate_crc32(0, content.data(), content.size());
    if (compressor != nullptr && !content.empty()) {
        Bytes deflated;
        if (content.size() >= 2 * PIECE_BYTES) deflated = DeflateInPieces(content, options.level, ThreadCount(options));
        if (deflated.empty()) deflated = Deflate(compressor, content.data(), content.size());
        if (!deflated.empty() && deflated.size() < content.size()) {
            packed.data = std::move(deflated);
            packed.method = ZIP_METHOD_DEFLATED;
            return;
        }
    }
    packed.data = std::move(content);
}

// File data read ahead of the writer, beyond the entry the writer waits for.
constexpr uint64_t IN_FLIGHT_BYTES = 256 << 20;
// Files this large are compressed first: one of them can take seconds on its
// own, and taken in its turn it would hold up the end of the build.
constexpr uint64_t LARGE_FILE_BYTES = 1 << 20;

// Files are read and compressed by a pool of workers, each with its own
// compressor, and handed to `append` strictly in entry order, so that the
// archive is the same whatever the number of threads. Large files are taken
// first, then the rest in order. Workers stay at most IN_FLIGHT_BYTES of file
// data ahead of the writer, except that the entry the writer waits for can
// always be taken. The progress line is redrawn while the writer waits.
void PackAll(const std::vector<HostEntry>& entries, const FolderOptions& options, uint64_t totalBytes,
             const std::function<void(size_t, const Packed&)>& append) {
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto weight = [&](size_t i) { return entries[i].size >= LARGE_FILE_BYTES ? entries[i].size : 0; };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return weight(a) > weight(b); });

    std::vector<Packed> results(entries.size());
    std::vector<bool> taken(entries.size());
    std::mutex lock;
    std::condition_variable changed;
    size_t cursor = 0, written = 0;
    uint64_t inFlight = 0, filesDone = 0, bytesDone = 0;
    bool stop = false;

    // The next entry to take, or entries.size() when the worker must wait.
    const auto next = [&]() -> size_t {
        if (written < entries.size() && !taken[written]) return written;
        while (cursor < order.size() && taken[order[cursor]]) ++cursor;
        if (cursor < order.size() && inFlight < IN_FLIGHT_BYTES) return order[cursor];
        return entries.size();
    };
    const auto work = [&]() {
        std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
            options.level > 0 ? libdeflate_alloc_compressor(options.level) : nullptr, libdeflate_free_compressor);
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            size_t i = entries.size();
            changed.wait(held, [&] { return stop || cursor == order.size() || (i = next()) < entries.size(); });
            if (stop || i == entries.size()) return;
            taken[i] = true;
            inFlight += entries[i].size;
            held.unlock();
            Packed packed;
            try {
                if (options.level > 0 && !compressor) throw Refusal("out of memory for the compressor");
                Pack(entries[i], compressor.get(), options, packed);
            } catch (const Refusal& refusal) {
                packed.error = refusal.what();
            } catch (const std::bad_alloc&) {
                packed.error = "out of memory";
            }
            held.lock();
            packed.done = true;
            results[i] = std::move(packed);
            if (!entries[i].folder) ++filesDone;
            bytesDone += entries[i].size;
            changed.notify_all();
        }
    };

    uint64_t files = 0;
    for (const HostEntry& entry : entries) files += entry.folder ? 0 : 1;
    ProgressLine* progress = options.progress;
    if (progress) ProgressStart(*progress, files, totalBytes);
    unsigned threads = ThreadCount(options);
    threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, entries.size())));
    std::vector<std::thread> pool;
    const auto finish = [&]() {
        {
            std::lock_guard<std::mutex> held(lock);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& worker : pool) worker.join();
        pool.clear();
        if (progress) ProgressEnd(*progress);
    };
    try {
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
        for (size_t i = 0; i < entries.size(); ++i) {
            Packed packed;
            {
                std::unique_lock<std::mutex> held(lock);
                while (!results[i].done) {
                    changed.wait_for(held, std::chrono::milliseconds(100));
                    if (progress) ProgressShow(*progress, filesDone, bytesDone);
                }
                packed = std::move(results[i]);
                inFlight -= entries[i].size;
                written = i + 1;
            }
            changed.notify_all();
            if (!packed.error.empty()) throw Refusal(packed.error);
            append(i, packed);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

}  // namespace

Bytes ReadWholeFile(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw Refusal("cannot read " + path + ": " + Reason());
    Bytes data;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) {
        data.insert(data.end(), chunk, chunk + got);
        if (data.size() > PROGRAM_SIZE_MAX)
            throw Refusal(path + " is larger than " + std::to_string(PROGRAM_SIZE_MAX) +
                          " bytes, more than the program can handle");
    }
    if (std::ferror(file.get())) throw Refusal("cannot read " + path + ": " + Reason());
    return data;
}

Payload BuildFromFolder(const std::string& folder, const std::string& destination, uint64_t base,
                        const std::string& output, const FolderOptions& options) {
    struct stat top, info;
    if (stat(folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) throw Refusal(folder + " is not a folder");
    Payload payload;
    Excluded excluded;
    excluded.warnings = &payload.stats.warnings;
    if (stat(output.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        excluded.any = true;
        excluded.device = info.st_dev;
        excluded.inode = info.st_ino;
    }
    std::vector<HostEntry> entries;
    std::vector<FolderId> ancestors = {{top.st_dev, top.st_ino, folder}};
    Scan(folder, "", excluded, options.followLinks, ancestors, entries);

    // Names first, so that a bad name is reported before any compressing.
    std::vector<std::string> names;
    std::map<std::string, std::string> seen;  // DOS-folded name -> name
    uint64_t total = 0;
    for (const HostEntry& entry : entries) {
        std::string oem, bad;
        if (!Utf8ToCp437(entry.name, oem, bad))
            throw Refusal("the name " + entry.name + " cannot be written in the OEM code page 437: " + bad);
        const std::string problem = CheckEntryName(oem, destination);
        if (!problem.empty()) throw Refusal("entry " + entry.name + ": " + problem);
        const auto [it, fresh] = seen.emplace(CaseFoldKey(oem), entry.name);
        if (!fresh)
            throw Refusal("the names " + it->second + " and " + entry.name +
                          " differ only in case; a DOS or Windows drive holds only one of them");
        names.push_back(oem);
        total += entry.size;
        if (total > PROGRAM_SIZE_MAX)
            throw Refusal("the files hold more than " + std::to_string(PROGRAM_SIZE_MAX) +
                          " bytes, more than the program can count");
    }

    for (std::string& warning : ShortNameCollisions(names)) payload.stats.warnings.push_back(warning);

    PayloadStats& stats = payload.stats;
    Bytes& zip = payload.zip;
    Bytes central;
    const auto append = [&](size_t i, const Packed& packed) {
        const HostEntry& entry = entries[i];
        const std::string& name = names[i];
        const Bytes& data = packed.data;
        const uint16_t method = packed.method;
        const uint32_t crc = packed.crc;
        const uint64_t size = packed.size;
        if (!entry.folder) {
            stats.totalUncompressed += size;
            if (stats.totalUncompressed > PROGRAM_SIZE_MAX)
                throw Refusal("the files hold more than " + std::to_string(PROGRAM_SIZE_MAX) +
                              " bytes, more than the program can count");
        }
        uint16_t dosDate, dosTime;
        DosDateTime(entry.mtime, dosDate, dosTime);
        uint32_t attributes = entry.folder ? DOS_DIRECTORY : DOS_ARCHIVE;
        if (!entry.folder && (entry.mode & S_IWUSR) == 0) attributes |= DOS_READ_ONLY;
        const uint16_t needed = method == ZIP_METHOD_DEFLATED ? VERSION_NEEDED_DEFLATED : VERSION_NEEDED_STORED;
        const uint16_t flags = method == ZIP_METHOD_DEFLATED ? DeflateFlags(options.level) : 0;
        const uint64_t localOffset = base + zip.size();
        if (localOffset > PROGRAM_SIZE_MAX)
            throw Refusal("the archive grows past " + std::to_string(PROGRAM_SIZE_MAX) +
                          " bytes, more than the program can seek");

        Append32(zip, ZIP_LOCAL_SIGNATURE);
        Append16(zip, needed);
        Append16(zip, flags);
        Append16(zip, method);
        Append16(zip, dosTime);
        Append16(zip, dosDate);
        Append32(zip, crc);
        Append32(zip, static_cast<uint32_t>(data.size()));
        Append32(zip, static_cast<uint32_t>(size));
        Append16(zip, static_cast<uint16_t>(name.size()));
        Append16(zip, 0);  // no extra field
        zip.insert(zip.end(), name.begin(), name.end());
        zip.insert(zip.end(), data.begin(), data.end());

        Append32(central, ZIP_CENTRAL_SIGNATURE);
        Append16(central, VERSION_MADE_BY);
        Append16(central, needed);
        Append16(central, flags);
        Append16(central, method);
        Append16(central, dosTime);
        Append16(central, dosDate);
        Append32(central, crc);
        Append32(central, static_cast<uint32_t>(data.size()));
        Append32(central, static_cast<uint32_t>(size));
        Append16(central, static_cast<uint16_t>(name.size()));
        Append16(central, 0);  // extra field length
        Append16(central, 0);  // comment length
        Append16(central, 0);  // disk number start
        Append16(central, 0);  // internal attributes
        Append32(central, attributes);
        Append32(central, static_cast<uint32_t>(localOffset));
        central.insert(central.end(), name.begin(), name.end());

        ++stats.entries;
        if (entry.folder) {
            ++stats.folders;
        } else if (method == ZIP_METHOD_DEFLATED) {
            ++stats.deflated;
            stats.deflatedIn += size;
            stats.deflatedOut += data.size();
        } else {
            ++stats.stored;
            stats.storedBytes += size;
        }
    };
    PackAll(entries, options, total, append);

    const uint64_t centralOffset = base + zip.size();
    if (centralOffset + central.size() + ZIP_END_RECORD_SIZE > PROGRAM_SIZE_MAX)
        throw Refusal("the archive grows past " + std::to_string(PROGRAM_SIZE_MAX) +
                      " bytes, more than the program can seek");
    zip.insert(zip.end(), central.begin(), central.end());
    payload.endRecord = zip.size();
    Append32(zip, ZIP_END_SIGNATURE);
    Append16(zip, 0);  // this disk
    Append16(zip, 0);  // disk of the central directory
    Append16(zip, static_cast<uint16_t>(entries.size()));
    Append16(zip, static_cast<uint16_t>(entries.size()));
    Append32(zip, static_cast<uint32_t>(central.size()));
    Append32(zip, static_cast<uint32_t>(centralOffset));
    Append16(zip, 0);  // no comment
    return payload;
}

}  // namespace mksfx
