// The extraction run on the headless platform: cancel through the window.
#include <gtest/gtest.h>

#include "tests/extract/run_fixture.h"

namespace {

// The cancel flag is set in the middle of big.bin, yet that entry is written to its end and only
// next.txt is left out. The run then reports done with 0.
TEST_F(RunTest, CancelDuringALargeEntryIsHonouredAtTheNextEntry) {
    struct Case {
        const char* what;
        bool deflate;
    };
    for (const Case& c : {Case{"deflated", true}, Case{"stored", false}}) {
        // 400,000 bytes is well past the 100,000 after which ReportBytesWritten pumps, so the
        // queued message is delivered before the entry ends.
        std::string big = Prose(400000, 5);
        Prepare({File("big.bin", big, c.deflate), File("next.txt", "next")});
        // A press of Cancel arrives while the big entry is written: it is
        // queued and the run's own pump delivers it.
        bool posted = false;
        OnNotification = [&](const Notification& n) {
            if (!n.hasText && n.message == WM_SFX_PROGRESS && !posted) {
                posted = true;
                PostMessage(MainWindow, WM_USER + 1, 0, 0);
            }
        };
        OnPumpedMessage = [] { CancelRequested = 1; };
        ExtractionRun();
        EXPECT_TRUE(posted) << c.what;
        EXPECT_EQ(big, ReadDosFile("C:\\DEST\\big.bin")) << c.what;  // finished first
        EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\next.txt")) << c.what;
        EXPECT_EQ(std::vector<WPARAM>{0}, DoneValues()) << c.what;
        EXPECT_EQ(" Copy Canceled", StatusTexts().back()) << c.what;
        EXPECT_STREQ("C:\\DEST", DestinationPath);

        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        // Both cases write the same text, so a big.bin left over would satisfy the second case's
        // check.
        RemoveFile("C:\\DEST\\big.bin");
        CancelRequested = 0;
        Notifications.clear();
        // The hook refers to this round's posted, so it must go before that variable does.
        OnNotification = nullptr;
        OnPumpedMessage = nullptr;
    }
}

// No entry follows at which the flag would be noticed, so neither done value is sent and the flag
// stays at 1 for the caller.
TEST_F(RunTest, CancelDuringTheLastEntrySendsNoDone) {
    Prepare({File("big.bin", Prose(300000, 8), true)});
    OnNotification = [](const Notification& n) {
        if (!n.hasText) PostMessage(MainWindow, WM_USER + 1, 0, 0);
    };
    OnPumpedMessage = [] { CancelRequested = 1; };
    ExtractionRun();
    EXPECT_TRUE(DoneValues().empty());
    EXPECT_EQ(1, CancelRequested);
}

}  // namespace
