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

// Turns a ZIP held in memory into a list of checked entries, then verifies the data of one entry
// at a time. ReadZipDirectory finds the end record from the back, walks the central headers it
// points to and follows each to its local header, throwing a Refusal at the first contradiction.
// CheckItemData relies on the data range established there, so it must be given an item read from
// the same bytes; it returns the damage as text, empty when there is none.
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

// The first byte from 128 up sends the whole name through the code page 437 conversion; a pure
// ASCII name is returned unchanged.
std::string ShownName(const std::string& oem) {
    for (const char c : oem)
        if (static_cast<uint8_t>(c) >= 0x80) return Cp437ToUtf8(oem);
    return oem;
}

// Offsets are used as indexes into the whole of zip, and zipStart is only a lower bound for them,
// never added. An archive behind a stub must therefore already have its stored offsets moved by
// the stub's length.
ZipDirectory ReadZipDirectory(const Bytes& zip, const std::string& label, size_t zipStart) {
    const size_t size = zip.size();
    const auto refuse = [&](const std::string& why) { return Refusal(label + ": " + why); };

    // The end record: the last one whose comment reaches exactly to the end.
    size_t end = std::string::npos;
    if (size >= zipStart + ZIP_END_RECORD_SIZE) {
        const size_t last = size - ZIP_END_RECORD_SIZE;
        // The comment length is a 16-bit field, so the record starts at most 65535 bytes before
        // the last possible place. In a file of 100000 bytes with the 22-byte record, the search
        // runs from 99978 down to 34443.
        const size_t lowest = std::max(zipStart, last > 0xFFFF ? last - 0xFFFF : 0);
        // The test comes before the decrement, so both last and lowest are visited and the
        // unsigned index is never used after passing zero.
        for (size_t at = last + 1; at-- > lowest;) {
            // The signature alone is not enough, as the same four bytes can occur inside a
            // comment; the recorded comment length must also lead exactly to the end of the file.
            if (ZipDword(&zip[at]) == ZIP_END_SIGNATURE &&
                at + ZIP_END_RECORD_SIZE + ZipWord(&zip[at + ZIP_END_COMMENT_LENGTH]) == size) {
                end = at;
                break;
            }
        }
    }
    if (end == std::string::npos) throw refuse("not a ZIP file (no end of central directory record at its end)");
    const uint8_t* record = &zip[end];
    // A ZIP64 locator stands directly before the classic end record, so one look at that place is
    // enough once the lower bound allows it.
    if (end >= zipStart + ZIP_END64_LOCATOR_SIZE &&
        ZipDword(&zip[end - ZIP_END64_LOCATOR_SIZE]) == ZIP_END64_LOCATOR_SIGNATURE)
        throw refuse("a ZIP64 archive; the program reads only the classic ZIP format");
    const uint16_t thisDisk = ZipWord(record + ZIP_END_DISK), centralDisk = ZipWord(record + ZIP_END_DIRECTORY_DISK);
    const uint16_t diskEntries = ZipWord(record + ZIP_END_DISK_ENTRIES),
                   entries = ZipWord(record + ZIP_END_TOTAL_ENTRIES);
    ZipDirectory directory;
    directory.endRecord = end;
    directory.centralSize = ZipDword(record + ZIP_END_DIRECTORY_SIZE);
    directory.centralOffset = ZipDword(record + ZIP_END_DIRECTORY_OFFSET);
    // All ones in a 32-bit field means that the real value is in a ZIP64 record. Testing this
    // before the position check gives the true reason instead of reporting damage.
    if (directory.centralSize == 0xFFFFFFFF || directory.centralOffset == 0xFFFFFFFF)
        throw refuse("a ZIP64 archive; the program reads only the classic ZIP format");
    if (thisDisk != 0 || centralDisk != 0 || diskEntries != entries)
        throw refuse("a multi-disk (split or spanned) archive; the program reads single-file archives only");
    const uint64_t centralOffset = directory.centralOffset;
    // The sum is made in 64 bits so that two large 32-bit fields cannot wrap round to a matching
    // value. Equality also refuses an archive with bytes put in front of it whose offsets were not
    // moved.
    if (centralOffset < zipStart || centralOffset + directory.centralSize != end)
        throw refuse("damaged: the central directory does not end where the end record begins");

    size_t at = directory.centralOffset;
    for (size_t index = 0; index < entries; ++index) {
        // The limit is the end record, not the end of the file, so neither that record nor its
        // comment can be taken for a header.
        if (at + ZIP_CENTRAL_HEADER_SIZE > end || ZipDword(&zip[at]) != ZIP_CENTRAL_SIGNATURE)
            throw refuse("damaged: central directory header " + std::to_string(index + 1) + " is missing");
        const uint8_t* header = &zip[at];
        ZipItem item;
        item.centralHeader = at;
        // The high byte of this field names the system that made the entry; the low byte is the
        // format version.
        item.host = header[ZIP_CENTRAL_VERSION_MADE_BY + 1];
        item.flags = ZipWord(header + ZIP_CENTRAL_FLAGS);
        item.method = ZipWord(header + ZIP_CENTRAL_METHOD);
        item.time = ZipWord(header + ZIP_CENTRAL_TIME);
        item.date = ZipWord(header + ZIP_CENTRAL_DATE);
        item.crc = ZipDword(header + ZIP_CENTRAL_CRC);
        item.compressed = ZipDword(header + ZIP_CENTRAL_COMPRESSED_SIZE);
        item.uncompressed = ZipDword(header + ZIP_CENTRAL_UNCOMPRESSED_SIZE);
        const uint16_t nameLength = ZipWord(header + ZIP_CENTRAL_NAME_LENGTH),
                       extraLength = ZipWord(header + ZIP_CENTRAL_EXTRA_LENGTH);
        const uint16_t commentLength = ZipWord(header + ZIP_CENTRAL_COMMENT_LENGTH);
        item.startDisk = ZipWord(header + ZIP_CENTRAL_DISK_START);
        item.external = ZipDword(header + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES);
        item.localOffset = ZipDword(header + ZIP_CENTRAL_LOCAL_OFFSET);
        const size_t next = at + ZIP_CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
        // This must precede the copies below, which read as many bytes as the header's own length
        // fields say.
        if (next > end)
            throw refuse("damaged: central directory header " + std::to_string(index + 1) + " runs past it");
        item.name.assign(reinterpret_cast<const char*>(header) + ZIP_CENTRAL_HEADER_SIZE, nameLength);
        item.extra.assign(header + ZIP_CENTRAL_HEADER_SIZE + nameLength,
                          header + ZIP_CENTRAL_HEADER_SIZE + nameLength + extraLength);
        const auto refuseEntry = [&](const std::string& why) {
            return refuse("entry " + ShownName(item.name) + ": " + why);
        };
        if (item.compressed == 0xFFFFFFFF || item.uncompressed == 0xFFFFFFFF || item.localOffset == 0xFFFFFFFF)
            throw refuseEntry("ZIP64 sizes or offset; the program reads only the classic ZIP format");

        // The program reads the local header only for the length of its name
        // and extra field; a reader that believes it instead of the central
        // header would find other data, so the two must agree.
        const uint64_t local = item.localOffset;
        // The whole fixed header must fit before the central directory; only then may its
        // signature and fields be read.
        if (local < zipStart || local + ZIP_LOCAL_HEADER_SIZE > centralOffset ||
            ZipDword(&zip[local]) != ZIP_LOCAL_SIGNATURE)
            throw refuseEntry("damaged: no local header at the offset its central header records");
        const uint8_t* localHeader = &zip[local];
        item.localFlags = ZipWord(localHeader + ZIP_LOCAL_FLAGS);
        const uint16_t localNameLength = ZipWord(localHeader + ZIP_LOCAL_NAME_LENGTH),
                       localExtraLength = ZipWord(localHeader + ZIP_LOCAL_EXTRA_LENGTH);
        // The data position comes from the local lengths, because the local extra field may differ
        // in length from the central one. The extra fields are not compared.
        item.dataOffset = local + ZIP_LOCAL_HEADER_SIZE + localNameLength + localExtraLength;
        // Checked before the name comparison, which reads localNameLength bytes from the buffer.
        if (item.dataOffset > centralOffset)
            throw refuseEntry("damaged: its local header runs into the central directory");
        if (std::string(reinterpret_cast<const char*>(localHeader) + ZIP_LOCAL_HEADER_SIZE, localNameLength) !=
            item.name)
            throw refuseEntry("damaged: its local header names another file");
        if (ZipWord(localHeader + ZIP_LOCAL_METHOD) != item.method)
            throw refuseEntry("damaged: its local header records another compression method");
        // Behind a data descriptor the local CRC and sizes may be zero.
        const bool described = item.localFlags & FLAG_DATA_DESCRIPTOR;
        const struct {
            const char* what;
            uint32_t local, central;
        } fields[] = {{"CRC-32", ZipDword(localHeader + ZIP_LOCAL_CRC), item.crc},
                      {"compressed size", ZipDword(localHeader + ZIP_LOCAL_COMPRESSED_SIZE), item.compressed},
                      {"size", ZipDword(localHeader + ZIP_LOCAL_UNCOMPRESSED_SIZE), item.uncompressed}};
        // A zero is excused only when the local flags announce a descriptor; a nonzero value there
        // must still match the central one.
        for (const auto& field : fields)
            if (field.local != field.central && !(described && field.local == 0))
                throw refuseEntry(std::string("damaged: its local header records another ") + field.what + " (" +
                                  std::to_string(field.local) + ", the central directory " +
                                  std::to_string(field.central) + ")");
        // This is the bound that lets CheckItemData read the compressed bytes without a range
        // check of its own.
        if (item.dataOffset + uint64_t{item.compressed} > centralOffset)
            throw refuseEntry("damaged: its data runs into the central directory");
        directory.items.push_back(item);
        at = next;
    }
    // If the end record counts 2 entries but three headers are present, the walk stops short of
    // end and is refused here.
    if (at != end) throw refuse("damaged: the central directory is larger than its entries");
    return directory;
}

std::string CheckItemData(const Bytes& zip, const ZipItem& item) {
    const uint8_t* data = zip.data() + item.dataOffset;
    const uint8_t* content = data;
    Bytes decoded;
    if (item.method == ZIP_METHOD_STORED) {
        if (item.compressed != item.uncompressed)
            return "damaged: stored, but " + std::to_string(item.compressed) + " bytes are recorded for " +
                   std::to_string(item.uncompressed);
    } else if (item.method == ZIP_METHOD_DEFLATED) {
        // Tested before the buffer is sized, so that a false size cannot demand a huge allocation.
        // For 10 deflated bytes the limit is 10 * 1032 + 1024 = 11344.
        if (item.uncompressed > uint64_t{item.compressed} * DEFLATE_MAX_EXPANSION + 1024)
            return "damaged: " + std::to_string(item.compressed) + " deflated bytes cannot decode to the recorded " +
                   std::to_string(item.uncompressed);
        std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> decompressor(
            libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
        if (!decompressor) throw Refusal("out of memory for the decompressor");
        // An empty entry still gets one byte, so that data() points at real storage; the decoder
        // is told the true size of 0.
        decoded.resize(std::max<size_t>(1, item.uncompressed));
        size_t used = 0, got = 0;
        // Because the output count is requested, libdeflate reports success even when the stream
        // ends early; the comparison of got below is what catches short data.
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
    // Stored data is summed in place and deflated data from the decoded buffer. In both cases the
    // branches above have shown that uncompressed bytes are there.
    const uint32_t crc = libdeflate_crc32(0, content, item.uncompressed);
    if (crc != item.crc)
        return "damaged: the CRC-32 of its data is " + Hex32(crc) + ", not " + Hex32(item.crc) + " as recorded";
    return "";
}

}  // namespace mksfx
