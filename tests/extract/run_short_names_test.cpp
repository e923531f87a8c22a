// The extraction run on the headless platform: short names without long-name support.
#include <gtest/gtest.h>

#include "tests/extract/run_fixture.h"

namespace {

// Without long names an entry's name is cut to 8.3, and different long names can meet in one short
// form. The run must then give the later one a numeric tail, and must use the same short name
// again when the same long name comes back.
TEST_F(RunTest, CollidingShortFormsGetNumericTailsAndNothingIsLost) {
    UseLongNames(false);
    // The three left_frame names all cut to LEFT_FRA.HTM: the first keeps it, the next two get ~1
    // and ~2, and the literal LEFT_F~1.HTM moves on to ~3. '+' and '=' both turn into '_', so
    // a=b.txt collides with a+b.txt and becomes A_B~1.TXT.
    std::vector<FixtureEntry> entries = {
        File("left_frame_40.htm", "40"),
        File("left_frame_100.htm", "100"),
        File("left_frame_7.htm", "7", true),
        File("LEFT_F~1.HTM", "literal"),        // the tail the second one took
        File("Left_Frame_40.htm", "40 again"),  // the first name again: the same file
        File("Program Files/a.txt", "a"),
        File("Program Data/b.txt", "b"),
        Folder("Program Data/"),
        File("Program Data/c.txt", "c"),
        File("a+b.txt", "plus"),
        File("a=b.txt", "equals"),
        File(std::string(230, 'x') + ".txt", "long"),
    };
    Prepare(entries);
    ExtractionRun();
    EXPECT_TRUE(ErrorQuestions().empty());
    EXPECT_EQ("40 again", ReadDosFile("C:\\DEST\\LEFT_FRA.HTM"));
    EXPECT_EQ("100", ReadDosFile("C:\\DEST\\LEFT_F~1.HTM"));
    EXPECT_EQ("7", ReadDosFile("C:\\DEST\\LEFT_F~2.HTM"));
    EXPECT_EQ("literal", ReadDosFile("C:\\DEST\\LEFT_F~3.HTM"));
    EXPECT_EQ("a", ReadDosFile("C:\\DEST\\PROGRAM_\\A.TXT"));
    EXPECT_EQ("b", ReadDosFile("C:\\DEST\\PROGRA~1\\B.TXT"));
    EXPECT_EQ("c", ReadDosFile("C:\\DEST\\PROGRA~1\\C.TXT"));
    EXPECT_EQ("plus", ReadDosFile("C:\\DEST\\A_B.TXT"));
    EXPECT_EQ("equals", ReadDosFile("C:\\DEST\\A_B~1.TXT"));
    EXPECT_EQ("long", ReadDosFile("C:\\DEST\\XXXXXXXX.TXT"));
    EXPECT_EQ((std::vector<std::string>{"A_B.TXT", "A_B~1.TXT", "LEFT_FRA.HTM", "LEFT_F~1.HTM", "LEFT_F~2.HTM",
                                        "LEFT_F~3.HTM", "PROGRAM_", "PROGRA~1", "XXXXXXXX.TXT"}),
              DosList("C:\\DEST"));
    // The status line tells where a name with a tail went: the short name
    // whole, and the path shortened so that the line fits the 50
    // characters the field shows.
    std::vector<std::string> status = StatusTexts();
    // Checked with ASSERT because the indexes below pair status lines with entries; a missing line
    // would shift them or read past the end.
    ASSERT_EQ(entries.size(), status.size());
    EXPECT_EQ(" Copying: C:\\DEST\\left_frame_40.htm", status[0]);
    // In full this line would be 10 + 8 + 18 + 4 + 12 = 52 characters. Replacing "DEST\" by "..."
    // saves two, which gives exactly 50.
    EXPECT_EQ(" Copying: C:\\...left_frame_100.htm as left_f~1.htm", status[1]);
    EXPECT_EQ(" Copying: C:\\DEST\\LEFT_F~1.HTM as LEFT_F~3.HTM", status[3]);
    EXPECT_EQ(" Copying: C:\\...\\b.txt as b.txt", status[6]);
    EXPECT_EQ(" Copying: C:\\DEST\\Program Data as Progra~1", status[7]);
    for (const std::string& line : status) EXPECT_LE(line.size(), 50u) << line;
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

// The second run meets the files of the first and has to map each long name to the same short
// name. If it took a new tail instead, no question would come and DosList would show more than two
// files.
TEST_F(RunTest, ExtractingAgainFindsTheSameShortNamesAndTheQuestionNamesThem) {
    UseLongNames(false);
    std::vector<FixtureEntry> entries = {File("left_frame_40.htm", "40"), File("left_frame_100.htm", "100")};
    Prepare(entries, 1);
    ExtractionRun();
    RtClose(ArchiveHandle);
    ArchiveHandle = -1;
    entries[1].data = "100 new";
    Prepare(entries, 1);
    // The answers go in archive order: No belongs to left_fra.htm and Yes to left_f~1.htm, so "100
    // new" must land in the tailed file.
    Answers = {OVERWRITE_NO, OVERWRITE_YES};
    AskedFor.clear();
    OverwriteQuestion = ScriptedOverwrite;
    ExtractionRun();
    // The question names the file on disk, and the answer goes to that file.
    EXPECT_EQ((std::vector<std::string>{"C:\\DEST\\left_fra.htm", "C:\\DEST\\left_f~1.htm"}), AskedFor);
    EXPECT_EQ("40", ReadDosFile("C:\\DEST\\LEFT_FRA.HTM"));
    EXPECT_EQ("100 new", ReadDosFile("C:\\DEST\\LEFT_F~1.HTM"));
    EXPECT_EQ((std::vector<std::string>{"LEFT_FRA.HTM", "LEFT_F~1.HTM"}), DosList("C:\\DEST"));
    EXPECT_STREQ("C:\\DEST", DestinationPath);
}

// A folder entry whose place is held by a plain file goes through the same overwrite rules as a
// file: the file is replaced, kept or refused depending on the confirmation setting, its read-only
// attribute and the answer.
TEST_P(RunWorldTest, FolderEntryAndAFileOfItsName) {
    UseLongNames(GetParam());
    struct Case {
        const char* what;
        uint8_t confirm;
        bool readOnly;
        uint16_t answer;  // to the overwrite question, when it is asked
        bool replaced;
        size_t asked;
        size_t errors;
    };
    // Read-only matters when nobody is asked: with confirm 0 the file stays and one refusal is
    // shown, while an explicit Yes replaces it. Keeping it after a No gives neither an error box
    // nor a count.
    const Case cases[] = {
        {"no questions: the file goes", 0, false, OVERWRITE_NO, true, 0, 0},
        {"no questions, read-only: never silently", 0, true, OVERWRITE_NO, false, 0, 1},
        {"asked, No keeps it", 1, false, OVERWRITE_NO, false, 1, 0},
        {"asked, Yes replaces a read-only one", 1, true, OVERWRITE_YES, true, 1, 0},
        {"asked, Yes to All", 1, false, OVERWRITE_ALL, true, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A destination of its own for each case.
        std::string destination = "C:\\DEST\\" + std::to_string(++n);
        std::string forms = destination + "\\forms";
        CreateDestinationFolder(destination.c_str());
        Prepare({Folder("forms/")}, c.confirm, destination.c_str());
        WriteDosFile(forms.c_str(), "in the way");
        if (c.readOnly) MakeReadOnly(forms.c_str());
        Answers = {c.answer};
        AskedFor.clear();
        OverwriteQuestion = ScriptedOverwrite;
        // No retry can move a read-only file: the refusal's OK goes on.
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        EXPECT_EQ(0, HeadlessUiExitStatus()) << c.what;
        // Whether "forms" was replaced is read from its directory attribute, since the name exists
        // in both outcomes.
        WORD attributes = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(forms.c_str(), &attributes, nullptr, nullptr)) << c.what;
        EXPECT_EQ(c.replaced, (attributes & DOS_ATTR_DIRECTORY) != 0) << c.what;
        if (!c.replaced) {
            EXPECT_EQ("in the way", ReadDosFile(forms.c_str())) << c.what;
        }
        EXPECT_EQ(c.asked, AskedFor.size()) << c.what;
        EXPECT_EQ(c.errors, ErrorQuestions().size()) << c.what;
        if (c.errors) {
            EXPECT_EQ(std::vector<std::string>{Logged("Not extracted: " + forms + " (" REASON_READ_ONLY_IN_WAY ")")},
                      NotExtractedLines())
                << c.what;
            EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("buttons=ok,cancel")) << c.what;
        }
        // Keeping the file is the user's choice; a refusal is not.
        EXPECT_EQ((int32_t)c.errors, EntriesNotExtracted) << c.what;
        EXPECT_EQ(" Copying: " + forms, StatusTexts().at(0));
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());

        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        Notifications.clear();
        HeadlessUiClearLog();
    }
}

// The entry's host system, its DOS attribute bits and its Unix mode together decide the attributes
// on disk.
TEST_P(RunWorldTest, AttributesAsWritersStoreThem) {
    UseLongNames(GetParam());
    struct Case {
        const char* name;
        uint16_t madeBy;
        uint16_t dos;
        uint16_t mode;
        WORD expected;
    };
    // The high byte of madeBy is the host system, 0 for DOS and 3 for Unix. 0x8021 is 0x8000 +
    // 0x20 + 0x01, which leaves archive and read-only. Mode 0100444 has no write bit, but it
    // counts only for a Unix host with no DOS bits set.
    const Case cases[] = {
        {"plain.txt", 0x0014, 0x20, 0, DOS_ATTR_ARCHIVE},
        {"sevenzip.txt", 0x003F, 0x8021, 0, DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE},  // 0x8000 beside the bits
        {"hidden.txt", 0x0014, 0x07, 0, DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM},
        {"unixro.txt", 0x0314, 0, 0100444, DOS_ATTR_READONLY},  // only the mode says read-only
        {"unixrw.txt", 0x0314, 0, 0100644, 0},
        {"unixdos.txt", 0x0314, 0x20, 0100444, DOS_ATTR_ARCHIVE},  // DOS bits given: they hold
        {"dosmode.txt", 0x0014, 0, 0100444, 0},                    // a mode from a DOS writer means nothing
    };
    std::vector<FixtureEntry> entries;
    for (const Case& c : cases) {
        FixtureEntry e = File(c.name, c.name);
        e.versionMadeBy = c.madeBy;
        e.attributes = c.dos;
        e.unixMode = c.mode;
        entries.push_back(e);
    }
    Prepare(entries);
    ExtractionRun();
    for (const Case& c : cases) {
        // Starts at a value no case expects, so a call that left it unset could not pass for the
        // cases that expect 0.
        WORD attributes = 0xFFFF;
        std::string path = std::string("C:\\DEST\\") + c.name;
        ASSERT_EQ(0, HeadlessFsGetInfo(path.c_str(), &attributes, nullptr, nullptr)) << c.name;
        EXPECT_EQ(c.expected, attributes) << c.name;
    }
    EXPECT_EQ(0, EntriesNotExtracted);
}

// A read-only target may be replaced when the setting or the user allows it, and the new file gets
// the attributes of the entry again.
TEST_F(RunTest, ExtractingAgainReplacesReadOnlyFilesItMayReplace) {
    struct Case {
        const char* what;
        uint8_t confirm;
        std::vector<uint16_t> answers;
        size_t asked;
    };
    // "Yes to All" uses one answer for three files because it switches the question off; plain Yes
    // is asked for again at each file.
    const Case cases[] = {
        {"no questions", 0, {}, 0},
        {"Yes to All at the first", 1, {OVERWRITE_ALL}, 1},
        {"Yes to each", 1, {OVERWRITE_YES, OVERWRITE_YES, OVERWRITE_YES}, 3},
    };
    for (const Case& c : cases) {
        std::vector<FixtureEntry> entries = {File("a.txt", "new a"), File("b.txt", "new b", true),
                                             File("c.txt", "new c")};
        for (FixtureEntry& e : entries) e.attributes = DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE;
        // The first run leaves read-only files, as the archive says.
        Prepare(entries);
        ExtractionRun();
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        for (const char* path : {"C:\\DEST\\a.txt", "C:\\DEST\\b.txt", "C:\\DEST\\c.txt"})
            WriteableAgain(path), WriteDosFile(path, "old"), MakeReadOnly(path);

        Prepare(entries, c.confirm);
        Answers = c.answers;
        AskedFor.clear();
        OverwriteQuestion = ScriptedOverwrite;
        Notifications.clear();
        ExtractionRun();
        EXPECT_EQ("new a", ReadDosFile("C:\\DEST\\a.txt")) << c.what;
        EXPECT_EQ("new b", ReadDosFile("C:\\DEST\\b.txt")) << c.what;
        EXPECT_EQ("new c", ReadDosFile("C:\\DEST\\c.txt")) << c.what;
        WORD attributes = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo("C:\\DEST\\c.txt", &attributes, nullptr, nullptr));
        EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, attributes) << c.what;
        EXPECT_EQ(c.asked, AskedFor.size()) << c.what;
        EXPECT_TRUE(ErrorQuestions().empty()) << c.what;
        EXPECT_EQ(0, EntriesNotExtracted) << c.what;
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        // The attribute is cleared first because DOS does not delete a read-only file, and a file
        // left over would meet the next case.
        for (const char* path : {"C:\\DEST\\a.txt", "C:\\DEST\\b.txt", "C:\\DEST\\c.txt"}) {
            WriteableAgain(path);
            RemoveFile(path);
        }
        HeadlessUiClearLog();
    }
}

}  // namespace
