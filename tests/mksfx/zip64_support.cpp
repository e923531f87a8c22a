/*
 * Parses an archive from its end: the end record leads to the ZIP64 records, these to the
 * directory, and each directory entry to its local header. Raw classic fields are kept beside the
 * values they stand for, so a test can check both the marking and the meaning. The first broken
 * rule ends the parse with a text in error and the rest only partly filled, so callers check error
 * first.
 */
#include "tests/mksfx/zip64_support.h"

namespace mksfxtest {

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
uint64_t Get64(const Bytes& b, size_t at) { return Get32(b, at) | (uint64_t{Get32(b, at + 4)} << 32); }

namespace {

// The ZIP64 extra field (id 1) among the extra fields at [at, at + length):
// its position and length, or false.
bool FindZip64Extra(const Bytes& b, size_t at, size_t length, size_t& field, size_t& fieldLength) {
    for (size_t p = at; p + 4 <= at + length;) {
        const uint16_t id = Get16(b, p), size = Get16(b, p + 2);
        if (id == 1) {
            field = p + 4;
            fieldLength = size;
            return true;
        }
        p += 4 + size;
    }
    return false;
}

}  // namespace

Zip64Archive ReadZip64Archive(const Bytes& file) {
    Zip64Archive z;
    if (file.size() < 22 || Get32(file, file.size() - 22) != 0x06054B50) return z.error = "no end record at the end", z;
    const size_t end = file.size() - 22;
    z.classicCount = Get16(file, end + 10);
    z.classicCentralOffset = Get32(file, end + 16);
    z.count = z.classicCount;
    z.centralSize = Get32(file, end + 12);
    z.centralOffset = z.classicCentralOffset;
    // The locator's signature alone decides, not the classic fields, so a test can compare the
    // two. The check of end keeps the subtraction from wrapping.
    if (end >= 20 && Get32(file, end - 20) == 0x07064B50) {
        z.hasZip64End = true;
        z.zip64End = Get64(file, end - 20 + 8);
        if (Get32(file, end - 20 + 16) != 1) return z.error = "the locator counts more than one disk", z;
        // With the end record at 1000, the locator is at 980 and this record must start at 924.
        if (z.zip64End + 56 != end - 20) return z.error = "the ZIP64 end record is not right before the locator", z;
        const size_t e = static_cast<size_t>(z.zip64End);
        // The length leaves out the signature and itself: 56 - 12 = 44.
        if (Get32(file, e) != 0x06064B50 || Get64(file, e + 4) != 44) return z.error = "no ZIP64 end record", z;
        if (Get64(file, e + 24) != Get64(file, e + 32)) return z.error = "ZIP64 disk and total counts differ", z;
        z.count = Get64(file, e + 32);
        z.centralSize = Get64(file, e + 40);
        z.centralOffset = Get64(file, e + 48);
    }
    size_t p = static_cast<size_t>(z.centralOffset);
    for (uint64_t i = 0; i < z.count; ++i) {
        if (p + 46 > file.size() || Get32(file, p) != 0x02014B50) return z.error = "bad central header", z;
        Zip64Entry e;
        e.madeBy = Get16(file, p + 4);
        e.needed = Get16(file, p + 6);
        e.method = Get16(file, p + 10);
        e.classicCompressed = Get32(file, p + 20);
        e.classicSize = Get32(file, p + 24);
        e.classicOffset = Get32(file, p + 42);
        const uint16_t n = Get16(file, p + 28), x = Get16(file, p + 30), c = Get16(file, p + 32);
        e.name = file.substr(p + 46, n);
        e.size = e.classicSize;
        e.compressed = e.classicCompressed;
        e.offset = e.classicOffset;
        size_t field = 0, length = 0;
        if (FindZip64Extra(file, p + 46 + n, x, field, length)) {
            size_t at = field;
            for (uint64_t* value : {&e.size, &e.compressed, &e.offset}) {
                // Only values whose classic field is all ones are present, in this fixed order. If
                // just the offset is marked, the field is 8 bytes long and those are the offset.
                if (static_cast<uint32_t>(*value) != 0xFFFFFFFF) continue;
                if (at + 8 > field + length) return z.error = "ZIP64 extra field too short: " + e.name, z;
                *value = Get64(file, at);
                at += 8;
            }
            // Left-over bytes mean that a value was written without its classic field being
            // marked.
            if (at != field + length) return z.error = "ZIP64 extra field too long: " + e.name, z;
        }
        const size_t l = static_cast<size_t>(e.offset);
        if (l + 30 > file.size() || Get32(file, l) != 0x04034B50) return z.error = "no local header: " + e.name, z;
        const uint16_t ln = Get16(file, l + 26), lx = Get16(file, l + 28);
        if (FindZip64Extra(file, l + 30 + ln, lx, field, length)) {
            // Unlike the directory's field, this one must hold both sizes, even when only one is
            // large.
            if (length != 16 || Get32(file, l + 18) != 0xFFFFFFFF || Get32(file, l + 22) != 0xFFFFFFFF)
                return z.error = "local ZIP64 extra field without both sizes: " + e.name, z;
            e.localZip64 = true;
            e.localSize = Get64(file, field);
            e.localCompressed = Get64(file, field + 8);
        }
        z.entries.push_back(e);
        p += 46 + n + x + c;
    }
    // The walk must end exactly where the recorded size says, which ties the count and the entry
    // lengths to it.
    if (p != z.centralOffset + z.centralSize) return z.error = "directory size differs", z;
    return z;
}

}  // namespace mksfxtest
