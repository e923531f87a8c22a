// The extraction run on the headless platform: the destination and the progress.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/extract/run_fixture.h"

namespace {

// The folder and the name are joined by exactly one backslash, and a trailing one in
// DestinationPath is still there after the run.
TEST_F(RunTest, DestinationWithAndWithoutTrailingBackslash) {
    struct Case {
        const char* destination;
        const char* status;
        const char* after;
    };
    const Case cases[] = {
        {"C:\\DEST", " Copying: C:\\DEST\\a.txt", "C:\\DEST"},
        {"C:\\DEST\\", " Copying: C:\\DEST\\a.txt", "C:\\DEST\\"},
        {"C:/DEST", " Copying: C:\\DEST\\a.txt", "C:\\DEST"},  // '/' is '\' from the run on
        {"C:/DEST/", " Copying: C:\\DEST\\a.txt", "C:\\DEST\\"},
    };
    for (const Case& c : cases) {
        // The file holds the destination string, which differs in each case, so a file left by the
        // round before cannot pass the content check.
        Prepare({File("a.txt", c.destination)});
        // This must follow Prepare, which copies its own default into DestinationPath.
        strcpy(DestinationPath, c.destination);
        Notifications.clear();
        ExtractionRun();
        EXPECT_EQ(std::vector<std::string>{c.status}, StatusTexts()) << c.destination;
        EXPECT_STREQ(c.after, DestinationPath);
        EXPECT_EQ(c.destination, ReadDosFile("C:\\DEST\\a.txt"));
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
}

// With no entries the run sends a single message, done with 1, and no status or progress before
// it.
TEST_F(RunTest, EntryCountZeroCompletesAtOnce) {
    Prepare({});
    ExtractionRun();
    ASSERT_EQ(1u, Notifications.size());
    EXPECT_EQ((UINT)WM_SFX_DONE, Notifications[0].message);
    EXPECT_EQ((WPARAM)1, Notifications[0].wParam);
    EXPECT_STREQ("C:\\DEST", DestinationPath);

    // No executable at all: the same.
    RtClose(ArchiveHandle);
    ArchiveHandle = -1;
    memset(&Summary, 0, sizeof Summary);
    Notifications.clear();
    ExtractionRun();
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ(1u, Notifications.size());
}

TEST_F(RunTest, StatusCarriesTheProgressBeforeEachEntry) {
    // 800 bytes in all: the second entry starts at 200 / 800 = 250, the
    // third at 1000.
    Prepare({File("one.txt", std::string(200, '1')), File("two.txt", std::string(600, '2'), true), Folder("three/")});
    ExtractionRun();
    std::vector<WPARAM> atStatus;
    for (const Notification& n : Notifications)
        if (n.hasText) atStatus.push_back(n.wParam);
    // two.txt is deflated but counts with its 600 unpacked bytes: (200 + 600) / 800 gives the 1000
    // at the folder, which adds no bytes itself.
    EXPECT_EQ((std::vector<WPARAM>{0, 250, 1000}), atStatus);
}

}  // namespace
