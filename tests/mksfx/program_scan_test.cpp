// The program's own reading of what mksfx builds: LoadSetupBlock and
// ScanArchiveDirectory on the headless platform must see the same set-up
// texts, entry count, total size and directory offset as our parser and as
// Info-ZIP's unzip.
#include <cstring>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

class MksfxProgramScanTest : public ScratchTest {
  protected:
    void TearDown() override {
        if (ArchiveHandle >= 0) RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        HeadlessFsReset();
        ScratchTest::TearDown();
    }

    // Builds C:\SETUP.EXE with a stub as long as this program's
    // SETUP_BLOCK_OFFSET, loads it as the program does, and compares.
    void BuildAndLoad(const std::vector<std::string>& options, const std::string& input) {
        const uint32_t offset = SETUP_BLOCK_OFFSET;
        WriteFile(Path("stub"), MakeStub(offset, offset));
        fs::create_directories(Path("drive"));
        std::vector<std::string> args = {"--stub", "stub", "-o", "drive/SETUP.EXE"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(input);
        const Result r = Mksfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
        parsed = ParseArchive(ReadFile(Path("drive/SETUP.EXE")), offset);
        ASSERT_EQ(parsed.error, "");

        ASSERT_TRUE(HeadlessFsMapDrive('C', Path("drive").c_str()));
        std::memset(&::Setup, 0, sizeof ::Setup);
        std::memset(&Summary, 0, sizeof Summary);
        ConfirmOverwrite = 0;
        ArchiveHandle = -1;
        std::strcpy(ModulePath, "C:\\SETUP.EXE");
        LoadSetupBlock();
        ASSERT_GE(ArchiveHandle, 0);

        EXPECT_EQ(ConfirmOverwrite, parsed.flag);
        EXPECT_STREQ(::Setup.DefaultFolder, parsed.folder.c_str());
        EXPECT_STREQ(::Setup.FinishFile, parsed.finish.c_str());
        EXPECT_STREQ(::Setup.Title, parsed.title.c_str());
        EXPECT_STREQ(::Setup.Description, parsed.description.c_str());
        EXPECT_EQ(Summary.EntryCount, static_cast<int32_t>(parsed.entries.size()));
        EXPECT_EQ(static_cast<uint64_t>(Summary.TotalBytes), parsed.totalBytes);
        if (parsed.entries.empty()) {
            // An end record with no entries describes no archive.
            EXPECT_EQ(Summary.CentralDirOffset, 0u);
            return;
        }
        EXPECT_EQ(Summary.CentralDirOffset, parsed.centralOffset);

        const Result list = RunProgram({"unzip", "-l", Path("drive/SETUP.EXE").string()}, root);
        ASSERT_EQ(list.status, 0) << list.err;
        uint64_t total = 0, count = 0;
        ASSERT_TRUE(UnzipListTotals(list.out, total, count)) << list.out;
        EXPECT_EQ(static_cast<uint64_t>(Summary.EntryCount), count);
        EXPECT_EQ(static_cast<uint64_t>(Summary.TotalBytes), total);
    }

    ParsedArchive parsed;
};

void MakeFolder(const fs::path& in) {
    WriteFile(in / "readme.txt", std::string(3000, 'r'));
    WriteFile(in / "docs" / "guide.txt", "guide\r\n");
    WriteFile(in / "docs" / "deep" / "data.bin", std::string(70000, '\x5A'));
    fs::create_directories(in / "empty");
}

TEST_F(MksfxProgramScanTest, FolderArchiveReadsAsBuilt) {
    MakeFolder(Path("in"));
    BuildAndLoad({"--confirm-overwrite", "--folder", "C:\\LUMORA", "--finish", "C:\\LUMORA\\README.TXT", "--title",
                  "Install Lumora v3.0", "--description", "First paragraph.\n\nSecond paragraph."},
                 "in");
    EXPECT_EQ(Summary.EntryCount, 6);  // docs/, docs/deep/ and empty/ among them
    EXPECT_EQ(Summary.TotalBytes, 3000 + 7 + 70000);
    EXPECT_STREQ(::Setup.Description, "First paragraph.\r\n\r\nSecond paragraph.");
}

TEST_F(MksfxProgramScanTest, InfoZipArchiveReadsAsBuilt) {
    MakeFolder(Path("in"));
    WriteFile(Path("comment.txt"), std::string(1500, 'c') + "\n");  // the end record lies 1500 bytes before the end
    const Result zip = RunProgram({"zip", "-q", "-r", "-z", "../input.zip", "."}, Path("in"), Path("comment.txt"));
    ASSERT_EQ(zip.status, 0) << zip.err;
    BuildAndLoad({"--title", "From a ZIP"}, "input.zip");
    EXPECT_EQ(Summary.EntryCount, 6);  // docs/, docs/deep/ and empty/ among them
    EXPECT_EQ(Summary.TotalBytes, 3000 + 7 + 70000);
}

TEST_F(MksfxProgramScanTest, EmptyTextsAndNoEntries) {
    fs::create_directories(Path("in"));
    BuildAndLoad({}, "in");
    EXPECT_EQ(Summary.EntryCount, 0);
    EXPECT_STREQ(::Setup.Title, "");
}

}  // namespace
}  // namespace mksfxtest
