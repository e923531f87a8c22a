// crc32_bench: the run's CRC-32 of written bytes against zlib's crc32 on the
// same buffer, in this one run. Prints both speeds and, last, the line
//   crc32: GB/s OURS ratio-to-zlib R
// where R is our speed divided by zlib's.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "archive/extract/extract.h"

namespace {

// The best of several passes over the buffer, in GB/s.
template <typename F>
double Speed(const std::vector<uint8_t>& data, F crc, uint32_t* result) {
    double best = 0;
    for (int pass = 0; pass < 7; ++pass) {
        auto start = std::chrono::steady_clock::now();
        uint32_t c = 0;
        // 32 KB pieces, as the decoder flushes its window.
        for (int round = 0; round < 8; ++round)
            for (size_t at = 0; at < data.size(); at += 32768)
                c = crc(c, data.data() + at, (uint32_t)std::min<size_t>(32768, data.size() - at));
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::max(best, 8.0 * (double)data.size() / seconds / 1e9);
        *result = c;
    }
    return best;
}

}  // namespace

int main() {
    std::vector<uint8_t> data(64u << 20);
    uint32_t x = 1;
    for (uint8_t& b : data) {
        x = x * 1664525u + 1013904223u;
        b = (uint8_t)(x >> 24);
    }
    uint32_t ours = 0, theirs = 0;
    double ourSpeed = Speed(data, UpdateCrc32, &ours);
    double zlibSpeed = Speed(
        data, [](uint32_t c, const uint8_t* p, uint32_t n) { return (uint32_t)crc32(c, p, n); }, &theirs);
    if (ours != theirs) {
        printf("crc32: results differ (%08X, zlib %08X)\n", ours, theirs);
        return 1;
    }
    printf("ours  %.2f GB/s\nzlib  %.2f GB/s\n", ourSpeed, zlibSpeed);
    printf("crc32: GB/s %.2f ratio-to-zlib %.2f\n", ourSpeed, ourSpeed / zlibSpeed);
    return 0;
}
