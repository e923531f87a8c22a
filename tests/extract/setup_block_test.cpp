// LoadSetupBlock and ScanArchiveDirectory on executables made by code.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/extract/extract.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"

namespace {

class SetupBlockTest : public ExtractWorld {
protected:
    // Installs bytes as the executable and loads it.
    void Load(const std::string& bytes) {
        InstallExecutable(bytes);
        LoadSetupBlock();
    }
};

std::vector<FixtureEntry> ThreeEntries() {
    std::vector<FixtureEntry> e(3);
    e[0].name = "docs/";
    e[0].directory = true;
    e[1].name = "docs/readme.txt";
    e[1].data = "Read me first.\r\n";
    e[2].name = "docs/big.bin";
    e[2].data = std::string(70000, 'b');
    e[2].deflate = true;
    return e;
}

TEST_F(SetupBlockTest, ReadsTheFieldsAndTheDirectory) {
    FixtureArchive a = BuildArchive(
        ThreeEntries(), SetupBlockBytes(1, "c:\\Lumora", "c:\\Lumora\\misc\\copies.bat", "Install Lumora v3.0",
                                        "Line one.\r\nLine two."));
    Load(a.bytes);
    EXPECT_GE(ArchiveHandle, 0);
    EXPECT_EQ(1, ConfirmOverwrite);
    EXPECT_STREQ("c:\\Lumora", ::Setup.DefaultFolder);
    EXPECT_STREQ("c:\\Lumora\\misc\\copies.bat", ::Setup.FinishFile);
    EXPECT_STREQ("Install Lumora v3.0", ::Setup.Title);
    EXPECT_STREQ("Line one.\r\nLine two.", ::Setup.Description);
    EXPECT_EQ(3, Summary.EntryCount);
    EXPECT_EQ((int32_t)a.totalBytes, Summary.TotalBytes);
    EXPECT_EQ(70016, Summary.TotalBytes);
    EXPECT_EQ(a.centralStart, Summary.CentralDirOffset);
    EXPECT_EQ(a.endOffset, EndRecordOffset);

    // The handle stays open for the run; an explicit seek is all it needs.
    EXPECT_EQ((int32_t)SETUP_BLOCK_OFFSET, RtSeek(ArchiveHandle, (int32_t)SETUP_BLOCK_OFFSET, RT_SEEK_SET));
}

TEST_F(SetupBlockTest, AnyNonZeroFlagAsksBeforeOverwriting) {
    for (uint8_t flag : {0, 1, 0x80, 0xFF}) {
        ConfirmOverwrite = 0x55;
        Load(BuildArchive(ThreeEntries(), SetupBlockBytes(flag, "", "", "", "")).bytes);
        EXPECT_EQ(flag, ConfirmOverwrite);
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
}

TEST_F(SetupBlockTest, MissingExecutableLeavesEmptyFieldsAndZeroCounts) {
    strcpy(::Setup.DefaultFolder, "c:\\kept");
    strcpy(::Setup.FinishFile, "stale");
    strcpy(::Setup.Title, "stale");
    strcpy(::Setup.Description, "stale");
    strcpy(ModulePath, "C:\\NOWHERE.EXE");
    LoadSetupBlock();
    EXPECT_LT(ArchiveHandle, 0);
    EXPECT_STREQ("c:\\kept", ::Setup.DefaultFolder);  // not touched
    EXPECT_STREQ("", ::Setup.FinishFile);
    EXPECT_STREQ("", ::Setup.Title);
    EXPECT_STREQ("", ::Setup.Description);
    EXPECT_EQ(0, Summary.EntryCount);
    EXPECT_EQ(0, Summary.TotalBytes);
    EXPECT_EQ(0u, Summary.CentralDirOffset);
}

TEST_F(SetupBlockTest, FileShorterThanTheSetupBlock) {
    for (size_t size : {(size_t)0, (size_t)1000, (size_t)SETUP_BLOCK_OFFSET}) {
        Load(std::string(size, 'S'));
        EXPECT_GE(ArchiveHandle, 0);
        EXPECT_EQ(0, ConfirmOverwrite);
        EXPECT_STREQ("", ::Setup.DefaultFolder);
        EXPECT_STREQ("", ::Setup.Description);
        EXPECT_EQ(0, Summary.EntryCount);
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
}

TEST_F(SetupBlockTest, FileEndingInsideTheBlockKeepsWhatWasRead) {
    Load(std::string(SETUP_BLOCK_OFFSET, 'S') + std::string("\x01" "c:\\dest\0fin", 12));
    EXPECT_EQ(1, ConfirmOverwrite);
    EXPECT_STREQ("c:\\dest", ::Setup.DefaultFolder);
    EXPECT_STREQ("fin", ::Setup.FinishFile);
    EXPECT_STREQ("", ::Setup.Title);
    EXPECT_STREQ("", ::Setup.Description);
    EXPECT_EQ(0, Summary.EntryCount);
}

TEST_F(SetupBlockTest, OnlySeventeenHundredBytesAreRead) {
    // The folder alone fills the 1700 bytes: too long, it is left empty, and
    // the fields behind it lie beyond what is read.
    std::string setup = SetupBlockBytes(0, std::string(1800, 'f'), "finish", "title", "text");
    FixtureArchive a = BuildArchive(ThreeEntries(), setup);
    Load(a.bytes);
    EXPECT_STREQ("", ::Setup.DefaultFolder);
    EXPECT_STREQ("", ::Setup.FinishFile);
    EXPECT_STREQ("", ::Setup.Title);
    EXPECT_STREQ("", ::Setup.Description);
    EXPECT_EQ(3, Summary.EntryCount);  // the archive is found from the end
}

// ---------------------------------------------------------------------------
// The end-record search
// ---------------------------------------------------------------------------
struct EndRecordCase {
    const char* what;
    size_t commentLength;
};

TEST_F(SetupBlockTest, FindsTheEndRecordBehindCommentsOfAnyLength) {
    // With the comment at length c the record starts c + 22 bytes before the
    // end: 0 is the first window, 980 puts the signature across the boundary
    // of the first two windows (2 bytes in the first), 978 .. 983 walk it
    // over that boundary, 1500 and 2990 need later windows.
    const EndRecordCase cases[] = {
        {"no comment", 0},      {"short", 10},          {"window edge -2", 976}, {"window edge", 978},
        {"straddling 1", 979},  {"straddling 2", 980},  {"straddling 3", 981},   {"past the edge", 982},
        {"long", 1500},         {"second window", 1958}, {"second edge", 1970},  {"fourth window", 2990},
        {"largest", 65535},
    };
    // A long description keeps the first windows clear of the program image.
    std::string setup = SetupBlockBytes(0, "", "", "", std::string(1600, 'd'));
    for (const EndRecordCase& c : cases) {
        std::string comment = NoiseBytes(c.commentLength, (uint32_t)c.commentLength);
        // The noise must not hold a signature of its own.
        for (size_t i = 0; i + 1 < comment.size(); ++i)
            if (comment[i] == 'P') comment[i] = 'p';
        FixtureArchive a = BuildArchive(ThreeEntries(), setup, comment);
        Load(a.bytes);
        EXPECT_EQ(3, Summary.EntryCount) << c.what;
        EXPECT_EQ(a.centralStart, Summary.CentralDirOffset) << c.what;
        EXPECT_EQ((int32_t)a.totalBytes, Summary.TotalBytes) << c.what;
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        memset(&Summary, 0, sizeof Summary);
    }
}

TEST_F(SetupBlockTest, TheLaterOfTwoSignaturesIsTaken) {
    // A second end record inside the archive comment, naming 7 entries.
    std::string fake("PK\x05\x06", 4);
    fake += std::string(6, '\0');
    fake += std::string("\x07\x00", 2);
    fake += std::string(10, '\0');
    FixtureArchive a = BuildArchive(ThreeEntries(), SetupBlockBytes(0, "", "", "", ""), "note " + fake + "tail");
    Load(a.bytes);
    EXPECT_EQ(7, Summary.EntryCount);
    EXPECT_EQ(0u, Summary.CentralDirOffset);
}

TEST_F(SetupBlockTest, ASignatureInTheLastFourBytesIsNotFound) {
    FixtureArchive a = BuildArchive(ThreeEntries(), SetupBlockBytes(0, "", "", "", ""));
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

TEST_F(SetupBlockTest, NoArchiveAndEmptyArchive) {
    Load(std::string(SETUP_BLOCK_OFFSET, 'S') + SetupBlockBytes(0, "a", "b", "c", "d") + std::string(5000, 'x'));
    EXPECT_EQ(0, Summary.EntryCount);
    EXPECT_EQ(0u, Summary.CentralDirOffset);
    EXPECT_STREQ("d", ::Setup.Description);
    RtClose(ArchiveHandle);

    FixtureArchive empty = BuildArchive({}, SetupBlockBytes(0, "", "", "", ""));
    Load(empty.bytes);
    EXPECT_EQ(0, Summary.EntryCount);
    EXPECT_EQ(0, Summary.TotalBytes);
    EXPECT_EQ(0u, Summary.CentralDirOffset);
}

TEST_F(SetupBlockTest, TheProgramImageIsNotSearched) {
    // The image's code may hold the signature's bytes; without an archive
    // behind the set-up block nothing is found there.
    std::string image(SETUP_BLOCK_OFFSET, 'S');
    FixtureArchive a = BuildArchive(ThreeEntries(), "");
    memcpy(&image[100], a.bytes.data() + a.endOffset, ZIP_END_RECORD_SIZE);
    Load(image);
    EXPECT_EQ(0, Summary.EntryCount);
    RtClose(ArchiveHandle);
    Load(image + SetupBlockBytes(0, "", "", "", ""));
    EXPECT_EQ(0, Summary.EntryCount);
}

TEST_F(SetupBlockTest, DamagedDirectoriesAreCountedWithoutReadingPastAnything) {
    FixtureArchive good = BuildArchive(ThreeEntries(), SetupBlockBytes(0, "", "", "", ""));
    {
        // The directory offset points past the end of the file.
        std::string b = good.bytes;
        PutDword(b, good.endOffset + ZIP_END_DIRECTORY_OFFSET, 0x7FFFFF00);
        Load(b);
        EXPECT_EQ(3, Summary.EntryCount);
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
        EXPECT_EQ(3, Summary.EntryCount);
        EXPECT_EQ(0, Summary.TotalBytes);  // only the folder entry was read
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

TEST_F(SetupBlockTest, Zip64EndRecordsMakeTheArchiveUnreadable) {
    FixtureArchive good = BuildArchive(ThreeEntries(), SetupBlockBytes(0, "", "", "", ""));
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
        EXPECT_EQ(c.unreadable ? 1 : 0, ArchiveUnreadable) << c.what;
        EXPECT_EQ(c.unreadable ? 0 : 65535, Summary.EntryCount) << c.what;
        if (c.unreadable) EXPECT_EQ(0, Summary.TotalBytes) << c.what;
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
    Load(good.bytes);
    EXPECT_EQ(0, ArchiveUnreadable);
}

}  // namespace
