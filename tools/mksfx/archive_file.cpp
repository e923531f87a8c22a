// mksfx --list and --test: an archive executable read back. The set-up block
// is found the way the program finds it, through the offset recorded behind
// the marker in the stub; the ZIP behind it is read with the same checks as
// an input ZIP.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "archive/extract/zip_format.h"
#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

// The texts of the set-up block from `at`; false when they do not end within
// what the program reads.
bool ReadTexts(const Bytes& file, size_t at, ArchiveFile& archive) {
    // The flag byte at the start is not counted in the read size, hence the 1. The file's end may
    // come sooner.
    const size_t limit = std::min(file.size(), at + 1 + SETUP_BLOCK_READ_SIZE);
    // The offset comes from the file and can point past its end, so test it before reading the
    // flag.
    if (at >= limit) return false;
    archive.flag = file[at];
    size_t p = at + 1;
    // The list order is the order in the file. Each text ends with a NUL and may be empty. With
    // the block at 1000 and the texts "A", "", "T" and "D", they start at 1001, 1003, 1004 and
    // 1006, and the ZIP at 1008.
    for (std::string* text : {&archive.folder, &archive.finish, &archive.title, &archive.description}) {
        const size_t start = p;
        while (p < limit && file[p] != 0) ++p;
        // No NUL before the limit. Texts already assigned stay in archive, but a later successful
        // attempt replaces them all.
        if (p == limit) return false;
        text->assign(file.begin() + static_cast<std::ptrdiff_t>(start), file.begin() + static_cast<std::ptrdiff_t>(p));
        ++p;
    }
    archive.zipStart = p;
    return true;
}

// Unpacks the DOS fields and drops the seconds: 0x52E1 and 0x6000 give "2021-07-01 12:00".
// Out-of-range fields are printed as they are.
std::string DosDate(uint16_t date, uint16_t time) {
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31,
                  time >> 11, (time >> 5) & 63);
    return text;
}

}  // namespace

// Takes over bytes, so the result owns the data that directory and zipStart refer to. Throws
// Refusal when the file does not qualify.
ArchiveFile ReadArchiveData(Bytes bytes, const std::string& label) {
    ArchiveFile archive;
    archive.bytes = std::move(bytes);
    const Bytes& file = archive.bytes;
    // The first marker whose recorded offset lies behind it and inside the
    // file; a stub carries exactly one.
    bool found = false;
    // Written as a sum because a subtraction from the unsigned size would wrap around for a file
    // shorter than the marker.
    for (size_t i = 0; !found && i + SETUP_OFFSET_MARKER_LENGTH + 4 <= file.size(); ++i) {
        if (std::memcmp(&file[i], SETUP_OFFSET_MARKER, SETUP_OFFSET_MARKER_LENGTH) != 0) continue;
        const uint32_t offset = ZipDword(&file[i + SETUP_OFFSET_MARKER_LENGTH]);
        // The offset must lie behind its own four bytes; ReadTexts checks the upper end. A
        // candidate that fails either test is passed over and the search goes on.
        found = offset >= i + SETUP_OFFSET_MARKER_LENGTH + 4 && ReadTexts(file, offset, archive);
    }
    if (!found)
        throw Refusal(label + ": not an archive executable (no set-up offset marker with a set-up block behind it)");
    try {
        archive.directory = ReadZipDirectory(archive.bytes, label, archive.zipStart);
    } catch (const Refusal& refusal) {
        // Keeps the reader's reason and adds what it means for this kind of file.
        throw Refusal(std::string(refusal.what()) + " (not an archive executable, or a damaged one)");
    }
    return archive;
}

int ListArchive(const std::string& path) {
    const ArchiveFile archive = ReadArchiveData(ReadWholeFile(path), path);
    std::printf("Archive:  %s\n", path.c_str());
    // The set-up texts are stored in code page 1252 and converted for the console.
    std::printf("Title:     %s\n", Cp1252ToUtf8(archive.title).c_str());
    std::printf("Folder:    %s\n", Cp1252ToUtf8(archive.folder).c_str());
    std::printf("Finish:    %s\n", Cp1252ToUtf8(archive.finish).c_str());
    std::printf("Overwrite: %s\n", archive.flag ? "asks before replacing a file" : "replaces files without asking");
    std::printf("  Length      Date    Time    Name\n---------  ---------- -----   ----\n");
    // 64 bits, since the sum of many 32-bit sizes can pass 4 GB.
    uint64_t total = 0;
    for (const ZipItem& item : archive.directory.items) {
        std::printf("%9u  %s   %s\n", item.uncompressed, DosDate(item.date, item.time).c_str(),
                    ShownName(item.name).c_str());
        total += item.uncompressed;
    }
    std::printf("---------                     -------\n%9llu                     %zu file%s\n",
                static_cast<unsigned long long>(total), archive.directory.items.size(),
                archive.directory.items.size() == 1 ? "" : "s");
    return 0;
}

// Tests every entry even after a failure, so one run names all the damaged ones. Returns 0 if all
// are good and 1 otherwise; a file that is no archive leaves as a Refusal.
int TestArchive(const std::string& path) {
    const ArchiveFile archive = ReadArchiveData(ReadWholeFile(path), path);
    std::vector<std::string> damaged;
    for (const ZipItem& item : archive.directory.items) {
        std::string problem;
        // Either encryption flag settles the result, and the data check is then skipped.
        if (item.flags & 0x0041) problem = "encrypted; the program cannot decrypt";
        if (problem.empty()) problem = CheckItemData(archive.bytes, item);
        std::printf("    testing: %-40s %s\n", ShownName(item.name).c_str(), problem.empty() ? "OK" : problem.c_str());
        if (!problem.empty()) damaged.push_back(ShownName(item.name));
    }
    const size_t count = archive.directory.items.size();
    if (damaged.empty()) {
        std::printf("No errors detected in %s (%zu entr%s).\n", path.c_str(), count, count == 1 ? "y" : "ies");
        return 0;
    }
    std::string list;
    for (const std::string& name : damaged) list += (list.empty() ? "" : ", ") + name;
    // Flushed first so that the error line follows the listing when both streams go to the same
    // place.
    std::fflush(stdout);
    std::fprintf(stderr, "mksfx: %s: %zu of %zu entries are damaged: %s\n", path.c_str(), damaged.size(), count,
                 list.c_str());
    return 1;
}

}  // namespace mksfx
