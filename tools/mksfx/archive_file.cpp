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

// An entry's name for the listing: a name marked as UTF-8 as it is, any
// other one read in the OEM code page.
std::string EntryText(const ZipItem& item) { return (item.flags & ZIP_FLAG_UTF8) ? item.name : ShownName(item.name); }

}  // namespace

// Where a signed image's certificate table begins, when the PE header
// accounts for one that ends the file (a signing tool appends it behind the
// archive); else the file's size. A file that is not a PE image has none.
size_t CertificateTableStart(const Bytes& file) {
    constexpr size_t PE_OFFSET_FIELD = 0x3C, COFF_HEADER_SIZE = 24, SECURITY_DIRECTORY = 4;
    if (file.size() < PE_OFFSET_FIELD + 4 || file[0] != 'M' || file[1] != 'Z') return file.size();
    const uint64_t pe = ZipDword(&file[PE_OFFSET_FIELD]);
    if (pe + COFF_HEADER_SIZE + 2 > file.size() || ZipDword(&file[pe]) != 0x00004550u) return file.size();
    const uint64_t optional = pe + COFF_HEADER_SIZE;
    // PE32 and PE32+ differ in where the directory count and directories lie.
    const uint16_t magic = ZipWord(&file[optional]);
    const uint64_t countAt = optional + (magic == 0x20B ? 108 : 92);
    if (magic != 0x10B && magic != 0x20B) return file.size();
    if (countAt + 4 > file.size() || ZipDword(&file[countAt]) <= SECURITY_DIRECTORY) return file.size();
    const uint64_t entry = countAt + 4 + 8 * SECURITY_DIRECTORY;
    if (entry + 8 > file.size()) return file.size();
    // The one directory whose "address" is a file offset, not a memory one.
    const uint64_t start = ZipDword(&file[entry]), size = ZipDword(&file[entry + 4]);
    return size != 0 && start + size == file.size() ? static_cast<size_t>(start) : file.size();
}

bool FindSetupBlock(const Bytes& file, size_t limit, ArchiveFile& archive) {
    // The first marker whose recorded offset lies behind it and inside the
    // file; a stub carries exactly one.
    for (size_t i = 0; i + SETUP_OFFSET_MARKER_LENGTH + 4 <= limit; ++i) {
        if (std::memcmp(&file[i], SETUP_OFFSET_MARKER, SETUP_OFFSET_MARKER_LENGTH) != 0) continue;
        const uint32_t offset = ZipDword(&file[i + SETUP_OFFSET_MARKER_LENGTH]);
        if (offset >= i + SETUP_OFFSET_MARKER_LENGTH + 4 && ReadTexts(file, offset, archive)) return true;
    }
    return false;
}

ArchiveFile ReadArchiveData(Bytes bytes, const std::string& label) {
    ArchiveFile archive;
    archive.bytes = std::move(bytes);
    const Bytes& file = archive.bytes;
    if (!FindSetupBlock(file, file.size(), archive))
        throw Refusal(label + ": not an archive executable (no set-up offset marker with a set-up block behind it)");
    const size_t signature = CertificateTableStart(file);
    if (signature < archive.zipStart)
        throw Refusal(label + ": damaged: its certificate table begins inside the set-up block");
    // The program searches the whole file backwards for the end record: the
    // signature's bytes must not contain one.
    for (size_t at = signature; at + 4 <= file.size(); ++at)
        if (ZipDword(&file[at]) == ZIP_END_SIGNATURE)
            throw Refusal(label +
                          ": its certificate table contains an end record signature, which the program would take "
                          "for the archive's own; sign it again (the time stamp changes the bytes)");
    archive.signature = signature;
    try {
        archive.directory = ReadZipDirectoryEndingAt(archive.bytes, label, archive.zipStart, signature);
    } catch (const Refusal& refusal) {
        throw Refusal(std::string(refusal.what()) + " (not an archive executable, or a damaged one)");
    }
    return archive;
}

int ListArchive(const std::string& path) {
    const ArchiveFile archive = ReadArchiveData(ReadZipFile(path), path);
    std::printf("Archive:  %s\n", Printable(path).c_str());
    std::printf("Title:     %s\n", Printable(Cp1252ToUtf8(archive.title)).c_str());
    std::printf("Folder:    %s\n", Printable(Cp1252ToUtf8(archive.folder)).c_str());
    std::printf("Finish:    %s\n", Printable(Cp1252ToUtf8(archive.finish)).c_str());
    std::printf("Overwrite: %s\n", archive.flag ? "asks before replacing a file" : "replaces files without asking");
    if (archive.signature < archive.bytes.size())
        std::printf("Signed:    a certificate table of %zu bytes follows the archive\n",
                    archive.bytes.size() - archive.signature);
    std::printf("  Length      Date    Time    Name\n---------  ---------- -----   ----\n");
    uint64_t total = 0;
    for (const ZipItem& item : archive.directory.items) {
        std::printf("%9llu  %s   %s\n", static_cast<unsigned long long>(item.uncompressed),
                    DosDate(item.date, item.time).c_str(), Printable(EntryText(item)).c_str());
        total += item.uncompressed;
    }
    std::printf("---------                     -------\n%9llu                     %zu file%s\n",
                static_cast<unsigned long long>(total), archive.directory.items.size(),
                archive.directory.items.size() == 1 ? "" : "s");
    return 0;
}

int TestArchive(const std::string& path) {
    const ArchiveFile archive = ReadArchiveData(ReadZipFile(path), path);
    // Damaged entries, and whole ones that the program cannot extract.
    std::vector<std::string> damaged, unreadable;
    for (const ZipItem& item : archive.directory.items) {
        std::string problem;
        if (item.flags & (ZIP_FLAG_ENCRYPTED | 0x0040))
            problem = "encrypted; the program cannot decrypt";
        else if (item.method != ZIP_METHOD_STORED && item.method != ZIP_METHOD_DEFLATED)
            problem = "compressed with " + MethodName(item.method) + ", which the program cannot decode";
        const bool whole = problem.empty();
        if (whole) problem = CheckItemData(archive.bytes, item);
        const std::string name = Printable(EntryText(item));
        std::printf("    testing: %-40s %s\n", name.c_str(), problem.empty() ? "OK" : Printable(problem).c_str());
        if (!problem.empty()) (whole ? damaged : unreadable).push_back(name);
    }
    const size_t count = archive.directory.items.size();
    const std::string printablePath = Printable(path);
    if (damaged.empty() && unreadable.empty()) {
        std::printf("No errors detected in %s (%s).\n", printablePath.c_str(),
                    Counted(count, "entry", "entries").c_str());
        return 0;
    }
    const auto listed = [](const std::vector<std::string>& names) {
        std::string list;
        for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
        return list;
    };
    std::string text;
    if (!damaged.empty())
        text = std::to_string(damaged.size()) + (damaged.size() == 1 ? " is" : " are") + " damaged: " + listed(damaged);
    if (!unreadable.empty())
        text += (text.empty() ? "" : "; ") + std::to_string(unreadable.size()) +
                " the program cannot extract: " + listed(unreadable);
    std::fflush(stdout);
    std::fprintf(stderr, "mksfx: %s: of %s, %s\n", printablePath.c_str(), Counted(count, "entry", "entries").c_str(),
                 text.c_str());
    return 1;
}

}  // namespace mksfx
