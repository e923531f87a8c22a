// A byte of the archive that cannot be read fails only the entry that holds
// it: the decoder of an entry before it reads ahead past its own data, and
// gets the bytes up to the bad one.
#include <gtest/gtest.h>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/test_world.h"

namespace {

FixtureEntry Entry(const char* name, const std::string& data, bool deflate) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.deflate = deflate;
    return e;
}

std::string Words(size_t size, unsigned seed) {
    std::string out;
    while (out.size() < size) out += "entry " + std::to_string(seed++ % 97) + " ";
    return out.substr(0, size);
}

using ReadErrorTest = ExtractWorld;

TEST_F(ReadErrorTest, OnlyTheEntryThatHoldsTheBadByteFails) {
    struct Case {
        const char* what;
        bool deflate;
        const char* reason;
    };
    // A stored copy meets the read error itself; the decoder is fed a zero
    // in its place, but the failed read is told from a damaged stream, and
    // both keep the retry.
    const Case cases[] = {{"stored", false, REASON_READ_FAILED}, {"deflated", true, REASON_READ_FAILED}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FixtureEntry> entries = {Entry("a.txt", Words(3000, 1), true), Entry("b.txt", Words(2000, 2), true),
                                             Entry("bad.bin", NoiseBytes(20000, 3), c.deflate),
                                             Entry("last.txt", "last", false)};
        FixtureArchive archive = LoadArchive(entries);
        // 100 bytes into the entry's data: within the first read of the
        // decoders of a.txt and b.txt.
        HeadlessFsSetReadError("C:\\ARCHIVE.EXE", archive.localOffsets[2] + ZIP_LOCAL_HEADER_SIZE + 7 + 100);
        HeadlessUiClearLog();
        HeadlessUiSetScript("answer no\n");
        EntriesNotExtracted = 0;

        ExtractionRun();

        EXPECT_EQ(entries[0].data, ReadDosFile("C:\\DEST\\a.txt"));
        EXPECT_EQ(entries[1].data, ReadDosFile("C:\\DEST\\b.txt"));
        EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\bad.bin"));
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt"));
        EXPECT_EQ(1, EntriesNotExtracted);
        std::vector<std::string> boxes = HeadlessUiLogEvents("msgbox-open");
        ASSERT_EQ(1u, boxes.size());
        EXPECT_NE(std::string::npos, boxes[0].find(std::string("bad.bin (") + c.reason + ")")) << boxes[0];
        HeadlessFsSetReadError(nullptr, -1);
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
}

}  // namespace
