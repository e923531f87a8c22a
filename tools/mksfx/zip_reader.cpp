// Reading a ZIP's directory the way the program reads it, with the checks
// that the program itself does not make: every central header must agree
// with its entry's local header, and every entry's data must decode to its
// recorded size and CRC-32.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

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

// Decodes a raw Deflate stream a piece at a time (an entry may be far larger
// than memory), with zlib's inflate: like the program's decoder, and unlike
// libdeflate, it refuses the reserved length symbols 286 and 287 and the
// distance symbols 30 and 31 of the fixed code, so what passes here is what
// the program extracts. `got` counts the bytes decoded; more than `limit` is
// damage.
bool InflateLikeTheProgram(const uint8_t* data, uint64_t size, uint64_t limit, uint32_t& crc, uint64_t& got,
                           std::string& problem) {
    z_stream stream{};
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) throw Refusal("out of memory for the decompressor");
    std::unique_ptr<z_stream, int (*)(z_stream*)> release(&stream, inflateEnd);
    static thread_local uint8_t window[1 << 18];
    crc = 0;
    got = 0;
    uint64_t fed = 0;
    for (;;) {
        if (stream.avail_in == 0 && fed < size) {
            const uint64_t piece = std::min<uint64_t>(size - fed, 1u << 30);
            stream.next_in = const_cast<uint8_t*>(data + fed);
            stream.avail_in = static_cast<uInt>(piece);
            fed += piece;
        }
        stream.next_out = window;
        stream.avail_out = sizeof window;
        const int result = inflate(&stream, Z_NO_FLUSH);
        const size_t produced = sizeof window - stream.avail_out;
        crc = libdeflate_crc32(crc, window, produced);
        got += produced;
        if (got > limit) {
            problem = "damaged: its data decodes to more than the recorded " + std::to_string(limit) + " bytes";
            return false;
        }
        if (result == Z_STREAM_END) return true;
        if (result == Z_BUF_ERROR && stream.avail_in == 0 && fed == size) {
            problem = "damaged: its deflated data ends before its last block";
            return false;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) {
            problem =
                std::string("damaged: its deflated data is not valid (") + (stream.msg ? stream.msg : "bad data") + ")";
            return false;
        }
    }
}

}  // namespace

Bytes ReadZipFile(const std::string& path) {
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) throw Refusal("cannot read " + path + ": " + std::strerror(errno));
    Bytes data;
    uint8_t chunk[1 << 16];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) data.insert(data.end(), chunk, chunk + got);
    if (std::ferror(file.get())) throw Refusal("cannot read " + path + ": " + std::strerror(errno));
    return data;
}

// The first byte from 128 up sends the whole name through the code page 437 conversion; a pure
// ASCII name is returned unchanged.
std::string ShownName(const std::string& oem) {
    for (const char c : oem)
        if (static_cast<uint8_t>(c) >= 0x80) return Cp437ToUtf8(oem);
    return oem;
}

namespace {

// Walks an extra field; false when a field's header or data runs past its
// end (unzip refuses such an entry, and no reader can trust what follows).
// `zip64` is set to the ZIP64 field's data, or stays null.
bool WalkExtraField(const uint8_t* extra, size_t length, const uint8_t*& zip64, size_t& zip64Size) {
    zip64 = nullptr;
    zip64Size = 0;
    for (size_t x = 0; x < length;) {
        if (x + ZIP_EXTRA_HEADER_SIZE > length) return false;
        const uint16_t id = ZipWord(extra + x), size = ZipWord(extra + x + 2);
        if (x + ZIP_EXTRA_HEADER_SIZE + size > length) return false;
        if (id == ZIP_EXTRA_ZIP64 && !zip64) {
            zip64 = extra + x + ZIP_EXTRA_HEADER_SIZE;
            zip64Size = size;
        }
        x += ZIP_EXTRA_HEADER_SIZE + size;
    }
    return true;
}

// One header field that a ZIP64 extra field may widen: its 32-bit (or
// 16-bit) value, and where its wide value was found (0: in the header).
struct WideField {
    uint64_t* value;
    uint64_t mask;
    size_t width;
    size_t foundAt = 0;
};

// Replaces each field that holds its mask with the next value of the ZIP64
// field, in the order of `fields`; false when the ZIP64 field is missing or
// too short for them.
bool Widen(const uint8_t* zip64, size_t zip64Size, WideField* fields, size_t count) {
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        WideField& field = fields[i];
        if (*field.value != field.mask) continue;
        if (!zip64 || at + field.width > zip64Size) return false;
        *field.value = field.width == 8 ? ZipQword(zip64 + at) : ZipDword(zip64 + at);
        field.foundAt = at;
        at += field.width;
    }
    return true;
}

}  // namespace

ZipDirectory ReadZipDirectory(const Bytes& zip, const std::string& label, size_t zipStart) {
    return ReadZipDirectoryEndingAt(zip, label, zipStart, zip.size());
}

namespace {

// The end record: the last one whose comment reaches exactly to `size`;
// else, for bytes behind the comment (a writer's padding, a signature's
// table), the last signature with room for a whole record, the one the
// program, searching backwards, takes.
size_t FindEndRecord(const Bytes& zip, size_t zipStart, size_t size) {
    if (size < zipStart + ZIP_END_RECORD_SIZE) return std::string::npos;
    const size_t last = size - ZIP_END_RECORD_SIZE;
    const size_t lowest = std::max(zipStart, last > 0xFFFF ? last - 0xFFFF : 0);
    for (size_t at = last + 1; at-- > lowest;)
        if (ZipDword(&zip[at]) == ZIP_END_SIGNATURE &&
            at + ZIP_END_RECORD_SIZE + ZipWord(&zip[at + ZIP_END_COMMENT_LENGTH]) == size)
            return at;
    for (size_t at = last + 1; at-- > zipStart;)
        if (ZipDword(&zip[at]) == ZIP_END_SIGNATURE) return at;
    return std::string::npos;
}

// The wide values of the ZIP64 end record, when a locator in front of the
// end record points to one; false when there is no locator. A locator that
// points elsewhere is damage: unzip refuses such an archive outright.
bool ReadZip64End(const Bytes& zip, size_t zipStart, ZipDirectory& directory, bool masked,
                  const std::function<Refusal(const std::string&)>& refuse) {
    const size_t end = directory.endRecord;
    if (end < zipStart + ZIP_END64_LOCATOR_SIZE ||
        ZipDword(&zip[end - ZIP_END64_LOCATOR_SIZE]) != ZIP_END64_LOCATOR_SIGNATURE) {
        if (masked) throw refuse("damaged: the end record holds ZIP64 masks but no ZIP64 locator precedes it");
        return false;
    }
    const size_t locator = end - ZIP_END64_LOCATOR_SIZE;
    const uint64_t at = ZipQword(&zip[locator + ZIP_END64_LOCATOR_OFFSET]);
    // 64-bit values from the file: compared so that no sum can wrap.
    const bool found = at >= zipStart && at <= locator && locator - at >= ZIP_END64_RECORD_SIZE &&
                       ZipDword(&zip[at]) == ZIP_END64_SIGNATURE;
    if (!found) throw refuse("damaged: the ZIP64 locator does not point to a ZIP64 end record");
    const uint8_t* record = &zip[at];
    if (ZipDword(&zip[locator + ZIP_END64_LOCATOR_DISK]) != 0 ||
        ZipDword(&zip[locator + ZIP_END64_LOCATOR_DISKS]) > 1 || ZipDword(record + ZIP_END64_DISK) != 0 ||
        ZipDword(record + ZIP_END64_DIRECTORY_DISK) != 0 ||
        ZipQword(record + ZIP_END64_DISK_ENTRIES) != ZipQword(record + ZIP_END64_TOTAL_ENTRIES))
        throw refuse("a multi-disk (split or spanned) archive; the program reads single-file archives only");
    // Its extensible data may follow; the record must end at the locator.
    if (ZipQword(record + ZIP_END64_RECORD_LENGTH) != locator - at - 12)
        throw refuse("damaged: the ZIP64 end record does not end where its locator begins");
    // The classic fields that are not masks must say the same.
    const struct {
        uint64_t classic, mask, wide;
        uint64_t* into;
    } fields[] = {
        {ZipWord(&zip[end + ZIP_END_TOTAL_ENTRIES]), ZIP_MASK16, ZipQword(record + ZIP_END64_TOTAL_ENTRIES),
         &directory.entries},
        {ZipDword(&zip[end + ZIP_END_DIRECTORY_SIZE]), ZIP_MASK32, ZipQword(record + ZIP_END64_DIRECTORY_SIZE),
         &directory.centralSize},
        {ZipDword(&zip[end + ZIP_END_DIRECTORY_OFFSET]), ZIP_MASK32, ZipQword(record + ZIP_END64_DIRECTORY_OFFSET),
         &directory.centralOffset},
    };
    for (const auto& field : fields) {
        if (field.classic != field.mask && field.classic != field.wide)
            throw refuse("damaged: the end record and the ZIP64 end record disagree");
        *field.into = field.wide;
    }
    directory.end64 = static_cast<size_t>(at);
    directory.locator = locator;
    return true;
}

}  // namespace

ZipDirectory ReadZipDirectoryEndingAt(const Bytes& zip, const std::string& label, size_t zipStart, size_t size) {
    const auto refuse = [&](const std::string& why) { return Refusal(label + ": " + why); };

    ZipDirectory directory;
    const size_t end = FindEndRecord(zip, zipStart, size);
    if (end == std::string::npos) throw refuse("not a ZIP file (no end of central directory record)");
    const uint8_t* record = &zip[end];
    directory.endRecord = end;
    directory.zipEnd = end + ZIP_END_RECORD_SIZE + ZipWord(record + ZIP_END_COMMENT_LENGTH);
    if (directory.zipEnd > size) throw refuse("damaged: the archive comment runs past the end of the file");
    const uint16_t thisDisk = ZipWord(record + ZIP_END_DISK), centralDisk = ZipWord(record + ZIP_END_DIRECTORY_DISK);
    const uint16_t diskEntries = ZipWord(record + ZIP_END_DISK_ENTRIES);
    directory.entries = ZipWord(record + ZIP_END_TOTAL_ENTRIES);
    directory.centralSize = ZipDword(record + ZIP_END_DIRECTORY_SIZE);
    directory.centralOffset = ZipDword(record + ZIP_END_DIRECTORY_OFFSET);
    const bool masked =
        directory.entries == ZIP_MASK16 || directory.centralSize == ZIP_MASK32 || directory.centralOffset == ZIP_MASK32;
    // The classic disk fields say "this disk" even in a ZIP64 archive; its
    // masks in them are read through the ZIP64 end record.
    const bool zip64 = ReadZip64End(zip, zipStart, directory, masked, refuse);
    if ((thisDisk != 0 && thisDisk != ZIP_MASK16) || (centralDisk != 0 && centralDisk != ZIP_MASK16) ||
        (diskEntries != ZipWord(record + ZIP_END_TOTAL_ENTRIES)))
        throw refuse("a multi-disk (split or spanned) archive; the program reads single-file archives only");
    // Between the directory and the end record: the ZIP64 end record and its
    // locator, if any.
    const uint64_t directoryEnd = zip64 ? directory.end64 : end;
    const uint64_t centralOffset = directory.centralOffset;
    if (centralOffset < zipStart || centralOffset > directoryEnd ||
        directory.centralSize != directoryEnd - centralOffset)
        throw refuse(std::string("damaged: the central directory does not end where the end record begins") +
                     (centralOffset + directory.centralSize < directoryEnd
                          ? " (bytes in front of the ZIP that its offsets do not count? zip -A fixes a "
                            "self-extractor's offsets)"
                          : ""));

    uint64_t at = centralOffset;
    for (uint64_t index = 0; index < directory.entries; ++index) {
        const std::string number = std::to_string(index + 1);
        if (at + ZIP_CENTRAL_HEADER_SIZE > directoryEnd || ZipDword(&zip[at]) != ZIP_CENTRAL_SIGNATURE)
            throw refuse("damaged: central directory header " + number + " is missing");
        const uint8_t* header = &zip[at];
        ZipItem item;
        item.centralHeader = static_cast<size_t>(at);
        item.host = header[ZIP_CENTRAL_VERSION_MADE_BY + 1];
        item.needed = ZipWord(header + ZIP_CENTRAL_VERSION_NEEDED);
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
        item.localOffsetField = item.centralHeader + ZIP_CENTRAL_LOCAL_OFFSET;
        const uint64_t next = at + ZIP_CENTRAL_HEADER_SIZE + nameLength + extraLength + commentLength;
        if (next > directoryEnd) throw refuse("damaged: central directory header " + number + " runs past it");
        item.name.assign(reinterpret_cast<const char*>(header) + ZIP_CENTRAL_HEADER_SIZE, nameLength);
        const uint8_t* extra = header + ZIP_CENTRAL_HEADER_SIZE + nameLength;
        item.extra.assign(extra, extra + extraLength);
        const auto refuseEntry = [&](const std::string& why) {
            return refuse("entry " + ShownName(item.name) + ": " + why);
        };
        const uint8_t* zip64 = nullptr;
        size_t zip64Size = 0;
        if (!WalkExtraField(extra, extraLength, zip64, zip64Size))
            throw refuseEntry("damaged: its extra field in the central directory is malformed");
        uint64_t disk = item.startDisk;
        WideField wide[] = {{&item.uncompressed, ZIP_MASK32, 8},
                            {&item.compressed, ZIP_MASK32, 8},
                            {&item.localOffset, ZIP_MASK32, 8},
                            {&disk, ZIP_MASK16, 4}};
        if (!Widen(zip64, zip64Size, wide, 4))
            throw refuseEntry("damaged: its header holds ZIP64 masks that its ZIP64 extra field does not fill");
        item.startDisk = static_cast<uint32_t>(disk);
        if (ZipDword(header + ZIP_CENTRAL_LOCAL_OFFSET) == ZIP_MASK32) {
            item.wideOffset = true;
            item.localOffsetField = static_cast<size_t>(zip64 - zip.data()) + wide[2].foundAt;
        }

        // The program reads the local header only for the length of its name
        // and extra field; a reader that believes it instead of the central
        // header would find other data, so the two must agree.
        const uint64_t local = item.localOffset;
        if (local < zipStart || local > centralOffset || centralOffset - local < ZIP_LOCAL_HEADER_SIZE ||
            ZipDword(&zip[local]) != ZIP_LOCAL_SIGNATURE)
            throw refuseEntry("damaged: no local header at the offset its central header records");
        item.localHeader = static_cast<size_t>(local);
        const uint8_t* localHeader = &zip[local];
        item.localFlags = ZipWord(localHeader + ZIP_LOCAL_FLAGS);
        item.localNeeded = ZipWord(localHeader + ZIP_LOCAL_VERSION_NEEDED);
        const uint16_t localNameLength = ZipWord(localHeader + ZIP_LOCAL_NAME_LENGTH),
                       localExtraLength = ZipWord(localHeader + ZIP_LOCAL_EXTRA_LENGTH);
        item.dataOffset = local + ZIP_LOCAL_HEADER_SIZE + localNameLength + localExtraLength;
        if (item.dataOffset > centralOffset)
            throw refuseEntry("damaged: its local header runs into the central directory");
        if (std::string(reinterpret_cast<const char*>(localHeader) + ZIP_LOCAL_HEADER_SIZE, localNameLength) !=
            item.name)
            throw refuseEntry("damaged: its local header names another file");
        if (ZipWord(localHeader + ZIP_LOCAL_METHOD) != item.method)
            throw refuseEntry("damaged: its local header records another compression method");
        const uint8_t* localExtra = localHeader + ZIP_LOCAL_HEADER_SIZE + localNameLength;
        if (!WalkExtraField(localExtra, localExtraLength, zip64, zip64Size))
            throw refuseEntry("damaged: its extra field in the local header is malformed");
        uint64_t localSize = ZipDword(localHeader + ZIP_LOCAL_UNCOMPRESSED_SIZE),
                 localCompressed = ZipDword(localHeader + ZIP_LOCAL_COMPRESSED_SIZE);
        WideField localWide[] = {{&localSize, ZIP_MASK32, 8}, {&localCompressed, ZIP_MASK32, 8}};
        if (!Widen(zip64, zip64Size, localWide, 2))
            throw refuseEntry("damaged: its local header holds ZIP64 masks that its ZIP64 extra field does not fill");
        // Behind a data descriptor the local CRC and sizes may be zero.
        const bool described = item.localFlags & FLAG_DATA_DESCRIPTOR;
        const struct {
            const char* what;
            uint64_t local, central;
        } fields[] = {{"CRC-32", ZipDword(localHeader + ZIP_LOCAL_CRC), item.crc},
                      {"compressed size", localCompressed, item.compressed},
                      {"size", localSize, item.uncompressed}};
        for (const auto& field : fields)
            if (field.local != field.central && !(described && field.local == 0))
                throw refuseEntry(std::string("damaged: its local header records another ") + field.what + " (" +
                                  std::to_string(field.local) + ", the central directory " +
                                  std::to_string(field.central) + ")");
        if (item.compressed > centralOffset - item.dataOffset)
            throw refuseEntry("damaged: its data runs into the central directory");
        directory.items.push_back(item);
        at = next;
    }
    if (at != directoryEnd) throw refuse("damaged: the central directory is larger than its entries");
    return directory;
}

std::string MethodName(uint16_t method) {
    static const struct {
        uint16_t method;
        const char* name;
    } NAMES[] = {{0, "stored"},   {1, "shrunk"}, {6, "imploded"},      {8, "deflated"}, {9, "Deflate64"},
                 {12, "bzip2"},   {14, "LZMA"},  {93, "Zstandard"},    {95, "xz"},      {96, "JPEG"},
                 {97, "WavPack"}, {98, "PPMd"},  {99, "AES-encrypted"}};
    for (const auto& known : NAMES)
        if (known.method == method) return std::string(known.name) + " (" + std::to_string(method) + ")";
    return "method " + std::to_string(method);
}

std::string CheckItemData(const Bytes& zip, const ZipItem& item) {
    const uint8_t* data = zip.data() + item.dataOffset;
    uint32_t crc = 0;
    if (item.method == ZIP_METHOD_STORED) {
        if (item.compressed != item.uncompressed)
            return "damaged: stored, but " + std::to_string(item.compressed) + " bytes are recorded for " +
                   std::to_string(item.uncompressed);
        crc = libdeflate_crc32(0, data, item.uncompressed);
    } else if (item.method == ZIP_METHOD_DEFLATED) {
        if (item.uncompressed > item.compressed * DEFLATE_MAX_EXPANSION + 1024)
            return "damaged: " + std::to_string(item.compressed) + " deflated bytes cannot decode to the recorded " +
                   std::to_string(item.uncompressed);
        std::string problem;
        uint64_t got = 0;
        if (!InflateLikeTheProgram(data, item.compressed, item.uncompressed, crc, got, problem)) return problem;
        if (got != item.uncompressed)
            return "damaged: its data decodes to " + std::to_string(got) + " bytes, not the recorded " +
                   std::to_string(item.uncompressed);
    } else {
        return "compressed with " + MethodName(item.method) + ", which cannot be decoded";
    }
    if (crc != item.crc)
        return "damaged: the CRC-32 of its data is " + Hex32(crc) + ", not " + Hex32(item.crc) + " as recorded";
    return "";
}

}  // namespace mksfx
