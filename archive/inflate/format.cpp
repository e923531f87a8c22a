// What both paths read alike: the format's base and extra-bit tables, the
// fixed code's lengths, a dynamic block's header and a stored block.
#include <cstring>

#include "archive/inflate/inflate_internal.h"

uint32_t LiteralLookupBits = 9;
uint32_t DistanceLookupBits = 6;

// Lengths of symbols 257 .. 285 and, as invalid, 286 and 287.
IN_DATA_SECTION const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27, 31,
                                                 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
IN_DATA_SECTION const uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
IN_DATA_SECTION const uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                                   33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                                   1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
IN_DATA_SECTION const uint16_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block stores the code-length code's lengths.
static const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

int32_t DecodeStoredInto(InflateState* state, uint32_t (*windowFull)(InflateState* state, uint32_t pos)) {
    uint32_t buffer = state->BitBuffer;
    uint32_t count = state->BitCount;
    uint32_t pos = state->WindowPos;
    uint8_t* const window = state->Window;
    EntryIo* const io = state->Io;
    int32_t result = INFLATE_BAD_DATA;

    Drop(buffer, count, count & 7);  // to a byte boundary
    if (!Need(state, buffer, count, 16)) goto leave;
    {
        uint32_t length = buffer & 0xFFFF;
        Drop(buffer, count, 16);
        if (!Need(state, buffer, count, 16)) goto leave;
        if ((~buffer & 0xFFFF) != length) goto leave;
        Drop(buffer, count, 16);

        while (length != 0) {
            if (count >= 8) {
                // Whole bytes still held in the bit buffer come first.
                window[pos++] = (uint8_t)buffer;
                Drop(buffer, count, 8);
                length--;
            } else if (BufferedInput(io) > 0) {
                // The buffer empty of bits: move real input bytes straight
                // into the window, as many as the window has room for.
                uint32_t piece = (uint32_t)BufferedInput(io);
                if (piece > length) piece = length;
                if (piece > INFLATE_WINDOW_SIZE - pos) piece = INFLATE_WINDOW_SIZE - pos;
                memcpy(window + pos, io->InputBuffer + io->InputPos, piece);
                io->InputPos = (int16_t)(io->InputPos + piece);
                io->BytesConsumed += (int32_t)piece;
                pos += piece;
                length -= piece;
            } else {
                // A refill, or the zero fill past the compressed size.
                if (NextInputByte(io, &state->InputByte) == 0) goto leave;
                window[pos++] = (uint8_t)state->InputByte;
                length--;
            }
            if (pos == INFLATE_WINDOW_SIZE) pos = windowFull(state, pos);
        }
        result = INFLATE_OK;
    }

leave:
    state->BitBuffer = buffer;
    state->BitCount = count;
    state->WindowPos = pos;
    return result;
}

void FixedLiteralLengths(uint32_t lengths[288]) {
    uint32_t k = 0;
    for (; k < 144; k++) lengths[k] = 8;
    for (; k < 256; k++) lengths[k] = 9;
    for (; k < 280; k++) lengths[k] = 7;
    for (; k < 288; k++) lengths[k] = 8;
}

int32_t ReadDynamicHeader(InflateState* state, uint32_t& buffer, uint32_t& count, uint32_t* nl, uint32_t* nd,
                          uint32_t codeLengths[19]) {
    if (!Need(state, buffer, count, 5)) return INFLATE_BAD_DATA;
    *nl = 257 + (buffer & 0x1F);
    Drop(buffer, count, 5);
    if (!Need(state, buffer, count, 5)) return INFLATE_BAD_DATA;
    *nd = 1 + (buffer & 0x1F);
    Drop(buffer, count, 5);
    if (!Need(state, buffer, count, 4)) return INFLATE_BAD_DATA;
    uint32_t nb = 4 + (buffer & 0x0F);
    Drop(buffer, count, 4);
    if (*nl > 286 || *nd > 30) return INFLATE_BAD_DATA;

    uint32_t j = 0;
    for (; j < nb; j++) {
        if (!Need(state, buffer, count, 3)) return INFLATE_BAD_DATA;
        codeLengths[CodeLengthOrder[j]] = buffer & 7;
        Drop(buffer, count, 3);
    }
    for (; j < 19; j++) codeLengths[CodeLengthOrder[j]] = 0;
    return INFLATE_OK;
}
