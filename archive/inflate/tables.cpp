// Huffman decoding tables.
//
// A code is decoded by looking up the next l bits (l = LookupBits) in the
// first-level table. A code longer than that finds a link there to a
// sub-table, indexed by the bits that follow, and so on. Every slot that a
// lookup can reach is defined: the codes an incomplete set of lengths leaves
// unused are filled in as invalid entries of the longest length.
#include <cstdlib>

#include "archive/inflate/inflate.h"

#define CODE_MAX_BITS 16   // counts exist for lengths 0 .. 16
#define CODE_MAX_SYMBOLS 288

// Allocates a table of 2^bits slots behind its hidden link slot and returns
// its first slot, or null.
static CodeEntry* AllocateTable(uint32_t bits) {
    CodeEntry* block = (CodeEntry*)malloc(((size_t)1 << bits) * sizeof(CodeEntry) + sizeof(CodeEntry));
    if (!block) return nullptr;
    block->Op = 0;
    block->CodeBits = 0;
    block->SubTable = nullptr;
    return block + 1;
}

void FreeDecodeTable(CodeEntry* table) {
    while (table) {
        CodeEntry* block = table - 1;
        table = block->SubTable;
        free(block);
    }
}

int32_t BuildDecodeTable(const uint32_t* lengths, uint32_t n, uint32_t s, const uint16_t* bases,
                         const uint16_t* extras, CodeEntry** result, uint32_t* lookupBits) {
    uint32_t count[CODE_MAX_BITS + 1];
    uint32_t offset[CODE_MAX_BITS + 1];
    uint16_t sorted[CODE_MAX_SYMBOLS];

    *result = nullptr;
    if (n > CODE_MAX_SYMBOLS) n = CODE_MAX_SYMBOLS;

    // 1. How many codes of each length.
    for (uint32_t j = 0; j <= CODE_MAX_BITS; j++) count[j] = 0;
    for (uint32_t v = 0; v < n; v++) {
        uint32_t len = lengths[v] <= CODE_MAX_BITS ? lengths[v] : CODE_MAX_BITS;
        count[len]++;
    }

    // 2. An empty code: no table at all.
    if (count[0] == n) {
        *lookupBits = 0;
        return TABLE_COMPLETE;
    }

    // 3. The first-level width: at least the shortest code, at most the
    // longest.
    uint32_t kmin = 1;
    while (count[kmin] == 0) kmin++;
    uint32_t g = CODE_MAX_BITS;
    while (count[g] == 0) g--;
    uint32_t l = *lookupBits;
    if (l < kmin) l = kmin;
    if (l > g) l = g;
    *lookupBits = l;

    // 4. Completeness. The codes still missing at the longest length become
    // filling codes, so that every reachable slot gets an entry.
    int32_t y = (int32_t)1 << kmin;
    for (uint32_t j = kmin; j < g; j++) {
        y -= (int32_t)count[j];
        if (y < 0) return TABLE_OVERSUBSCRIBED;
        y <<= 1;
    }
    y -= (int32_t)count[g];
    if (y < 0) return TABLE_OVERSUBSCRIBED;
    count[g] += (uint32_t)y;

    // 5, 6. Symbols in canonical order: by length, then by symbol.
    offset[1] = 0;
    for (uint32_t j = 1; j < g; j++) offset[j + 1] = offset[j] + count[j];
    uint32_t assigned = 0;
    for (uint32_t v = 0; v < n; v++) {
        uint32_t len = lengths[v] <= CODE_MAX_BITS ? lengths[v] : CODE_MAX_BITS;
        if (len != 0) {
            sorted[offset[len]++] = (uint16_t)v;
            assigned++;
        }
    }

    // 7. Generate the codes in order, opening a table one level deeper each
    // time a code no longer fits the levels open.
    CodeEntry* stack[CODE_MAX_BITS + 1];   // open table of each level
    uint32_t size[CODE_MAX_BITS + 1];      // its slot count
    uint32_t prefix[CODE_MAX_BITS + 1];    // code bits that led to it
    CodeEntry* lastTable = nullptr;        // end of the chain
    uint32_t i = 0;                        // current code, bit-reversed
    uint32_t cursor = 0;                   // into sorted
    int32_t h = -1;                        // level of the current table
    int32_t w = -(int32_t)l;               // bits consumed above it
    uint32_t z = 0;                        // slots in the current table
    prefix[0] = 0;

    for (uint32_t k = kmin; k <= g; k++) {
        uint32_t a = count[k];
        while (a-- != 0) {
            // 7.1 Open tables until this code fits.
            while ((int32_t)k > w + (int32_t)l) {
                h++;
                w += (int32_t)l;
                uint32_t zmax = g - (uint32_t)w < l ? g - (uint32_t)w : l;
                // zmax is a hard limit: a table wider than l would break the
                // rule that every level above a sub-table consumes l bits. A
                // code longer than w + l gets a further level instead. (With
                // the widths the block decoders ask for, k - w never exceeds
                // l; narrower first levels need the limit.)
                uint32_t j = k - (uint32_t)w;
                if (j > zmax) j = zmax;
                uint32_t f = 1u << j;
                if (f > a + 1 && j < zmax) {
                    // Too few codes of this length to fill a j-bit table:
                    // widen it while the longer codes still leave room.
                    f -= a + 1;
                    for (;;) {
                        j++;
                        if (j == zmax) break;
                        f <<= 1;
                        if (f <= count[(uint32_t)w + j]) break;
                        f -= count[(uint32_t)w + j];
                    }
                }
                z = 1u << j;
                CodeEntry* table = AllocateTable(j);
                if (!table) {
                    FreeDecodeTable(*result);
                    *result = nullptr;
                    return TABLE_NO_MEMORY;
                }
                if (lastTable)
                    (lastTable - 1)->SubTable = table;
                else
                    *result = table;
                lastTable = table;
                stack[h] = table;
                size[h] = z;
                if (h > 0) {
                    prefix[h] = i;
                    CodeEntry link;
                    link.Op = (uint8_t)(CODE_OP_LITERAL + j);
                    link.CodeBits = (uint8_t)l;
                    link.SubTable = table;
                    // A table is opened at the first code of its prefix, so
                    // the bits of i above the parent's level are zero here;
                    // the mask only keeps a slip from writing outside.
                    stack[h - 1][(i >> ((uint32_t)w - l)) & (size[h - 1] - 1)] = link;
                }
            }

            // 7.2 The entry for this code.
            CodeEntry entry;
            entry.CodeBits = (uint8_t)(k - (uint32_t)w);
            entry.Value = 0;
            if (cursor >= assigned) {
                entry.Op = CODE_OP_INVALID;  // a filling code
            } else {
                uint32_t v = sorted[cursor++];
                if (v < s) {
                    entry.Op = v < 256 ? CODE_OP_LITERAL : CODE_OP_END;
                    entry.Value = (uint16_t)v;
                } else {
                    entry.Op = (uint8_t)extras[v - s];
                    entry.Value = bases[v - s];
                }
            }

            // 7.3 Into every slot whose bits at this level match the code.
            uint32_t step = 1u << (k - (uint32_t)w);
            for (uint32_t slot = i >> (uint32_t)w; slot < size[h]; slot += step) stack[h][slot] = entry;

            // 7.4 The next k-bit code, in bit-reversed order.
            uint32_t bit = 1u << (k - 1);
            while (i & bit) {
                i ^= bit;
                bit >>= 1;
            }
            i ^= bit;

            // 7.5 Close the tables this code has left.
            while ((i & ((1u << (uint32_t)w) - 1)) != prefix[h]) {
                h--;
                w -= (int32_t)l;
            }
        }
    }

    // 8. Incomplete, unless the code is a single one-bit code.
    return (y != 0 && g != 1) ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}
