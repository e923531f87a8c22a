// The extraction run on the headless platform: the error question.
#include <gtest/gtest.h>

#include "tests/extract/run_fixture.h"

namespace {

TEST_F(RunTest, FileThatCannotBeCreatedFailsAgainOnYesAndNoSkipsIt) {
    Prepare({File("a.txt", "new"), File("b.txt", "b")}, 0);
    // A folder has the file's name: nothing can create it.
    CreateDestinationFolder("C:\\DEST\\a.txt");
    HeadlessUiSetScript("answer yes\nanswer no\n");
    ExtractionRun();
    EXPECT_TRUE(HostIsFolder("DEST/a.txt"));
    EXPECT_EQ("b", ReadDosFile("C:\\DEST\\b.txt"));
    std::vector<std::string> questions = ErrorQuestions();
    ASSERT_EQ(2u, questions.size());
    EXPECT_NE(std::string::npos,
              questions[0].find("text=\"" +
                                Logged("An error occurred extracting C:\\DEST\\a.txt (this file might currently "
                                       "be in use).  Would you like to try copying the file again?") +
                                "\""))
        << questions[0];
    EXPECT_NE(std::string::npos, questions[0].find("style=0x00002033")) << questions[0];
    // Yes processed the same entry again from the start.
    EXPECT_EQ((std::vector<std::string>{" Copying: C:\\DEST\\a.txt", " Copying: C:\\DEST\\a.txt",
                                        " Copying: C:\\DEST\\b.txt"}),
              StatusTexts());
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ(0, HeadlessUiExitStatus());
    // Counted once, after the No, and named in the log.
    EXPECT_EQ(1, EntriesNotExtracted);
    EXPECT_EQ(std::vector<std::string>{Logged("Not extracted: C:\\DEST\\a.txt (" REASON_IN_USE ")")},
              NotExtractedLines());
}

TEST_F(RunTest, RetryAfterAFailedDecodeReadsTheEntryAgain) {
    std::string data = Prose(100000, 11);
    Prepare({File("bad.bin", data, true), File("after.txt", "after")});
    // A bad spot in the archive under the entry's data: the decoder's read
    // fails. The error question's Yes comes once the spot reads again.
    uint32_t dataStart = archive_.localOffsets[0] + ZIP_LOCAL_HEADER_SIZE + 7;
    HeadlessFsSetReadError("C:\\ARCHIVE.EXE", dataStart + 10);
    int copying = 0;
    OnNotification = [&](const Notification& n) {
        if (n.hasText && n.text == " Copying: C:\\DEST\\bad.bin" && ++copying == 2) HeadlessFsSetReadError(nullptr, -1);
    };
    HeadlessUiSetScript("answer yes\n");
    ExtractionRun();
    EXPECT_EQ(2, copying);
    ASSERT_EQ(1u, ErrorQuestions().size());
    EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_READ_FAILED ")")) << ErrorQuestions()[0];
    EXPECT_EQ(data, ReadDosFile("C:\\DEST\\bad.bin"));
    EXPECT_EQ("after", ReadDosFile("C:\\DEST\\after.txt"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ(0, EntriesNotExtracted);  // the retry helped
    EXPECT_TRUE(NotExtractedLines().empty());
    // Bytes of the failed attempt stay counted.
    EXPECT_GE(ExtractedBytes, Summary.TotalBytes);
}

TEST_F(RunTest, DamagedDataIsRefusedWithoutARetry) {
    Prepare({File("bad.bin", Prose(100000, 11), true), File("after.txt", "after")});
    // Block type 3 in the first byte: the decoder fails at once, and would
    // fail so again.
    Patch(archive_.localOffsets[0] + ZIP_LOCAL_HEADER_SIZE + 7, "\x07");
    HeadlessUiSetScript("answer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    EXPECT_EQ((std::vector<std::string>{" Copying: C:\\DEST\\bad.bin", " Copying: C:\\DEST\\after.txt"}),
              StatusTexts());
    std::vector<std::string> boxes = ErrorQuestions();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[0].find("(" REASON_DAMAGED ")")) << boxes[0];
    EXPECT_NE(std::string::npos, boxes[0].find("style=0x00002031")) << boxes[0];
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\bad.bin"));
    EXPECT_EQ("after", ReadDosFile("C:\\DEST\\after.txt"));
    EXPECT_EQ(1, EntriesNotExtracted);
}

TEST_F(RunTest, CancelInTheErrorQuestionStopsTheRun) {
    std::vector<FixtureEntry> entries = {File("first.txt", "1"), File("bad.bin", Prose(5000, 2), true),
                                         File("never.txt", "n")};
    Prepare(entries);
    Patch(archive_.localOffsets[1] + ZIP_LOCAL_HEADER_SIZE + 7, "\x07");
    // The flag is set once the wizard has heard of the stop.
    int flagAtDone = -1;
    OnNotification = [&](const Notification& n) {
        if (n.message == WM_SFX_DONE) flagAtDone = CancelRequested;
    };
    HeadlessUiSetScript("answer cancel\n");
    ExtractionRun();
    EXPECT_EQ(0, flagAtDone);
    EXPECT_EQ("1", ReadDosFile("C:\\DEST\\first.txt"));
    // The file whose decoding failed does not stay with what was written of it.
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\bad.bin"));
    EXPECT_EQ(1, EntriesNotExtracted);
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\never.txt"));
    EXPECT_EQ(1, CancelRequested);
    EXPECT_STREQ("C:\\DEST", DestinationPath);
    ASSERT_GE(Notifications.size(), 2u);
    const Notification& last = Notifications.back();
    const Notification& before = Notifications[Notifications.size() - 2];
    EXPECT_EQ((UINT)WM_SFX_DONE, last.message);
    EXPECT_EQ((WPARAM)0, last.wParam);
    EXPECT_EQ((UINT)WM_SFX_PROGRESS, before.message);
    EXPECT_EQ((WPARAM)0, before.wParam);
    EXPECT_EQ(" Copy Canceled", before.text);
}

}  // namespace
