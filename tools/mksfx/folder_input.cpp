// The payload made from a folder: a ZIP written by us, in a stable order,
// with DOS times and attributes, OEM names, and every file deflated at
// libdeflate's best level unless that does not make it smaller. Entries
// are written to the output as they complete, so memory does not grow
// with the payload.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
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
constexpr uint16_t VERSION_MADE_BY_ZIP64 = 0x002D;  // the same host, format 4.5
constexpr uint16_t VERSION_NEEDED_ZIP64 = 45;
constexpr uint16_t FLAG_MAXIMUM_COMPRESSION = 0x0002;
constexpr uint16_t FLAG_FAST_COMPRESSION = 0x0004;

// ZIP64 records, written only when an archive needs them: a size or offset
// that its 32-bit field cannot hold (all ones marks the field as moved to
// the ZIP64 extra field, so it cannot hold all ones either), or more
// entries than the end record's 16-bit count. A build for tests lowers the
// limits so that small archives take the same paths.
#ifndef MKSFX_ZIP64_FIELD_MAX
#define MKSFX_ZIP64_FIELD_MAX 0xFFFFFFFEull
#endif
#ifndef MKSFX_ZIP64_COUNT_MAX
#define MKSFX_ZIP64_COUNT_MAX 0xFFFFull
#endif
constexpr uint64_t FIELD_MAX = MKSFX_ZIP64_FIELD_MAX;  // the largest value a 32-bit field holds itself
constexpr uint64_t COUNT_MAX = MKSFX_ZIP64_COUNT_MAX;  // the most entries the end record counts itself
constexpr uint32_t FIELD_IN_ZIP64 = 0xFFFFFFFF;
constexpr uint16_t COUNT_IN_ZIP64 = 0xFFFF;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr uint32_t ZIP64_END_SIGNATURE = 0x06064B50;  // "PK" 6 6
constexpr uint64_t ZIP64_END_RECORD_SIZE = 56;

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

struct ScanState {
    Excluded excluded;
    bool followLinks = true;
    const Selection* selection = nullptr;
    std::set<std::string> found;      // the listed paths met
    std::vector<FolderId> ancestors;  // the folders from the top down to the one scanned
    std::vector<FolderEntry>* out = nullptr;
};

// Folders first, then their contents; siblings in byte order of their names,
// so that the same tree always gives the same archive. Symbolic links are
// followed (to files and folders, inside the tree or not) unless
// followLinks is off; a link back into one of the ancestors is caught as a
// loop. Each path is judged on its own, as zip -x judges it: a folder left
// out is still looked into. What is left out or not listed is not refused
// either (a special file, a broken link, a loop). `inside`: the folder is
// listed, or lies inside a listed one, or there is no list.
void Scan(const std::string& hostFolder, const std::string& prefix, bool inside, ScanState& state) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(hostFolder.c_str()), closedir);
    if (!dir) throw Refusal("cannot read the folder " + hostFolder + ": " + Reason());
    std::vector<std::string> children;
    while (const dirent* child = readdir(dir.get())) {
        if (std::strcmp(child->d_name, ".") == 0 || std::strcmp(child->d_name, "..") == 0) continue;
        children.emplace_back(child->d_name);
    }
    dir.reset();
    std::sort(children.begin(), children.end());
    const Selection& selection = *state.selection;
    for (const std::string& child : children) {
        FolderEntry entry;
        entry.hostPath = hostFolder + "/" + child;
        entry.name = prefix + child;
        const bool listed = selection.listed.count(entry.name) != 0;
        if (!inside && !listed && selection.leading.count(entry.name) == 0) continue;
        if (listed) state.found.insert(entry.name);
        // Refuses, unless the path is left out as a file would be.
        const auto refuse = [&](const std::string& why) {
            if (!selection.Excludes(entry.name)) throw Refusal(why);
        };
        struct stat info;
        if (lstat(entry.hostPath.c_str(), &info) != 0) {
            refuse("cannot read " + entry.hostPath + ": " + Reason());
            continue;
        }
        if (S_ISLNK(info.st_mode)) {
            if (!state.followLinks) {
                refuse(entry.hostPath + " is a symbolic link (--no-follow refuses links)");
                continue;
            }
            if (stat(entry.hostPath.c_str(), &info) != 0) {
                refuse(entry.hostPath + " is a symbolic link whose target cannot be read: " + Reason());
                continue;
            }
        }
        const Excluded& excluded = state.excluded;
        if (excluded.any && info.st_dev == excluded.device && info.st_ino == excluded.inode) {
            excluded.warnings->push_back(entry.hostPath + " is the output file; it is left out");
            continue;
        }
        entry.mtime = info.st_mtime;
        entry.mode = info.st_mode;
        if (S_ISDIR(info.st_mode)) {
            entry.folder = true;
            entry.name += "/";
            bool loop = false;
            for (const FolderId& ancestor : state.ancestors) {
                if (ancestor.device != info.st_dev || ancestor.inode != info.st_ino) continue;
                if (!selection.Excludes(entry.name))
                    throw Refusal(entry.hostPath + " is a symbolic link loop: it leads back to " + ancestor.hostPath);
                loop = true;
            }
            if (loop) continue;
        } else if (S_ISREG(info.st_mode)) {
            entry.size = static_cast<uint64_t>(info.st_size);
        } else {
            refuse(entry.hostPath + " is neither a file nor a folder");
            continue;
        }
        if (!selection.Excludes(entry.name)) state.out->push_back(entry);
        if (entry.folder) {
            state.ancestors.push_back({info.st_dev, info.st_ino, entry.hostPath});
            Scan(entry.hostPath, entry.name, inside || listed, state);
            state.ancestors.pop_back();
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

unsigned ThreadCount(const FolderOptions& options) { return options.threads ? options.threads : DefaultThreadCount(); }

// General-purpose bits 1 and 2 tell readers how hard the compressor tried,
// as zip sets them for its levels.
uint16_t DeflateFlags(int level) {
    if (level >= 8) return FLAG_MAXIMUM_COMPRESSION;
    if (level == 2) return FLAG_FAST_COMPRESSION;
    if (level == 1) return FLAG_MAXIMUM_COMPRESSION | FLAG_FAST_COMPRESSION;
    return 0;
}

// CRC-32 arithmetic in GF(2), polynomials in the reflected form the CRC
// uses (bit 31 holds the coefficient of x^0). The CRC of A followed by B
// is crc(A) times x^(8 |B|) plus crc(B), modulo the CRC's polynomial, so
// the pieces of a file can be summed in any order and joined in order.
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t term = 0x80000000u; term != 0; term >>= 1) {
        if (a & term) product ^= b;
        b = (b & 1) ? (b >> 1) ^ 0xEDB88320u : b >> 1;  // b times x
    }
    return product;
}

uint32_t CrcJoin(uint32_t first, uint32_t second, uint64_t secondLength) {
    uint32_t shift = 0x80000000u;        // x^0
    uint32_t square = 0x80000000u >> 8;  // x^8, one byte
    for (uint64_t n = secondLength; n != 0; n >>= 1) {
        if (n & 1) shift = MultiplyModP(shift, square);
        square = MultiplyModP(square, square);
    }
    return MultiplyModP(first, shift) ^ second;
}

using Compressor = std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)>;

Bytes Deflate(libdeflate_compressor* compressor, const uint8_t* data, size_t size) {
    Bytes deflated(libdeflate_deflate_compress_bound(compressor, size));
    deflated.resize(libdeflate_deflate_compress(compressor, data, size, deflated.data(), deflated.size()));
    return deflated;
}

// A unit of work: a small file (or a folder) whole, or one piece of a file
// of at least two pieces. Pieces are deflated on their own and joined (a
// piece's matches reach only into itself, which costs little: the window
// is 32 KB). The pieces do not depend on the number of threads, so neither
// does the archive.
constexpr uint64_t PIECE_BYTES = 1 << 20;

struct Unit {
    size_t entry = 0;
    uint64_t offset = 0, length = 0;  // the bytes of the file it covers
    bool whole = true;                // the entry in one unit
    bool last = true;                 // the entry's last unit
};

std::vector<Unit> MakeUnits(const std::vector<FolderEntry>& entries) {
    std::vector<Unit> units;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint64_t size = entries[i].size;
        if (entries[i].folder || size < 2 * PIECE_BYTES) {
            units.push_back({i, 0, size, true, true});
            continue;
        }
        for (uint64_t at = 0; at < size; at += PIECE_BYTES)
            units.push_back({i, at, std::min(PIECE_BYTES, size - at), false, at + PIECE_BYTES >= size});
    }
    return units;
}

// What a unit became. A whole file's data is final (method chosen); a
// piece's is deflated (its final block made not final unless it is the
// file's last) or, at level 0, the file's own bytes.
struct Piece {
    Bytes data;
    uint16_t method = ZIP_METHOD_STORED;
    uint32_t crc = 0;  // of the file's bytes the unit covers
    uint64_t size = 0;
    bool joinFailed = false;  // a deflated piece that could not be joined
    std::string error;        // why the file could not be read
    bool done = false;
};

std::string ChangedWhileRead(const FolderEntry& entry) {
    return entry.hostPath + " changed while mksfx read it (it is no longer " + std::to_string(entry.size) +
           " bytes long)";
}

// Reads `length` bytes at `offset`; for the last piece the file must end
// there, as it did when the folder was scanned.
Bytes ReadPiece(const FolderEntry& entry, uint64_t offset, uint64_t length, bool last) {
    const int fd = open(entry.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Refusal("cannot read " + entry.hostPath + ": " + Reason());
    Bytes data(static_cast<size_t>(length) + (last ? 1 : 0));
    size_t got = 0;
    while (got < data.size()) {
        const ssize_t n = pread(fd, data.data() + got, data.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const std::string reason = Reason();
            close(fd);
            throw Refusal("cannot read " + entry.hostPath + ": " + reason);
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != length) throw Refusal(ChangedWhileRead(entry));
    data.resize(got);
    return data;
}

void PackUnit(const FolderEntry& entry, const Unit& unit, libdeflate_compressor* compressor, Piece& piece) {
    if (entry.folder) return;
    Bytes content = unit.whole ? ReadWholeFile(entry.hostPath) : ReadPiece(entry, unit.offset, unit.length, unit.last);
    piece.size = content.size();
    piece.crc = libdeflate_crc32(0, content.data(), content.size());
    if (compressor == nullptr || content.empty()) {
        piece.data = std::move(content);
        return;
    }
    Bytes deflated = Deflate(compressor, content.data(), content.size());
    if (!unit.whole) {
        // The writer decides between deflated and stored once the whole
        // file is through; until then a piece is always deflate data.
        piece.method = ZIP_METHOD_DEFLATED;
        piece.joinFailed = deflated.empty();
        if (!unit.last && !deflated.empty()) {
            Bytes joinable;
            piece.joinFailed = !AppendNonFinal(joinable, deflated);
            deflated = std::move(joinable);
        }
        piece.data = std::move(deflated);
        return;
    }
    if (!deflated.empty() && deflated.size() < content.size()) {
        piece.data = std::move(deflated);
        piece.method = ZIP_METHOD_DEFLATED;
        return;
    }
    piece.data = std::move(content);
}

// File data taken by the workers and not yet written. The unit the writer
// waits for can always be taken, so a bound smaller than a unit still
// makes progress.
constexpr uint64_t IN_FLIGHT_BYTES = 64 << 20;
constexpr size_t IN_FLIGHT_UNITS = 4096;

// Units are read and compressed by a pool of workers, each with its own
// compressor, taken in order and handed to `consume` strictly in order, so
// that the archive is the same whatever the number of threads. Workers stay
// at most IN_FLIGHT_BYTES of file data ahead of the writer. The progress
// line counts the bytes of every finished unit and is redrawn while the
// writer waits.
void PackAll(const std::vector<FolderEntry>& entries, const std::vector<Unit>& units, const FolderOptions& options,
             uint64_t totalBytes, const std::function<void(const Unit&, Piece&)>& consume) {
    std::vector<Piece> results(units.size());
    std::mutex lock;
    std::condition_variable changed;
    size_t cursor = 0, written = 0;
    uint64_t inFlight = 0, bytesDone = 0, filesDone = 0;
    bool stop = false;

    const auto mayTake = [&]() {
        return cursor < units.size() &&
               (cursor == written || (inFlight < IN_FLIGHT_BYTES && cursor - written < IN_FLIGHT_UNITS));
    };
    const auto work = [&]() {
        Compressor compressor(options.level > 0 ? libdeflate_alloc_compressor(options.level) : nullptr,
                              libdeflate_free_compressor);
        std::unique_lock<std::mutex> held(lock);
        for (;;) {
            changed.wait(held, [&] { return stop || cursor == units.size() || mayTake(); });
            if (stop || cursor == units.size()) return;
            const size_t i = cursor++;
            inFlight += units[i].length;
            held.unlock();
            Piece piece;
            try {
                if (options.level > 0 && !compressor) throw Refusal("out of memory for the compressor");
                PackUnit(entries[units[i].entry], units[i], compressor.get(), piece);
            } catch (const Refusal& refusal) {
                piece.error = refusal.what();
            } catch (const std::bad_alloc&) {
                piece.error = "out of memory";
            }
            held.lock();
            piece.done = true;
            results[i] = std::move(piece);
            bytesDone += units[i].length;
            changed.notify_all();
        }
    };

    uint64_t files = 0;
    for (const FolderEntry& entry : entries) files += entry.folder ? 0 : 1;
    ProgressLine* progress = options.progress;
    if (progress) ProgressStart(*progress, files, totalBytes);
    const unsigned threads =
        static_cast<unsigned>(std::min<size_t>(ThreadCount(options), std::max<size_t>(1, units.size())));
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
        for (size_t i = 0; i < units.size(); ++i) {
            Piece piece;
            {
                std::unique_lock<std::mutex> held(lock);
                while (!results[i].done) {
                    changed.wait_for(held, std::chrono::milliseconds(100));
                    if (progress) ProgressShow(*progress, filesDone, bytesDone);
                }
                piece = std::move(results[i]);
            }
            if (!piece.error.empty()) throw Refusal(piece.error);
            consume(units[i], piece);
            {
                std::lock_guard<std::mutex> held(lock);
                inFlight -= units[i].length;
                written = i + 1;
                if (units[i].last && !entries[units[i].entry].folder) ++filesDone;
                if (progress) ProgressShow(*progress, filesDone, bytesDone);
            }
            changed.notify_all();
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// What the local and the central header of an entry say.
struct EntryRecord {
    const FolderEntry* entry = nullptr;
    uint16_t needed = VERSION_NEEDED_STORED, flags = 0, method = ZIP_METHOD_STORED, time = 0, date = 0;
    uint32_t crc = 0, attributes = 0;
    uint64_t compressed = 0, size = 0, offset = 0;
};

EntryRecord Record(const FolderEntry& entry, int level, uint16_t method, uint64_t offset) {
    EntryRecord r;
    r.entry = &entry;
    r.method = method;
    r.needed = method == ZIP_METHOD_DEFLATED ? VERSION_NEEDED_DEFLATED : VERSION_NEEDED_STORED;
    r.flags = method == ZIP_METHOD_DEFLATED ? DeflateFlags(level) : 0;
    DosDateTime(entry.mtime, r.date, r.time);
    r.attributes = entry.folder ? DOS_DIRECTORY : DOS_ARCHIVE;
    if (!entry.folder && (entry.mode & S_IWUSR) == 0) r.attributes |= DOS_READ_ONLY;
    r.offset = offset;
    return r;
}

void Append64(Bytes& out, uint64_t v) {
    Append32(out, static_cast<uint32_t>(v));
    Append32(out, static_cast<uint32_t>(v >> 32));
}

// A 32-bit field: the value, or all ones when it went to the ZIP64 extra field.
uint32_t Field(uint64_t value) { return value > FIELD_MAX ? FIELD_IN_ZIP64 : static_cast<uint32_t>(value); }

// The local header carries both sizes in its ZIP64 extra field when the
// file is large (the format asks for both there). A large file's header
// is written before its data, with the size the scan found, and completed
// later: the decision rests on that size too, so that both headers have
// the same length (the pieces make sure the file kept its size).
bool LocalZip64(const EntryRecord& r) { return std::max(r.size, r.entry->size) > FIELD_MAX; }

// The central header's ZIP64 extra field holds just the values that do
// not fit, in the order the format gives: size, compressed size, offset.
Bytes CentralZip64(const EntryRecord& r) {
    Bytes values;
    for (const uint64_t value : {r.size, r.compressed, r.offset})
        if (value > FIELD_MAX) Append64(values, value);
    if (values.empty()) return values;
    Bytes extra;
    Append16(extra, ZIP64_EXTRA_ID);
    Append16(extra, static_cast<uint16_t>(values.size()));
    extra.insert(extra.end(), values.begin(), values.end());
    return extra;
}

uint16_t Needed(const EntryRecord& r) {
    return LocalZip64(r) || !CentralZip64(r).empty() ? VERSION_NEEDED_ZIP64 : r.needed;
}

Bytes LocalHeader(const EntryRecord& r) {
    const std::string& name = r.entry->oem;
    const bool zip64 = LocalZip64(r);
    Bytes header;
    Append32(header, ZIP_LOCAL_SIGNATURE);
    Append16(header, Needed(r));
    Append16(header, r.flags);
    Append16(header, r.method);
    Append16(header, r.time);
    Append16(header, r.date);
    Append32(header, r.crc);
    Append32(header, zip64 ? FIELD_IN_ZIP64 : static_cast<uint32_t>(r.compressed));
    Append32(header, zip64 ? FIELD_IN_ZIP64 : static_cast<uint32_t>(r.size));
    Append16(header, static_cast<uint16_t>(name.size()));
    Append16(header, zip64 ? 20 : 0);  // extra field length
    header.insert(header.end(), name.begin(), name.end());
    if (zip64) {
        Append16(header, ZIP64_EXTRA_ID);
        Append16(header, 16);
        Append64(header, r.size);
        Append64(header, r.compressed);
    }
    return header;
}

void AppendCentralHeader(Bytes& central, const EntryRecord& r) {
    const std::string& name = r.entry->oem;
    const Bytes extra = CentralZip64(r);
    const uint16_t needed = Needed(r);
    Append32(central, ZIP_CENTRAL_SIGNATURE);
    Append16(central, needed == VERSION_NEEDED_ZIP64 ? VERSION_MADE_BY_ZIP64 : VERSION_MADE_BY);
    Append16(central, needed);
    Append16(central, r.flags);
    Append16(central, r.method);
    Append16(central, r.time);
    Append16(central, r.date);
    Append32(central, r.crc);
    Append32(central, Field(r.compressed));
    Append32(central, Field(r.size));
    Append16(central, static_cast<uint16_t>(name.size()));
    Append16(central, static_cast<uint16_t>(extra.size()));
    Append16(central, 0);  // comment length
    Append16(central, 0);  // disk number start
    Append16(central, 0);  // internal attributes
    Append32(central, r.attributes);
    Append32(central, Field(r.offset));
    central.insert(central.end(), name.begin(), name.end());
    central.insert(central.end(), extra.begin(), extra.end());
}

// Writes the entries, each as its units arrive. A file of several pieces
// gets its local header first with the fields still open, then its data
// piece by piece; the header is completed when the last piece is through.
// Should the deflated form turn out no smaller, the data written so far is
// dropped and the file stored, read a second time.
class EntryWriter {
  public:
    EntryWriter(const FolderOptions& options, OutputFile& output, PayloadStats& stats, Bytes& central)
        : options_(options), output_(output), stats_(stats), central_(central) {}

    void Consume(const FolderEntry& entry, const Unit& unit, Piece& piece) {
        if (unit.whole) {
            EntryRecord r = Record(entry, options_.level, piece.method, output_.size);
            r.crc = piece.crc;
            r.size = piece.size;
            r.compressed = piece.data.size();
            Begin(r);
            Write(piece.data);
            Finish(r);
            return;
        }
        if (unit.offset == 0) {
            open_ = Record(entry, options_.level, options_.level > 0 ? ZIP_METHOD_DEFLATED : ZIP_METHOD_STORED,
                           output_.size);
            Begin(open_);
            dataStart_ = output_.size;
            abandoned_ = false;
        }
        open_.crc = CrcJoin(open_.crc, piece.crc, piece.size);
        open_.size += piece.size;
        abandoned_ = abandoned_ || piece.joinFailed;
        if (!abandoned_) {
            Write(piece.data);
            open_.compressed += piece.data.size();
            // Deflated data as long as the file will not be used.
            if (open_.method == ZIP_METHOD_DEFLATED && open_.compressed >= entry.size) abandoned_ = true;
        }
        if (!unit.last) return;
        if (abandoned_) StoreInstead(entry);
        const Bytes header = LocalHeader(open_);
        OutputWriteAt(output_, open_.offset, header.data(), header.size());
        Finish(open_);
    }

  private:
    void Begin(const EntryRecord& r) {
        const Bytes header = LocalHeader(r);
        OutputWrite(output_, header.data(), header.size());
    }
    void Write(const Bytes& data) { OutputWrite(output_, data.data(), data.size()); }
    void Finish(const EntryRecord& r) {
        if (!r.entry->folder) stats_.totalUncompressed += r.size;
        AppendCentralHeader(central_, r);
        CountEntry(stats_, r.entry->folder, r.method, r.size, r.compressed);
    }
    // The file again, stored; it must be what the pieces were.
    void StoreInstead(const FolderEntry& entry) {
        OutputTruncate(output_, dataStart_);
        uint32_t crc = 0;
        for (uint64_t at = 0; at < entry.size; at += PIECE_BYTES) {
            const uint64_t length = std::min(PIECE_BYTES, entry.size - at);
            const Bytes data = ReadPiece(entry, at, length, at + length == entry.size);
            crc = libdeflate_crc32(crc, data.data(), data.size());
            Write(data);
        }
        if (crc != open_.crc) throw Refusal(entry.hostPath + " changed while mksfx read it");
        const EntryRecord stored = Record(entry, options_.level, ZIP_METHOD_STORED, open_.offset);
        open_.method = stored.method;
        open_.needed = stored.needed;
        open_.flags = stored.flags;
        open_.compressed = open_.size;
    }

    const FolderOptions& options_;
    OutputFile& output_;
    PayloadStats& stats_;
    Bytes& central_;
    EntryRecord open_;  // the file whose pieces are coming
    uint64_t dataStart_ = 0;
    bool abandoned_ = false;
};

}  // namespace

// One thread per core this process may run on: a container or taskset
// gives it fewer than the machine has.
unsigned DefaultThreadCount() {
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    return std::max(1u, std::thread::hardware_concurrency());
}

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

void CheckEndRecordIsFound(const Bytes& tail, size_t endRecord) {
    for (size_t at = tail.size() - 5 + 1; at-- > endRecord + 1;) {
        if (ZipDword(&tail[at]) == ZIP_END_SIGNATURE)
            throw Refusal(
                "the bytes behind the end record (its fields or the archive comment) contain an end "
                "record signature, which the program would take for the archive's own");
    }
}

FolderPlan ScanFolder(const std::string& folder, const std::string& destination, const std::string& output,
                      const FolderOptions& options) {
    struct stat top, info;
    if (stat(folder.c_str(), &top) != 0 || !S_ISDIR(top.st_mode)) throw Refusal(folder + " is not a folder");
    FolderPlan plan;
    Excluded excluded;
    excluded.warnings = &plan.warnings;
    // Standard output redirected into the tree counts as OUT too.
    const bool found = output == "-" ? fstat(STDOUT_FILENO, &info) == 0 : stat(output.c_str(), &info) == 0;
    if (found && S_ISREG(info.st_mode)) {
        excluded.any = true;
        excluded.device = info.st_dev;
        excluded.inode = info.st_ino;
    }
    ScanState state;
    state.excluded = excluded;
    state.followLinks = options.followLinks;
    state.selection = &options.selection;
    state.ancestors = {{top.st_dev, top.st_ino, folder}};
    state.out = &plan.entries;
    const bool everything = !options.selection.listing || options.selection.listed.count("") != 0;
    Scan(folder, "", everything, state);
    for (const std::string& path : options.selection.listed)
        if (!path.empty() && state.found.count(path) == 0)
            throw Refusal(options.listLabel + ": " + path + " is not in " + folder);

    // Names first, so that a bad name is reported before any compressing.
    std::vector<std::string> names;
    std::map<std::string, std::string> seen;  // DOS-folded name -> name
    for (FolderEntry& entry : plan.entries) {
        std::string bad;
        if (!Utf8ToCp437(entry.name, entry.oem, bad))
            throw Refusal("the name " + entry.name + " cannot be written in the OEM code page 437: " + bad);
        const std::string problem = CheckEntryName(entry.oem, destination);
        if (!problem.empty()) throw Refusal("entry " + entry.name + ": " + problem);
        const auto [it, fresh] = seen.emplace(CaseFoldKey(entry.oem), entry.name);
        if (!fresh)
            throw Refusal("the names " + it->second + " and " + entry.name +
                          " differ only in case; a DOS or Windows drive holds only one of them");
        names.push_back(entry.oem);
        plan.totalBytes += entry.size;
    }
    for (std::string& warning : ShortNameCollisions(names)) plan.warnings.push_back(warning);
    return plan;
}

PayloadStats WriteFolder(const FolderPlan& plan, const FolderOptions& options, OutputFile& output) {
    PayloadStats stats;
    Bytes central;
    EntryWriter writer(options, output, stats, central);
    PackAll(plan.entries, MakeUnits(plan.entries), options, plan.totalBytes,
            [&](const Unit& unit, Piece& piece) { writer.Consume(plan.entries[unit.entry], unit, piece); });

    const uint64_t centralOffset = output.size;
    const uint64_t centralSize = central.size();
    const uint64_t count = plan.entries.size();
    Bytes& tail = central;
    if (count > COUNT_MAX || centralOffset > FIELD_MAX || centralSize > FIELD_MAX) {
        const uint64_t end64 = centralOffset + centralSize;
        Append32(tail, ZIP64_END_SIGNATURE);
        Append64(tail, ZIP64_END_RECORD_SIZE - 12);  // the record's size behind this field
        Append16(tail, VERSION_MADE_BY_ZIP64);
        Append16(tail, VERSION_NEEDED_ZIP64);
        Append32(tail, 0);  // this disk
        Append32(tail, 0);  // disk of the central directory
        Append64(tail, count);
        Append64(tail, count);
        Append64(tail, centralSize);
        Append64(tail, centralOffset);
        Append32(tail, ZIP_END64_LOCATOR_SIGNATURE);
        Append32(tail, 0);  // disk of the ZIP64 end record
        Append64(tail, end64);
        Append32(tail, 1);  // disks in all
    }
    const size_t endRecord = tail.size();
    const uint16_t classicCount = count > COUNT_MAX ? COUNT_IN_ZIP64 : static_cast<uint16_t>(count);
    Append32(tail, ZIP_END_SIGNATURE);
    Append16(tail, 0);  // this disk
    Append16(tail, 0);  // disk of the central directory
    Append16(tail, classicCount);
    Append16(tail, classicCount);
    Append32(tail, Field(centralSize));
    Append32(tail, Field(centralOffset));
    Append16(tail, 0);  // no comment
    CheckEndRecordIsFound(tail, endRecord);
    OutputWrite(output, tail.data(), tail.size());
    stats.warnings = plan.warnings;
    return stats;
}

}  // namespace mksfx
