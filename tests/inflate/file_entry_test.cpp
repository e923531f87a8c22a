// The decoder as the extraction run uses it: the entry's compressed bytes at
// an offset inside a larger archive file, the output written to a file, both
// through the headless platform's door on a DOS drive mapped to a temporary
// folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "archive/platform/headless/headless_fs.h"
#include "tests/inflate/corpus.h"
#include "archive/inflate/inflate.h"

namespace {

std::vector<int32_t> Reports;
void Record(const uint8_t*, int32_t count) { Reports.push_back(count); }

class FileEntry : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string base = std::filesystem::temp_directory_path().string() + "/inflate-file-test-XXXXXX";
        std::vector<char> name(base.begin(), base.end());
        name.push_back(0);
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        folder_ = name.data();
        HeadlessFsReset();
        ASSERT_TRUE(HeadlessFsMapDrive('C', folder_.c_str()));
    }
    void TearDown() override {
        HeadlessFsReset();
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    void WriteHost(const char* name, const Bytes& bytes) {
        std::ofstream f(folder_ + "/" + name, std::ios::binary);
        f.write((const char*)bytes.data(), (std::streamsize)bytes.size());
    }
    Bytes ReadHost(const char* name) {
        std::ifstream f(folder_ + "/" + name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    // Lays out an archive of `before` bytes, the stream, and `after`; decodes
    // the stream's first compressedSize bytes (-1: all) into C:\OUT.BIN.
    int16_t Extract(const Bytes& stream, const Bytes& after, int32_t compressedSize = -1) {
        Bytes archive = RandomBytes(1234, 77);
        archive.insert(archive.end(), stream.begin(), stream.end());
        archive.insert(archive.end(), after.begin(), after.end());
        WriteHost("ARCHIVE.EXE", archive);
        int handle = RtOpen("C:\\ARCHIVE.EXE");
        EXPECT_GE(handle, 0);
        EXPECT_EQ(RtSeek(handle, 1234, RT_SEEK_SET), 1234);
        HFILE out = _lcreat("C:\\OUT.BIN", 0);
        EXPECT_NE(out, HFILE_ERROR);
        static EntryIo io;
        StartEntryIo(&io, (int16_t)handle, compressedSize < 0 ? (int32_t)stream.size() : compressedSize, out, Record);
        Reports.clear();
        int16_t result = InflateEntry(&io);
        _lclose(out);
        RtClose(handle);
        EXPECT_EQ(HeadlessFsOpenHandleCount(), 0);
        return result;
    }

    std::string folder_;
};

TEST_F(FileEntry, DecodesStreamsIntoTheOutputFile) {
    struct Case {
        const char* name;
        Bytes data;
        int level;
    };
    const Case cases[] = {
        {"empty", {}, 6},
        {"web text", WebText(250000, 1), 6},
        {"binary", BinaryData(150000, 2), 1},
        {"incompressible (stored blocks)", RandomBytes(100000, 3), 9},
        {"exactly two windows", WebText(65536, 4), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(Extract(ZlibDeflate(c.data, c.level), RandomBytes(9000, 5)), 1);
        EXPECT_TRUE(ReadHost("OUT.BIN") == c.data);
        // One report per write: whole windows, then the rest (0 after an
        // exact multiple).
        ASSERT_EQ(Reports.size(), c.data.size() / 32768 + 1);
        for (size_t k = 0; k + 1 < Reports.size(); k++) EXPECT_EQ(Reports[k], 32768);
        EXPECT_EQ((size_t)Reports.back(), c.data.size() % 32768);
    }
}

TEST_F(FileEntry, BytesAfterTheCompressedSizeAreNeverDelivered) {
    // A final fixed block cut 3 bytes short: the zero fill completes it with
    // an end of block. Whatever follows in the file must not matter.
    Bytes data = WebText(30000, 6);
    Bytes stream = ZlibDeflate(data, 6, Z_FIXED);
    int32_t cut = (int32_t)stream.size() - 3;
    ASSERT_EQ(Extract(stream, Bytes(9000, 0xFF), cut), 1);
    Bytes first = ReadHost("OUT.BIN");
    ASSERT_EQ(Extract(Bytes(stream.begin(), stream.begin() + cut), Bytes(9000, 0x00)), 1);
    EXPECT_TRUE(ReadHost("OUT.BIN") == first);
    ASSERT_LE(first.size(), data.size());
    EXPECT_GT(first.size(), data.size() - 300);
    EXPECT_TRUE(std::equal(first.begin(), first.end() - 259, data.begin()));
}

TEST_F(FileEntry, FailureLeavesTheWholeWindowsWritten) {
    // Two stored blocks of 65535 and 10000 bytes, then block type 3.
    Bytes data = RandomBytes(75535, 8);
    BitWriter w;
    w.Stored(false, Bytes(data.begin(), data.begin() + 65535));
    w.Stored(false, Bytes(data.begin() + 65535, data.end()));
    w.Bits(1, 1).Bits(3, 2).Bits(0, 8);
    ASSERT_EQ(Extract(w.bytes(), {}), 0);
    Bytes out = ReadHost("OUT.BIN");
    ASSERT_EQ(out.size(), 65536u);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
    EXPECT_EQ(Reports, (std::vector<int32_t>{32768, 32768}));
}

}  // namespace
