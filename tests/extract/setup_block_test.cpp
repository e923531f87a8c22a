// LoadSetupBlock and ScanArchiveDirectory on executables made by code; the
// set-up fields, the end-record search and the byte counts on plain bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    FixtureArchive a = BuildArchive(ThreeEntries(), SetupBlockBytes(1, "c:\\Lumora", "c:\\Lumora\\misc\\copies.bat",
                                                                    "Install Lumora v3.0", "Line one.\r\nLine two."));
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
    Load(std::string(SETUP_BLOCK_OFFSET, 'S') + std::string("\x01"
                                                            "c:\\dest\0fin",
                                                            12));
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
    // A second end record inside the archive comment, naming the last 2
    // entries.
    FixtureArchive plain = BuildArchive(ThreeEntries(), SetupBlockBytes(0, "", "", "", ""));
    std::string fake("PK\x05\x06", 4);
    fake += std::string(6, '\0');
    fake += std::string("\x02\x00", 2);
    fake += std::string(10, '\0');
    PutDword(fake, ZIP_END_DIRECTORY_OFFSET, plain.centralOffsets[1]);
    FixtureArchive a = BuildArchive(ThreeEntries(), SetupBlockBytes(0, "", "", "", ""), "note " + fake + "tail");
    Load(a.bytes);
    EXPECT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(2, Summary.EntryCount);
    EXPECT_EQ(a.centralOffsets[1], Summary.CentralDirOffset);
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

TEST_F(SetupBlockTest, Zip64MarksWithoutAZip64EndRecordMakeTheArchiveUnreadable) {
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
// Byte counts
// ---------------------------------------------------------------------------
struct ByteCountCase {
    int64_t value;
    const char* text;
};

TEST(FormatByteCount, GroupsThreeDigitsWithCommas) {
    const ByteCountCase cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1001, "1,001"},
        {12345, "12,345"},
        {100000, "100,000"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {1000500, "1,000,500"},
        {2468756, "2,468,756"},
        {999999999, "999,999,999"},
        {1000000000, "1,000,000,000"},
        {1002003004, "1,002,003,004"},
        {2147483647, "2,147,483,647"},
        {-5000, "-5000"},
        {2147483648LL, "2,147,483,648"},  // past 2 GB: no negative number
        {4294967296LL, "4,294,967,296"},
        {281470681677825LL, "281,470,681,677,825"},  // 65535 entries of 4 GB - 1
        {9223372036854775807LL, "9,223,372,036,854,775,807"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const ByteCountCase& c : cases) {
        // Exactly BYTE_COUNT_TEXT_SIZE bytes, so that a longer write is caught.
        std::unique_ptr<char[]> out(new char[BYTE_COUNT_TEXT_SIZE]);
        memset(out.get(), 'x', BYTE_COUNT_TEXT_SIZE);
        FormatByteCount(c.value, out.get());
        EXPECT_STREQ(c.text, out.get()) << c.value;
    }
}

TEST(FormatByteCount, ReplacesWhatWasThere) {
    char out[BYTE_COUNT_TEXT_SIZE] = "9,999,999,999";
    FormatByteCount(5, out);
    EXPECT_STREQ("5", out);
}

// ---------------------------------------------------------------------------
// Set-up block fields
// ---------------------------------------------------------------------------
struct SetupFields {
    std::string folder, finish, title, description;
};

SetupFields Split(const std::string& bytes, int32_t count) {
    // The data lives in a buffer of exactly count bytes (at least one), so a
    // read past it is caught by the address checker.
    size_t size = count > 0 ? (size_t)count : 1;
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    memset(data.get(), 0xEE, size);
    memcpy(data.get(), bytes.data(), std::min(size, bytes.size()));
    memset(&Setup, 'z', sizeof Setup);  // stale contents must not survive
    SplitSetupFields(data.get(), count);
    return {Setup.DefaultFolder, Setup.FinishFile, Setup.Title, Setup.Description};
}

std::string Bytes(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) {
        out += f;
        out += '\0';
    }
    return out;
}

TEST(SplitSetupFields, FourFieldsInOrder) {
    std::string block = Bytes({"c:\\Lumora", "c:\\Lumora\\misc\\copies.bat", "Install Lumora v3.0",
                               "First paragraph.\r\n\r\nSecond one."}) +
                        "PK\x03\x04 the archive follows";
    SetupFields f = Split(block, (int32_t)block.size());
    EXPECT_EQ("c:\\Lumora", f.folder);
    EXPECT_EQ("c:\\Lumora\\misc\\copies.bat", f.finish);
    EXPECT_EQ("Install Lumora v3.0", f.title);
    EXPECT_EQ("First paragraph.\r\n\r\nSecond one.", f.description);
}

TEST(SplitSetupFields, EmptyFinishFileKeepsTheOthersInPlace) {
    std::string block = Bytes({"c:\\x", "", "Title", "Text"});
    SetupFields f = Split(block, (int32_t)block.size());
    EXPECT_EQ("c:\\x", f.folder);
    EXPECT_EQ("", f.finish);
    EXPECT_EQ("Title", f.title);
    EXPECT_EQ("Text", f.description);
}

TEST(SplitSetupFields, DataEndingEarlyCutsAFieldAndEmptiesTheRest) {
    struct Case {
        int32_t count;
        SetupFields fields;
    };
    std::string block = Bytes({"fold", "fin", "Title", "Description"});
    const Case cases[] = {
        {-1, {"", "", "", ""}},
        {0, {"", "", "", ""}},
        {2, {"fo", "", "", ""}},
        {4, {"fold", "", "", ""}},  // the NUL itself is missing
        {5, {"fold", "", "", ""}},
        {7, {"fold", "fi", "", ""}},
        {12, {"fold", "fin", "Tit", ""}},
        {15, {"fold", "fin", "Title", ""}},
        {19, {"fold", "fin", "Title", "Desc"}},
        {(int32_t)block.size() - 1, {"fold", "fin", "Title", "Description"}},  // no final NUL
    };
    for (const Case& c : cases) {
        SetupFields f = Split(block, c.count);
        EXPECT_EQ(c.fields.folder, f.folder) << c.count;
        EXPECT_EQ(c.fields.finish, f.finish) << c.count;
        EXPECT_EQ(c.fields.title, f.title) << c.count;
        EXPECT_EQ(c.fields.description, f.description) << c.count;
    }
}

TEST(SplitSetupFields, OverLongTextsAreCutAndOverLongPathsLeftEmpty) {
    std::string folder(300, 'f'), finish(400, 'n'), title(100, 't'), description(1200, 'd');
    std::string block = Bytes({folder, finish, title}) + description;
    // The whole block is longer than the 1700 bytes read: only those count.
    int32_t count = SETUP_BLOCK_READ_SIZE;
    SetupFields f = Split(block, count);
    // A cut path would be another folder or file: empty, so that the
    // fallbacks (TEMP, no file at Finish) apply.
    EXPECT_EQ("", f.folder);
    EXPECT_EQ("", f.finish);
    EXPECT_EQ(title.substr(0, SETUP_TITLE_CAPACITY - 1), f.title);
    // The description starts at byte 803 and is cut at the end of the data.
    EXPECT_EQ(std::string(SETUP_BLOCK_READ_SIZE - 803, 'd'), f.description);

    // Paths that just fit stay whole.
    std::string fits =
        Bytes({std::string(SETUP_FOLDER_CAPACITY - 1, 'f'), std::string(SETUP_FINISH_CAPACITY - 1, 'n'), "t", "d"});
    f = Split(fits, (int32_t)fits.size());
    EXPECT_EQ(std::string(SETUP_FOLDER_CAPACITY - 1, 'f'), f.folder);
    EXPECT_EQ(std::string(SETUP_FINISH_CAPACITY - 1, 'n'), f.finish);
    EXPECT_EQ("t", f.title);

    std::string longText = Bytes({"a", "b", "c"}) + std::string(1500, 'd');
    f = Split(longText, (int32_t)longText.size());
    EXPECT_EQ(std::string(SETUP_DESCRIPTION_CAPACITY - 1, 'd'), f.description);
    EXPECT_EQ("c", f.title);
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
