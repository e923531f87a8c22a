// stubfix makes a linked image into a stub that mksfx accepts: padded to its
// final length, with that length recorded behind the marker.
#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

class StubfixTest : public ScratchTest {
  protected:
    Result Stubfix(const std::vector<std::string>& args) const {
        std::vector<std::string> command = {STUBFIX_PATH};
        command.insert(command.end(), args.begin(), args.end());
        return RunProgram(command, root);
    }
};

// An image of the linked length is run through stubfix with mode and amount, and must come out
// with the expected length.
struct PadCase {
    size_t linked;
    const char* mode;
    const char* amount;
    size_t expected;
};

// Each row goes the whole way: stubfix changes the file in place, then mksfx builds from that same
// file.
TEST_F(StubfixTest, PadsAndRecordsTheLengthThatMksfxAccepts) {
    const PadCase cases[] = {
        {5000, "--align", "4096", 8192},
        {8192, "--align", "4096", 8192},
        {30000, "--size", "35808", 35808},  // the Windows image's fixed length
        {35808, "--size", "35808", 35808},
    };
    for (const PadCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.linked) + " " + c.mode + " " + c.amount);
        // A linked image: the record still holds the value of the source.
        Bytes image = MakeStub(c.linked, 35808, 1, 0x200);
        // Filling starts behind the marker at 0x200 and its record, which must stay intact. The
        // varied bytes make a shifted or overwritten image show up below.
        for (size_t i = 0x300; i < c.linked; ++i) image[i] = static_cast<char>(i * 7);
        WriteFile(Path("stub"), image);
        const Result fix = Stubfix({"stub", c.mode, c.amount});
        ASSERT_EQ(fix.status, 0) << fix.err;
        const Bytes stub = ReadFile(Path("stub"));
        ASSERT_EQ(stub.size(), c.expected);
        // The image was made with 35808 recorded, so the rows that end at 8192 pass only if
        // stubfix rewrote the record.
        EXPECT_EQ(Get32(stub, 0x210), c.expected);
        EXPECT_EQ(stub.substr(0x300, c.linked - 0x300), image.substr(0x300));
        // 5000 aligned to 4096 gives 8192, so 3192 zero bytes follow; an image already at its
        // length gets none.
        EXPECT_EQ(stub.substr(c.linked), Bytes(c.expected - c.linked, '\0'));

        fs::create_directories(Path("in"));
        WriteFile(Path("in/f.txt"), "text");
        const Result build = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
        ASSERT_EQ(build.status, 0) << build.err;
        const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), c.expected);
        ASSERT_EQ(a.error, "");
        ASSERT_EQ(a.entries.size(), 1u);
        // The set-up block of 5 bytes lies between stub and ZIP: a stub of 8192 puts the first
        // local header at 8197.
        EXPECT_EQ(a.entries[0].localOffset, c.expected + 5);
    }
}

TEST_F(StubfixTest, RefusesWhatItCannotFix) {
    struct Case {
        Bytes image;
        const char* amount;
        const char* message;
    };
    // The first two images would fit in 4096, so only their markers can be the reason for the
    // refusal.
    const Case cases[] = {
        {Bytes(1000, 'x'), "4096", "no set-up offset marker"},
        {MakeStub(1000, 0, 2), "4096", "the marker occurs twice"},
        {MakeStub(40000, 0), "35808", "more than --size 35808"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        WriteFile(Path("stub"), c.image);
        const Result r = Stubfix({"stub", "--size", c.amount});
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refusal must leave the file as it was, byte for byte.
        EXPECT_EQ(ReadFile(Path("stub")), c.image);
    }
}

}  // namespace
}  // namespace mksfxtest
