// One entry of 4,600,000,006 bytes, as Python's zipfile writes it (sizes in
// the ZIP64 extra field) from a generated stream: the welcome total, the
// extraction through the decoder past 4 GB with its size and CRC-32 checked,
// and the file on disk. Behind the ctest label "large": it writes 4.6 GB.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "archive/extract/extract.h"
#include "tests/extract/test_world.h"
#include "tests/extract/writer_archives.h"

namespace {

using LargeZip64Test = ExtractWorld;

TEST_F(LargeZip64Test, EntryOfMoreThanFourGigabytesIsExtracted) {
    const uint64_t size = 4600000006ull;
    // A repeating line, so that the archive stays small (some 5 MB) and the
    // data is not all one byte.
    InstallExecutable(
        PythonZipArchive("z.writestr('small.txt', 'small')\n"
                         "line = b''.join(b'%07d archive entry past four gigabytes\\n' % i for i in range(1 << 12))\n"
                         "info = zipfile.ZipInfo('big/huge.bin')\n"
                         "info.compress_type = zipfile.ZIP_DEFLATED\n"
                         "with z.open(info, 'w', force_zip64=True) as f:\n"
                         "    left = " +
                         std::to_string(size) +
                         "\n"
                         "    while left:\n"
                         "        piece = line[:left]\n"
                         "        f.write(piece)\n"
                         "        left -= len(piece)\n"));
    LoadSetupBlock();
    ASSERT_EQ(nullptr, ArchiveUnreadable);
    EXPECT_EQ(2, Summary.EntryCount);
    EXPECT_EQ((int64_t)(size + 5), Summary.TotalBytes);
    CreateDestinationFolder("C:\\DEST");
    strcpy(DestinationPath, "C:\\DEST");
    ExtractionRun();
    EXPECT_EQ(0, EntriesNotExtracted);
    EXPECT_EQ(size, std::filesystem::file_size(HostPath("DEST/big/huge.bin")));
    EXPECT_EQ((int64_t)(size + 5), ExtractedBytes);
    std::filesystem::remove(HostPath("DEST/big/huge.bin"));
}

}  // namespace
