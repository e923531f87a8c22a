// The extraction run on the headless platform: the wizard's own overwrite dialog.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/extract/run_fixture.h"

namespace {

// The run with the wizard's own "Confirm Overwrite" question, answered by
// the scripted user on the headless platform.
class RunDialogTest : public ExtractWorld {};

// Runs ExtractionRun with the real AskOverwrite dialog. Three target files already hold "old", a
// script answers the dialogs in order, and the contents left behind show which file took which
// answer.
TEST_F(RunDialogTest, OverwriteDialogAnswersDecideEachFile) {
    struct Case {
        const char* script;
        const char* a;
        const char* b;
        const char* c;
        size_t dialogs;
    };
    // In the third row No keeps a.txt, then "all" at b.txt lets c.txt be replaced unasked, so
    // three files open 2 dialogs. In the fourth row Enter counts as Yes and Escape as No, c.txt
    // takes the first "overwrite no", and two lines stay unused.
    const Case cases[] = {
        {"overwrite no\noverwrite no\noverwrite no\n", "old", "old", "old", 3},
        {"overwrite yes\noverwrite no\noverwrite yes\n", "new a", "old", "new c", 3},
        {"overwrite no\noverwrite all\n", "old", "new b", "new c", 2},
        {"key enter\nkey escape\noverwrite no\noverwrite no\noverwrite no\n", "new a", "old", "old", 3},
    };
    for (const Case& c : cases) {
        std::vector<FixtureEntry> entries(3);
        entries[0].name = "a.txt";
        entries[0].data = "new a";
        entries[1].name = "b.txt";
        entries[1].data = "new b";
        entries[1].deflate = true;
        entries[2].name = "c.txt";
        entries[2].data = "new c";
        // The 1 turns the overwrite confirmation on; with 0 the run would replace the files
        // without a dialog.
        FixtureArchive a = BuildArchive(entries, SetupBlockBytes(1, "", "", "", ""));
        InstallExecutable(a.bytes);
        LoadSetupBlock();
        CreateDestinationFolder("C:\\DEST");
        for (const char* name : {"C:\\DEST\\a.txt", "C:\\DEST\\b.txt", "C:\\DEST\\c.txt"}) WriteDosFile(name, "old");
        strcpy(DestinationPath, "C:\\DEST");
        OverwriteQuestion = AskOverwrite;
        HeadlessUiClearLog();
        HeadlessUiSetScript(c.script);

        ExtractionRun();
        EXPECT_EQ(c.a, ReadDosFile("C:\\DEST\\a.txt")) << c.script;
        EXPECT_EQ(c.b, ReadDosFile("C:\\DEST\\b.txt")) << c.script;
        EXPECT_EQ(c.c, ReadDosFile("C:\\DEST\\c.txt")) << c.script;
        std::vector<std::string> opened = HeadlessUiLogEvents("dialog-open");
        EXPECT_EQ(c.dialogs, opened.size()) << c.script;
        ASSERT_FALSE(opened.empty());
        // The question names the full target path.
        std::vector<std::string> items = HeadlessUiLogEvents("dialog-item");
        // The log puts a backslash before a quote or a backslash, and the C++ literal doubles
        // those again, so four backslashes below stand for one in the dialog.
        bool named = false;
        for (const std::string& line : items)
            named = named || line.find("The file \\\"C:\\\\DEST\\\\a.txt\\\" already exists.  Overwrite it?") !=
                                 std::string::npos;
        EXPECT_TRUE(named) << c.script;
        EXPECT_EQ(0, HeadlessUiExitStatus()) << HeadlessUiStopReason();
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        Notifications.clear();
    }
}

}  // namespace
