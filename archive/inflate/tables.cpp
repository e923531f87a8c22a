// Huffman decoding tables.
//
// A code is decoded by looking up the next l bits (l = LookupBits) in the
// first-level table. A code longer than that finds a link there to a
// sub-table, indexed by the bits that follow, and so on. Every slot that a
// lookup can reach is defined: the codes an incomplete set of lengths leaves
// unused are filled in as invalid entries of the longest length.
#include <cstdlib>

#include "archive/inflate/inflate.h"

#define CODE_MAX_BITS 16  // counts exist for lengths 0 .. 16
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

int32_t BuildDecodeTable(const uint32_t* lengths, uint32_t n, uint32_t s, const uint16_t* bases, const uint16_t* extras,
                         CodeEntry** result, uint32_t* lookupBits) {
    uint32_t count[CODE_MAX_BITS + 1];
    uint32_t offset[CODE_MAX_BITS + 1];
    uint16_t sorted[CODE_MAX_SYMBOLS];

    *result = nullptr;
    if (n > CODE_MAX_SYMBOLS) n = CODE_MAX_SYMBOLS;

    // 1. How many codes of each length.
    for (uint32_t bits = 0; bits <= CODE_MAX_BITS; bits++) count[bits] = 0;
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
    uint32_t shortest = 1;
    while (count[shortest] == 0) shortest++;
    uint32_t longest = CODE_MAX_BITS;
    while (count[longest] == 0) longest--;
    uint32_t rootBits = *lookupBits;
    if (rootBits < shortest) rootBits = shortest;
    if (rootBits > longest) rootBits = longest;
    *lookupBits = rootBits;

    // 4. Completeness. The codes still missing at the longest length
    // (unused: the codes of that length no symbol takes) become filling
    // codes, so that every reachable slot gets an entry.
    int32_t unused = (int32_t)1 << shortest;
    for (uint32_t bits = shortest; bits < longest; bits++) {
        unused -= (int32_t)count[bits];
        if (unused < 0) return TABLE_OVERSUBSCRIBED;
        unused <<= 1;
    }
    unused -= (int32_t)count[longest];
    if (unused < 0) return TABLE_OVERSUBSCRIBED;
    count[longest] += (uint32_t)unused;

    // 5, 6. Symbols in canonical order: by length, then by symbol.
    offset[1] = 0;
    for (uint32_t bits = 1; bits < longest; bits++) offset[bits + 1] = offset[bits] + count[bits];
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
    // The state of the walk over the codes, shortest first:
    //   length     the length of the codes being placed
    //   left       codes of that length still to place
    //   code       the current code, bit-reversed (the order the input
    //              delivers its bits in), so that a table's index is its low
    //              bits
    //   level      the level of the table open deepest (-1: none yet)
    //   bitsAbove  the code bits consumed by the levels above that table
    //              (-rootBits before the first table opens)
    //   cursor     the next symbol of sorted to place
    // and, while a table is being opened, its width in bits (bits), the
    // widest it may be (widest), and the slots of a table of that width that
    // the codes of this length would leave empty (spare).
    CodeEntry* stack[CODE_MAX_BITS + 1];  // the open table of each level
    uint32_t size[CODE_MAX_BITS + 1];     // its slot count
    uint32_t prefix[CODE_MAX_BITS + 1];   // the code bits that led to it
    CodeEntry* lastTable = nullptr;       // the end of the chain of tables
    uint32_t code = 0;
    uint32_t cursor = 0;
    int32_t level = -1;
    int32_t bitsAbove = -(int32_t)rootBits;
    prefix[0] = 0;

    for (uint32_t length = shortest; length <= longest; length++) {
        uint32_t left = count[length];
        while (left-- != 0) {
            // 7.1 Open tables until this code fits.
            while ((int32_t)length > bitsAbove + (int32_t)rootBits) {
                level++;
                bitsAbove += (int32_t)rootBits;
                uint32_t widest = longest - (uint32_t)bitsAbove < rootBits ? longest - (uint32_t)bitsAbove : rootBits;
                // widest is a hard limit: a table wider than rootBits would break
                // the rule that every level above a sub-table consumes rootBits bits.
                // A code longer than bitsAbove + rootBits gets a further level
                // instead. (With the widths the block decoders ask for, length -
                // bitsAbove never exceeds rootBits; narrower first levels need it.)
                uint32_t bits = length - (uint32_t)bitsAbove;
                if (bits > widest) bits = widest;
                uint32_t spare = 1u << bits;
                if (spare > left + 1 && bits < widest) {
                    // Too few codes of this length to fill a table of that width:
                    // widen it while the longer codes still leave room.
                    spare -= left + 1;
                    for (;;) {
                        bits++;
                        if (bits == widest) break;
                        spare <<= 1;
                        if (spare <= count[(uint32_t)bitsAbove + bits]) break;
                        spare -= count[(uint32_t)bitsAbove + bits];
                    }
                }
                CodeEntry* table = AllocateTable(bits);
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
                stack[level] = table;
                size[level] = 1u << bits;
                if (level > 0) {
                    prefix[level] = code;
                    CodeEntry link;
                    link.Op = (uint8_t)(CODE_OP_LITERAL + bits);
                    link.CodeBits = (uint8_t)rootBits;
                    link.SubTable = table;
                    // A table is opened at the first code of its prefix, so
                    // the bits of code above the parent's level are zero here;
                    // the mask only keeps a slip from writing outside.
                    stack[level - 1][(code >> ((uint32_t)bitsAbove - rootBits)) & (size[level - 1] - 1)] = link;
                }
            }

            // 7.2 The entry for this code.
            CodeEntry entry;
            entry.CodeBits = (uint8_t)(length - (uint32_t)bitsAbove);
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
            uint32_t step = 1u << (length - (uint32_t)bitsAbove);
            for (uint32_t slot = code >> (uint32_t)bitsAbove; slot < size[level]; slot += step)
                stack[level][slot] = entry;

            // 7.4 The next code of this length, in bit-reversed order.
            uint32_t bit = 1u << (length - 1);
            while (code & bit) {
                code ^= bit;
                bit >>= 1;
            }
            code ^= bit;

            // 7.5 Close the tables this code has left.
            while ((code & ((1u << (uint32_t)bitsAbove) - 1)) != prefix[level]) {
                level--;
                bitsAbove -= (int32_t)rootBits;
            }
        }
    }

    // 8. Incomplete, unless the code is a single one-bit code.
    return (unused != 0 && longest != 1) ? TABLE_INCOMPLETE : TABLE_COMPLETE;
}
