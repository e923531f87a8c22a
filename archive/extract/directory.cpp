// The ZIP directory at the end of the executable: the end record (ZIP64's
// too), the central headers counted and their sizes added up for the
// progress bar, and the extra fields and sizes read from a central header.
#include "archive/extract/extract.h"

int32_t FindEndSignature(const uint8_t* window, int32_t count) {
    // A signature that starts in the last 4 bytes is not taken: the window
    // searched before this one, nearer the end of the file, has already
    // looked there through the overlap, and in the last window of the file
    // those bytes are too few for a record.
    for (int32_t s = count - 5; s >= 0; --s) {
        if (ZipDword(window + s) == ZIP_END_SIGNATURE) return s;
    }
    return -1;
}

int32_t ReadArchive(uint64_t offset, void* buffer, int32_t count) {
    // A position past 2^63 is negative here, and the seek refuses it.
    if (RtSeek(ArchiveHandle, (int64_t)offset, RT_SEEK_SET) < 0) return 0;
    int got = RtRead(ArchiveHandle, buffer, (unsigned)count);
    return got < 0 ? 0 : got;
}

namespace {

// The first EXTRA_READ_LIMIT bytes of the extra field last read: the fields
// the program looks for come first, and no writer puts a kilobyte in front.
#define EXTRA_READ_LIMIT 1024
uint8_t ExtraFieldBytes[EXTRA_READ_LIMIT];

}  // namespace

const uint8_t* FindExtraField(uint64_t headerPos, const uint8_t* central, uint16_t id, uint16_t* size) {
    uint16_t length = ZipWord(central + ZIP_CENTRAL_EXTRA_LENGTH);
    if (length > EXTRA_READ_LIMIT) length = EXTRA_READ_LIMIT;
    int32_t got = ReadArchive(headerPos + ZIP_CENTRAL_HEADER_SIZE + ZipWord(central + ZIP_CENTRAL_NAME_LENGTH),
                              ExtraFieldBytes, length);
    for (int32_t at = 0; got - at >= ZIP_EXTRA_HEADER_SIZE;) {
        const uint8_t* field = ExtraFieldBytes + at;
        at += ZIP_EXTRA_HEADER_SIZE + ZipWord(field + 2);
        // A field that runs past what was read is none.
        if (at > got) break;
        if (ZipWord(field) == id) {
            *size = ZipWord(field + 2);
            return field + ZIP_EXTRA_HEADER_SIZE;
        }
    }
    return 0;
}

bool ReadEntrySizes(uint64_t headerPos, const uint8_t* central, EntrySizes* sizes) {
    static const uint8_t offsets[ENTRY_SIZE_VALUES] = {ZIP_CENTRAL_UNCOMPRESSED_SIZE, ZIP_CENTRAL_COMPRESSED_SIZE,
                                                       ZIP_CENTRAL_LOCAL_OFFSET};
    const uint8_t* wide = 0;  // most entries need no extra field
    uint16_t left = 0;
    for (int i = 0; i < ENTRY_SIZE_VALUES; ++i) {
        uint32_t value = ZipDword(central + offsets[i]);
        sizes->value[i] = value;
        if (value != ZIP_MASK32) continue;
        if (!wide) wide = FindExtraField(headerPos, central, ZIP_EXTRA_ZIP64, &left);
        // All ones without the value it stands for: nothing to read it by.
        if (left < 8) return false;
        sizes->value[i] = ZipQword(wide);
        wide += 8;
        left = (uint16_t)(left - 8);
    }
    return true;
}

uint32_t NextHeader(uint32_t at, const uint8_t* central) {
    return at + ZIP_CENTRAL_HEADER_SIZE + ZipWord(central + ZIP_CENTRAL_NAME_LENGTH) +
           ZipWord(central + ZIP_CENTRAL_EXTRA_LENGTH) + ZipWord(central + ZIP_CENTRAL_COMMENT_LENGTH);
}

namespace {

// The file offset of the last end record behind the program image, or -1.
int64_t FindEndRecord(int64_t size) {
    // The archive lies behind the program image, whose code may well hold
    // the signature's four bytes: the search never looks into the image.
    const int64_t lowest = (int64_t)SETUP_BLOCK_OFFSET;
    uint8_t window[ZIP_SEARCH_WINDOW];
    for (int64_t pos = size - ZIP_SEARCH_WINDOW;; pos -= ZIP_SEARCH_STEP) {
        if (pos < lowest) pos = lowest;
        int32_t s = FindEndSignature(window, ReadArchive((uint64_t)pos, window, sizeof window));
        if (s >= 0) return pos + s;
        if (pos == lowest) return -1;
    }
}

// Walks the central directory, length bytes from the summary's offset:
// counts the headers and adds up their sizes. Every header the end record
// counts must be there, begin with its signature and have the sizes it
// leaves to the ZIP64 extra field, else the directory is damaged (the
// reason, or 0). A directory that ends right at its end before the count is
// reached is short: the run counts the entries it lacks. Headers beyond the
// count are taken while their signature says they are headers, since some
// writers count wrongly (or modulo 65536) and other extractors take them all.
const char* WalkDirectory(uint32_t length, int32_t recorded) {
    const uint64_t start = Summary.CentralDirOffset;
    int32_t held = 0;
    int64_t total = 0;
    for (uint32_t at = 0;;) {
        bool promised = held < recorded;
        uint8_t header[ZIP_CENTRAL_HEADER_SIZE];
        bool whole = at <= length && length - at >= ZIP_CENTRAL_HEADER_SIZE &&
                     ReadArchive(start + at, header, sizeof header) == (int32_t)sizeof header;
        if (!whole) {
            if (promised && at != length) return ARCHIVE_DAMAGED_REASON;
            break;
        }
        EntrySizes sizes;
        if (ZipDword(header) != ZIP_CENTRAL_SIGNATURE || !ReadEntrySizes(start + at, header, &sizes)) {
            if (promised) return ARCHIVE_DAMAGED_REASON;
            break;
        }
        ++held;  // at most 2^31 / 46: the span is below DIRECTORY_SPAN_LIMIT
        total += (int64_t)sizes.value[ENTRY_UNCOMPRESSED];
        at = NextHeader(at, header);
    }
    Summary.EntryCount = held > recorded ? held : recorded;
    Summary.TotalBytes = total;
    // An empty archive has no directory to point at.
    if (Summary.EntryCount == 0) Summary.CentralDirOffset = 0;
    return 0;
}

// Finds the end record and reads the directory into Summary; the reason the
// archive cannot be read, or 0.
const char* ReadDirectory() {
    int64_t size = RtSeek(ArchiveHandle, 0, RT_SEEK_END);
    // A download cut short has lost its end record; so has a program image
    // without any archive behind it. Neither holds anything to extract.
    int64_t record = size < 0 ? -1 : FindEndRecord(size);
    uint8_t end[ZIP_END64_RECORD_SIZE];
    if (record < 0 || ReadArchive((uint64_t)record, end, ZIP_END_RECORD_SIZE) != ZIP_END_RECORD_SIZE)
        return ARCHIVE_DAMAGED_REASON;
    uint64_t offset = ZipDword(end + ZIP_END_DIRECTORY_OFFSET);
    uint64_t count = ZipWord(end + ZIP_END_TOTAL_ENTRIES);
    bool allOnes = offset == ZIP_MASK32 || ZipDword(end + ZIP_END_DIRECTORY_SIZE) == ZIP_MASK32;
    uint64_t directoryEnd = (uint64_t)record;
    // Where the locator stands in front of the end record, the ZIP64 end
    // record it points at holds the archive's values, and the directory
    // ends where that record begins. (A plain archive may count 65535.)
    uint8_t locator[ZIP_END64_LOCATOR_SIZE];
    if (ReadArchive((uint64_t)record - ZIP_END64_LOCATOR_SIZE, locator, sizeof locator) == (int32_t)sizeof locator &&
        ZipDword(locator) == ZIP_END64_LOCATOR_SIGNATURE) {
        directoryEnd = ZipQword(locator + ZIP_END64_LOCATOR_OFFSET);
        if (directoryEnd > (uint64_t)record - ZIP_END64_LOCATOR_SIZE ||
            ReadArchive(directoryEnd, end, ZIP_END64_RECORD_SIZE) != ZIP_END64_RECORD_SIZE ||
            ZipDword(end) != ZIP_END64_SIGNATURE)
            return ARCHIVE_DAMAGED_REASON;
        offset = ZipQword(end + ZIP_END64_DIRECTORY_OFFSET);
        count = ZipQword(end + ZIP_END64_TOTAL_ENTRIES);
    } else if (allOnes) {
        return ARCHIVE_DAMAGED_REASON;  // values kept in a ZIP64 end record that is not there
    }
    if (count > 0x7FFFFFFF) return ARCHIVE_DAMAGED_REASON;
    EndRecordOffset = directoryEnd;
    Summary.CentralDirOffset = offset;
    // A directory that starts past its end spans more than DIRECTORY_SPAN_LIMIT
    // here, as the difference wraps: none, damaged when it should hold entries.
    uint64_t span = directoryEnd - offset;
    if (span > DIRECTORY_SPAN_LIMIT) {
        if (count) return ARCHIVE_DAMAGED_REASON;
        span = 0;
    }
    return WalkDirectory((uint32_t)span, (int32_t)count);
}

}  // namespace

void ScanArchiveDirectory() {
    EndRecordOffset = 0;
    Summary.CentralDirOffset = 0;
    ArchiveUnreadable = ReadDirectory();
    if (!ArchiveUnreadable) return;
    // Nothing of an archive that is not what it says is extracted.
    EndRecordOffset = 0;
    Summary.EntryCount = 0;
    Summary.TotalBytes = 0;
}
