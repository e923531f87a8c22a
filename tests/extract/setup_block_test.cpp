// LoadSetupBlock on executables made by code, and the set-up fields on plain
// bytes.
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

TEST_F(SetupBlockTest, ReadsTheFieldsAndTheDirectory) {
    FixtureArchive a = BuildArchive(ThreeEntryTree(), SetupBlockBytes(1, "c:\\Lumora", "c:\\Lumora\\misc\\copies.bat",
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
        Load(BuildArchive(ThreeEntryTree(), SetupBlockBytes(flag, "", "", "", "")).bytes);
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
    FixtureArchive a = BuildArchive(ThreeEntryTree(), setup);
    Load(a.bytes);
    EXPECT_STREQ("", ::Setup.DefaultFolder);
    EXPECT_STREQ("", ::Setup.FinishFile);
    EXPECT_STREQ("", ::Setup.Title);
    EXPECT_STREQ("", ::Setup.Description);
    EXPECT_EQ(3, Summary.EntryCount);  // the archive is found from the end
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

}  // namespace
