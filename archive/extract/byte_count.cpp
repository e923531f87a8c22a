// Byte counts as the wizard shows them: decimal, in groups of three digits.
#include "archive/extract/extract.h"

void FormatByteCount(int64_t value, char* out) {
    if (value < 0) {
        wsprintf(out, "%ld", (LONG)value);
        return;
    }
    // The groups of three digits from the right, then written from the left.
    uint16_t groups[7];
    int n = 0;
    uint64_t rest = (uint64_t)value;
    do {
#if UINTPTR_MAX > 0xFFFFFFFFu
        // A 64-bit processor divides 64 bits in one instruction.
        groups[n++] = (uint16_t)(rest % 1000);
        rest /= 1000;
#else
        // Divided by 1000 in 16-bit steps of 32-bit divisions, so that a
        // 32-bit build needs no 64-bit division routine.
        uint32_t high = (uint32_t)(rest >> 32);
        uint32_t middle = ((high % 1000) << 16) | (uint32_t)((rest >> 16) & 0xFFFF);
        uint32_t low = ((middle % 1000) << 16) | (uint32_t)(rest & 0xFFFF);
        groups[n++] = (uint16_t)(low % 1000);
        rest = ((uint64_t)(high / 1000) << 32) + ((uint64_t)(middle / 1000) << 16) + low / 1000;
#endif
    } while (rest > 0);
    out += wsprintf(out, "%ld", (LONG)groups[--n]);
    while (n > 0) out += wsprintf(out, ",%03ld", (LONG)groups[--n]);
}
