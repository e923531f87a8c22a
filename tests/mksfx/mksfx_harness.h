// Test helpers for the archive builder: a scratch folder per test, running
// the built tools, synthetic stubs and ZIP files made by code, and a parser
// of built executables written independently of mksfx.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace mksfxtest {

namespace fs = std::filesystem;

using Bytes = std::string;  // raw bytes; std::string keeps comparisons simple

struct Result {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
    long peakKilobytes = 0;  // the program's largest resident set
};

// Runs a program with TZ=UTC, in folder `cwd` (the scratch folder when
// empty), with standard input from `input` when not empty.
Result RunProgram(const std::vector<std::string>& command, const fs::path& cwd, const std::string& input = "");

// Runs mksfx with standard input, output and error on a new pseudo-terminal
// of 100 columns; returns everything it wrote there (in `out`).
Result RunOnTerminal(const std::vector<std::string>& args, const fs::path& cwd);

Bytes ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, const Bytes& data);
void SetTime(const fs::path& path, time_t when);
time_t UtcTime(int year, int month, int day, int hour, int minute, int second);
// Every file and folder below root, as relative paths, sorted.
std::vector<std::string> ListTree(const fs::path& root);

// A stub: `size` bytes, starting "MZ", with the set-up offset marker at
// `markerAt` followed by `recorded` (copies > 1 repeats the record further on).
Bytes MakeStub(size_t size, uint32_t recorded, int copies = 1, size_t markerAt = 0x40);

uint16_t Get16(const Bytes& b, size_t at);
uint32_t Get32(const Bytes& b, size_t at);
void Put16(Bytes& b, size_t at, uint16_t v);
void Put32(Bytes& b, size_t at, uint32_t v);

// A ZIP made by hand, with every field a test may want to spoil.
struct ZipEntry {
    std::string name;
    Bytes data;  // stored as given (method is only recorded)
    uint16_t method = 0;
    uint16_t flags = 0;
    uint16_t madeBy = 0x0014;
    uint32_t external = 0x20;
    uint16_t startDisk = 0;
    Bytes centralExtra, localExtra;
    std::optional<uint32_t> crc;           // recorded CRC-32; the data's when unset
    std::optional<uint32_t> uncompressed;  // recorded sizes; data.size() when unset
    std::optional<uint32_t> compressedField;
};
struct ZipOptions {
    uint16_t thisDisk = 0, centralDisk = 0;
    int diskEntriesDelta = 0;
    Bytes comment;
    bool zip64Locator = false;  // a ZIP64 end record and locator, with the same values
};
Bytes MakeZip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {});

// What a built executable holds, read the way the program reads it.
struct ParsedEntry {
    std::string name;
    uint16_t madeBy = 0, needed = 0, flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0, compressed = 0, uncompressed = 0, external = 0, localOffset = 0;
    Bytes extra;
    Bytes data;  // the entry's bytes as stored
};
struct ParsedArchive {
    std::string error;  // empty when the file parsed
    uint8_t flag = 0;
    std::string folder, finish, title, description;
    size_t blockEnd = 0;  // offset of the byte behind the description's NUL
    size_t endRecord = 0;
    uint16_t entryCount = 0;
    uint32_t centralOffset = 0, centralSize = 0;
    Bytes comment;
    std::vector<ParsedEntry> entries;
    uint64_t totalBytes = 0;
};
// `stubLength` 0: a plain ZIP, no set-up block.
ParsedArchive ParseArchive(const Bytes& file, size_t stubLength);

// The entry's content: the stored bytes, or the deflated ones inflated.
bool EntryContent(const ParsedEntry& entry, Bytes& content);
uint32_t Crc32(const Bytes& data);

// Count and total length from the last line of `unzip -l`.
bool UnzipListTotals(const std::string& listing, uint64_t& total, uint64_t& count);

// A scratch folder, removed with everything in it after each test.
class ScratchTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    fs::path root;
    fs::path Path(const std::string& relative) const { return root / relative; }
    // mksfx with the given arguments.
    Result Mksfx(const std::vector<std::string>& args) const;
};

}  // namespace mksfxtest
