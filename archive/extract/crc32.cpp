// CRC-32 of the bytes written, as ZIP records it (the reflected polynomial
// 0xEDB88320, starting from all ones and inverted at the end).
//
// Slicing by sixteen: table k holds the CRC of a byte followed by k zero
// bytes, so sixteen bytes are folded in with sixteen independent lookups
// instead of a chain of sixteen. The tables (16 KB) are made at the first
// call rather than stored, so that they take no room in the executable.
#include "archive/extract/extract.h"

namespace {

constexpr uint32_t POLYNOMIAL = 0xEDB88320u;

constexpr int SLICES = 16;
uint32_t TABLES[SLICES][256];

void MakeTables() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? POLYNOMIAL ^ (c >> 1) : c >> 1;
        TABLES[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int k = 1; k < SLICES; ++k) TABLES[k][n] = (TABLES[k - 1][n] >> 8) ^ TABLES[0][TABLES[k - 1][n] & 0xFF];
}

// Little-endian load, whatever the host's byte order and alignment.
inline uint32_t Load32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

}  // namespace

uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, uint32_t count) {
    if (TABLES[0][1] == 0) MakeTables();  // entry 1 is never 0 once made
    uint32_t c = ~crc;
    while (count >= 16) {
        uint32_t a = Load32(data) ^ c;
        uint32_t b = Load32(data + 4);
        uint32_t d = Load32(data + 8);
        uint32_t e = Load32(data + 12);
        c = TABLES[15][a & 0xFF] ^ TABLES[14][(a >> 8) & 0xFF] ^ TABLES[13][(a >> 16) & 0xFF] ^ TABLES[12][a >> 24] ^
            TABLES[11][b & 0xFF] ^ TABLES[10][(b >> 8) & 0xFF] ^ TABLES[9][(b >> 16) & 0xFF] ^ TABLES[8][b >> 24] ^
            TABLES[7][d & 0xFF] ^ TABLES[6][(d >> 8) & 0xFF] ^ TABLES[5][(d >> 16) & 0xFF] ^ TABLES[4][d >> 24] ^
            TABLES[3][e & 0xFF] ^ TABLES[2][(e >> 8) & 0xFF] ^ TABLES[1][(e >> 16) & 0xFF] ^ TABLES[0][e >> 24];
        data += 16;
        count -= 16;
    }
    while (count-- > 0) c = (c >> 8) ^ TABLES[0][(c ^ *data++) & 0xFF];
    return ~c;
}
