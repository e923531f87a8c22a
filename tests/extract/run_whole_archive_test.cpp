// The extraction run on the headless platform: a whole archive, in both long-name worlds.
#include <gtest/gtest.h>

#include "tests/extract/run_fixture.h"

namespace {

TEST_P(RunWorldTest, ExtractsFoldersStoredAndDeflatedEntriesByteForByte) {
    UseLongNames(GetParam());
    std::vector<FixtureEntry> entries = {
        Folder("docs/"),
        File("docs/readme.txt", "Read me first.\r\n"),
        File("docs/big.bin", Prose(200000, 7) + NoiseBytes(50000, 3), true),
        File("docs/sub/deep.txt", Prose(3000, 9), true),  // its folders have no entries
        File("empty.txt", ""),
        File("stored.bin", NoiseBytes(12345, 5)),
        File("Long File Name.text", "long"),
    };
    entries[1].attributes = DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE;
    entries[1].time = 0x4820;  // 09:01:00
    entries[1].date = 0x3A21;  // 2009-01-01
    entries[3].attributes = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM;
    entries[5].date = 0x2C41;  // 2002-02-01
    Prepare(entries);
    // Counted after Prepare, which leaves the archive open, so the run has to close just what it
    // opened itself.
    int handles = HeadlessFsOpenHandleCount();

    EXPECT_EQ(0, ExtractionRun());
    EXPECT_STREQ("C:\\DEST", DestinationPath);
    EXPECT_EQ(handles, HeadlessFsOpenHandleCount());

    WORD attributes = 0;
    ASSERT_EQ(0, HeadlessFsGetInfo("C:\\DEST\\docs", &attributes, nullptr, nullptr));
    EXPECT_TRUE(attributes & DOS_ATTR_DIRECTORY);
    EXPECT_EQ(entries[1].data, ReadDosFile("C:\\DEST\\docs\\readme.txt"));
    EXPECT_EQ(entries[2].data, ReadDosFile("C:\\DEST\\docs\\big.bin"));
    EXPECT_EQ(entries[3].data, ReadDosFile("C:\\DEST\\docs\\sub\\deep.txt"));
    EXPECT_EQ("", ReadDosFile("C:\\DEST\\empty.txt"));
    EXPECT_EQ(entries[5].data, ReadDosFile("C:\\DEST\\stored.bin"));
    // Entry 0 is a folder and entry 6 gets another name in the 8.3 world, so both are checked
    // apart.
    for (int i : {1, 2, 3, 4, 5}) {
        std::string path = "C:\\DEST\\" + entries[i].name;
        for (char& c : path)
            if (c == '/') c = '\\';
        ExpectFileTimeAndAttributes(path.c_str(), entries[i]);
    }
    if (GetParam()) {
        EXPECT_EQ("long", ReadDosFile("C:\\DEST\\Long File Name.text"));
        EXPECT_EQ((std::vector<std::string>{"Long File Name.text", "docs", "empty.txt", "stored.bin"}),
                  DosList("C:\\DEST"));
    } else {
        // Mapped to 8.3 and created by the classic calls.
        EXPECT_EQ("long", ReadDosFile("C:\\DEST\\LONG_FIL.TEX"));
        // Of "Long File Name.text" 8 characters of the name and 3 of the extension remain, the
        // space becomes an underscore and the letters become capitals.
        EXPECT_EQ((std::vector<std::string>{"DOCS", "EMPTY.TXT", "LONG_FIL.TEX", "STORED.BIN"}), DosList("C:\\DEST"));
    }

    // One status line per entry with its full path as the archive names it.
    EXPECT_EQ((std::vector<std::string>{" Copying: C:\\DEST\\docs", " Copying: C:\\DEST\\docs\\readme.txt",
                                        " Copying: C:\\DEST\\docs\\big.bin", " Copying: C:\\DEST\\docs\\sub\\deep.txt",
                                        " Copying: C:\\DEST\\empty.txt", " Copying: C:\\DEST\\stored.bin",
                                        " Copying: C:\\DEST\\Long File Name.text"}),
              StatusTexts());
    // Stored copies count as well: the bar ends full.
    EXPECT_EQ(Summary.TotalBytes, ExtractedBytes);
    // The done message comes last, so the final progress is at size() - 2; with fewer than two
    // notifications that index would be out of range.
    ASSERT_GE(Notifications.size(), 2u);
    EXPECT_EQ((WPARAM)1000, Notifications[Notifications.size() - 2].wParam);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ((UINT)WM_SFX_DONE, Notifications.back().message);
    EXPECT_TRUE(ErrorQuestions().empty());
}

}  // namespace
