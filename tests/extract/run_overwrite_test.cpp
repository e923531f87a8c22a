// The extraction run on the headless platform: the overwrite question.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/extract/run_fixture.h"

namespace {

TEST_F(RunTest, OverwriteQuestionWithEachAnswer) {
    struct Case {
        const char* what;
        std::vector<uint16_t> answers;
        const char* a;  // contents afterwards
        const char* b;
        size_t asked;
        uint8_t confirmAfter;
    };
    const Case cases[] = {
        {"no, no", {OVERWRITE_NO, OVERWRITE_NO}, "old a", "old b", 2, 1},
        {"yes, no", {OVERWRITE_YES, OVERWRITE_NO}, "new a", "old b", 2, 1},
        {"no, yes", {OVERWRITE_NO, OVERWRITE_YES}, "old a", "new b", 2, 1},
        {"all", {OVERWRITE_ALL}, "new a", "new b", 1, 0},
    };
    for (const Case& c : cases) {
        Prepare({File("a.txt", "new a"), File("fresh.txt", "fresh"), File("b.txt", "new b", true)}, 1);
        WriteDosFile("C:\\DEST\\a.txt", "old a");
        WriteDosFile("C:\\DEST\\b.txt", "old b");
        Answers = c.answers;
        AskedFor.clear();
        OverwriteQuestion = ScriptedOverwrite;
        ExtractionRun();
        EXPECT_EQ(c.a, ReadDosFile("C:\\DEST\\a.txt")) << c.what;
        EXPECT_EQ(c.b, ReadDosFile("C:\\DEST\\b.txt")) << c.what;
        EXPECT_EQ("fresh", ReadDosFile("C:\\DEST\\fresh.txt")) << c.what;
        ASSERT_EQ(c.asked, AskedFor.size()) << c.what;
        // The question reads the full target path from DestinationPath.
        EXPECT_EQ("C:\\DEST\\a.txt", AskedFor[0]);
        EXPECT_EQ(c.confirmAfter, ConfirmOverwrite) << c.what;
        EXPECT_TRUE(ErrorQuestions().empty()) << c.what;  // keeping a file is no error
        EXPECT_EQ(0, EntriesNotExtracted) << c.what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
        Notifications.clear();
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        RemoveFile("C:\\DEST\\fresh.txt");
    }
}

// Names with characters that the Windows code page lacks, and names marked
// as UTF-8: each folder and file under the one spelling SpellEntryName
// gives, so that the files inside a folder land in it.
TEST_P(RunWorldTest, NamesOutsideBothCodePagesHaveOneSpelling) {
    UseLongNames(GetParam());
    std::vector<FixtureEntry> entries = {
        Folder("\xC9\xCD\xBB/"),  // box drawing
        File("\xC9\xCD\xBB/box.txt", "in the box"),
        File("\xC9x.txt", "top"),
        File("\x81"
             "ber/\x81.txt",
             "u"),                       // shared by both code pages
        File("caf\xC3\xA9.txt", "raw"),  // UTF-8 without the flag
        File("na\xC3\xAFve/\xE2\x95\x94.txt", "flagged"),
        File("\xE6\x97\xA5\xE6\x9C\xAC.txt", "far east", true),
    };
    entries[5].flags = ZIP_FLAG_UTF8;
    entries[6].flags = ZIP_FLAG_UTF8;
    Prepare(entries);
    ExtractionRun();
    EXPECT_TRUE(ErrorQuestions().empty());
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ("in the box", ReadDosFile("C:\\DEST\\___\\box.txt"));
    EXPECT_EQ("top", ReadDosFile("C:\\DEST\\_x.txt"));
    EXPECT_EQ("u", ReadDosFile("C:\\DEST\\\x81"
                               "ber\\\x81.txt"));
    EXPECT_EQ("raw", ReadDosFile("C:\\DEST\\caf__.txt"));
    EXPECT_EQ("flagged", ReadDosFile("C:\\DEST\\na\x8Bve\\_.txt"));
    EXPECT_EQ("far east", ReadDosFile("C:\\DEST\\__.txt"));
    // Nothing under another spelling.
    EXPECT_EQ(6u, DosList("C:\\DEST").size());
    EXPECT_EQ(1u, DosList("C:\\DEST\\___").size());
    // The status line names the entry as it is spelled on disk.
    std::vector<std::string> status = StatusTexts();
    ASSERT_EQ(entries.size(), status.size());
    EXPECT_EQ(" Copying: C:\\DEST\\___\\box.txt", status[1]);
    EXPECT_EQ(" Copying: C:\\DEST\\na\x8Bve\\_.txt", status[5]);
}

TEST_F(RunTest, OverwriteQuestionFindsNamesOutsideAscii) {
    // 0x81 is a u with diaeresis in the OEM code page the names are stored in.
    const std::string name =
        "\x81"
        "ber.txt";
    Prepare({File(name, "first")}, 1);
    ExtractionRun();
    RtClose(ArchiveHandle);
    ArchiveHandle = -1;

    Prepare({File(name, "second")}, 1);
    Answers = {OVERWRITE_NO};
    AskedFor.clear();
    OverwriteQuestion = ScriptedOverwrite;
    ExtractionRun();
    ASSERT_EQ(1u, AskedFor.size());
    EXPECT_EQ("C:\\DEST\\" + name, AskedFor[0]);
    std::vector<std::string> names = DosList("C:\\DEST");
    ASSERT_EQ(1u, names.size());
    std::ifstream kept(HeadlessFsHostPath("C:\\DEST") + "/" + names[0], std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ("first", contents);
}

TEST_F(RunTest, NoQuestionInstalledKeepsExistingFiles) {
    Prepare({File("a.txt", "new")}, 1);
    WriteDosFile("C:\\DEST\\a.txt", "old");
    ExtractionRun();
    EXPECT_EQ("old", ReadDosFile("C:\\DEST\\a.txt"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

TEST_F(RunTest, YesReplacesAReadOnlyFile) {
    Prepare({File("a.txt", "new")}, 1);
    WriteDosFile("C:\\DEST\\a.txt", "old");
    MakeReadOnly("C:\\DEST\\a.txt");
    Answers = {OVERWRITE_YES};
    AskedFor.clear();
    OverwriteQuestion = ScriptedOverwrite;
    ExtractionRun();
    EXPECT_EQ("new", ReadDosFile("C:\\DEST\\a.txt"));
    EXPECT_EQ(1u, AskedFor.size());
}

}  // namespace
