// The fast path's decoding tables: one array of 32-bit slots per code, the
// first level indexed by the next Bits bits of the input, and for codes
// longer than that one sub-table per first-level prefix, each just wide
// enough for the codes under its prefix. Codes are generated in canonical
// order (by length, then by symbol) as bit-reversed values, as the reference
// builder does.
#include <cstring>

#include "archive/inflate/inflate.h"

#define FAST_MAX_LENGTH 15

// What an empty code decodes every pattern to.
static const uint32_t EmptyCodeSlot = FAST_INVALID;

// The entry of symbol v with codeBits bits at its level.
static inline uint32_t SymbolEntry(uint32_t v, uint32_t codeBits, uint32_t s, const uint16_t* bases,
                                   const uint16_t* extras) {
    if (v < s) {
        if (v < 256) return FAST_LITERAL | v << 16 | codeBits << 8 | codeBits;
        return FAST_END | codeBits << 8 | codeBits;
    }
    uint32_t extra = extras[v - s];
    if (extra > CODE_OP_MAX_EXTRA) return FAST_INVALID;  // symbols 286 and 287
    return (uint32_t)bases[v - s] << 16 | codeBits << 8 | (codeBits + extra);
}

// The next k-bit code after i, both bit-reversed.
static inline uint32_t NextCode(uint32_t i, uint32_t k) {
    uint32_t bit = 1u << (k - 1);
    while (i & bit) {
        i ^= bit;
        bit >>= 1;
    }
    return i ^ bit;
}

int32_t BuildFastTable(const uint32_t* lengths, uint32_t n, uint32_t s, const uint16_t* bases, const uint16_t* extras,
                       uint32_t maxBits, uint32_t askedBits, uint32_t* slots, uint32_t capacity, FastCode* code) {
    uint32_t count[FAST_MAX_LENGTH + 1] = {0};
    uint32_t offset[FAST_MAX_LENGTH + 2];
    uint16_t sorted[288];
    if (n > 288) n = 288;
    for (uint32_t v = 0; v < n; v++) count[lengths[v]]++;

    if (count[0] == n) {
        code->Slots = &EmptyCodeSlot;
        code->Bits = 0;
        code->NeedBits = 0;
        return TABLE_COMPLETE;
    }
    uint32_t kmin = 1;
    while (count[kmin] == 0) kmin++;
    uint32_t g = FAST_MAX_LENGTH;
    while (count[g] == 0) g--;

    // Completeness, as the reference builder judges it.
    int32_t left = 1;
    for (uint32_t k = 1; k <= g; k++) {
        left = (left << 1) - (int32_t)count[k];
        if (left < 0) return TABLE_OVERSUBSCRIBED;
    }
    const int32_t result = (left != 0 && g != 1) ? TABLE_INCOMPLETE : TABLE_COMPLETE;
    // The first level is never narrower than the shortest code.
    const uint32_t bits = g < maxBits ? g : maxBits > kmin ? maxBits : kmin;
    if (left != 0 && g > bits) return result;  // the callers reject such a code unbuilt
    if ((1u << bits) > capacity) return TABLE_NO_MEMORY;

    code->Slots = slots;
    code->Bits = bits;
    code->NeedBits = askedBits < kmin ? kmin : askedBits > g ? g : askedBits;

    offset[1] = 0;
    for (uint32_t k = 1; k <= FAST_MAX_LENGTH; k++) offset[k + 1] = offset[k] + count[k];
    for (uint32_t v = 0; v < n; v++)
        if (lengths[v] != 0) sorted[offset[lengths[v]]++] = (uint16_t)v;

    // Codes that fit the first level, length by length in a table that
    // doubles as the length grows: while the codes of length k are placed it
    // is 2^k slots wide and each takes one slot; doubling copies every entry
    // to the slot that differs in bit k, which the code does not look at.
    // The unused patterns of an incomplete code (only in the first level
    // here) stay invalid through the doubling.
    const uint32_t size = 1u << bits;
    uint32_t i = 0;
    uint32_t cursor = 0;
    uint32_t k = kmin;
    uint32_t width = 1u << kmin;
    if (left != 0)
        for (uint32_t slot = 0; slot < width; slot++) slots[slot] = FAST_INVALID;
    for (;; k++) {
        for (uint32_t c = count[k]; c != 0; c--) {
            slots[i] = SymbolEntry(sorted[cursor++], k, s, bases, extras);
            i = NextCode(i, k);
        }
        if (k == bits) break;
        memcpy(slots + width, slots, width * sizeof(uint32_t));
        width <<= 1;
    }
    k++;

    // Longer codes: a sub-table for each first-level prefix, opened at the
    // prefix's first code and made wide enough for the codes still to come
    // under it (the code is complete here, so they fill it exactly).
    uint32_t next = size;    // first free slot
    uint32_t prefix = size;  // prefix of the open sub-table (none yet)
    uint32_t table = 0;      // its first slot
    uint32_t tableBits = 0;  // its width
    for (; k <= g; k++) {
        for (; count[k] != 0; count[k]--) {
            if ((i & (size - 1)) != prefix) {
                prefix = i & (size - 1);
                tableBits = k - bits;
                int32_t room = 1 << tableBits;
                while (tableBits + bits < g) {
                    room -= (int32_t)count[tableBits + bits];
                    if (room <= 0) break;
                    tableBits++;
                    room <<= 1;
                }
                if (next + (1u << tableBits) > capacity) return TABLE_NO_MEMORY;
                table = next;
                next += 1u << tableBits;
                slots[prefix] = FAST_SUBTABLE | table << 16 | tableBits << 8 | bits;
            }
            uint32_t entry = SymbolEntry(sorted[cursor++], k - bits, s, bases, extras);
            for (uint32_t slot = i >> bits; slot < (1u << tableBits); slot += 1u << (k - bits))
                slots[table + slot] = entry;
            i = NextCode(i, k);
        }
    }
    return result;
}
