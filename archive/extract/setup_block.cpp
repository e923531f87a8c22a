// The set-up block behind the program image, read once at start-up: the
// overwrite flag and the four text fields. Loading it also scans the ZIP
// directory (directory.cpp).
#include "archive/extract/extract.h"

namespace {

// Copies one NUL-terminated field from the block into a buffer of capacity
// bytes. The cursor always moves over the whole field as stored, so a field
// that is too long for its buffer does not shift the fields behind it: a text
// is cut, a path (isPath) is left empty, since a cut path names another
// folder or file. skipNul: step over the terminating byte (every field but
// the last).
void TakeField(const uint8_t*& cursor, int32_t& left, char* field, int32_t capacity, bool skipNul, bool isPath) {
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
