// The payload made from a folder: a ZIP written by us, in a stable order,
// with DOS times and attributes, OEM names, and every file deflated at
// libdeflate's best level unless that does not make it smaller.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>

#include <libdeflate.h>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

constexpr int DEFLATE_LEVEL = 12;  // libdeflate's slowest and best
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t METHOD_DEFLATED = 8;
// "Version made by": host 0 (MS-DOS and FAT) so that readers take the low
// 16 bits of the external attributes as DOS attributes; format version 2.0.
constexpr uint16_t VERSION_MADE_BY = 0x0014;
constexpr uint16_t VERSION_NEEDED_STORED = 10;
constexpr uint16_t VERSION_NEEDED_DEFLATED = 20;
constexpr uint16_t FLAG_MAXIMUM_COMPRESSION = 0x0002;
constexpr uint32_t DOS_READ_ONLY = 0x01;
constexpr uint32_t DOS_DIRECTORY = 0x10;
constexpr uint32_t DOS_ARCHIVE = 0x20;

struct HostEntry {
    std::string hostPath;
    std::string name;  // UTF-8, '/' separated, a folder's with a trailing '/'
    bool folder = false;
    uint64_t size = 0;
    time_t mtime = 0;
    mode_t mode = 0;
};

std::string Reason() { return std::strerror(errno); }

// Folders first, then their contents; siblings in byte order of their names,
// so that the same tree always gives the same archive.
struct Excluded {
    bool any = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string>* warnings = nullptr;
};

void Scan(const std::string& hostFolder, const std::string& prefix, const Excluded& excluded,
          std::vector<HostEntry>& out) {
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
        if (lstat(entry.hostPath.c_str(), &info) != 0)
            throw Refusal("cannot read " + entry.hostPath + ": " + Reason());
        if (S_ISLNK(info.st_mode)) {
            // A link to a file is taken as the file; a link to a folder could
            // lead back into the tree, so it is refused.
            if (stat(entry.hostPath.c_str(), &info) != 0)
                throw Refusal(entry.hostPath + " is a symbolic link whose target cannot be read: " + Reason());
            if (!S_ISREG(info.st_mode))
                throw Refusal(entry.hostPath + " is a symbolic link to something other than a file");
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
        } else if (S_ISREG(info.st_mode)) {
            entry.size = static_cast<uint64_t>(info.st_size);
        } else {
            throw Refusal(entry.hostPath + " is neither a file nor a folder");
        }
        out.push_back(entry);
        if (out.size() > ENTRY_COUNT_MAX)
            throw Refusal("the folder holds more than " + std::to_string(ENTRY_COUNT_MAX) +
                          " files and folders; the archive's directory counts at most that many");
        if (entry.folder) Scan(entry.hostPath, entry.name, excluded, out);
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
                        const std::string& output) {
    struct stat info;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw Refusal(folder + " is not a folder");
    Payload payload;
    Excluded excluded;
    excluded.warnings = &payload.stats.warnings;
    if (stat(output.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        excluded.any = true;
        excluded.device = info.st_dev;
        excluded.inode = info.st_ino;
    }
    std::vector<HostEntry> entries;
    Scan(folder, "", excluded, entries);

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

    std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> compressor(
        libdeflate_alloc_compressor(DEFLATE_LEVEL), libdeflate_free_compressor);
    if (!compressor) throw Refusal("out of memory for the compressor");

    PayloadStats& stats = payload.stats;
    Bytes& zip = payload.zip;
    Bytes central;
    for (size_t i = 0; i < entries.size(); ++i) {
        const HostEntry& entry = entries[i];
        const std::string& name = names[i];
        Bytes data;
        uint16_t method = METHOD_STORED;
        uint32_t crc = 0;
        uint64_t size = 0;
        if (!entry.folder) {
            const Bytes content = ReadWholeFile(entry.hostPath);
            size = content.size();
            crc = libdeflate_crc32(0, content.data(), content.size());
            if (!content.empty()) {
                Bytes packed(libdeflate_deflate_compress_bound(compressor.get(), content.size()));
                const size_t packedSize = libdeflate_deflate_compress(
                    compressor.get(), content.data(), content.size(), packed.data(), packed.size());
                if (packedSize != 0 && packedSize < content.size()) {
                    packed.resize(packedSize);
                    data = std::move(packed);
                    method = METHOD_DEFLATED;
                }
            }
            if (method == METHOD_STORED) data = content;
            stats.totalUncompressed += size;
            if (stats.totalUncompressed > PROGRAM_SIZE_MAX)
                throw Refusal("the files hold more than " + std::to_string(PROGRAM_SIZE_MAX) +
                              " bytes, more than the program can count");
        }
        uint16_t dosDate, dosTime;
        DosDateTime(entry.mtime, dosDate, dosTime);
        uint32_t attributes = entry.folder ? DOS_DIRECTORY : DOS_ARCHIVE;
        if (!entry.folder && (entry.mode & S_IWUSR) == 0) attributes |= DOS_READ_ONLY;
        const uint16_t needed = method == METHOD_DEFLATED ? VERSION_NEEDED_DEFLATED : VERSION_NEEDED_STORED;
        const uint16_t flags = method == METHOD_DEFLATED ? FLAG_MAXIMUM_COMPRESSION : 0;
        const uint64_t localOffset = base + zip.size();
        if (localOffset > PROGRAM_SIZE_MAX)
            throw Refusal("the archive grows past " + std::to_string(PROGRAM_SIZE_MAX) +
                          " bytes, more than the program can seek");

        Append32(zip, LOCAL_HEADER_SIGNATURE);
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

        Append32(central, CENTRAL_HEADER_SIGNATURE);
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
        } else if (method == METHOD_DEFLATED) {
            ++stats.deflated;
            stats.deflatedIn += size;
            stats.deflatedOut += data.size();
        } else {
            ++stats.stored;
            stats.storedBytes += size;
        }
    }

    const uint64_t centralOffset = base + zip.size();
    if (centralOffset + central.size() + END_RECORD_SIZE > PROGRAM_SIZE_MAX)
        throw Refusal("the archive grows past " + std::to_string(PROGRAM_SIZE_MAX) +
                      " bytes, more than the program can seek");
    zip.insert(zip.end(), central.begin(), central.end());
    payload.endRecord = zip.size();
    Append32(zip, END_RECORD_SIGNATURE);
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
