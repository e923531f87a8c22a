// The extraction run on the headless platform: names that do not fit, damaged entries.
#include <gtest/gtest.h>

#include "tests/extract/run_fixture.h"

namespace {

// Runs extractions over archives with entries that cannot be written or read, to see that the run
// goes on and extracts what it still can. A test builds its archive with Prepare, damages it where
// needed through Patch, scripts the answers to the boxes it expects and calls ExtractionRun. The
// script has to be set first, since the boxes open during the run. The outcome is read from the
// drive, the logged error questions and the counters.
TEST_F(RunTest, JoinedPathsLongerThanTheBufferAreEntriesThatCannotBeWritten) {
    // "C:\DEST\" is 8 characters: 251 more fill the 259.
    std::string fits(251, 'f');
    // With the prefix this name makes 8 + 252 = 260 characters, one too many, so the two names pin
    // the exact limit.
    std::string tooLong(252, 't');
    std::string huge(4000, 'h');
    Prepare({File(fits, "fits"), File(tooLong, "long"), File(huge, "huge"), File("ok.txt", "ok")});
    // No retry can make a path shorter: each is refused with OK and Cancel.
    HeadlessUiSetScript("answer ok\nanswer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    EXPECT_EQ("fits", ReadDosFile(("C:\\DEST\\" + fits).c_str()));
    EXPECT_EQ("ok", ReadDosFile("C:\\DEST\\ok.txt"));
    EXPECT_EQ((std::vector<std::string>{fits, "ok.txt"}), DosList("C:\\DEST"));
    std::vector<std::string> boxes = ErrorQuestions();
    ASSERT_EQ(2u, boxes.size());
    for (const std::string& box : boxes) {
        EXPECT_NE(std::string::npos, box.find("(" REASON_PATH_TOO_LONG ")")) << box;
        EXPECT_NE(std::string::npos, box.find("buttons=ok,cancel")) << box;
    }
    EXPECT_EQ(2, EntriesNotExtracted);
    EXPECT_STREQ("C:\\DEST", DestinationPath);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

TEST_F(RunTest, ErrorBoxForALongNameWithoutSpacesFitsTheScreen) {
    // A damaged entry of a long name: the error question names it.
    std::string name = std::string(70, 'a') + "/" + std::string(60, 'b') + "/" + std::string(100, 'c') + ".txt";
    // The name is 70 + 1 + 60 + 1 + 104 = 236 characters, 244 with the prefix, so it stays within
    // 259 and is not refused for its length.
    Prepare({File(name, "new")});
    // The data starts right behind the local header and the name. The patch turns "new" into
    // "New", which no longer matches the recorded CRC.
    Patch(archive_.localOffsets[0] + ZIP_LOCAL_HEADER_SIZE + (uint32_t)name.size(), "N");
    std::string dos = "C:\\DEST\\" + name;
    for (char& c : dos)
        if (c == '/') c = '\\';
    HeadlessUiSetScript("answer ok\n");
    ExtractionRun();
    std::vector<std::string> questions = ErrorQuestions();
    ASSERT_EQ(1u, questions.size());
    const std::string& line = questions[0];
    int x = 0, y = 0, width = 0, height = 0;
    size_t at = line.find(" at=");
    ASSERT_NE(std::string::npos, at) << line;
    ASSERT_EQ(4, sscanf(line.c_str() + at, " at=%d,%d size=%dx%d", &x, &y, &width, &height)) << line;
    EXPECT_GE(x, 0) << line;
    EXPECT_LE(x + width, 640) << line;
    // The path is broken after its separators, and all of it is there.
    EXPECT_NE(std::string::npos, line.find(Logged("C:\\DEST\\") + "\\n" + std::string(48, 'a') + "\\n")) << line;
    std::string joined;
    // Takes the breaks out again to compare the whole path. The log shows a break as two
    // characters, a backslash and an n, so both are skipped.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\n") == 0) {
            ++i;
            continue;
        }
        joined += line[i];
    }
    EXPECT_NE(std::string::npos, joined.find(Logged(dos))) << line;
}

TEST_F(RunTest, DestinationFillingTheBufferLeavesNoRoomForNames) {
    std::string destination = "C:\\DEST\\" + std::string(251, 'd');  // 259 characters
    CreateDestinationFolder(destination.c_str());
    // Even this short name needs a separator and 5 characters more, 259 + 1 + 5 = 265, so it is
    // refused.
    Prepare({File("a.txt", "a")}, 0, destination.c_str());
    HeadlessUiSetScript("answer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    ASSERT_EQ(1u, ErrorQuestions().size());
    EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_PATH_TOO_LONG ")")) << ErrorQuestions()[0];
    EXPECT_EQ(destination, DestinationPath);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

TEST_F(RunTest, DamagedEntriesFailCleanlyAndTheRunGoesOn) {
    struct Case {
        const char* what;
        std::function<void(RunTest*, const FixtureArchive&)> damage;
    };
    // Offset and value are captured by copy, because the returned function runs later in the loop,
    // after this call has ended.
    auto patchDword = [](uint32_t offset, uint32_t value) {
        return [=](RunTest* t, const FixtureArchive&) {
            std::string b(4, '\0');
            PutDword(b, 0, value);
            t->Patch(offset, b);
        };
    };
    // Entry 1 is damaged; entries 0 and 2 are fine.
    std::vector<FixtureEntry> entries = {File("first.txt", "first"), File("bad.txt", Prose(3000, 4), true),
                                         File("last.txt", "last")};
    // Built only to learn the offsets before the cases are listed. They hold in the loop as long
    // as Prepare lays the same entries out in the same way.
    FixtureArchive plan = BuildArchive(entries, SetupBlockBytes(0, "C:\\DEST", "", "Test", "Test archive"));
    uint32_t central = plan.centralOffsets[1];
    uint32_t local = plan.localOffsets[1];
    // An offset 10 bytes before the end leaves too little for a 30-byte local header, and
    // 0xFFFFFFF0 is -16 when read as signed. The last case writes four bytes, so it sets both the
    // name length and the extra length behind it to 65535.
    const Case cases[] = {
        {"local signature", patchDword(local, 0x12345678)},
        {"local offset past the end", patchDword(central + ZIP_CENTRAL_LOCAL_OFFSET, 0x7FFFFFF0)},
        {"local offset in the last bytes",
         patchDword(central + ZIP_CENTRAL_LOCAL_OFFSET, (uint32_t)plan.bytes.size() - 10)},
        {"compressed size past the end", patchDword(central + ZIP_CENTRAL_COMPRESSED_SIZE, 0x00F00000)},
        {"negative compressed size", patchDword(central + ZIP_CENTRAL_COMPRESSED_SIZE, 0xFFFFFFF0u)},
        {"local name length past the end", patchDword(local + ZIP_LOCAL_NAME_LENGTH, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        Prepare(entries);
        // An older file stands where the bad entry would go, so an entry rejected only after its
        // target was overwritten would show.
        WriteDosFile("C:\\DEST\\bad.txt", "keep me");
        c.damage(this, archive_);
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        EXPECT_EQ(0, HeadlessUiExitStatus()) << c.what;
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << c.what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << c.what;
        EXPECT_EQ("keep me", ReadDosFile("C:\\DEST\\bad.txt")) << c.what;  // nothing replaced
        ASSERT_EQ(1u, ErrorQuestions().size()) << c.what;
        // The archive holds it so: no retry can help.
        EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_DAMAGED ")")) << c.what;
        EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("buttons=ok,cancel")) << c.what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << c.what;
        // Handle, notifications and log outlive a case; left alone, the next one would count this
        // one's boxes and done messages as its own.
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        Notifications.clear();
        HeadlessUiClearLog();
    }
}

TEST_F(RunTest, NameRunningPastTheDirectoryFailsCleanly) {
    Prepare({File("first.txt", "first"), File("last.txt", "last")});
    // The last name runs into the end record.
    std::string b(2, '\0');
    PutWord(b, 0, 200);
    Patch(archive_.centralOffsets[1] + ZIP_CENTRAL_NAME_LENGTH, b);
    HeadlessUiSetScript("answer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt"));
    ASSERT_EQ(1u, ErrorQuestions().size());
    EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_DAMAGED ")")) << ErrorQuestions()[0];
    EXPECT_EQ((std::vector<std::string>{"first.txt"}), DosList("C:\\DEST"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

TEST_F(RunTest, DirectoryThatCannotBeReadEndsTheRun) {
    // The end record names more entries than the directory holds, or points
    // past the end of the file.
    Prepare({File("first.txt", "first")});
    std::string count(2, '\0');
    PutWord(count, 0, 500);
    Patch(archive_.endOffset + ZIP_END_TOTAL_ENTRIES, count);
    RtClose(ArchiveHandle);
    // Reads the summary again from the patched file, since the count loaded before the patch would
    // still be 1.
    LoadSetupBlock();
    ASSERT_EQ(500, Summary.EntryCount);
    ExtractionRun();
    EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_TRUE(ErrorQuestions().empty());
    // The 499 the directory does not hold are not extracted.
    EXPECT_EQ(499, EntriesNotExtracted);
    EXPECT_EQ(std::vector<std::string>{"Not extracted: 499 entries (not in the directory)"}, NotExtractedLines());

    // Changed in memory only: the directory now starts past the end of the file, so not even the
    // first entry is found.
    Summary.CentralDirOffset = 0x7FFFFF00;
    Notifications.clear();
    ExtractionRun();
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_TRUE(StatusTexts().empty());
    // The count starts afresh with each run: 500, not 499 + 500.
    EXPECT_EQ(500, EntriesNotExtracted);
}

}  // namespace
