// Archives that are not what they say: cut downloads, directories that are
// missed or damaged, end records that count wrongly. Either the archive is
// refused at start-up and nothing is extracted, or every entry the directory
// holds is extracted and what is missing is counted.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"
#include "tests/extract/writer_archives.h"

namespace {

// Three files as Python's zipfile writes them, one deflated.
const char* const kThreeFiles =
    "z.writestr('a.txt', 'alpha ' * 10)\n"
    "z.writestr(zipfile.ZipInfo('docs/b.txt'), 'bravo ' * 2000, zipfile.ZIP_DEFLATED)\n"
    "z.writestr('c.txt', 'charlie')\n";

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    while (times-- > 0) out += piece;
    return out;
}

class DamagedArchiveTest : public ExtractWorld {
  protected:
    static std::vector<std::string> NotExtractedLines() {
        std::vector<std::string> out;
        for (const std::string& line : HeadlessUiLogEvents("debug"))
            if (line.find("Not extracted: ") != std::string::npos) out.push_back(line);
        return out;
    }
    static size_t Find(const std::string& bytes, const char* signature) { return bytes.find(signature, 0, 4); }
    static size_t FindLast(const std::string& bytes, const char* signature) {
        return bytes.rfind(signature, std::string::npos, 4);
    }
};

TEST_F(DamagedArchiveTest, WholeArchiveIsRead) {
    std::string good = PythonZipArchive(kThreeFiles);
    LoadExecutable(good);
    EXPECT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(3, Summary.EntryCount);
    EXPECT_EQ(60 + 12000 + 7, Summary.TotalBytes);
}

TEST_F(DamagedArchiveTest, ArchivesNotWhatTheySayAreRefusedAtStartUp) {
    const std::string good = PythonZipArchive(kThreeFiles);
    const size_t directory = Find(good, "PK\1\2");
    const size_t second = good.find("PK\1\2", directory + 4, 4);
    const size_t end = FindLast(good, "PK\5\6");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"cut in the data", good.substr(0, directory - 100)},
        {"cut in the directory", good.substr(0, second + 10)},
        {"cut in the end record", good.substr(0, end + 12)},
        {"the image without an archive", good.substr(0, SETUP_BLOCK_OFFSET)},
    };
    // A directory offset that misses the first header, by a little or by
    // landing in an entry's data.
    for (uint32_t offset : {(uint32_t)directory + 1, (uint32_t)directory - 40}) {
        std::string b = good;
        PutDword(b, (uint32_t)end + ZIP_END_DIRECTORY_OFFSET, offset);
        cases.push_back({"a directory offset that misses", b});
    }
    {
        std::string b = good;
        b[second + 2] = 'X';  // "PKX\2"
        cases.push_back({"a central header without its signature", b});
    }
    {
        std::string b = good;
        PutDword(b, (uint32_t)end + ZIP_END_DIRECTORY_OFFSET, 0x7FFFFF00u);
        cases.push_back({"a directory past the end of the file", b});
    }
    for (const Case& c : cases) {
        LoadExecutable(c.bytes);
        EXPECT_STREQ(ARCHIVE_DAMAGED_REASON, ArchiveUnreadable) << c.what;
        EXPECT_EQ(0, Summary.EntryCount) << c.what;
        EXPECT_EQ(0, Summary.TotalBytes) << c.what;
        // Nothing of it is extracted, even when the run is started.
        Notifications.clear();
        ExtractToDest();
        EXPECT_TRUE(DosList("C:\\DEST").empty()) << c.what;
    }
}

TEST_F(DamagedArchiveTest, EmptyArchiveIsReadable) {
    LoadExecutable(PythonZipArchive("pass\n"));
    EXPECT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(0, Summary.EntryCount);
}

TEST_F(DamagedArchiveTest, EndRecordCountingFewerEntriesExtractsThemAll) {
    std::string b = PythonZipArchive(kThreeFiles);
    const size_t end = FindLast(b, "PK\5\6");
    for (uint32_t field : {ZIP_END_TOTAL_ENTRIES, ZIP_END_DISK_ENTRIES}) PutWord(b, (uint32_t)end + field, 1);
    LoadExecutable(b);
    EXPECT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(3, Summary.EntryCount);
    EXPECT_EQ(60 + 12000 + 7, Summary.TotalBytes);
    ExtractToDest();
    EXPECT_EQ(Repeat("alpha ", 10), ReadDosFile("C:\\DEST\\a.txt"));
    EXPECT_EQ(Repeat("bravo ", 2000), ReadDosFile("C:\\DEST\\docs\\b.txt"));
    EXPECT_EQ("charlie", ReadDosFile("C:\\DEST\\c.txt"));
    EXPECT_EQ(0, EntriesNotExtracted);
}

TEST_F(DamagedArchiveTest, HeaderDamagedAfterStartUpEndsTheRunAndCountsTheRest) {
    std::string b = PythonZipArchive(kThreeFiles);
    LoadExecutable(b);
    ASSERT_EQ(3, Summary.EntryCount);
    // The file changes under the program: the second header loses its
    // signature, and the run must not read names and sizes from whatever
    // lies there.
    const size_t second = b.find("PK\1\2", Find(b, "PK\1\2") + 4, 4);
    b[second] = 'X';
    WriteHostFile("ARCHIVE.EXE", b);
    ExtractToDest();
    EXPECT_EQ((std::vector<std::string>{"a.txt"}), DosList("C:\\DEST"));
    EXPECT_EQ(2, EntriesNotExtracted);
    ASSERT_EQ(1u, NotExtractedLines().size());
    EXPECT_NE(std::string::npos, NotExtractedLines()[0].find("Not extracted: 2 entries (not in the directory)"));
}

}  // namespace
