// Reading a ZIP's directory the way the program reads it, with the checks
// that the program itself does not make: every central header must agree
// with its entry's local header, and every entry's data must decode to its
// recorded size and CRC-32.
#include <algorithm>
#include <cstdio>
#include <memory>

#include <libdeflate.h>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

constexpr uint16_t FLAG_DATA_DESCRIPTOR = 0x0008;
// Deflate turns one bit into at most 258 bytes: no stream is shorter than
// this fraction of what it decodes to (whole bytes, plus its last block).
constexpr uint64_t DEFLATE_MAX_EXPANSION = 1032;

std::string Hex32(uint32_t value) {
    char text[12];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

}  // namespace

std::string ShownName(const std::string& oem) {
    for (const char c : oem)
        if (static_cast<uint8_t>(c) >= 0x80) return Cp437ToUtf8(oem);
    return oem;
}

ZipDirectory ReadZipDirectory(const Bytes& zip, const std::string& label, size_t zipStart) {
    const size_t size = zip.size();
    const auto refuse = [&](const std::string& why) { return Refusal(label + ": " + why); };

    // The end record: the last one whose comment reaches exactly to the end.
    size_t end = std::string::npos;
    if (size >= zipStart + END_RECORD_SIZE) {
        const size_t last = size - END_RECORD_SIZE;
        const size_t lowest = std::max(zipStart, last > 0xFFFF ? last - 0xFFFF : 0);
        for (size_t at = last + 1; at-- > lowest;) {
            if (Get32(&zip[at]) == END_RECORD_SIGNATURE && at + END_RECORD_SIZE + Get16(&zip[at + 20]) == size) {
                end = at;
                break;
            }
        }
    }
    if (end == std::string::npos) throw refuse("not a ZIP file (no end of central directory record at its end)");
    const uint8_t* record = &zip[end];
    if (end >= zipStart + ZIP64_LOCATOR_SIZE && Get32(&zip[end - ZIP64_LOCATOR_SIZE]) == ZIP64_LOCATOR_SIGNATURE)
        throw refuse("a ZIP64 archive; the program reads only the classic ZIP format");
    const uint16_t thisDisk = Get16(record + 4), centralDisk = Get16(record + 6);
    const uint16_t diskEntries = Get16(record + 8), entries = Get16(record + 10);
    ZipDirectory directory;
    directory.endRecord = end;
    directory.centralSize = Get32(record + 12);
    directory.centralOffset = Get32(record + 16);
    if (directory.centralSize == 0xFFFFFFFF || directory.centralOffset == 0xFFFFFFFF)
        throw refuse("a ZIP64 archive; the program reads only the classic ZIP format");
    if (thisDisk != 0 || centralDisk != 0 || diskEntries != entries)
        throw refuse("a multi-disk (split or spanned) archive; the program reads single-file archives only");
    const uint64_t centralOffset = directory.centralOffset;
    if (centralOffset < zipStart || centralOffset + directory.centralSize != end)
        throw refuse("damaged: the central directory does not end where the end record begins");

    size_t at = directory.centralOffset;
    for (size_t index = 0; index < entries; ++index) {
        if (at + CENTRAL_HEADER_SIZE > end || Get32(&zip[at]) != CENTRAL_HEADER_SIGNATURE)
            throw refuse("damaged: central directory header " + std::to_string(index + 1) + " is missing");
        const uint8_t* header = &zip[at];
        ZipItem item;
        item.centralHeader = at;
        item.host = header[5];
        item.flags = Get16(header + 8);
        item.method = Get16(header + 10);
        item.time = Get16(header + 12);
        item.date = Get16(header + 14);
        item.crc = Get32(header + 16);
        item.compressed = Get32(header + 20);
        item.uncompressed = Get32(header + 24);
        const uint16_t nameLength = Get16(header + 28), extraLength = Get16(header + 30);
        const uint16_t commentLength = Get16(header + 32);
        item.startDisk = Get16(header + 34);
        item.external = Get32(header + 38);
        item.localOffset = Get32(header + 42);
        const size_t next = at + CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
        if (next > end)
            throw refuse("damaged: central directory header " + std::to_string(index + 1) + " runs past it");
        item.name.assign(reinterpret_cast<const char*>(header) + CENTRAL_HEADER_SIZE, nameLength);
        item.extra.assign(header + CENTRAL_HEADER_SIZE + nameLength,
                          header + CENTRAL_HEADER_SIZE + nameLength + extraLength);
        const auto refuseEntry = [&](const std::string& why) {
            return refuse("entry " + ShownName(item.name) + ": " + why);
        };
        if (item.compressed == 0xFFFFFFFF || item.uncompressed == 0xFFFFFFFF || item.localOffset == 0xFFFFFFFF)
            throw refuseEntry("ZIP64 sizes or offset; the program reads only the classic ZIP format");

        // The program reads the local header only for the length of its name
        // and extra field; a reader that believes it instead of the central
        // header would find other data, so the two must agree.
        const uint64_t local = item.localOffset;
        if (local < zipStart || local + LOCAL_HEADER_SIZE > centralOffset ||
            Get32(&zip[local]) != LOCAL_HEADER_SIGNATURE)
            throw refuseEntry("damaged: no local header at the offset its central header records");
        const uint8_t* localHeader = &zip[local];
        item.localFlags = Get16(localHeader + 6);
        const uint16_t localNameLength = Get16(localHeader + 26), localExtraLength = Get16(localHeader + 28);
        item.dataOffset = local + LOCAL_HEADER_SIZE + localNameLength + localExtraLength;
        if (item.dataOffset > centralOffset)
            throw refuseEntry("damaged: its local header runs into the central directory");
        if (std::string(reinterpret_cast<const char*>(localHeader) + LOCAL_HEADER_SIZE, localNameLength) != item.name)
            throw refuseEntry("damaged: its local header names another file");
        if (Get16(localHeader + 8) != item.method)
            throw refuseEntry("damaged: its local header records another compression method");
        // Behind a data descriptor the local CRC and sizes may be zero.
        const bool described = item.localFlags & FLAG_DATA_DESCRIPTOR;
        const struct {
            const char* what;
            uint32_t local, central;
        } fields[] = {{"CRC-32", Get32(localHeader + 14), item.crc},
                      {"compressed size", Get32(localHeader + 18), item.compressed},
                      {"size", Get32(localHeader + 22), item.uncompressed}};
        for (const auto& field : fields)
            if (field.local != field.central && !(described && field.local == 0))
                throw refuseEntry(std::string("damaged: its local header records another ") + field.what + " (" +
                                  std::to_string(field.local) + ", the central directory " +
                                  std::to_string(field.central) + ")");
        if (item.dataOffset + uint64_t{item.compressed} > centralOffset)
            throw refuseEntry("damaged: its data runs into the central directory");
        directory.items.push_back(item);
        at = next;
    }
    if (at != end) throw refuse("damaged: the central directory is larger than its entries");
    return directory;
}

std::string CheckItemData(const Bytes& zip, const ZipItem& item) {
    const uint8_t* data = zip.data() + item.dataOffset;
    const uint8_t* content = data;
    Bytes decoded;
    if (item.method == 0) {
        if (item.compressed != item.uncompressed)
            return "damaged: stored, but " + std::to_string(item.compressed) + " bytes are recorded for " +
                   std::to_string(item.uncompressed);
    } else if (item.method == 8) {
        if (item.uncompressed > uint64_t{item.compressed} * DEFLATE_MAX_EXPANSION + 1024)
            return "damaged: " + std::to_string(item.compressed) + " deflated bytes cannot decode to the recorded " +
                   std::to_string(item.uncompressed);
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!decompressor) throw Refusal("out of memory for the decompressor");
        decoded.resize(std::max<size_t>(1, item.uncompressed));
        size_t used = 0, got = 0;
        const libdeflate_result result = libdeflate_deflate_decompress_ex(
            decompressor.get(), data, item.compressed, decoded.data(), item.uncompressed, &used, &got);
        if (result == LIBDEFLATE_INSUFFICIENT_SPACE)
            return "damaged: its data decodes to more than the recorded " + std::to_string(item.uncompressed) +
                   " bytes";
        if (result != LIBDEFLATE_SUCCESS) return "damaged: its deflated data is not valid";
        if (got != item.uncompressed)
            return "damaged: its data decodes to " + std::to_string(got) + " bytes, not the recorded " +
                   std::to_string(item.uncompressed);
        content = decoded.data();
    } else {
        return "compression method " + std::to_string(item.method) + " cannot be decoded";
    }
    const uint32_t crc = libdeflate_crc32(0, content, item.uncompressed);
    if (crc != item.crc)
        return "damaged: the CRC-32 of its data is " + Hex32(crc) + ", not " + Hex32(item.crc) + " as recorded";
    return "";
}

}  // namespace mksfx
