// The set-up block behind the program image and the ZIP directory at the end
// of the executable, read once at start-up.
#include <cstring>

#include "archive/extract/extract.h"

namespace {

// Copies one NUL-terminated field from the block into a buffer of capacity
// bytes. The cursor always moves over the whole field as stored, so a field
// that is too long for its buffer does not shift the fields behind it: a text
// is cut, a path (isPath) is left empty, since a cut path names another
// folder or file. skipNul: step over the terminating byte (every field but
// the last).
void TakeField(const uint8_t*& cursor, int32_t& left, char* field, int32_t capacity, bool skipNul,
               bool isPath) {
    int32_t length = 0;
    int32_t stored = 0;
    if (left > 0) {
        while (left > 0 && *cursor != 0) {
            if (length < capacity - 1) field[length++] = (char)*cursor;
            ++stored;
            ++cursor;
            --left;
        }
        if (skipNul) {
            // The NUL, or nothing when the data ran out.
            if (left > 0) ++cursor;
            --left;
        }
    }
    field[isPath && stored > length ? 0 : length] = 0;
}

}  // namespace

void SplitSetupFields(const uint8_t* data, int32_t count) {
    const uint8_t* cursor = data;
    int32_t left = count;
    TakeField(cursor, left, Setup.DefaultFolder, SETUP_FOLDER_CAPACITY, true, true);
    TakeField(cursor, left, Setup.FinishFile, SETUP_FINISH_CAPACITY, true, true);
    TakeField(cursor, left, Setup.Title, SETUP_TITLE_CAPACITY, true, false);
    TakeField(cursor, left, Setup.Description, SETUP_DESCRIPTION_CAPACITY, false, false);
}

void LoadSetupBlock() {
    Setup.FinishFile[0] = 0;
    Setup.Title[0] = 0;
    Setup.Description[0] = 0;

    int handle = RtOpen(ModulePath);
    ArchiveHandle = (int16_t)(handle < 0 ? -1 : handle);
    if (ArchiveHandle < 0) return;

    // The offset lives in a record that the build patches; reading it here
    // keeps the record (and its marker) in every image.
    uint8_t block[SETUP_BLOCK_READ_SIZE];
    int32_t count = 0;
    if (RtSeek(ArchiveHandle, (int32_t)SETUP_BLOCK_OFFSET, RT_SEEK_SET) >= 0) {
        uint8_t flag = 0;
        if (RtRead(ArchiveHandle, &flag, 1) == 1) {
            ConfirmOverwrite = flag;
            count = RtRead(ArchiveHandle, block, sizeof block);
        }
    }
    if (count < 0) count = 0;
    if (count > (int32_t)sizeof block) count = sizeof block;
    SplitSetupFields(block, count);

    Summary.EntryCount = 0;
    Summary.TotalBytes = 0;
    ScanArchiveDirectory();
}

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

int32_t ReadArchive(uint32_t offset, void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (offset > 0x7FFFFFFFu || RtSeek(ArchiveHandle, (int32_t)offset, RT_SEEK_SET) < 0) return 0;
    int got = RtRead(ArchiveHandle, buffer, (unsigned)count);
    return got < 0 ? 0 : got;
}

namespace {

// Whether the end record at record stands for a ZIP64 one: a directory
// offset or size of all ones, or the entry count of all ones with the ZIP64
// locator in front of the record (a plain archive may well hold 65535).
bool MarksZip64(const uint8_t* end, uint32_t record) {
    if (ZipDword(end + ZIP_END_DIRECTORY_OFFSET) == 0xFFFFFFFFu ||
        ZipDword(end + ZIP_END_DIRECTORY_SIZE) == 0xFFFFFFFFu)
        return true;
    uint8_t locator[4];
    return ZipWord(end + ZIP_END_TOTAL_ENTRIES) == 0xFFFF && record >= ZIP_END64_LOCATOR_SIZE &&
           ReadArchive(record - ZIP_END64_LOCATOR_SIZE, locator, 4) == 4 &&
           ZipDword(locator) == ZIP_END64_LOCATOR_SIGNATURE;
}

// The file offset of the last end record behind the program image, or -1.
int32_t FindEndRecord(int32_t size) {
    // The archive lies behind the program image, whose code may well hold
    // the signature's four bytes: the search never looks into the image.
    int32_t lowest = (int32_t)SETUP_BLOCK_OFFSET;
    if (lowest < 0 || lowest > size) lowest = size;
    uint8_t window[ZIP_SEARCH_WINDOW];
    int32_t pos = size - ZIP_SEARCH_WINDOW;
    if (pos < lowest) pos = lowest;
    for (;;) {
        int32_t s = FindEndSignature(window, ReadArchive((uint32_t)pos, window, sizeof window));
        if (s >= 0) return pos + s;
        if (pos == lowest) return -1;
        pos -= ZIP_SEARCH_STEP;
        if (pos < lowest) pos = lowest;
    }
}

// Walks the central directory from the summary's offset up to the end
// record at record: counts the headers and adds up their sizes. Every header
// the end record counts must be there and begin with its signature, else the
// directory is damaged (the reason, or 0). A directory that ends right at
// the end record before the count is reached is short: the run counts the
// entries it lacks. Headers beyond the count are taken while their signature
// says they are headers, since some writers count wrongly and other
// extractors take them all.
const char* WalkDirectory(uint32_t record, int32_t recorded) {
    uint32_t p = Summary.CentralDirOffset;
    int32_t held = 0;
    int64_t total = 0;
    for (;;) {
        bool promised = held < recorded;
        uint8_t header[ZIP_CENTRAL_HEADER_SIZE];
        bool whole = p <= record && record - p >= ZIP_CENTRAL_HEADER_SIZE &&
                     ReadArchive(p, header, sizeof header) == (int32_t)sizeof header;
        if (!whole) {
            if (promised && p != record) return ARCHIVE_DAMAGED_REASON;
            break;
        }
        if (ZipDword(header) != ZIP_CENTRAL_SIGNATURE) {
            if (promised) return ARCHIVE_DAMAGED_REASON;
            break;
        }
        ++held;
        total += ZipDword(header + ZIP_CENTRAL_UNCOMPRESSED_SIZE);
        p += ZIP_CENTRAL_HEADER_SIZE + (uint32_t)ZipWord(header + ZIP_CENTRAL_NAME_LENGTH) +
             ZipWord(header + ZIP_CENTRAL_EXTRA_LENGTH) + ZipWord(header + ZIP_CENTRAL_COMMENT_LENGTH);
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
    int32_t size = RtSeek(ArchiveHandle, 0, RT_SEEK_END);
    if (size < 0) return ARCHIVE_DAMAGED_REASON;
    // A download cut short has lost its end record; so has a program image
    // without any archive behind it. Neither holds anything to extract.
    int32_t record = FindEndRecord(size);
    uint8_t end[ZIP_END_RECORD_SIZE];
    if (record < 0 || ReadArchive((uint32_t)record, end, sizeof end) != (int32_t)sizeof end)
        return ARCHIVE_DAMAGED_REASON;
    if (MarksZip64(end, (uint32_t)record)) return ARCHIVE_ZIP64_REASON;
    EndRecordOffset = (uint32_t)record;
    Summary.CentralDirOffset = ZipDword(end + ZIP_END_DIRECTORY_OFFSET);
    return WalkDirectory((uint32_t)record, ZipWord(end + ZIP_END_TOTAL_ENTRIES));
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

void FormatByteCount(int64_t value, char* out) {
    if (value < 0) {
        wsprintf(out, "%ld", (LONG)value);
        return;
    }
    // The groups of three digits from the right, then written from the left.
    uint16_t groups[7];
    int n = 0;
    uint64_t rest = (uint64_t)value;
    do {
        // Divided by 1000 in 16-bit steps of 32-bit divisions, so that a
        // 32-bit build needs no 64-bit division routine.
        uint32_t high = (uint32_t)(rest >> 32);
        uint32_t middle = ((high % 1000) << 16) | (uint32_t)((rest >> 16) & 0xFFFF);
        uint32_t low = ((middle % 1000) << 16) | (uint32_t)(rest & 0xFFFF);
        groups[n++] = (uint16_t)(low % 1000);
        rest = ((uint64_t)(high / 1000) << 32) + ((uint64_t)(middle / 1000) << 16) + low / 1000;
    } while (rest > 0);
    out += wsprintf(out, "%ld", (LONG)groups[--n]);
    while (n > 0) out += wsprintf(out, ",%03ld", (LONG)groups[--n]);
}
