// The CRC-32 of written bytes, against zlib's on the same bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "archive/extract/extract.h"
#include "tests/extract/archive_fixture.h"

namespace {

uint32_t Ours(const std::string& bytes, size_t from = 0, size_t count = std::string::npos) {
    std::string piece = bytes.substr(from, count);
    return UpdateCrc32(0, (const uint8_t*)piece.data(), (uint32_t)piece.size());
}

uint32_t Zlibs(const std::string& bytes) { return (uint32_t)crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size()); }

TEST(UpdateCrc32, KnownValues) {
    EXPECT_EQ(0u, Ours(""));
    EXPECT_EQ(0xCBF43926u, Ours("123456789"));  // the check value of this CRC
    EXPECT_EQ(0xE8B7BE43u, Ours("a"));
    EXPECT_EQ(0x2144DF1Cu, Ours(std::string(4, '\0')));
}

TEST(UpdateCrc32, MatchesZlibAtEveryLengthAndAlignment) {
    std::string noise = NoiseBytes(300, 17);
    for (size_t from = 0; from < 9; ++from)
        for (size_t count = 0; count + from <= noise.size(); count += 1 + count / 16)
            ASSERT_EQ(Zlibs(noise.substr(from, count)), Ours(noise, from, count)) << from << " " << count;
}

TEST(UpdateCrc32, ChainsOverPieces) {
    // As the run feeds it: the window flushes of the decoder, stored chunks.
    std::string data = NoiseBytes(100000, 3);
    const size_t pieces[] = {1, 7, 5000, 32768, 13, 8};
    uint32_t crc = 0;
    size_t at = 0;
    for (size_t i = 0; at < data.size(); ++i) {
        size_t n = std::min(pieces[i % 6], data.size() - at);
        crc = UpdateCrc32(crc, (const uint8_t*)data.data() + at, (uint32_t)n);
        at += n;
    }
    EXPECT_EQ(Zlibs(data), crc);
}

}  // namespace
