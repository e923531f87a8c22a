// Archives in the ZIP64 form: the ZIP64 end record and its locator, and the
// ZIP64 extra field's sizes and offsets, as Info-ZIP (zip -fz), Python's
// zipfile and a hand-made archive write them; a ZIP64 record that is not
// what it says makes the archive unreadable.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"
#include "tests/extract/writer_archives.h"

namespace {

std::string Qword(uint64_t value) {
    std::string out(8, '\0');
    for (int i = 0; i < 8; ++i) out[i] = (char)(value >> (8 * i));
    return out;
}

// The ZIP64 extra field holding values, in the order the format gives them.
std::string Zip64Extra(const std::vector<uint64_t>& values) {
    std::string out(4, '\0');
    PutWord(out, 0, 0x0001);
    PutWord(out, 2, (uint16_t)(8 * values.size()));
    for (uint64_t v : values) out += Qword(v);
    return out;
}

FixtureEntry Stored(const std::string& name, const std::string& data) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    return e;
}

// A ZIP64 end record for a directory of count entries at offset, size bytes
// long, and its locator, to go where the end record was.
std::string Zip64EndAndLocator(uint64_t recordAt, uint64_t count, uint64_t size, uint64_t offset) {
    std::string record(56, '\0');
    PutDword(record, 0, 0x06064B50u);
    PutDword(record, 4, 56 - 12);  // the size of what follows this field
    PutWord(record, 12, 45);
    PutWord(record, 14, 45);
    record.replace(24, 8, Qword(count));
    record.replace(32, 8, Qword(count));
    record.replace(40, 8, Qword(size));
    record.replace(48, 8, Qword(offset));
    std::string locator(ZIP_END64_LOCATOR_SIZE, '\0');
    PutDword(locator, 0, ZIP_END64_LOCATOR_SIGNATURE);
    locator.replace(8, 8, Qword(recordAt));
    PutDword(locator, 16, 1);
    return record + locator;
}

// The entries in the ZIP64 form that a writer uses when it must: every size
// and offset of the central headers in the extra field, the central ones all
// ones; the ZIP64 end record and its locator in front of an end record of
// all ones.
std::string HandMadeZip64(const std::vector<FixtureEntry>& plain) {
    std::vector<FixtureEntry> entries = plain;
    // The extra fields have one length, so the second build puts every
    // record where the first did.
    for (FixtureEntry& e : entries) e.extra = Zip64Extra({0, 0, 0});
    FixtureArchive first = BuildArchive(entries, SetupBlockBytes(0, "C:\\DEST", "", "Test", "ZIP64"));
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].extra = Zip64Extra({entries[i].data.size(), entries[i].data.size(), first.localOffsets[i]});
    FixtureArchive a = BuildArchive(entries, SetupBlockBytes(0, "C:\\DEST", "", "Test", "ZIP64"));
    for (uint32_t at : a.centralOffsets)
        for (uint32_t field : {ZIP_CENTRAL_COMPRESSED_SIZE, ZIP_CENTRAL_UNCOMPRESSED_SIZE, ZIP_CENTRAL_LOCAL_OFFSET})
            PutDword(a.bytes, at + field, 0xFFFFFFFFu);
    std::string b = a.bytes;
    b.insert(a.endOffset,
             Zip64EndAndLocator(a.endOffset, entries.size(), a.endOffset - a.centralStart, a.centralStart));
    const uint32_t end = a.endOffset + 56 + ZIP_END64_LOCATOR_SIZE;
    for (uint32_t field : {ZIP_END_DISK_ENTRIES, ZIP_END_TOTAL_ENTRIES}) PutWord(b, end + field, 0xFFFF);
    for (uint32_t field : {ZIP_END_DIRECTORY_SIZE, ZIP_END_DIRECTORY_OFFSET}) PutDword(b, end + field, 0xFFFFFFFFu);
    return b;
}

using Zip64Test = ExtractWorld;

TEST_F(Zip64Test, WritersZip64ArchivesAreExtracted) {
    const std::string alpha = "alpha\r\n", bravo(70000, 'b');
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"zip -fz", InfoZipArchive("-fz", {{"alpha.txt", alpha}, {"bravo.txt", bravo}})},
        {"zipfile with force_zip64",
         PythonZipArchive("for name, data in (('alpha.txt', b'alpha\\r\\n'), ('bravo.txt', b'b' * 70000)):\n"
                          "    with z.open(zipfile.ZipInfo(name), 'w', force_zip64=True) as f:\n"
                          "        f.write(data)\n")},
        {"hand-made", HandMadeZip64({Stored("alpha.txt", alpha), Stored("bravo.txt", bravo)})},
    };
    for (const Case& c : cases) {
        LoadExecutable(c.bytes);
        EXPECT_EQ(nullptr, ArchiveUnreadable) << c.what;
        EXPECT_EQ(2, Summary.EntryCount) << c.what;
        EXPECT_EQ((int64_t)(alpha.size() + bravo.size()), Summary.TotalBytes) << c.what;
        ExtractToDest();
        EXPECT_EQ(0, EntriesNotExtracted) << c.what;
        EXPECT_EQ(alpha, ReadDosFile("C:\\DEST\\alpha.txt")) << c.what;
        EXPECT_TRUE(bravo == ReadDosFile("C:\\DEST\\bravo.txt")) << c.what;
        RemoveFile("C:\\DEST\\alpha.txt");
        RemoveFile("C:\\DEST\\bravo.txt");
    }
}

TEST_F(Zip64Test, SizesOfTheExtraFieldMakeTheWelcomeTotal) {
    // One file of 4,600,000,006 bytes as Info-ZIP and 7-Zip record it: a
    // plain end record, the sizes in the extra field. (The data is not
    // there; only the directory is read.)
    std::vector<FixtureEntry> entries = {Stored("small.txt", "small"), Stored("huge.bin", "")};
    entries[1].extra = Zip64Extra({4600000006ull, 4600000006ull});
    FixtureArchive a = BuildArchive(entries, SetupBlockBytes(0, "", "", "", ""));
    for (uint32_t field : {ZIP_CENTRAL_COMPRESSED_SIZE, ZIP_CENTRAL_UNCOMPRESSED_SIZE})
        PutDword(a.bytes, a.centralOffsets[1] + field, 0xFFFFFFFFu);
    LoadExecutable(a.bytes);
    EXPECT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(2, Summary.EntryCount);
    EXPECT_EQ(4600000011LL, Summary.TotalBytes);
    char text[BYTE_COUNT_TEXT_SIZE];
    FormatByteCount(Summary.TotalBytes, text);
    EXPECT_STREQ("4,600,000,011", text);
}

TEST_F(Zip64Test, FileTooLargeForAFatDriveIsRefusedBeforeItIsWritten) {
    // 4 GB and more cannot be a file on FAT: said at once, with no retry
    // (and not as a full disk after 4 GB were written).
    std::vector<FixtureEntry> entries = {Stored("huge.bin", "not really"), Stored("small.txt", "small")};
    entries[0].extra = Zip64Extra({4600000006ull});
    FixtureArchive a = BuildArchive(entries, SetupBlockBytes(0, "", "", "", ""));
    PutDword(a.bytes, a.centralOffsets[0] + ZIP_CENTRAL_UNCOMPRESSED_SIZE, 0xFFFFFFFFu);
    LoadExecutable(a.bytes);
    ASSERT_EQ(nullptr, ArchiveUnreadable);
    ASSERT_TRUE(HeadlessFsSetDriveFat('C', true));
    HeadlessUiSetScript("answer ok\n");
    ExtractToDest();
    std::vector<std::string> boxes = HeadlessUiLogEvents("msgbox-open");
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos,
              boxes[0].find("C:\\\\DEST\\\\huge.bin cannot be extracted (it is too large for a FAT drive)."))
        << boxes[0];
    EXPECT_EQ((std::vector<std::string>{"small.txt"}), DosList("C:\\DEST"));
    EXPECT_EQ(1, EntriesNotExtracted);
}

TEST_F(Zip64Test, FatDriveTakesNoFileOfFourGigabytes) {
    // A host file just short of 4 GB (sparse): a write there stops at the
    // last byte a FAT file can hold, and the next one fails.
    WriteDosFile("C:\\NEAR.BIN", "");
    const uint64_t near = 0xFFFFFFF0ull;
    std::filesystem::resize_file(HostPath("NEAR.BIN"), near);
    ASSERT_TRUE(HeadlessFsSetDriveFat('C', true));
    EXPECT_EQ(0xFFFFFFFFull, RtLargestFile("C:\\NEAR.BIN"));
    EXPECT_EQ(UINT64_MAX, RtLargestFile("D:\\X"));
    HFILE f = _lopen("C:\\NEAR.BIN", OF_WRITE);
    ASSERT_NE(HFILE_ERROR, f);
    _llseek(f, 0, 2);  // 2^32 - 16 is beyond what the call can answer, but it gets there
    const char bytes[32] = {};
    EXPECT_EQ(15u, _lwrite(f, bytes, sizeof bytes));
    EXPECT_EQ((UINT)HFILE_ERROR, _lwrite(f, bytes, 1));
    _lclose(f);
    EXPECT_EQ(0xFFFFFFFFull, std::filesystem::file_size(HostPath("NEAR.BIN")));
    ASSERT_TRUE(HeadlessFsSetDriveFat('C', false));
    EXPECT_EQ(UINT64_MAX, RtLargestFile("C:\\NEAR.BIN"));
}

TEST_F(Zip64Test, MoreThan65535EntriesAreAllExtracted) {
    UseLongNames(true);
    LoadExecutable(
        PythonZipArchive("for i in range(65540):\n"
                         "    z.writestr('f/%05d' % i, str(i))\n"));
    ASSERT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(65540, Summary.EntryCount);
    ExtractToDest();
    EXPECT_EQ(0, EntriesNotExtracted);
    EXPECT_EQ(65540u, DosList("C:\\DEST\\f").size());
    EXPECT_EQ("65539", ReadDosFile("C:\\DEST\\f\\65539"));
}

TEST_F(Zip64Test, Zip64RecordsThatAreNotWhatTheySayMakeTheArchiveUnreadable) {
    const std::string good = HandMadeZip64({Stored("alpha.txt", "alpha"), Stored("bravo.txt", "bravo")});
    const size_t record = good.rfind("PK\6\6", std::string::npos, 4);
    const size_t locator = good.rfind("PK\6\7", std::string::npos, 4);
    const size_t central = good.find("PK\1\2", 0, 4);
    struct Case {
        const char* what;
        size_t at;
        std::string bytes;
    };
    const Case cases[] = {
        {"a locator that misses the ZIP64 end record", locator + 8, Qword(record + 1)},
        {"a locator beyond the file", locator + 8, Qword(1ull << 40)},
        {"a ZIP64 end record without its signature", record, "PK\7\6"},
        {"a directory offset that misses", record + 48, Qword(central + 2)},
        {"an extra field without the local offset", central + ZIP_CENTRAL_HEADER_SIZE + 9 + 2,
         std::string("\x10\x00", 2)},
        {"an extra field that is not the ZIP64 one", central + ZIP_CENTRAL_HEADER_SIZE + 9, std::string("\x02\x00", 2)},
    };
    for (const Case& c : cases) {
        std::string b = good;
        b.replace(c.at, c.bytes.size(), c.bytes);
        LoadExecutable(b);
        EXPECT_STREQ(ARCHIVE_DAMAGED_REASON, ArchiveUnreadable) << c.what;
        EXPECT_EQ(0, Summary.EntryCount) << c.what;
    }
    // Without the locator, all ones in the end record cannot be read.
    std::string b = good;
    b.replace(locator, 4, "PK\7\7");
    LoadExecutable(b);
    EXPECT_STREQ(ARCHIVE_DAMAGED_REASON, ArchiveUnreadable);
}

}  // namespace
