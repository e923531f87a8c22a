// The extraction run on the headless platform: names that would leave the destination.
#include <gtest/gtest.h>

#include "tests/extract/run_fixture.h"

namespace {

// The destination is a folder below C:\DEST, so a name that climbs one level would show up in the
// listing of C:\DEST. Each bad entry is followed by ok.txt, which proves that the run goes on: the
// bad one is skipped without a question, counted and logged, and the run still ends with done 1.
TEST_F(RunTest, NoEntryWritesOutsideTheDestination) {
    struct Case {
        const char* name;
        bool directory;
        const char* shown;  // the name as the status line shows it
    };
    // The shown names have '/' turned into '\' and lose separators at either end, so
    // "/../evil.txt" is refused as "..\evil.txt", and "/" and "" are refused as empty. Parts made
    // of dots and spaces, such as ".. ", "..." and ". .", are refused like "..".
    const Case cases[] = {
        {"../evil.txt", false, "..\\evil.txt"},
        {"a/../../evil.txt", false, "a\\..\\..\\evil.txt"},
        {"..\\evil.txt", false, "..\\evil.txt"},
        {"a/..", false, "a\\.."},
        {"..", true, ".."},
        {"../evil/", true, "..\\evil"},
        {"/../evil.txt", false, "..\\evil.txt"},
        {"/", true, ""},
        {"", false, ""},
        {".. /evil.txt", false, ".. \\evil.txt"},
        {"a/.../evil.txt", false, "a\\...\\evil.txt"},
        {"a/. ./evil.txt", false, "a\\. .\\evil.txt"},
    };
    for (bool longNames : {false, true}) {
        for (const Case& c : cases) {
            UseLongNames(longNames);
            // Prepare makes only C:\DEST, so the deeper folder has to be made here.
            CreateDestinationFolder("C:\\DEST\\SUB");
            FixtureEntry bad = c.directory ? Folder(c.name) : File(c.name, "evil");
            Prepare({bad, File("ok.txt", "ok")}, 0, "C:\\DEST\\SUB");
            ExtractionRun();
            // SUB alone in the listing means that nothing was written one level up.
            EXPECT_EQ(std::vector<std::string>{"SUB"}, DosList("C:\\DEST")) << c.name;
            EXPECT_EQ(std::vector<std::string>{longNames ? "ok.txt" : "OK.TXT"}, DosList("C:\\DEST\\SUB")) << c.name;
            // Not extracted, and the status line says so.
            EXPECT_EQ((std::vector<std::string>{std::string(" Skipped: C:\\DEST\\SUB\\") + c.shown,
                                                " Copying: C:\\DEST\\SUB\\ok.txt"}),
                      StatusTexts())
                << c.name;
            EXPECT_TRUE(ErrorQuestions().empty()) << c.name;
            EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << c.name;
            EXPECT_EQ(1, EntriesNotExtracted) << c.name;
            ASSERT_EQ(1u, NotExtractedLines().size()) << c.name;
            EXPECT_NE(std::string::npos, NotExtractedLines()[0].find("(unsafe name)")) << NotExtractedLines()[0];
            EXPECT_STREQ("C:\\DEST\\SUB", DestinationPath);

            RtClose(ArchiveHandle);
            ArchiveHandle = -1;
            // A leftover ok.txt would let the next round's listing pass without a copy, and could
            // carry the wrong case into the round with the other kind of names.
            RemoveFile("C:\\DEST\\SUB\\ok.txt");
            Notifications.clear();
            HeadlessUiClearLog();
            CancelRequested = 0;
        }
    }
    // Nothing landed beside the executable either.
    EXPECT_EQ((std::vector<std::string>{"ARCHIVE.EXE", "DEST"}), DosList("C:\\"));
}

// Names as other writers make them: from the root, with a drive or another
// ':' in them.
TEST_P(RunWorldTest, NamesFromTheRootLandInsideAndColonsAreRefusedOrMapped) {
    bool longNames = GetParam();
    UseLongNames(longNames);
    struct Case {
        const char* name;
        const char* longPath;   // where it lands with long names; null: refused
        const char* shortPath;  // where it lands without
    };
    const Case cases[] = {
        {"/abs.txt", "C:\\DEST\\abs.txt", "C:\\DEST\\ABS.TXT"},
        {"\\back.txt", "C:\\DEST\\back.txt", "C:\\DEST\\BACK.TXT"},
        {"//server/share/unc.txt", "C:\\DEST\\server\\share\\unc.txt", "C:\\DEST\\SERVER\\SHARE\\UNC.TXT"},
        {"C:evil.txt", nullptr, "C:\\DEST\\C_EVIL.TXT"},
        {"a/C:/x.txt", nullptr, "C:\\DEST\\A\\C_\\X.TXT"},
        {"report:stream", nullptr, "C:\\DEST\\REPORT_S"},
    };
    std::vector<FixtureEntry> entries;
    // Each file holds its own name, so reading it back tells which entry landed at a path.
    for (const Case& c : cases) entries.push_back(File(c.name, c.name));
    Prepare(entries);
    // One answer for each of the three names with ':' that are refused with long names. With short
    // names no box opens and refused stays 0.
    HeadlessUiSetScript("answer ok\nanswer ok\nanswer ok\n");
    ExtractionRun();
    size_t refused = 0;
    for (const Case& c : cases) {
        const char* path = longNames ? c.longPath : c.shortPath;
        if (!path) {
            ++refused;
            continue;
        }
        EXPECT_EQ(c.name, ReadDosFile(path)) << c.name;
    }
    std::vector<std::string> questions = ErrorQuestions();
    // This has to be an ASSERT, since questions[0] is read below when long names are on.
    ASSERT_EQ(refused, questions.size());
    EXPECT_EQ((int32_t)refused, EntriesNotExtracted);
    if (longNames) {
        EXPECT_NE(std::string::npos,
                  questions[0].find(Logged("C:\\DEST\\C:evil.txt cannot be extracted (its name contains ':').  "
                                           "Select 'OK' to continue or 'Cancel' to stop.")))
            << questions[0];
        // The same style as the box for damaged data, which offers no retry: the name would be
        // refused again.
        EXPECT_NE(std::string::npos, questions[0].find("style=0x00002031")) << questions[0];
        // There is no folder "a" in the list, so "a/C:/x.txt" was refused before its parent folder
        // was made.
        EXPECT_EQ((std::vector<std::string>{"abs.txt", "back.txt", "server"}), DosList("C:\\DEST"));
    }
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

// A device name counts in either case, with an extension (com1.log), with a space before the dot
// ("Nul .txt") and as a folder (CON/inside.txt). That makes six refusals, each with its own box,
// in both long-name worlds; the other four entries are extracted.
TEST_P(RunWorldTest, DeviceNamesAreNeverOpened) {
    UseLongNames(GetParam());
    Prepare({File("x/COM1", "serial"), File("x/com1.log", "serial log"), File("x/LPT1", "printer"),
             File("x/PRN.txt", "printer text"), File("Nul .txt", "nothing"), File("CON/inside.txt", "console"),
             File("x/ok.txt", "ok"), File("x/COM#", "hash"), File("x/COM10.txt", "ten"), File("x/console", "word")});
    HeadlessUiSetScript("answer ok\nanswer ok\nanswer ok\nanswer ok\nanswer ok\nanswer ok\n");
    ExtractionRun();
    // A write that reached a device would leave no file to find, so the bytes each device received
    // are checked instead.
    for (const char* device : {"COM1", "LPT1", "PRN", "NUL", "CON"})
        EXPECT_EQ(0u, HeadlessFsDeviceBytes(device)) << device;
    std::vector<std::string> questions = ErrorQuestions();
    ASSERT_EQ(6u, questions.size());
    EXPECT_EQ(6, EntriesNotExtracted);
    EXPECT_NE(std::string::npos, NotExtractedLines().at(0).find("(its name is reserved for a device)"))
        << NotExtractedLines()[0];
    EXPECT_NE(std::string::npos,
              questions[0].find(Logged("C:\\DEST\\x\\COM1 cannot be extracted (its name is reserved for a "
                                       "device).  Select 'OK' to continue or 'Cancel' to stop.")))
        << questions[0];
    // Boxes come in archive order, so the sixth belongs to CON/inside.txt, refused for its folder
    // and not for its file name.
    EXPECT_NE(std::string::npos, questions[5].find(Logged("C:\\DEST\\CON\\inside.txt"))) << questions[5];
    EXPECT_EQ("ok", ReadDosFile("C:\\DEST\\x\\ok.txt"));
    // Names that only look like devices are files.
    if (GetParam())
        EXPECT_EQ((std::vector<std::string>{"COM#", "COM10.txt", "console", "ok.txt"}), DosList("C:\\DEST\\x"));
    else
        EXPECT_EQ((std::vector<std::string>{"COM#", "COM10.TXT", "CONSOLE", "OK.TXT"}), DosList("C:\\DEST\\x"));
    // None of them was offered to the status line as a file being copied.
    for (const std::string& status : StatusTexts()) EXPECT_NE(" Copying: C:\\DEST\\x\\COM1", status);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

// Cancel in the box for a refused name ends the run as it does in the error question: files
// already extracted stay, later entries are not reached, done carries 0 and CancelRequested is
// left at 1.
TEST_F(RunTest, CancelInARefusalStopsTheRun) {
    Prepare({File("first.txt", "1"), File("aux.c", "code"), File("never.txt", "n")});
    HeadlessUiSetScript("answer cancel\n");
    ExtractionRun();
    EXPECT_EQ("1", ReadDosFile("C:\\DEST\\first.txt"));
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\never.txt"));
    EXPECT_EQ(0u, HeadlessFsDeviceBytes("AUX"));
    EXPECT_EQ(1, CancelRequested);
    EXPECT_EQ(std::vector<WPARAM>{0}, DoneValues());
    EXPECT_EQ(" Copy Canceled", StatusTexts().back());
    EXPECT_STREQ("C:\\DEST", DestinationPath);
}

}  // namespace
