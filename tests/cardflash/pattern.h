// Test images: count bytes of a seeded xorshift sequence, the same for the
// same seed on every run.
#ifndef TESTS_CARDFLASH_PATTERN_H
#define TESTS_CARDFLASH_PATTERN_H

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> pattern_bytes(size_t count, uint32_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<uint8_t>(x >> 11);
    }
    return bytes;
}

#endif
