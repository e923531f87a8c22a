// The payload taken from an existing ZIP file: the bytes are kept as they
// are, and only the stored offsets (the central directory's in the end
// record, each local header's in its central header) are moved by the length
// of stub and set-up block. What the program cannot extract is refused, and
// so is an entry whose data does not decode to its recorded CRC-32.
#include <map>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

constexpr uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr uint16_t FLAG_MASKED_DIRECTORY = 0x2000;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;

bool IsAscii(const std::string& text) {
    for (const char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

bool IsUtf8(const std::string& text) {
    std::string ignored, bad;
    // Code page 1252 misses characters, but a failure for a reason other
    // than "not UTF-8" still means the bytes are UTF-8.
    return Utf8ToCp1252(text, ignored, bad) || bad.find("not UTF-8") == std::string::npos;
}

// The name the program makes of a name marked as UTF-8: each character in
// its OEM byte where code page 437 and the Windows code page 1252 both have
// it, else '_' (the program creates files through the Windows code page).
// `lossy` says whether a character became '_'; false for a name that is not
// UTF-8.
bool ProgramSpelling(const std::string& utf8, std::string& spelled, bool& lossy) {
    std::string ignored, bad;
    if (!Utf8ToCp437(utf8, ignored, bad) && bad.find("not UTF-8") != std::string::npos) return false;
    spelled.clear();
    lossy = false;
    for (size_t at = 0; at < utf8.size();) {
        size_t length = 1;
        while (at + length < utf8.size() && (static_cast<uint8_t>(utf8[at + length]) & 0xC0) == 0x80) ++length;
        const std::string character = utf8.substr(at, length);
        std::string oem;
        const bool shared = Utf8ToCp437(character, oem, bad) && Utf8ToCp1252(character, ignored, bad);
        spelled += shared ? oem : "_";
        lossy |= !shared;
        at += length;
    }
    return true;
}

}  // namespace

Payload RelocateZip(const std::string& path, const std::string& destination, uint64_t base) {
    return RelocateZipData(ReadWholeFile(path), path, destination, base);
}

Payload RelocateZipData(Bytes data, const std::string& label, const std::string& destination, uint64_t base) {
    Payload payload;
    Bytes& zip = payload.zip;
    zip = std::move(data);
    PayloadStats& stats = payload.stats;
    const auto refuse = [&](const std::string& why) { return Refusal(label + ": " + why); };
    const ZipDirectory directory = ReadZipDirectory(zip, label, 0);

    std::map<std::string, std::string> seen;
    std::vector<std::string> names;
    for (const ZipItem& item : directory.items) {
        const std::string& name = item.name;
        const std::string shown = (item.flags & ZIP_FLAG_UTF8) ? name : ShownName(name);
        const auto refuseEntry = [&](const std::string& why) { return refuse("entry " + shown + ": " + why); };
        for (size_t x = 0; x + 4 <= item.extra.size();) {
            if (ZipWord(&item.extra[x]) == ZIP64_EXTRA_ID)
                throw refuseEntry("a ZIP64 extra field; the program reads only the classic ZIP format");
            x += 4 + ZipWord(&item.extra[x + 2]);
        }
        if ((item.flags | item.localFlags) & (ZIP_FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION | FLAG_MASKED_DIRECTORY))
            throw refuseEntry("encrypted; the program cannot decrypt");
        if (item.method != ZIP_METHOD_STORED && item.method != ZIP_METHOD_DEFLATED)
            throw refuseEntry("compression method " + std::to_string(item.method) +
                              "; the program extracts only stored (0) and deflated (8) entries");
        if (item.startDisk != 0) throw refuseEntry("on another disk; the program reads single-file archives only");
        // The program converts a name marked as UTF-8; the checks judge the
        // name it makes.
        std::string spelled = name;
        bool lossy = false;
        if ((item.flags & ZIP_FLAG_UTF8) && !ProgramSpelling(name, spelled, lossy))
            throw refuseEntry("the name is marked as UTF-8 but is not UTF-8");
        if (lossy)
            stats.warnings.push_back("entry " + shown +
                                     ": the program writes '_' for the characters that the OEM "
                                     "and Windows code pages do not share: " +
                                     ShownName(spelled));
        const std::string problem = CheckEntryName(spelled, destination);
        if (!problem.empty()) throw refuseEntry(problem);
        const auto [it, fresh] = seen.emplace(CaseFoldKey(spelled), shown);
        if (!fresh)
            throw refuse("the names " + it->second + " and " + shown +
                         (spelled == name ? " differ only in case"
                                          : " differ only in case or in characters that the program writes as '_'") +
                         "; a DOS or Windows drive holds only one of them");
        // The program does not check what it extracts; a damaged entry is
        // better refused here than installed without a word.
        const std::string damage = CheckItemData(zip, item);
        if (!damage.empty()) throw refuseEntry(damage);

        uint8_t* header = &zip[item.centralHeader];
        const bool folder = !name.empty() && name.back() == '/';
        if (folder && !(item.external & DOS_DIRECTORY)) {
            // The program tells folders by this bit; without it the folder
            // would be created as an empty file and its contents would fail.
            Put32(header + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES, item.external | DOS_DIRECTORY);
            stats.warnings.push_back("entry " + shown + ": the folder attribute was missing and has been set");
        }
        if (item.host == ZIP_MADE_BY_UNIX && !(item.flags & ZIP_FLAG_UTF8) && !IsAscii(name) && IsUtf8(name))
            stats.warnings.push_back("entry " + shown +
                                     ": the name looks like UTF-8 but is not marked so; the program reads it in the "
                                     "OEM code page, where its bytes from 128 up become '_'; build from the folder "
                                     "to convert it");

        ++stats.entries;
        if (folder) {
            ++stats.folders;
        } else if (item.method == ZIP_METHOD_DEFLATED) {
            ++stats.deflated;
            stats.deflatedIn += item.uncompressed;
            stats.deflatedOut += item.compressed;
        } else {
            ++stats.stored;
            stats.storedBytes += item.uncompressed;
        }
        stats.totalUncompressed += item.uncompressed;
        if (stats.totalUncompressed > PROGRAM_SIZE_MAX)
            throw refuse("the entries hold more than " + std::to_string(PROGRAM_SIZE_MAX) +
                         " bytes, more than the program can count");
        Put32(header + ZIP_CENTRAL_LOCAL_OFFSET, static_cast<uint32_t>(item.localOffset + base));
        names.push_back(spelled);
    }
    if (base + zip.size() > PROGRAM_SIZE_MAX)
        throw refuse("with the stub the archive grows past " + std::to_string(PROGRAM_SIZE_MAX) +
                     " bytes, more than the program can seek");
    Put32(&zip[directory.endRecord + ZIP_END_DIRECTORY_OFFSET], static_cast<uint32_t>(directory.centralOffset + base));
    for (std::string& warning : ShortNameCollisions(names)) stats.warnings.push_back(warning);
    payload.endRecord = directory.endRecord;
    return payload;
}

}  // namespace mksfx
