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
// "Version needed to extract" of the features the program reads: Deflate
// (2.0) and ZIP64 (4.5). Higher versions announce features (other methods,
// strong encryption) that are refused by their own fields.
constexpr uint16_t VERSION_DEFLATE = 20;
constexpr uint16_t VERSION_ZIP64 = 45;

bool IsUtf8(const std::string& text) {
    std::string ignored, bad;
    // Code page 1252 misses characters, but a failure for a reason other
    // than "not UTF-8" still means the bytes are UTF-8.
    return Utf8ToCp1252(text, ignored, bad) || bad.find("not UTF-8") == std::string::npos;
}

// Whether the OEM byte's character is one the Windows code page 1252 has too.
bool SharedWithWindows(const std::string& oem) {
    std::string ignored, bad;
    return Utf8ToCp1252(Cp437ToUtf8(oem), ignored, bad);
}

// The name the program makes of a stored name: ASCII as it is; from 128 up,
// a character that code page 437 and the Windows code page 1252 both have
// in its OEM byte, any other one '_' (the program creates files through the
// Windows code page). A name marked as UTF-8 is read a character at a time,
// any other one a byte at a time in code page 437. `lossy` says whether a
// character became '_'; false for a name marked as UTF-8 that is not UTF-8.
bool ProgramSpelling(const std::string& name, bool utf8, std::string& spelled, bool& lossy) {
    std::string ignored, bad;
    if (utf8 && !Utf8ToCp437(name, ignored, bad) && bad.find("not UTF-8") != std::string::npos) return false;
    spelled.clear();
    lossy = false;
    for (size_t at = 0; at < name.size();) {
        size_t length = 1;
        while (utf8 && at + length < name.size() && (static_cast<uint8_t>(name[at + length]) & 0xC0) == 0x80) ++length;
        const std::string character = name.substr(at, length);
        std::string oem = character;
        const bool shared = static_cast<uint8_t>(character[0]) < 0x80 ||
                            (utf8 ? Utf8ToCp437(character, oem, bad) && Utf8ToCp1252(character, ignored, bad)
                                  : SharedWithWindows(character));
        spelled += shared ? oem : "_";
        lossy |= !shared;
        at += length;
    }
    return true;
}

// Where the program puts an entry: separators at the front are dropped (a
// name from the root lands in the destination, as other extractors place
// it) and so are "." components (bsdtar writes "./docs/a.txt"), which name
// the folder they stand in.
std::string PlacedName(const std::string& name) {
    std::string placed;
    size_t start = 0;
    while (start < name.size() && name[start] == '/') ++start;
    while (start < name.size()) {
        size_t end = name.find('/', start);
        const bool last = end == std::string::npos;
        if (last) end = name.size();
        const std::string component = name.substr(start, end - start);
        if (component != ".") placed += component + (last ? "" : "/");
        start = end + 1;
    }
    return placed;
}

std::string VersionText(uint16_t version) { return std::to_string(version / 10) + "." + std::to_string(version % 10); }

// An earlier entry of the directory, by the key its placed name folds to.
struct SeenName {
    std::string stored, shown;
};

// Why two entries cannot both be extracted: the program would write one file.
std::string SameFileText(const SeenName& first, const SeenName& second, bool respelled) {
    const std::string both = "the names " + first.shown + " and " + second.shown;
    const std::string drive = "; a DOS or Windows drive holds only one of them";
    if (first.stored == second.stored) return "the name " + second.shown + " appears twice" + drive;
    if (PlacedName(first.stored) == PlacedName(second.stored))
        return both + " name the same file (the program drops a leading '/' and './' components)";
    return both +
           (respelled ? " differ only in case or in characters that the program writes as '_'"
                      : " differ only in case") +
           drive;
}

// Writes a relocated offset into its field; a classic field cannot hold
// 4 GiB or more.
void PutOffset(Bytes& zip, size_t field, bool wide, uint64_t value, const std::string& label) {
    if (wide) {
        Put32(&zip[field], static_cast<uint32_t>(value));
        Put32(&zip[field + 4], static_cast<uint32_t>(value >> 32));
        return;
    }
    if (value >= ZIP_MASK32)
        throw Refusal(label +
                      ": with the stub in front an offset reaches 4 GiB, which the archive's "
                      "classic records cannot hold; rebuild it with ZIP64 records (zip -fz)");
    Put32(&zip[field], static_cast<uint32_t>(value));
}

}  // namespace

// Moves every stored offset of the ZIP by `delta`: each entry's local header
// offset, the directory's in the end record, and, in a ZIP64 archive, the
// ZIP64 end record's and its locator's.
void MoveOffsets(Bytes& zip, const ZipDirectory& directory, int64_t delta, const std::string& label) {
    const auto moved = [&](uint64_t offset) { return static_cast<uint64_t>(static_cast<int64_t>(offset) + delta); };
    for (const ZipItem& item : directory.items)
        PutOffset(zip, item.localOffsetField, item.wideOffset, moved(item.localOffset), label);
    const size_t end = directory.endRecord;
    const uint64_t centralOffset = moved(directory.centralOffset);
    if (directory.end64 == std::string::npos) {
        PutOffset(zip, end + ZIP_END_DIRECTORY_OFFSET, false, centralOffset, label);
        return;
    }
    // The ZIP64 end record holds the offset; the classic field its mask if
    // need be.
    const bool masked = ZipDword(&zip[end + ZIP_END_DIRECTORY_OFFSET]) == ZIP_MASK32 || centralOffset >= ZIP_MASK32;
    Put32(&zip[end + ZIP_END_DIRECTORY_OFFSET], masked ? ZIP_MASK32 : static_cast<uint32_t>(centralOffset));
    PutOffset(zip, directory.end64 + ZIP_END64_DIRECTORY_OFFSET, true, centralOffset, label);
    PutOffset(zip, directory.locator + ZIP_END64_LOCATOR_OFFSET, true, moved(directory.end64), label);
}

EmbeddedArchive TakeOutZip(Bytes& data, const std::string& label) {
    EmbeddedArchive embedded;
    // Read with its offsets counting from the file's first byte, as ours and
    // a self-extractor that zip -A fixed keep them.
    const ZipDirectory directory = ReadZipDirectory(data, label, 0);
    uint64_t front = directory.centralOffset;
    for (const ZipItem& item : directory.items) front = std::min(front, item.localOffset);
    if (front == 0) return embedded;
    embedded.front = static_cast<size_t>(front);
    embedded.hasSetupBlock =
        FindSetupBlock(data, embedded.front, embedded.setup) && embedded.setup.zipStart == embedded.front;
    const size_t signature = CertificateTableStart(data);
    if (signature < data.size() && signature >= directory.zipEnd) embedded.signature = data.size() - signature;
    MoveOffsets(data, directory, -static_cast<int64_t>(front), label);
    data.erase(data.begin() + static_cast<std::ptrdiff_t>(directory.zipEnd), data.end());
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(front));
    return embedded;
}

Payload RelocateZipData(Bytes data, const std::string& label, const std::string& destination, uint64_t base) {
    Payload payload;
    Bytes& zip = payload.zip;
    zip = std::move(data);
    PayloadStats& stats = payload.stats;
    const auto refuse = [&](const std::string& why) { return Refusal(label + ": " + why); };
    const ZipDirectory directory = ReadZipDirectory(zip, label, 0);

    std::map<std::string, SeenName> seen;  // by the case-folded placed name
    std::vector<std::string> names;
    for (const ZipItem& item : directory.items) {
        const std::string& name = item.name;
        const bool utf8 = item.flags & ZIP_FLAG_UTF8;
        const std::string shown = utf8 ? name : ShownName(name);
        const auto refuseEntry = [&](const std::string& why) { return refuse("entry " + shown + ": " + why); };
        const auto warn = [&](const std::string& what) { stats.warnings.push_back("entry " + shown + ": " + what); };
        if ((item.flags | item.localFlags) & (ZIP_FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION | FLAG_MASKED_DIRECTORY))
            throw refuseEntry("encrypted; the program cannot decrypt");
        if (item.method != ZIP_METHOD_STORED && item.method != ZIP_METHOD_DEFLATED)
            throw refuseEntry("compressed with " + MethodName(item.method) +
                              "; the program extracts only stored and deflated entries");
        if (item.startDisk != 0) throw refuseEntry("on another disk; the program reads single-file archives only");
        // The checks judge the name the program makes and where it puts it.
        std::string spelled;
        bool lossy = false;
        if (!ProgramSpelling(name, utf8, spelled, lossy))
            throw refuseEntry("the name is marked as UTF-8 but is not UTF-8");
        if (lossy && utf8)
            warn("the program writes '_' for the characters that the OEM and Windows code pages do not share: " +
                 ShownName(spelled));
        if (lossy && !utf8 && item.host == ZIP_MADE_BY_UNIX && IsUtf8(name))
            warn(
                "the name looks like UTF-8 but is not marked so; the program reads it in the OEM code page 437 "
                "and writes it as " +
                ShownName(spelled) + "; build from the folder to convert it");
        else if (lossy && !utf8)
            warn("the program writes '_' for the characters of the OEM code page that the Windows code page lacks: " +
                 ShownName(spelled));
        const std::string placed = PlacedName(spelled);
        const bool folder = !name.empty() && name.back() == '/';
        // "./" is the destination folder itself, which the wizard makes; a
        // name of separators alone places nothing, and the program skips it.
        const bool destinationItself = placed.empty() && folder && name.find_first_not_of('/') != std::string::npos;
        if (!destinationItself) {
            // The program joins the name as stored; its characters are judged
            // where it puts them.
            std::string problem = CheckNameLength(name.size(), destination);
            if (problem.empty()) problem = CheckEntryName(placed, destination);
            if (!problem.empty()) throw refuseEntry(problem);
            const auto [it, fresh] = seen.emplace(CaseFoldKey(placed), SeenName{name, shown});
            if (!fresh) throw refuse(SameFileText(it->second, SeenName{name, shown}, spelled != name));
        }
        // The program does not check what it extracts; a damaged entry is
        // better refused here than installed without a word.
        const std::string damage = CheckItemData(zip, item);
        if (!damage.empty()) throw refuseEntry(damage);

        uint8_t* header = &zip[item.centralHeader];
        uint8_t* local = &zip[item.localHeader];
        if (folder && !(item.external & DOS_DIRECTORY)) {
            // The program tells folders by this bit; without it the folder
            // would be created as an empty file and its contents would fail.
            Put32(header + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES, item.external | DOS_DIRECTORY);
            warn("the folder attribute was missing and has been set");
        }
        // Readers that check the two headers against each other (unzip -t)
        // refuse an entry whose name is UTF-8 in one header only, or that asks
        // for a version of the format it does not need; both are made to say
        // what the entry is.
        if ((item.localFlags ^ item.flags) & ZIP_FLAG_UTF8) {
            Put16(local + ZIP_LOCAL_FLAGS,
                  static_cast<uint16_t>((item.localFlags & ~ZIP_FLAG_UTF8) | (item.flags & ZIP_FLAG_UTF8)));
            warn("the local header's UTF-8 flag has been made the central directory's");
        }
        if (item.needed > VERSION_ZIP64 || item.localNeeded > VERSION_ZIP64) {
            const bool wide = item.wideOffset || item.compressed >= ZIP_MASK32 || item.uncompressed >= ZIP_MASK32 ||
                              ZipDword(local + ZIP_LOCAL_COMPRESSED_SIZE) == ZIP_MASK32;
            const uint16_t needed = wide ? VERSION_ZIP64 : VERSION_DEFLATE;
            Put16(header + ZIP_CENTRAL_VERSION_NEEDED, needed);
            Put16(local + ZIP_LOCAL_VERSION_NEEDED, needed);
            warn("\"version needed to extract\" was " + VersionText(std::max(item.needed, item.localNeeded)) +
                 " and is now " + VersionText(needed) + ", what the entry needs");
        }

        CountEntry(stats, folder, item.method, item.uncompressed, item.compressed);
        stats.totalUncompressed += item.uncompressed;
        if (!destinationItself) names.push_back(placed);
    }
    // What follows the end record's comment belongs to no record (a writer's
    // padding): it is left out.
    if (directory.zipEnd < zip.size()) {
        stats.warnings.push_back(std::to_string(zip.size() - directory.zipEnd) +
                                 " bytes after the end of the archive were left out");
        zip.resize(directory.zipEnd);
    }
    MoveOffsets(zip, directory, static_cast<int64_t>(base), label);
    for (std::string& warning : ShortNameCollisions(names)) stats.warnings.push_back(warning);
    payload.endRecord = directory.endRecord;
    return payload;
}

}  // namespace mksfx
