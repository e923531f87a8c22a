// Block decoding and the decoder driver of the reference path: the block
// decoders as the format describes them, on the tables of tables.cpp and the
// DecodeCodes of codes.cpp. The program decodes with the fast path
// (fast.cpp); the tests compare the two.
//
// Each block decoder works on local copies of the bit buffer, its count and
// the window position, and writes them back into the state when it returns.
#include <cstdlib>

#include "archive/inflate/inflate_internal.h"

// The reference window: written out whole, and filled again from its start.
static uint32_t FlushWholeWindow(InflateState* state, uint32_t) {
    FlushWindow(state, (int32_t)INFLATE_WINDOW_SIZE);
    return 0;
}

int32_t DecodeStoredBlock(InflateState* state) { return DecodeStoredInto(state, FlushWholeWindow); }

// Builds the tables of a code that must be complete. An incomplete code is
// released at once and its result (1, bad data) returned; over-subscription
// and lack of memory leave nothing allocated.
static int32_t BuildCompleteTable(const uint32_t* lengths, uint32_t n, uint32_t s, const uint16_t* bases,
                                  const uint16_t* extras, CodeEntry** table, uint32_t* bits) {
    int32_t result = BuildDecodeTable(lengths, n, s, bases, extras, table, bits);
    if (result == TABLE_INCOMPLETE) {
        FreeDecodeTable(*table);
        *table = nullptr;
    }
    return result;
}

// Decodes the codes of a Huffman block and releases both of its tables,
// whatever the outcome.
static int32_t DecodeAndRelease(InflateState* state, CodeEntry* literalTable, CodeEntry* distanceTable,
                                uint32_t literalBits, uint32_t distanceBits) {
    int32_t result = DecodeCodes(state, literalTable, distanceTable, literalBits, distanceBits);
    FreeDecodeTable(literalTable);
    FreeDecodeTable(distanceTable);
    return result;
}

int32_t DecodeFixedBlock(InflateState* state) {
    uint32_t lengths[288];
    FixedLiteralLengths(lengths);

    CodeEntry* literalTable;
    uint32_t literalBits = 7;
    int32_t result = BuildDecodeTable(lengths, 288, 257, LengthBase, LengthExtra, &literalTable, &literalBits);
    if (result != TABLE_COMPLETE) return BlockResultOf(result);

    for (uint32_t k = 0; k < 30; k++) lengths[k] = 5;
    CodeEntry* distanceTable;
    uint32_t distanceBits = 5;
    // Incomplete (30 of 32 codes) and accepted: the two patterns left decode
    // as invalid.
    result = BuildDecodeTable(lengths, 30, 0, DistanceBase, DistanceExtra, &distanceTable, &distanceBits);
    if (result > TABLE_INCOMPLETE) {
        FreeDecodeTable(literalTable);
        return BlockResultOf(result);
    }

    return DecodeAndRelease(state, literalTable, distanceTable, literalBits, distanceBits);
}

int32_t DecodeDynamicBlock(InflateState* state) {
    uint32_t lengths[286 + 30];
    uint32_t codeLengths[19];
    uint32_t buffer = state->BitBuffer;
    uint32_t count = state->BitCount;
    uint32_t nl, nd;
    if (ReadDynamicHeader(state, buffer, count, &nl, &nd, codeLengths) != INFLATE_OK) return INFLATE_BAD_DATA;

    CodeEntry* table;
    uint32_t bits = 7;
    int32_t result = BuildCompleteTable(codeLengths, 19, 19, nullptr, nullptr, &table, &bits);
    if (result != TABLE_COMPLETE) return BlockResultOf(result);
    if (!table) return INFLATE_BAD_DATA;  // an empty code-length code

    const uint32_t total = nl + nd;
    uint32_t read =
        ReadCodeLengths(state, buffer, count, total, lengths, [&](uint32_t& buffer, uint32_t& count, uint32_t* symbol) {
            if (!Need(state, buffer, count, bits)) return false;
            const CodeEntry* entry = table + (buffer & BitMasks[bits]);
            // The twin of a single one-bit code is the only
            // other kind of slot this table can hold.
            if (entry->Op != CODE_OP_LITERAL) return false;
            Drop(buffer, count, entry->CodeBits);
            *symbol = entry->Value;
            return true;
        });
    FreeDecodeTable(table);
    if (read < total) return INFLATE_BAD_DATA;
    state->BitBuffer = buffer;
    state->BitCount = count;

    CodeEntry* literalTable;
    uint32_t literalBits = LiteralLookupBits;
    result = BuildCompleteTable(lengths, nl, 257, LengthBase, LengthExtra, &literalTable, &literalBits);
    if (result != TABLE_COMPLETE) return BlockResultOf(result);
    CodeEntry* distanceTable;
    uint32_t distanceBits = DistanceLookupBits;
    result = BuildCompleteTable(lengths + nl, nd, 0, DistanceBase, DistanceExtra, &distanceTable, &distanceBits);
    if (result != TABLE_COMPLETE) {
        FreeDecodeTable(literalTable);
        return BlockResultOf(result);
    }

    return DecodeAndRelease(state, literalTable, distanceTable, literalBits, distanceBits);
}

int32_t DecodeBlock(InflateState* state, uint32_t* last) {
    *last = 0;
    if (!FillBits(state, 1)) return INFLATE_BAD_DATA;
    *last = state->BitBuffer & 1;
    DropBits(state, 1);
    if (!FillBits(state, 2)) return INFLATE_BAD_DATA;
    uint32_t type = state->BitBuffer & 3;
    DropBits(state, 2);
    switch (type) {
        case 0: return DecodeStoredBlock(state);
        case 1: return DecodeFixedBlock(state);
        case 2: return DecodeDynamicBlock(state);
        default: return INFLATE_BAD_CODE;
    }
}

int16_t ReferenceInflateEntry(EntryIo* io) {
    InflateState* state = (InflateState*)malloc(sizeof(InflateState));
    if (!state) return 0;
    state->Window = (uint8_t*)malloc(INFLATE_WINDOW_SIZE);
    if (!state->Window) {
        free(state);
        return 0;
    }
    // Cleared, so that a distance reaching before the entry's first byte
    // copies zeros rather than whatever the memory held. (In another file:
    // a malloc followed by a memset of zeros may be merged into a calloc,
    // which the tests' allocation watch does not see, so that it could
    // neither fail this allocation nor count it.)
    ClearWindow(state);
    state->WindowPos = 0;
    state->BitBuffer = 0;
    state->BitCount = 0;
    state->InputByte = 0;
    state->Io = io;
    state->OutputPos = 0;

    int16_t done = 0;
    for (;;) {
        uint32_t last;
        if (DecodeBlock(state, &last) != INFLATE_OK) break;
        if (last) {
            FlushWindow(state, (int32_t)state->WindowPos);
            done = 1;
            break;
        }
    }
    free(state->Window);
    free(state);
    return done;
}
