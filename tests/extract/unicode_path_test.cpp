// Names as Info-ZIP on Windows writes them: '?' in the header's name for each
// character the OEM code page lacks, the real name in UTF-8 in the Unicode
// Path extra field (0x7075) with the CRC-32 of the header's name. The field
// names the entry only while that CRC matches, and its UTF-8 is spelled as a
// name marked as UTF-8 is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "tests/extract/test_world.h"
#include "tests/extract/writer_archives.h"

namespace {

// Python that writes one entry per (raw, real, version, crc) line: the raw
// name in the header, the real one in the field; crc None is the raw name's.
const char* const kWriteEntries =
    "import struct, zlib\n"
    "def entry(raw, real, version=1, crc=None):\n"
    "    info = zipfile.ZipInfo(raw)\n"
    "    u = real.encode('utf-8')\n"
    "    crc = zlib.crc32(raw.encode('ascii')) if crc is None else crc\n"
    "    info.extra = struct.pack('<HHBI', 0x7075, 5 + len(u), version, crc) + u\n"
    "    z.writestr(info, raw + ' as ' + real)\n";

class UnicodePathTest : public ExtractWorld {
  protected:
    void SetUp() override {
        ExtractWorld::SetUp();
        UseLongNames(true);
    }
    // The names the run makes in C:\DEST of the entries the Python lines
    // write, each line a call of entry(...) or z.writestr(...).
    std::vector<std::string> Extracted(const std::string& entries, const char* folder = "C:\\DEST") {
        LoadExecutable(PythonZipArchive(std::string(kWriteEntries) + entries));
        EXPECT_EQ(nullptr, ArchiveUnreadable);
        ExtractToDest();
        return DosList(folder);
    }
};

TEST_F(UnicodePathTest, FieldWhoseCrcMatchesNamesTheEntryAsUtf8NamesAre) {
    // The same names marked as UTF-8 (bit 11) give the spelling to expect.
    const std::vector<std::string> marked = Extracted(
        "for name in ('caf\u00e9.txt', '\u65e5\u672c.txt', 'na\u00efve.txt'):\n"
        "    info = zipfile.ZipInfo(name)\n"
        "    info.flag_bits |= 0x800\n"
        "    z.writestr(info, name)\n");
    ASSERT_EQ(3u, marked.size());
    std::filesystem::remove_all(HostPath("DEST"));

    const std::vector<std::string> named = Extracted(
        "entry('caf?.txt', 'caf\u00e9.txt')\n"
        "entry('??.txt', '\u65e5\u672c.txt')\n"
        "entry('na?ve.txt', 'na\u00efve.txt')\n");
    EXPECT_EQ(marked, named);
    EXPECT_EQ(0, EntriesNotExtracted);
}

TEST_F(UnicodePathTest, FolderComponentsComeFromTheFieldToo) {
    const std::vector<std::string> marked = Extracted(
        "info = zipfile.ZipInfo('d\u00f6r/x.txt')\n"
        "info.flag_bits |= 0x800\n"
        "z.writestr(info, 'marked')\n");
    ASSERT_EQ(1u, marked.size());
    std::filesystem::remove_all(HostPath("DEST"));
    EXPECT_EQ(marked, Extracted("entry('d?r/x.txt', 'd\u00f6r/x.txt')\n"));
    EXPECT_EQ("d?r/x.txt as d\u00f6r/x.txt", ReadHostFile("DEST/" + marked[0] + "/x.txt"));
}

TEST_F(UnicodePathTest, FieldThatIsNotForThisNameIsIgnored) {
    // A CRC of another name (the header's name was changed after the field
    // was written), an unknown version: the header's own name stands, as
    // the status line shows.
    struct Case {
        const char* what;
        const char* line;
    };
    const Case cases[] = {
        {"another name's CRC", "entry('plain.txt', 'other.txt', crc=zlib.crc32(b'other.txt'))\n"},
        {"version 2", "entry('plain.txt', 'other.txt', version=2)\n"},
        {"a field cut short",
         "info = zipfile.ZipInfo('plain.txt')\n"
         "info.extra = struct.pack('<HHB', 0x7075, 3, 1) + b'xy'\n"
         "z.writestr(info, 'plain')\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ((std::vector<std::string>{"plain.txt"}), Extracted(c.line)) << c.what;
        std::filesystem::remove_all(HostPath("DEST"));
    }
}

}  // namespace
