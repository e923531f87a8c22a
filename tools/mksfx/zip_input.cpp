// The payload taken from an existing ZIP file: the bytes are kept as they
// are, and only the stored offsets (the central directory's in the end
// record, each local header's in its central header) are moved by the length
// of stub and set-up block. What the program cannot extract is refused.
#include <cstring>
#include <map>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

constexpr uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
constexpr uint16_t FLAG_UTF8_NAME = 0x0800;
constexpr uint16_t FLAG_MASKED_DIRECTORY = 0x2000;
constexpr uint16_t ZIP64_EXTRA_ID = 0x0001;
constexpr uint32_t DOS_DIRECTORY = 0x10;
constexpr uint8_t HOST_UNIX = 3;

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

}  // namespace

Payload RelocateZip(const std::string& path, const std::string& destination, uint64_t base) {
    Payload payload;
    Bytes& zip = payload.zip;
    zip = ReadWholeFile(path);
    PayloadStats& stats = payload.stats;
    const size_t size = zip.size();
    const auto refuse = [&](const std::string& why) { return Refusal(path + ": " + why); };

    // The end record: the last one whose comment reaches exactly to the end.
    size_t end = std::string::npos;
    if (size >= END_RECORD_SIZE) {
        const size_t lowest = size - END_RECORD_SIZE > 0xFFFF ? size - END_RECORD_SIZE - 0xFFFF : 0;
        for (size_t at = size - END_RECORD_SIZE + 1; at-- > lowest;) {
            if (Get32(&zip[at]) == END_RECORD_SIGNATURE && at + END_RECORD_SIZE + Get16(&zip[at + 20]) == size) {
                end = at;
                break;
            }
        }
    }
    if (end == std::string::npos)
        throw refuse("not a ZIP file (no end of central directory record at its end)");
    const uint8_t* record = &zip[end];
    if (end >= ZIP64_LOCATOR_SIZE && Get32(&zip[end - ZIP64_LOCATOR_SIZE]) == ZIP64_LOCATOR_SIGNATURE)
        throw refuse("a ZIP64 archive; the program reads only the classic ZIP format");
    const uint16_t thisDisk = Get16(record + 4), centralDisk = Get16(record + 6);
    const uint16_t diskEntries = Get16(record + 8), entries = Get16(record + 10);
    const uint32_t centralSize = Get32(record + 12), centralOffset = Get32(record + 16);
    if (centralSize == 0xFFFFFFFF || centralOffset == 0xFFFFFFFF)
        throw refuse("a ZIP64 archive; the program reads only the classic ZIP format");
    if (thisDisk != 0 || centralDisk != 0 || diskEntries != entries)
        throw refuse("a multi-disk (split or spanned) archive; the program reads single-file archives only");
    if (static_cast<uint64_t>(centralOffset) + centralSize != end)
        throw refuse("damaged: the central directory does not end where the end record begins");

    std::map<std::string, std::string> seen;
    size_t at = centralOffset;
    for (size_t index = 0; index < entries; ++index) {
        if (at + CENTRAL_HEADER_SIZE > end || Get32(&zip[at]) != CENTRAL_HEADER_SIGNATURE)
            throw refuse("damaged: central directory header " + std::to_string(index + 1) + " is missing");
        uint8_t* header = &zip[at];
        const uint8_t host = header[5];
        const uint16_t flags = Get16(header + 8), method = Get16(header + 10);
        const uint32_t compressed = Get32(header + 20), uncompressed = Get32(header + 24);
        const uint16_t nameLength = Get16(header + 28), extraLength = Get16(header + 30);
        const uint16_t commentLength = Get16(header + 32), startDisk = Get16(header + 34);
        const uint32_t localOffset = Get32(header + 42);
        const size_t next = at + CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
        if (next > end) throw refuse("damaged: central directory header " + std::to_string(index + 1) + " runs past it");
        const std::string name(reinterpret_cast<const char*>(header) + CENTRAL_HEADER_SIZE, nameLength);
        const std::string shown = IsAscii(name) ? name : Cp437ToUtf8(name);
        const auto refuseEntry = [&](const std::string& why) { return refuse("entry " + shown + ": " + why); };

        if (compressed == 0xFFFFFFFF || uncompressed == 0xFFFFFFFF || localOffset == 0xFFFFFFFF)
            throw refuseEntry("ZIP64 sizes or offset; the program reads only the classic ZIP format");
        for (size_t x = 0; x + 4 <= extraLength;) {
            const uint8_t* field = header + CENTRAL_HEADER_SIZE + nameLength + x;
            if (Get16(field) == ZIP64_EXTRA_ID)
                throw refuseEntry("a ZIP64 extra field; the program reads only the classic ZIP format");
            x += 4 + Get16(field + 2);
        }
        if (flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION | FLAG_MASKED_DIRECTORY))
            throw refuseEntry("encrypted; the program cannot decrypt");
        if (method != 0 && method != 8)
            throw refuseEntry("compression method " + std::to_string(method) +
                              "; the program extracts only stored (0) and deflated (8) entries");
        if (startDisk != 0) throw refuseEntry("on another disk; the program reads single-file archives only");
        if ((flags & FLAG_UTF8_NAME) && !IsAscii(name))
            throw refuseEntry("the name is marked as UTF-8, but the program reads names in the OEM code page; "
                              "build from the folder instead, which converts names");
        const std::string problem = CheckEntryName(name, destination);
        if (!problem.empty()) throw refuseEntry(problem);
        const auto [it, fresh] = seen.emplace(CaseFoldKey(name), shown);
        if (!fresh)
            throw refuse("the names " + it->second + " and " + shown +
                         " differ only in case; a DOS or Windows drive holds only one of them");

        if (static_cast<uint64_t>(localOffset) + LOCAL_HEADER_SIZE > centralOffset ||
            Get32(&zip[localOffset]) != LOCAL_HEADER_SIGNATURE)
            throw refuseEntry("damaged: no local header at the offset its central header records");
        const uint8_t* local = &zip[localOffset];
        if (Get16(local + 6) & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION))
            throw refuseEntry("encrypted; the program cannot decrypt");
        const uint64_t dataEnd =
            uint64_t{localOffset} + LOCAL_HEADER_SIZE + Get16(local + 26) + Get16(local + 28) + compressed;
        if (dataEnd > centralOffset) throw refuseEntry("damaged: its data runs into the central directory");

        const bool folder = !name.empty() && name.back() == '/';
        if (folder && !(Get32(header + 38) & DOS_DIRECTORY)) {
            // The program tells folders by this bit; without it the folder
            // would be created as an empty file and its contents would fail.
            Put32(header + 38, Get32(header + 38) | DOS_DIRECTORY);
            stats.warnings.push_back("entry " + shown + ": the folder attribute was missing and has been set");
        }
        if (host == HOST_UNIX && !(flags & FLAG_UTF8_NAME) && !IsAscii(name) && IsUtf8(name))
            stats.warnings.push_back("entry " + shown + ": the name looks like UTF-8, but the program shows and "
                                     "creates names in the OEM code page; build from the folder to convert it");

        ++stats.entries;
        if (folder) {
            ++stats.folders;
        } else if (method == 8) {
            ++stats.deflated;
            stats.deflatedIn += uncompressed;
            stats.deflatedOut += compressed;
        } else {
            ++stats.stored;
            stats.storedBytes += uncompressed;
        }
        stats.totalUncompressed += uncompressed;
        if (stats.totalUncompressed > PROGRAM_SIZE_MAX)
            throw refuse("the entries hold more than " + std::to_string(PROGRAM_SIZE_MAX) +
                         " bytes, more than the program can count");
        Put32(header + 42, static_cast<uint32_t>(localOffset + base));
        at = next;
    }
    if (at != end) throw refuse("damaged: the central directory is larger than its entries");
    if (base + size > PROGRAM_SIZE_MAX)
        throw refuse("with the stub the archive grows past " + std::to_string(PROGRAM_SIZE_MAX) +
                     " bytes, more than the program can seek");
    Put32(&zip[end + 16], static_cast<uint32_t>(centralOffset + base));
    payload.endRecord = end;
    return payload;
}

}  // namespace mksfx
