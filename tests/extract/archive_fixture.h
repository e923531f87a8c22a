// Archive executables made by code for the tests: a filler image of
// SETUP_BLOCK_OFFSET bytes, a set-up block and a ZIP archive whose offsets
// are absolute in the file, with the positions of every record kept so that
// a test can damage them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FixtureEntry {
    std::string name;  // as stored, '/' as separator
    std::string data;  // the entry's contents (uncompressed)
    bool deflate = false;
    bool directory = false;  // sets bit 4 of the external attributes
    uint16_t time = 0x5C6A;  // 11:35:20
    uint16_t date = 0x5A8F;  // 2025-04-15
    uint16_t attributes = 0x20;
    int method = -1;              // recorded method; -1: stored or deflated as above
    uint16_t flags = 0;           // general purpose flags
    uint16_t versionMadeBy = 20;  // high byte: the system (0 DOS, 3 Unix)
    uint16_t unixMode = 0;        // high 16 bits of the external attributes
    std::string extra;            // extra field, in the central and the local header
    std::string comment;          // entry comment (central header only)
};

struct FixtureArchive {
    std::string bytes;                     // the whole executable
    std::vector<uint32_t> localOffsets;    // per entry
    std::vector<uint32_t> centralOffsets;  // per entry
    uint32_t centralStart = 0;
    uint32_t endOffset = 0;  // the end record
    uint32_t totalBytes = 0;
};

// The set-up block: the flag byte and four NUL-terminated fields.
std::string SetupBlockBytes(uint8_t confirm, const std::string& folder, const std::string& finish,
                            const std::string& title, const std::string& description);

// Raw Deflate (no header) of data, at zlib's best level.
std::string RawDeflate(const std::string& data);

// Filler image + setup + ZIP (+ the archive comment after the end record).
FixtureArchive BuildArchive(const std::vector<FixtureEntry>& entries, const std::string& setup,
                            const std::string& archiveComment = "");

// A small tree: the folder docs/, a stored docs/readme.txt and a deflated
// docs/big.bin of 70,000 bytes.
std::vector<FixtureEntry> ThreeEntryTree();

// Little-endian patching of a built file.
void PutWord(std::string& bytes, uint32_t offset, uint16_t value);
void PutDword(std::string& bytes, uint32_t offset, uint32_t value);

// Deterministic, poorly compressible bytes.
std::string NoiseBytes(size_t size, uint32_t seed);
