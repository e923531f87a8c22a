// The progress line: drawn on standard error when it is a terminal (here a
// pseudo-terminal), erased before the summary line; never on a pipe or with
// --quiet.
#include <algorithm>
#include <cstdlib>

#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

class MksfxProgressTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // Enough work that the line is redrawn while it goes on.
        for (int i = 0; i < 400; ++i) {
            Bytes text;
            for (int line = 0; line < 300; ++line) text += std::to_string(i * line * 2654435761u) + " text\n";
            WriteFile(Path("in") / ("f" + std::to_string(i)), text);
        }
        WriteFile(Path("stub"), MakeStub(128, 128));
    }
};

TEST_F(MksfxProgressTest, OnATerminalTheLineIsDrawnAndRemoved) {
    const Result r = RunOnTerminal({"--stub", "stub", "--threads", "1", "-o", "setup.exe", "in"}, root);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string& screen = r.out;
    // First drawn at the start, with the totals.
    EXPECT_NE(screen.find("\rmksfx ["), std::string::npos) << screen;
    EXPECT_NE(screen.find("] 0/400 files  0.0/"), std::string::npos) << screen;
    EXPECT_NE(screen.find(" MB/s"), std::string::npos) << screen;
    // Each drawing fits the terminal's 100 columns (99, so as not to wrap).
    for (size_t at = screen.find("\rmksfx ["); at != std::string::npos; at = screen.find("\rmksfx [", at + 1)) {
        const size_t end = screen.find("\033[K", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at - 1, 99u);
    }
    // Erased, and then only the summary line.
    const size_t summary = screen.find("mksfx: wrote setup.exe");
    ASSERT_NE(summary, std::string::npos) << screen;
    EXPECT_EQ(screen.rfind("\r\033[K", summary), summary - 4) << screen;
    EXPECT_EQ(screen.find("mksfx [", summary), std::string::npos);
    EXPECT_EQ(ParseArchive(ReadFile(Path("setup.exe")), 128).entries.size(), 400u);
}

// One large file moves the line while it is compressed: its bytes count as
// each piece is done, not when the whole file is.
TEST_F(MksfxProgressTest, OneLargeFileMovesTheLinePieceByPiece) {
    Bytes text;
    for (uint32_t i = 0; text.size() < (12u << 20); ++i) text += std::to_string(i * 2654435761u) + " words\n";
    WriteFile(Path("large/one.txt"), text);
    const Result r = RunOnTerminal({"--stub", "stub", "--best", "--threads", "1", "-o", "setup.exe", "large"}, root);
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<double> partial;  // MB done in the drawings before the file was
    for (size_t at = r.out.find("] 0/1 files  "); at != std::string::npos; at = r.out.find("] 0/1 files  ", at + 1))
        partial.push_back(std::atof(r.out.c_str() + at + 13));
    ASSERT_FALSE(partial.empty()) << r.out;
    EXPECT_GT(*std::max_element(partial.begin(), partial.end()), 0.0) << r.out;
    EXPECT_TRUE(std::is_sorted(partial.begin(), partial.end())) << r.out;
}

TEST_F(MksfxProgressTest, NoLineOnAPipeOrWhenQuiet) {
    const Result piped = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out.rfind("mksfx: wrote setup.exe", 0), 0u) << piped.out;
    const Result quiet = RunOnTerminal({"--stub", "stub", "--quiet", "-o", "setup.exe", "in"}, root);
    ASSERT_EQ(quiet.status, 0) << quiet.out;
    EXPECT_EQ(quiet.out.find("mksfx ["), std::string::npos) << quiet.out;
    EXPECT_EQ(quiet.out.rfind("mksfx: wrote setup.exe", 0), 0u) << quiet.out;
}

}  // namespace
}  // namespace mksfxtest
