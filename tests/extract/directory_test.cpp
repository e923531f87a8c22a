// The ZIP directory scan on executables made by code (loaded as the program
// does at start-up), and the end-record signature search on plain bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"

namespace {

class DirectoryTest : public ExtractWorld {
  protected:
    // Installs bytes as the executable and loads it, directory and all.
    void Load(const std::string& bytes) {
        InstallExecutable(bytes);
        LoadSetupBlock();
    }
};

// ---------------------------------------------------------------------------
// The end-record search
// ---------------------------------------------------------------------------
struct EndRecordCase {
    const char* what;
    size_t commentLength;
};

TEST_F(DirectoryTest, FindsTheEndRecordBehindCommentsOfAnyLength) {
    // With the comment at length c the record starts c + 22 bytes before the
    // end: 0 is the first window, 980 puts the signature across the boundary
    // of the first two windows (2 bytes in the first), 978 .. 983 walk it
    // over that boundary, 1500 and 2990 need later windows.
    const EndRecordCase cases[] = {
        {"no comment", 0},     {"short", 10},           {"window edge -2", 976}, {"window edge", 978},
        {"straddling 1", 979}, {"straddling 2", 980},   {"straddling 3", 981},   {"past the edge", 982},
        {"long", 1500},        {"second window", 1958}, {"second edge", 1970},   {"fourth window", 2990},
        {"largest", 65535},
    };
    // A long description keeps the first windows clear of the program image.
    std::string setup = SetupBlockBytes(0, "", "", "", std::string(1600, 'd'));
    for (const EndRecordCase& c : cases) {
        std::string comment = NoiseBytes(c.commentLength, (uint32_t)c.commentLength);
        // The noise must not hold a signature of its own.
        for (size_t i = 0; i + 1 < comment.size(); ++i)
            if (comment[i] == 'P') comment[i] = 'p';
        FixtureArchive a = BuildArchive(ThreeEntryTree(), setup, comment);
        Load(a.bytes);
        EXPECT_EQ(3, Summary.EntryCount) << c.what;
        EXPECT_EQ(a.centralStart, Summary.CentralDirOffset) << c.what;
        EXPECT_EQ((int32_t)a.totalBytes, Summary.TotalBytes) << c.what;
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        memset(&Summary, 0, sizeof Summary);
    }
}

TEST_F(DirectoryTest, TheLaterOfTwoSignaturesIsTaken) {
    // A second end record inside the archive comment, naming the last 2
    // entries.
    FixtureArchive plain = BuildArchive(ThreeEntryTree(), SetupBlockBytes(0, "", "", "", ""));
    std::string fake("PK\x05\x06", 4);
    fake += std::string(6, '\0');
    fake += std::string("\x02\x00", 2);
    fake += std::string(10, '\0');
    PutDword(fake, ZIP_END_DIRECTORY_OFFSET, plain.centralOffsets[1]);
    FixtureArchive a = BuildArchive(ThreeEntryTree(), SetupBlockBytes(0, "", "", "", ""), "note " + fake + "tail");
    Load(a.bytes);
    EXPECT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(2, Summary.EntryCount);
    EXPECT_EQ(a.centralOffsets[1], Summary.CentralDirOffset);
}

TEST_F(DirectoryTest, ASignatureInTheLastFourBytesIsNotFound) {
    FixtureArchive a = BuildArchive(ThreeEntryTree(), SetupBlockBytes(0, "", "", "", ""));
    for (size_t keep = 4; keep >= 1; --keep) {
        Load(a.bytes.substr(0, a.endOffset + keep));
        EXPECT_EQ(0, Summary.EntryCount) << keep;
        EXPECT_EQ(0u, Summary.CentralDirOffset);
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
    // The same signature with one more byte behind it: found, but the
    // record is cut off, so it describes nothing.
    Load(a.bytes.substr(0, a.endOffset + 5));
    EXPECT_EQ(0, Summary.EntryCount);
    EXPECT_EQ(0, Summary.TotalBytes);
}

TEST_F(DirectoryTest, NoArchiveAndEmptyArchive) {
    Load(std::string(SETUP_BLOCK_OFFSET, 'S') + SetupBlockBytes(0, "a", "b", "c", "d") + std::string(5000, 'x'));
    EXPECT_STREQ(ARCHIVE_DAMAGED_REASON, ArchiveUnreadable);
    EXPECT_EQ(0, Summary.EntryCount);
    EXPECT_EQ(0u, Summary.CentralDirOffset);
    EXPECT_STREQ("d", ::Setup.Description);
    RtClose(ArchiveHandle);

    FixtureArchive empty = BuildArchive({}, SetupBlockBytes(0, "", "", "", ""));
    Load(empty.bytes);
    EXPECT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(0, Summary.EntryCount);
    EXPECT_EQ(0, Summary.TotalBytes);
    EXPECT_EQ(0u, Summary.CentralDirOffset);
}

TEST_F(DirectoryTest, TheProgramImageIsNotSearched) {
    // The image's code may hold the signature's bytes; without an archive
    // behind the set-up block nothing is found there.
    std::string image(SETUP_BLOCK_OFFSET, 'S');
    FixtureArchive a = BuildArchive(ThreeEntryTree(), "");
    memcpy(&image[100], a.bytes.data() + a.endOffset, ZIP_END_RECORD_SIZE);
    Load(image);
    EXPECT_EQ(0, Summary.EntryCount);
    RtClose(ArchiveHandle);
    Load(image + SetupBlockBytes(0, "", "", "", ""));
    EXPECT_EQ(0, Summary.EntryCount);
}

TEST_F(DirectoryTest, DamagedDirectoriesAreCountedWithoutReadingPastAnything) {
    FixtureArchive good = BuildArchive(ThreeEntryTree(), SetupBlockBytes(0, "", "", "", ""));
    {
        // The directory offset points past the end of the file.
        std::string b = good.bytes;
        PutDword(b, good.endOffset + ZIP_END_DIRECTORY_OFFSET, 0x7FFFFF00);
        Load(b);
        EXPECT_STREQ(ARCHIVE_DAMAGED_REASON, ArchiveUnreadable);
        EXPECT_EQ(0, Summary.EntryCount);
        EXPECT_EQ(0, Summary.TotalBytes);
        RtClose(ArchiveHandle);
    }
    {
        // The end record names more entries than there are: the walk runs
        // into the end record and off the end of the file, and stops there.
        std::string b = good.bytes;
        PutWord(b, good.endOffset + ZIP_END_TOTAL_ENTRIES, 65535);
        memset(&Summary, 0, sizeof Summary);
        Load(b);
        EXPECT_EQ(65535, Summary.EntryCount);
        EXPECT_EQ((int32_t)good.totalBytes, Summary.TotalBytes);
        RtClose(ArchiveHandle);
    }
    {
        // A name length that steps far past the directory.
        std::string b = good.bytes;
        PutWord(b, good.centralOffsets[0] + ZIP_CENTRAL_NAME_LENGTH, 0xFFFF);
        memset(&Summary, 0, sizeof Summary);
        Load(b);
        EXPECT_STREQ(ARCHIVE_DAMAGED_REASON, ArchiveUnreadable);
        EXPECT_EQ(0, Summary.EntryCount);
        EXPECT_EQ(0, Summary.TotalBytes);
        RtClose(ArchiveHandle);
    }
    {
        // Sizes add up past 2 and 4 GB without wrapping to a negative or
        // a small number.
        std::string b = good.bytes;
        PutDword(b, good.centralOffsets[1] + ZIP_CENTRAL_UNCOMPRESSED_SIZE, 0xF0000000u);
        PutDword(b, good.centralOffsets[2] + ZIP_CENTRAL_UNCOMPRESSED_SIZE, 0x20000005u);
        memset(&Summary, 0, sizeof Summary);
        Load(b);
        EXPECT_EQ(0x110000005LL, Summary.TotalBytes);
    }
}

TEST_F(DirectoryTest, Zip64MarksWithoutAZip64EndRecordMakeTheArchiveUnreadable) {
    FixtureArchive good = BuildArchive(ThreeEntryTree(), SetupBlockBytes(0, "", "", "", ""));
    // A ZIP64 locator goes in front of the end record.
    std::string locator(20, '\0');
    PutDword(locator, 0, ZIP_END64_LOCATOR_SIGNATURE);
    struct Case {
        const char* what;
        bool withLocator;
        uint32_t field;
        uint32_t value;
        bool unreadable;
    };
    const Case cases[] = {
        {"count of all ones with a locator", true, ZIP_END_TOTAL_ENTRIES, 0xFFFF, true},
        {"directory offset of all ones", false, ZIP_END_DIRECTORY_OFFSET, 0xFFFFFFFFu, true},
        {"directory size of all ones", false, ZIP_END_DIRECTORY_SIZE, 0xFFFFFFFFu, true},
        // 65535 entries without a locator are a plain archive.
        {"count of all ones alone", false, ZIP_END_TOTAL_ENTRIES, 0xFFFF, false},
    };
    for (const Case& c : cases) {
        std::string b = good.bytes;
        uint32_t end = good.endOffset;
        if (c.withLocator) {
            b.insert(end, locator);
            end += 20;
        }
        if (c.field == ZIP_END_TOTAL_ENTRIES)
            PutWord(b, end + c.field, (uint16_t)c.value);
        else
            PutDword(b, end + c.field, c.value);
        memset(&Summary, 0, sizeof Summary);
        Load(b);
        // What a ZIP64 end record would hold, with none there to hold it.
        if (c.unreadable)
            EXPECT_STREQ(ARCHIVE_DAMAGED_REASON, ArchiveUnreadable) << c.what;
        else
            EXPECT_EQ(nullptr, ArchiveUnreadable) << c.what;
        EXPECT_EQ(c.unreadable ? 0 : 65535, Summary.EntryCount) << c.what;
        if (c.unreadable) {
            EXPECT_EQ(0, Summary.TotalBytes) << c.what;
        }
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
    Load(good.bytes);
    EXPECT_EQ(nullptr, ArchiveUnreadable);
}

// ---------------------------------------------------------------------------
// End-record signature in a window
// ---------------------------------------------------------------------------
TEST(FindEndSignature, LastSignatureStartingFiveBytesBeforeTheEnd) {
    struct Case {
        int32_t size;
        std::vector<int32_t> at;  // where signatures are placed
        int32_t found;
    };
    const Case cases[] = {
        {100, {}, -1},       {100, {0}, 0}, {100, {78}, 78},  // a record without a comment: the last 22 bytes
        {100, {95}, 95},                                      // the latest start that counts
        {100, {96}, -1},                                      // starts in the last 4 bytes: not taken
        {100, {10, 60}, 60},                                  // two: the later one
        {100, {10, 96}, 10}, {5, {0}, 0},   {4, {0}, -1},    {0, {}, -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uint8_t[]> window(new uint8_t[c.size > 0 ? c.size : 1]);
        memset(window.get(), 'P', c.size > 0 ? c.size : 1);
        for (int32_t at : c.at) memcpy(window.get() + at, "PK\x05\x06", std::min(4, c.size - at));
        EXPECT_EQ(c.found, FindEndSignature(window.get(), c.size)) << c.size;
    }
}

}  // namespace
