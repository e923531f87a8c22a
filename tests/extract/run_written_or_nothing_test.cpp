// The extraction run on the headless platform: what is written is the entry, or nothing.
#include <gtest/gtest.h>

#include "tests/extract/run_fixture.h"

namespace {

// One entry of the kind under test between two good ones; after the run the
// good ones are there and the bad one is neither there nor half there.
class RunCheckTest : public RunTest {
  public:
    std::vector<FixtureEntry> Around(const FixtureEntry& middle) {
        return {File("first.txt", "first"), middle, File("last.txt", "last", true)};
    }
    void ExpectOnlyTheGoodOnes(const std::string& what) {
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << what;
        EXPECT_EQ((std::vector<std::string>{"first.txt", "last.txt"}), DosList("C:\\DEST")) << what;
        EXPECT_EQ(1, EntriesNotExtracted) << what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << what;
    }
    // The one error question asked, with the reason given.
    void ExpectErrorQuestion(const char* path, const char* reason, const std::string& what) {
        std::vector<std::string> questions = ErrorQuestions();
        ASSERT_EQ(1u, questions.size()) << what;
        char text[600];
        wsprintf(text, EXTRACTION_ERROR_FORMAT, path, reason);
        EXPECT_NE(std::string::npos, questions[0].find("text=\"" + Logged(text) + "\"")) << questions[0];
        EXPECT_NE(std::string::npos, questions[0].find("style=0x00002033")) << questions[0];
        EXPECT_EQ(std::vector<std::string>{Logged(std::string("Not extracted: ") + path + " (" + reason + ")")},
                  NotExtractedLines())
            << what;
    }
    // The one refusal shown (OK and Cancel: no retry can help), with the
    // reason given.
    void ExpectRefusal(const char* path, const char* reason, const std::string& what) {
        std::vector<std::string> boxes = ErrorQuestions();
        ASSERT_EQ(1u, boxes.size()) << what;
        char text[600];
        wsprintf(text, CANNOT_EXTRACT_FORMAT, path, reason);
        EXPECT_NE(std::string::npos, boxes[0].find("text=\"" + Logged(text) + "\"")) << boxes[0];
        EXPECT_NE(std::string::npos, boxes[0].find("style=0x00002031")) << boxes[0];
        EXPECT_EQ(std::vector<std::string>{Logged(std::string("Not extracted: ") + path + " (" + reason + ")")},
                  NotExtractedLines())
            << what;
    }
    void Reset() {
        if (ArchiveHandle >= 0) RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        for (const std::string& name : DosList("C:\\DEST")) RemoveFile(("C:\\DEST\\" + name).c_str());
        Notifications.clear();
        OnNotification = nullptr;
        HeadlessUiClearLog();
        HeadlessFsSetDriveRoom('C', -1);
        HeadlessFsSetReadError(nullptr, -1);
        CancelRequested = 0;
    }
};

TEST_F(RunCheckTest, DamagedDataFailsItsEntryAndLeavesNoFile) {
    std::string data = Prose(70000, 3) + NoiseBytes(30000, 4);
    struct Case {
        const char* what;
        bool deflate;
        // Offset in the entry's data and the byte xored in; or a patch of
        // the central header's field at offset with value.
        uint32_t dataOffset;
        uint8_t flip;
        uint32_t field;
        uint32_t value;
    };
    const Case cases[] = {
        {"one bit of stored data", false, 12345, 0x10, 0, 0},
        {"one bit of deflated data", true, 3000, 0x01, 0, 0},
        {"the last stored byte", false, 99999, 0x80, 0, 0},
        {"recorded CRC", false, 0, 0, ZIP_CENTRAL_CRC, 0x12345678},
        {"recorded size larger (stored)", false, 0, 0, ZIP_CENTRAL_UNCOMPRESSED_SIZE, 100001},
        {"recorded size smaller (deflated)", true, 0, 0, ZIP_CENTRAL_UNCOMPRESSED_SIZE, 99999},
    };
    for (const Case& c : cases) {
        Prepare(Around(File("bad.bin", data, c.deflate)));
        uint32_t start = archive_.localOffsets[1] + ZIP_LOCAL_HEADER_SIZE + 7;
        if (c.flip) Patch(start + c.dataOffset, std::string(1, (char)(archive_.bytes[start + c.dataOffset] ^ c.flip)));
        if (c.field) {
            std::string b(4, '\0');
            PutDword(b, 0, c.value);
            Patch(archive_.centralOffsets[1] + c.field, b);
        }
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        ExpectOnlyTheGoodOnes(c.what);
        ExpectRefusal("C:\\DEST\\bad.bin", REASON_DAMAGED, c.what);
        Reset();
    }
}

TEST_F(RunCheckTest, FullDriveFailsTheEntryAndRetryHelpsOnceThereIsRoom) {
    std::string data = Prose(150000, 6) + NoiseBytes(20000, 7);
    for (bool deflate : {false, true}) {
        const char* what = deflate ? "deflated" : "stored";
        // Room for the first file and a part of the second.
        Prepare(Around(File("big.bin", data, deflate)));
        HeadlessFsSetDriveRoom('C', 40000);
        HeadlessUiSetScript("answer no\nanswer no\n");
        ExtractionRun();
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << what;
        // Neither is left cut short or empty.
        EXPECT_EQ((std::vector<std::string>{"first.txt"}), DosList("C:\\DEST")) << what;
        // The drive stays full, so the last file fails too.
        std::vector<std::string> questions = ErrorQuestions();
        ASSERT_EQ(2u, questions.size()) << what;
        char text[600];
        wsprintf(text, EXTRACTION_ERROR_FORMAT, "C:\\DEST\\big.bin", REASON_WRITE_FAILED);
        EXPECT_NE(std::string::npos, questions[0].find("text=\"" + Logged(text) + "\"")) << questions[0];
        EXPECT_EQ((std::vector<std::string>{Logged("Not extracted: C:\\DEST\\big.bin (" REASON_WRITE_FAILED ")"),
                                            Logged("Not extracted: C:\\DEST\\last.txt (" REASON_WRITE_FAILED ")")}),
                  NotExtractedLines())
            << what;
        EXPECT_EQ(2, EntriesNotExtracted) << what;
        Reset();

        // Yes once the user has made room: the entry is written whole.
        Prepare(Around(File("big.bin", data, deflate)));
        HeadlessFsSetDriveRoom('C', 40000);
        int copying = 0;
        OnNotification = [&](const Notification& n) {
            if (n.hasText && n.text == " Copying: C:\\DEST\\big.bin" && ++copying == 2) HeadlessFsSetDriveRoom('C', -1);
        };
        HeadlessUiSetScript("answer yes\n");
        ExtractionRun();
        EXPECT_EQ(2, copying) << what;
        EXPECT_EQ(1u, ErrorQuestions().size()) << what;
        EXPECT_EQ(data, ReadDosFile("C:\\DEST\\big.bin")) << what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << what;
        EXPECT_EQ(0, EntriesNotExtracted) << what;
        Reset();
    }
}

TEST_F(RunCheckTest, ReadErrorsInTheArchiveFailTheEntryAndTheRunGoesOn) {
    std::string data = NoiseBytes(60000, 8);
    struct Case {
        const char* what;
        bool deflate;
        const char* reason;
    };
    // A stored copy meets the read error itself; the decoder is fed a zero
    // in its place, but the failed read is told apart from a damaged stream:
    // a retry may read it.
    const Case cases[] = {{"stored", false, REASON_READ_FAILED}, {"deflated", true, REASON_READ_FAILED}};
    for (const Case& c : cases) {
        Prepare(Around(File("bad.bin", data, c.deflate)));
        HeadlessFsSetReadError("C:\\ARCHIVE.EXE", archive_.localOffsets[1] + ZIP_LOCAL_HEADER_SIZE + 7 + 20000);
        HeadlessUiSetScript("answer no\n");
        ExtractionRun();
        ExpectOnlyTheGoodOnes(c.what);
        ExpectErrorQuestion("C:\\DEST\\bad.bin", c.reason, c.what);
        Reset();
    }
}

TEST_F(RunCheckTest, FileWhoseTimeCannotBeSetIsNotExtracted) {
    // The file goes from under the run while it is written (its handle still
    // writes): its time cannot be set afterwards.
    Prepare(Around(File("gone.txt", "gone")));
    OnNotification = [&](const Notification& n) {
        if (!n.hasText && n.message == WM_SFX_PROGRESS && StatusTexts().back() == " Copying: C:\\DEST\\gone.txt")
            std::remove(HeadlessFsHostPath("C:\\DEST\\gone.txt").c_str());
    };
    HeadlessUiSetScript("answer no\n");
    ExtractionRun();
    ExpectOnlyTheGoodOnes("time");
    ExpectErrorQuestion("C:\\DEST\\gone.txt", REASON_WRITE_FAILED, "time");
}

TEST_F(RunCheckTest, WhatThisProgramCannotExtractIsSaidWithItsReason) {
    struct Case {
        const char* what;
        int method;
        uint16_t flags;
        const char* reason;
    };
    const Case cases[] = {
        {"Deflate64", 9, 0, "it uses compression method 9, which is not supported"},
        {"bzip2", 12, 0, "it uses compression method 12, which is not supported"},
        {"LZMA", 14, 0, "it uses compression method 14, which is not supported"},
        {"PPMd", 98, 0, "it uses compression method 98, which is not supported"},
        {"AES", 99, 1, "it is encrypted"},
        {"encrypted stored", 0, 1, "it is encrypted"},
        {"encrypted deflated", 8, 1, "it is encrypted"},
    };
    for (const Case& c : cases) {
        FixtureEntry odd = File("odd.bin", Prose(2000, 1), c.method == 8);
        odd.method = c.method;
        odd.flags = c.flags;
        Prepare(Around(odd));
        WriteDosFile("C:\\DEST\\odd.bin", "kept");  // nothing is touched for it
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        EXPECT_EQ("kept", ReadDosFile("C:\\DEST\\odd.bin")) << c.what;
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << c.what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << c.what;
        EXPECT_EQ(1, EntriesNotExtracted) << c.what;
        std::vector<std::string> boxes = HeadlessUiLogEvents("msgbox-open");
        ASSERT_EQ(1u, boxes.size()) << c.what;
        std::string text = std::string("C:\\DEST\\odd.bin cannot be extracted (") + c.reason +
                           ").  Select 'OK' to continue or 'Cancel' to stop.";
        EXPECT_NE(std::string::npos, boxes[0].find("text=\"" + Logged(text) + "\"")) << boxes[0];
        EXPECT_NE(std::string::npos, boxes[0].find("buttons=ok,cancel")) << boxes[0];
        EXPECT_EQ(std::vector<std::string>{Logged(std::string("Not extracted: C:\\DEST\\odd.bin (") + c.reason + ")")},
                  NotExtractedLines())
            << c.what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << c.what;
        Reset();
    }

    // Cancel stops the run there.
    FixtureEntry odd = File("odd.bin", "odd");
    odd.method = 12;
    Prepare(Around(odd));
    HeadlessUiSetScript("answer cancel\n");
    ExtractionRun();
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\last.txt"));
    EXPECT_EQ(1, CancelRequested);
    EXPECT_EQ(std::vector<WPARAM>{0}, DoneValues());
}

TEST_P(RunWorldTest, NamesEndingInASlashAreFoldersWhateverTheirAttributes) {
    UseLongNames(GetParam());
    // As Python's writestr, jar, Go and bsdtar store folders: no DOS bit.
    FixtureEntry folder = File("forms/", "");
    folder.attributes = 0;
    FixtureEntry unixFolder = File("images/", "");
    unixFolder.attributes = 0;
    unixFolder.versionMadeBy = 0x0314;
    unixFolder.unixMode = 040755;
    Prepare({folder, File("forms/a.txt", "a"), unixFolder, File("images/b.txt", "b")});
    ExtractionRun();
    for (const char* path : {"C:\\DEST\\forms", "C:\\DEST\\images"}) {
        WORD attributes = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(path, &attributes, nullptr, nullptr)) << path;
        EXPECT_TRUE(attributes & DOS_ATTR_DIRECTORY) << path;
    }
    EXPECT_EQ("a", ReadDosFile(GetParam() ? "C:\\DEST\\forms\\a.txt" : "C:\\DEST\\FORMS\\A.TXT"));
    EXPECT_EQ("b", ReadDosFile(GetParam() ? "C:\\DEST\\images\\b.txt" : "C:\\DEST\\IMAGES\\B.TXT"));
    EXPECT_TRUE(ErrorQuestions().empty());
    EXPECT_EQ(0, EntriesNotExtracted);
}

}  // namespace
