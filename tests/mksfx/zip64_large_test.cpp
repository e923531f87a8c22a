// ZIP64 at the real limit: a file of more than 4 GiB (a sparse file, so
// nothing of it is on disk; its archive is a few MB), read back by our own
// parser, by unzip and by mksfx --test.
#include <fcntl.h>
#include <unistd.h>

#include "tests/mksfx/zip64_support.h"

namespace mksfxtest {
namespace {

class MksfxZip64LargeTest : public ScratchTest {};

TEST_F(MksfxZip64LargeTest, FileOfMoreThanFourGigabytes) {
    constexpr uint64_t SIZE = (4ull << 30) + 6;
    fs::create_directories(Path("in"));
    WriteFile(Path("in/before.txt"), "before");
    const int fd = open(Path("in/huge.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(SIZE)), 0);
    ASSERT_EQ(pwrite(fd, "tail", 4, static_cast<off_t>(SIZE - 4)), 4);
    close(fd);
    WriteFile(Path("in/z.txt"), "after");
    WriteFile(Path("stub"), MakeStub(128, 128));
    const Result r = Mksfx({"--stub", "stub", "-1", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Zip64Archive z = ReadZip64Archive(ReadFile(Path("setup.exe")));
    ASSERT_EQ(z.error, "");
    EXPECT_FALSE(z.hasZip64End);  // three entries, and the directory starts low
    ASSERT_EQ(z.entries.size(), 3u);
    const Zip64Entry& huge = z.entries[1];
    EXPECT_EQ(huge.name, "huge.bin");
    EXPECT_EQ(huge.size, SIZE);
    EXPECT_EQ(huge.classicSize, 0xFFFFFFFFu);
    EXPECT_LT(huge.compressed, SIZE / 100);
    EXPECT_EQ(huge.classicCompressed, huge.compressed);
    EXPECT_EQ(huge.needed, 45);
    EXPECT_TRUE(huge.localZip64);
    EXPECT_EQ(huge.localSize, SIZE);
    EXPECT_EQ(huge.localCompressed, huge.compressed);
    for (const size_t i : {0u, 2u}) EXPECT_EQ(z.entries[i].needed, 20u - 10u * (z.entries[i].method == 0)) << i;
    const Result unzip = RunProgram({"unzip", "-tq", "setup.exe"}, root);
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    const Result test = RunProgram({MKSFX_PATH, "--test", "setup.exe"}, root);
    EXPECT_EQ(test.status, 0) << test.out << test.err;
}

}  // namespace
}  // namespace mksfxtest
