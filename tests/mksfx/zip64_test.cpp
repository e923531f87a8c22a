// ZIP64 records, written exactly when an archive needs them. A build of
// mksfx with the limits lowered (a size or offset past 1000 bytes, more
// than 3 entries) takes every ZIP64 path on small archives; the archives
// are read by an independent parser here, by Python's zipfile, by unzip
// and by mksfx --test. The real limits are tested in zip64_large_test.cpp.
#include <random>

#include "tests/mksfx/zip64_support.h"

namespace mksfxtest {
namespace {

class MksfxZip64Test : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        WriteFile(Path("stub"), MakeStub(128, 128));
    }
    Result Small(std::vector<std::string> args) const {
        std::vector<std::string> command = {MKSFX_SMALL_ZIP64_PATH, "--stub", "stub"};
        command.insert(command.end(), args.begin(), args.end());
        return RunProgram(command, root);
    }
};

Bytes Text(size_t size) {
    Bytes text;
    for (uint32_t i = 0; text.size() < size; ++i) text += "line " + std::to_string(i % 97) + "\n";
    return text.substr(0, size);
}

Bytes Noise(size_t size) {
    std::mt19937 random(5);
    Bytes data(size, '\0');
    for (char& c : data) c = static_cast<char>(random());
    return data;
}

// Entries of every kind: small ones before the offsets pass the limit and
// after; a file whose size passes it but whose deflated form does not; one
// stored larger than the limit; a file deflated in pieces.
TEST_F(MksfxZip64Test, EveryValuePastItsLimitGoesToTheZip64Records) {
    WriteFile(Path("in/a.txt"), "first");
    WriteFile(Path("in/b.txt"), Text(5000));
    WriteFile(Path("in/c.bin"), Noise(3000));
    WriteFile(Path("in/d/large.txt"), Text((5 << 20) / 2));
    WriteFile(Path("in/e.txt"), "last");
    const Result r = Small({"-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes file = ReadFile(Path("setup.exe"));
    const Zip64Archive z = ReadZip64Archive(file);
    ASSERT_EQ(z.error, "");
    ASSERT_TRUE(z.hasZip64End);
    EXPECT_EQ(z.classicCount, 0xFFFF);
    EXPECT_EQ(z.count, 6u);  // d/ is an entry of its own
    EXPECT_EQ(z.classicCentralOffset, 0xFFFFFFFFu);
    EXPECT_EQ(z.centralOffset + z.centralSize, z.zip64End);
    ASSERT_EQ(z.entries.size(), 6u);
    for (const Zip64Entry& e : z.entries) {
        SCOPED_TRACE(e.name);
        // Exactly the values past the limit are moved, each field so marked.
        EXPECT_EQ(e.classicSize == 0xFFFFFFFF, e.size > 1000);
        EXPECT_EQ(e.classicCompressed == 0xFFFFFFFF, e.compressed > 1000);
        EXPECT_EQ(e.classicOffset == 0xFFFFFFFF, e.offset > 1000);
        const bool zip64 = e.size > 1000 || e.compressed > 1000 || e.offset > 1000;
        EXPECT_EQ(e.needed, zip64 ? 45 : (e.method == 8 ? 20 : 10));
        // The local header carries both sizes when the file is large.
        EXPECT_EQ(e.localZip64, e.size > 1000);
        if (e.localZip64) {
            EXPECT_EQ(e.localSize, e.size);
            EXPECT_EQ(e.localCompressed, e.compressed);
        }
    }
    EXPECT_EQ(z.entries[0].offset, 128u + 5u);  // behind the stub and the set-up block
    EXPECT_EQ(z.entries[2].name, "c.bin");
    EXPECT_EQ(z.entries[2].method, 0);
    EXPECT_EQ(z.entries[3].name, "d/");
    EXPECT_EQ(z.entries[4].name, "d/large.txt");
    EXPECT_EQ(z.entries[4].method, 8);
    EXPECT_EQ(z.entries[4].size, uint64_t{(5 << 20) / 2});

    const std::string python =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist(): print(i.filename, i.file_size, i.compress_size, i.header_offset)\n";
    WriteFile(Path("read.py"), python);
    const Result read = RunProgram({"python3", "read.py", "setup.exe"}, root);
    ASSERT_EQ(read.status, 0) << read.err;
    std::string expected;
    for (const Zip64Entry& e : z.entries)
        expected += e.name + " " + std::to_string(e.size) + " " + std::to_string(e.compressed) + " " +
                    std::to_string(e.offset) + "\n";
    EXPECT_EQ(read.out, expected);
    const Result unzip = RunProgram({"unzip", "-t", "setup.exe"}, root);
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
    // And mksfx's own reader, which decodes every entry.
    const Result test = RunProgram({MKSFX_PATH, "--test", "setup.exe"}, root);
    EXPECT_EQ(test.status, 0) << test.out << test.err;
}

// Below the limits nothing of ZIP64 is written: the same tree gives the
// same bytes from both builds.
TEST_F(MksfxZip64Test, BelowTheLimitsTheArchiveIsClassic) {
    WriteFile(Path("in/a.txt"), "one");
    WriteFile(Path("in/b.txt"), Text(900));
    WriteFile(Path("in/c.txt"), "three");
    const Result small = Small({"-o", "small.exe", "in"});
    ASSERT_EQ(small.status, 0) << small.err;
    const Result real = RunProgram({MKSFX_PATH, "--stub", "stub", "-o", "real.exe", "in"}, root);
    ASSERT_EQ(real.status, 0) << real.err;
    const Bytes file = ReadFile(Path("small.exe"));
    EXPECT_TRUE(file == ReadFile(Path("real.exe")));
    const Zip64Archive z = ReadZip64Archive(file);
    ASSERT_EQ(z.error, "");
    EXPECT_FALSE(z.hasZip64End);
    EXPECT_EQ(z.classicCount, 3);
    for (const Zip64Entry& e : z.entries) EXPECT_LE(e.needed, 20) << e.name;
}

// One entry past the count alone: the end record's count says so and the
// ZIP64 end record holds it; sizes and offsets stay classic.
TEST_F(MksfxZip64Test, MoreEntriesThanTheCountHoldsAlone) {
    for (const char* name : {"a", "b", "c", "d"}) WriteFile(Path("in") / name, name);
    const Result r = Small({"-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Zip64Archive z = ReadZip64Archive(ReadFile(Path("setup.exe")));
    ASSERT_EQ(z.error, "");
    ASSERT_TRUE(z.hasZip64End);
    EXPECT_EQ(z.classicCount, 0xFFFF);
    EXPECT_EQ(z.count, 4u);
    EXPECT_EQ(z.classicCentralOffset, z.centralOffset);
    for (const Zip64Entry& e : z.entries) EXPECT_EQ(e.needed, 10) << e.name;
    const Result unzip = RunProgram({"unzip", "-t", "setup.exe"}, root);
    EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
}

}  // namespace
}  // namespace mksfxtest
