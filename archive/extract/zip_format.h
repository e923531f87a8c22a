// The payload's format, as the program reads it and the host tools (mksfx,
// stubfix) write it: the set-up offset record in the program image, the
// set-up block's capacities, and the ZIP records. Facts only, and no door:
// the program and host tools alike include this header.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Where the set-up block starts
// ---------------------------------------------------------------------------
// The program image carries a SetupOffsetRecord: the marker's 16 characters
// (no NUL) and, directly behind them, the set-up block's file offset, 32-bit
// little-endian. The build pads the linked image and writes its length there
// (stubfix, which finds the record by its marker); mksfx checks that the two
// agree.
#define SETUP_OFFSET_MARKER "SFX:SETUP-OFFSET"
#define SETUP_OFFSET_MARKER_LENGTH 16
struct SetupOffsetRecord {
    char Marker[SETUP_OFFSET_MARKER_LENGTH];
    uint32_t Value;
};
static_assert(sizeof(SETUP_OFFSET_MARKER) == SETUP_OFFSET_MARKER_LENGTH + 1, "the marker is 16 characters");

// ---------------------------------------------------------------------------
// The set-up block: a flag byte, then four NUL-terminated texts
// ---------------------------------------------------------------------------
// Capacities of the fields in the program's memory, the NUL included. A
// longer title or description in the executable is cut to fit; a longer
// folder or finish file is left empty (a cut path would name another one).
#define SETUP_FOLDER_CAPACITY 260
#define SETUP_FINISH_CAPACITY 300
#define SETUP_TITLE_CAPACITY 80
#define SETUP_DESCRIPTION_CAPACITY 1000
// Bytes read behind the flag byte; fields beyond them are empty.
#define SETUP_BLOCK_READ_SIZE 1700

// ---------------------------------------------------------------------------
// ZIP records (little-endian; offsets within the record). In an archive
// executable the stored offsets are absolute positions in the file.
// ---------------------------------------------------------------------------
#define ZIP_END_SIGNATURE 0x06054B50u            // "PK" 5 6
#define ZIP_END64_LOCATOR_SIGNATURE 0x07064B50u  // "PK" 6 7, directly before the end record
#define ZIP_END64_LOCATOR_SIZE 20
#define ZIP_END64_LOCATOR_DISK 4    // disk of the ZIP64 end record
#define ZIP_END64_LOCATOR_OFFSET 8  // 64-bit position of the ZIP64 end record
#define ZIP_END64_LOCATOR_DISKS 16  // how many disks there are

// The ZIP64 end record, which the locator points to; its fields are wide
// versions of the end record's. Its size field counts the bytes behind it.
#define ZIP_END64_SIGNATURE 0x06064B50u  // "PK" 6 6
#define ZIP_END64_RECORD_SIZE 56
#define ZIP_END64_RECORD_LENGTH 4
#define ZIP_END64_DISK 16
#define ZIP_END64_DIRECTORY_DISK 20
#define ZIP_END64_DISK_ENTRIES 24
#define ZIP_END64_TOTAL_ENTRIES 32
#define ZIP_END64_DIRECTORY_SIZE 40
#define ZIP_END64_DIRECTORY_OFFSET 48
#define ZIP_END_RECORD_SIZE 22
#define ZIP_END_DISK 4
#define ZIP_END_DIRECTORY_DISK 6
#define ZIP_END_DISK_ENTRIES 8
#define ZIP_END_TOTAL_ENTRIES 10
#define ZIP_END_DIRECTORY_SIZE 12
#define ZIP_END_DIRECTORY_OFFSET 16
#define ZIP_END_COMMENT_LENGTH 20

#define ZIP_CENTRAL_SIGNATURE 0x02014B50u  // "PK" 1 2
#define ZIP_CENTRAL_HEADER_SIZE 46
#define ZIP_CENTRAL_VERSION_MADE_BY 4
#define ZIP_CENTRAL_VERSION_NEEDED 6
#define ZIP_CENTRAL_FLAGS 8
#define ZIP_CENTRAL_METHOD 10
#define ZIP_CENTRAL_TIME 12
#define ZIP_CENTRAL_DATE 14
#define ZIP_CENTRAL_CRC 16
#define ZIP_CENTRAL_COMPRESSED_SIZE 20
#define ZIP_CENTRAL_UNCOMPRESSED_SIZE 24
#define ZIP_CENTRAL_NAME_LENGTH 28
#define ZIP_CENTRAL_EXTRA_LENGTH 30
#define ZIP_CENTRAL_COMMENT_LENGTH 32
#define ZIP_CENTRAL_DISK_START 34
#define ZIP_CENTRAL_INTERNAL_ATTRIBUTES 36
#define ZIP_CENTRAL_EXTERNAL_ATTRIBUTES 38
#define ZIP_CENTRAL_LOCAL_OFFSET 42

#define ZIP_LOCAL_SIGNATURE 0x04034B50u  // "PK" 3 4
#define ZIP_LOCAL_HEADER_SIZE 30
#define ZIP_LOCAL_VERSION_NEEDED 4
#define ZIP_LOCAL_FLAGS 6
#define ZIP_LOCAL_METHOD 8
#define ZIP_LOCAL_TIME 10
#define ZIP_LOCAL_DATE 12
#define ZIP_LOCAL_CRC 14
#define ZIP_LOCAL_COMPRESSED_SIZE 18
#define ZIP_LOCAL_UNCOMPRESSED_SIZE 22
#define ZIP_LOCAL_NAME_LENGTH 26
#define ZIP_LOCAL_EXTRA_LENGTH 28

// An extra field is a sequence of (16-bit id, 16-bit length, data). The
// ZIP64 one holds, in this order, the uncompressed size, the compressed size,
// the local header's offset (64 bits each) and the start disk (32 bits), but
// only those whose header field holds its all-ones mask.
#define ZIP_EXTRA_HEADER_SIZE 4
#define ZIP_EXTRA_ZIP64 0x0001
#define ZIP_MASK16 0xFFFFu
#define ZIP_MASK32 0xFFFFFFFFu
// Unicode Path: a version byte (1), the CRC-32 of the header's own name,
// then the name in UTF-8.
#define ZIP_EXTRA_UNICODE_PATH 0x7075
#define ZIP_UNICODE_PATH_HEADER 5

#define ZIP_METHOD_STORED 0
#define ZIP_METHOD_DEFLATED 8
#define ZIP_FLAG_ENCRYPTED 0x0001     // in the general purpose flags
#define ZIP_FLAG_UTF8 0x0800          // the name is UTF-8, not the OEM code page
#define ZIP_ATTRIBUTE_DIRECTORY 0x10  // in the external attributes
#define ZIP_MADE_BY_UNIX \
    3  // high byte of "version made by"; the mode is then
       // in the high 16 bits of the external attributes

inline uint16_t ZipWord(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
inline uint32_t ZipDword(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t ZipQword(const uint8_t* p) { return (uint64_t)ZipDword(p) | ((uint64_t)ZipDword(p + 4) << 32); }
