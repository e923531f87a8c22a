/*
 * Builds a complete test executable in memory, byte by byte, so that each header field is under
 * the test's control. BuildArchive appends filler, set-up block, local records, central directory
 * and end record to one string, and notes the string's length before each record as that record's
 * offset. The central pass relies on the local offsets and payload sizes collected by the first
 * pass. Tests then overwrite chosen fields through PutWord and PutDword at those offsets.
 */
#include "tests/extract/archive_fixture.h"

#include <zlib.h>

#include <stdexcept>

#include "archive/extract/extract.h"

// Overwrites in place and never grows the string, so offset + 1 must already lie inside it. The
// low byte goes first: 0x5A8F becomes 8F 5A.
void PutWord(std::string& bytes, uint32_t offset, uint16_t value) {
    bytes[offset] = (char)(value & 0xFF);
    bytes[offset + 1] = (char)(value >> 8);
}

void PutDword(std::string& bytes, uint32_t offset, uint32_t value) {
    PutWord(bytes, offset, (uint16_t)(value & 0xFFFF));
    PutWord(bytes, offset + 2, (uint16_t)(value >> 16));
}

namespace {

void AppendWord(std::string& out, uint16_t value) {
    out += (char)(value & 0xFF);
    out += (char)(value >> 8);
}

void AppendDword(std::string& out, uint32_t value) {
    AppendWord(out, (uint16_t)(value & 0xFFFF));
    AppendWord(out, (uint16_t)(value >> 16));
}

// Affects only the method number written in the headers. The payload still follows e.deflate, so a
// test can record a method that disagrees with the data.
uint16_t RecordedMethod(const FixtureEntry& e) {
    if (e.method >= 0) return (uint16_t)e.method;
    return e.deflate ? ZIP_METHOD_DEFLATED : ZIP_METHOD_STORED;
}

}  // namespace

std::string SetupBlockBytes(uint8_t confirm, const std::string& folder, const std::string& finish,
                            const std::string& title, const std::string& description) {
    std::string out(1, (char)confirm);
    // An empty field still adds its NUL, so four empty fields give a block of 5 bytes.
    for (const std::string* field : {&folder, &finish, &title, &description}) {
        out += *field;
        out += '\0';
    }
    return out;
}

std::string RawDeflate(const std::string& data) {
    z_stream z{};
    // Negative window bits select raw Deflate without the zlib header and checksum, which is the
    // form ZIP entries hold.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    // Room for the worst case lets the single Z_FINISH call below reach the end of the stream.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    int rc = deflate(&z, Z_FINISH);
    // Runs before the check so that the throw does not leak zlib's state; total_out stays readable
    // afterwards.
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    return out;
}

std::string NoiseBytes(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    // The + 1 makes seed 0 start from 1, as the shifts below would keep a zero state at zero.
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = (char)(x >> 24);
    }
    return out;
}

FixtureArchive BuildArchive(const std::vector<FixtureEntry>& entries, const std::string& setup,
                            const std::string& archiveComment) {
    FixtureArchive a;
    // The image never holds the end-record signature.
    a.bytes.assign(SETUP_BLOCK_OFFSET, 'S');
    a.bytes += setup;

    std::vector<std::string> stored;
    for (const FixtureEntry& e : entries) {
        std::string payload = e.deflate ? RawDeflate(e.data) : e.data;
        // ZIP records the CRC of the uncompressed contents, so it is taken from e.data and not
        // from payload.
        uint32_t crc = (uint32_t)crc32(0, (const Bytef*)e.data.data(), (uInt)e.data.size());
        a.localOffsets.push_back((uint32_t)a.bytes.size());
        std::string& out = a.bytes;
        AppendDword(out, ZIP_LOCAL_SIGNATURE);
        AppendWord(out, 20);
        AppendWord(out, e.flags);
        AppendWord(out, RecordedMethod(e));
        AppendWord(out, e.time);
        AppendWord(out, e.date);
        AppendDword(out, crc);
        AppendDword(out, (uint32_t)payload.size());
        AppendDword(out, (uint32_t)e.data.size());
        AppendWord(out, (uint16_t)e.name.size());
        AppendWord(out, (uint16_t)e.extra.size());
        out += e.name;
        out += e.extra;
        out += payload;
        // Kept so that the central header repeats the same compressed size without deflating
        // again.
        stored.push_back(payload);
        a.totalBytes += (uint32_t)e.data.size();
    }

    a.centralStart = (uint32_t)a.bytes.size();
    for (size_t i = 0; i < entries.size(); ++i) {
        const FixtureEntry& e = entries[i];
        uint32_t crc = (uint32_t)crc32(0, (const Bytef*)e.data.data(), (uInt)e.data.size());
        a.centralOffsets.push_back((uint32_t)a.bytes.size());
        std::string& out = a.bytes;
        AppendDword(out, ZIP_CENTRAL_SIGNATURE);
        AppendWord(out, e.versionMadeBy);
        AppendWord(out, 20);
        AppendWord(out, e.flags);
        AppendWord(out, RecordedMethod(e));
        AppendWord(out, e.time);
        AppendWord(out, e.date);
        AppendDword(out, crc);
        AppendDword(out, (uint32_t)stored[i].size());
        AppendDword(out, (uint32_t)e.data.size());
        AppendWord(out, (uint16_t)e.name.size());
        AppendWord(out, (uint16_t)e.extra.size());
        AppendWord(out, (uint16_t)e.comment.size());
        AppendWord(out, 0);
        AppendWord(out, 0);
        // The Unix mode fills the high half and the DOS attributes the low one: a folder with the
        // defaults gets 0x20 | 0x10 = 0x30.
        AppendDword(
            out, (uint32_t)e.attributes | (e.directory ? ZIP_ATTRIBUTE_DIRECTORY : 0) | ((uint32_t)e.unixMode << 16));
        AppendDword(out, a.localOffsets[i]);
        out += e.name;
        out += e.extra;
        out += e.comment;
    }
    // Must be taken before the end record is appended, or that record would count as directory.
    uint32_t centralSize = (uint32_t)a.bytes.size() - a.centralStart;

    a.endOffset = (uint32_t)a.bytes.size();
    AppendDword(a.bytes, ZIP_END_SIGNATURE);
    AppendWord(a.bytes, 0);
    AppendWord(a.bytes, 0);
    // Both counts, for this disk and in total, keep 16 bits: 65536 entries would be recorded as 0.
    AppendWord(a.bytes, (uint16_t)entries.size());
    AppendWord(a.bytes, (uint16_t)entries.size());
    AppendDword(a.bytes, centralSize);
    AppendDword(a.bytes, a.centralStart);
    AppendWord(a.bytes, (uint16_t)archiveComment.size());
    a.bytes += archiveComment;
    return a;
}

std::vector<FixtureEntry> ThreeEntryTree() {
    std::vector<FixtureEntry> e(3);
    e[0].name = "docs/";
    e[0].directory = true;
    e[1].name = "docs/readme.txt";
    e[1].data = "Read me first.\r\n";
    e[2].name = "docs/big.bin";
    // A run of one byte deflates to far less than 70000, so the two recorded sizes differ clearly.
    e[2].data = std::string(70000, 'b');
    e[2].deflate = true;
    return e;
}
