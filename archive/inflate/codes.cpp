// DecodeCodes of the reference path: the literal/length and distance codes
// of a Huffman block, decoded on the tables of tables.cpp into the circular
// window, one symbol at a time, the bits taken one byte at a time through
// NextInputByte. This is the decoder the tests hold the program's fast path
// (fast.cpp) to, so it stays the plain algorithm: no loop that skips a
// check, no copy wider than a byte.

#include "archive/inflate/inflate_internal.h"

#define WINDOW_MASK (INFLATE_WINDOW_SIZE - 1)

// Decodes one code the plain way: the first level indexed by the next bits
// of the input, then down the sub-tables. Null for an invalid code, or when
// the input runs out.
static const CodeEntry* DecodeSymbol(InflateState* state, const CodeEntry* table, uint32_t bits, uint32_t& buffer,
                                     uint32_t& count) {
    if (!Need(state, buffer, count, bits)) return nullptr;
    const CodeEntry* entry = table + (buffer & BitMasks[bits]);
    while (entry->Op > CODE_OP_LITERAL) {
        if (entry->Op == CODE_OP_INVALID) return nullptr;
        Drop(buffer, count, entry->CodeBits);
        uint32_t j = entry->Op - CODE_OP_LITERAL;
        if (!Need(state, buffer, count, j)) return nullptr;
        entry = entry->SubTable + (buffer & BitMasks[j]);
    }
    Drop(buffer, count, entry->CodeBits);
    return entry;
}

// Copies a match of length bytes from distance bytes back, one byte at a
// time and always forward, so that a distance shorter than the length
// repeats the latest bytes as the format means it to; the window is
// circular, and written out each time it fills.
static void CopyBack(InflateState* state, uint32_t& pos, uint32_t length, uint32_t distance) {
    uint8_t* const window = state->Window;
    while (length-- != 0) {
        window[pos] = window[(pos - distance) & WINDOW_MASK];
        if (++pos == INFLATE_WINDOW_SIZE) {
            FlushWindow(state, (int32_t)INFLATE_WINDOW_SIZE);
            pos = 0;
        }
    }
}

int32_t DecodeCodes(InflateState* state, const CodeEntry* literalTable, const CodeEntry* distanceTable,
                    uint32_t literalBits, uint32_t distanceBits) {
    uint32_t buffer = state->BitBuffer;
    uint32_t count = state->BitCount;
    uint32_t pos = state->WindowPos;
    int32_t result = INFLATE_BAD_DATA;

    if (!literalTable) goto leave;  // an empty literal/length code

    for (;;) {
        const CodeEntry* entry = DecodeSymbol(state, literalTable, literalBits, buffer, count);
        if (!entry) goto leave;
        if (entry->Op == CODE_OP_LITERAL) {
            state->Window[pos++] = (uint8_t)entry->Value;
            if (pos == INFLATE_WINDOW_SIZE) {
                FlushWindow(state, (int32_t)INFLATE_WINDOW_SIZE);
                pos = 0;
            }
            continue;
        }
        if (entry->Op == CODE_OP_END) {
            result = INFLATE_OK;
            goto leave;
        }

        // A length: its base, then its extra bits.
        uint32_t extra = entry->Op;
        if (!Need(state, buffer, count, extra)) goto leave;
        uint32_t length = entry->Value + (buffer & BitMasks[extra]);
        Drop(buffer, count, extra);

        // Its distance, the same way, from the distance code.
        if (!distanceTable) goto leave;  // a length with an empty distance code
        entry = DecodeSymbol(state, distanceTable, distanceBits, buffer, count);
        if (!entry) goto leave;
        extra = entry->Op;
        if (!Need(state, buffer, count, extra)) goto leave;
        uint32_t distance = entry->Value + (buffer & BitMasks[extra]);
        Drop(buffer, count, extra);
        CopyBack(state, pos, length, distance);
    }

leave:
    state->BitBuffer = buffer;
    state->BitCount = count;
    state->WindowPos = pos;
    return result;
}
