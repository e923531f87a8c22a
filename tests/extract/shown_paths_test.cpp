// Paths as the status line and the overwrite question show them: within the
// characters their place shows, the drive's root and the file's name kept,
// the middle dropped.
#include <gtest/gtest.h>

#include <string>

#include "archive/extract/extract.h"

namespace {

std::string Shortened(const char* path, uint16_t limit) {
    char out[PATH_CAPACITY];
    ShortenPath(path, limit, out);
    return out;
}

TEST(ShortenPathTest, KeepsTheRootAndTheTrailingComponentsThatFit) {
    struct Case {
        const char* path;
        uint16_t limit;
        const char* shown;
    } cases[] = {
        {"C:\\DEST\\a.txt", 13, "C:\\DEST\\a.txt"},
        {"C:\\DEST\\a.txt", 40, "C:\\DEST\\a.txt"},
        {"C:\\Calvento Suite\\Documentation\\Reference\\manual.txt", 30, "C:\\...\\Reference\\manual.txt"},
        {"C:\\Calvento Suite\\Documentation\\Reference\\manual.txt", 20, "C:\\...\\manual.txt"},
        // A name longer than the room keeps its end, with the extension.
        {"C:\\DEST\\A Very Long Installation Notes File Name.txt", 20, "C:\\... File Name.txt"},
        {"C:\\DEST\\left_frame_100.htm", 24, "C:\\...left_frame_100.htm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string shown = Shortened(c.path, c.limit);
        EXPECT_EQ(c.shown, shown);
        EXPECT_LE(shown.size(), c.limit);
    }
}

TEST(ShortenPathTest, NeverLongerThanTheLimitForAnyCut) {
    const std::string path = "C:\\Calvento\\Version 3.0\\Reference Manuals\\Chapter Twelve\\Installation Notes.txt";
    for (uint16_t limit = 8; limit < path.size() + 2; ++limit) {
        std::string shown = Shortened(path.c_str(), limit);
        EXPECT_LE(shown.size(), limit) << shown;
        if (limit >= path.size()) {
            EXPECT_EQ(path, shown);
        } else {
            EXPECT_EQ("C:\\...", shown.substr(0, 6)) << shown;
        }
        // With room for four characters after "C:\\...", the extension is there.
        if (limit >= 10) {
            EXPECT_EQ(".txt", shown.substr(shown.size() - 4)) << limit;
        }
    }
}

}  // namespace
