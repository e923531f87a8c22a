// The extraction run on the headless platform: the folders above the files.
// They are made once for the files of a folder, and made again when they
// went away while the user was asked about a file.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/extract/run_fixture.h"

namespace {

TEST_F(RunTest, FolderRemovedUnderTheRunIsMadeAgainForTheRetry) {
    struct Case {
        const char* first;
        const char* second;
        const char* removed;  // when the second file's status line comes
    };
    const Case cases[] = {
        {"sub/a.txt", "sub/b.txt", "C:\\DEST\\sub"},
        {"sub/deep/a.txt", "sub/deep/b.txt", "C:\\DEST\\sub"},
        {"sub/deep/a.txt", "sub/deep/b.txt", "C:\\DEST\\sub\\deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.second) + ", " + c.removed + " removed");
        Prepare({File(c.first, "a"), File(c.second, "b", true)});
        std::string second = std::string(" Copying: C:\\DEST\\") + c.second;
        for (char& ch : second)
            if (ch == '/') ch = '\\';
        bool removed = false;
        OnNotification = [&](const Notification& n) {
            if (removed || !n.hasText || n.text != second) return;
            std::filesystem::remove_all(HeadlessFsHostPath(c.removed));
            removed = true;
        };
        HeadlessUiSetScript("answer yes\n");  // try it again

        ExtractionRun();

        EXPECT_TRUE(removed);
        EXPECT_EQ(1u, ErrorQuestions().size()) << "the file cannot be made in a folder that is gone";
        std::string path = std::string("C:\\DEST\\") + c.second;
        for (char& ch : path)
            if (ch == '/') ch = '\\';
        EXPECT_EQ("b", ReadDosFile(path.c_str())) << "the retry made the folders again";
        EXPECT_EQ(0, EntriesNotExtracted);
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());

        OnNotification = nullptr;
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        std::filesystem::remove_all(HeadlessFsHostPath("C:\\DEST\\sub"));
        Notifications.clear();
        HeadlessUiClearLog();
    }
}

}  // namespace
