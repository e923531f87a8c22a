// Helpers shared by the reference path (blocks.cpp, codes.cpp) and the fast
// path (fast.cpp, fast_tables.cpp): bit taking on local copies, the input
// still buffered, the format's base and extra-bit tables (format.cpp), the
// parts of a dynamic block header that do not depend on the table form, and
// the block result of a table result.
#pragma once

#include <cstring>

#include "archive/inflate/inflate.h"

// The Windows image gives each section whole 512-byte steps of the file, and
// the program image must stay within its room: the decoder's constant tables
// go into the data section, whose last step has room to spare, instead of
// making the read-only one a step longer.
#if defined(_WIN32)
#define IN_DATA_SECTION __attribute__((section(".data$tables")))
#else
#define IN_DATA_SECTION
#endif

// Lengths of symbols 257 .. 285 and, as invalid, 286 and 287; distances of
// symbols 0 .. 29 (RFC 1951, 3.2.5).
extern const uint16_t LengthBase[31];
extern const uint16_t LengthExtra[31];
extern const uint16_t DistanceBase[30];
extern const uint16_t DistanceExtra[30];

#define MAX_MATCH 258

// The block result that a BuildDecodeTable or BuildFastTable result stands
// for where the block cannot go on with the table: over-subscribed lengths
// are INFLATE_BAD_CODE, a table without memory or room INFLATE_NO_MEMORY, an
// incomplete code where none is allowed INFLATE_BAD_DATA. The two lists are
// numbered so that the mapping is the identity, which costs no code.
static inline int32_t BlockResultOf(int32_t tableResult) {
    static_assert(TABLE_COMPLETE == INFLATE_OK && TABLE_INCOMPLETE == INFLATE_BAD_DATA &&
                      TABLE_OVERSUBSCRIBED == INFLATE_BAD_CODE && TABLE_NO_MEMORY == INFLATE_NO_MEMORY,
                  "each table result is numbered as the block result it stands for");
    return tableResult;
}

// The fixed code's literal/length lengths (RFC 1951, 3.2.6): 8 for symbols
// 0 .. 143, 9 for 144 .. 255, 7 for 256 .. 279, 8 for 280 .. 287.
void FixedLiteralLengths(uint32_t lengths[288]);

// FillBits on local copies. 0 when the input is exhausted.
static inline int16_t Need(InflateState* state, uint32_t& buffer, uint32_t& count, uint32_t n) {
    while (count < n) {
        if (NextInputByte(state->Io, &state->InputByte) == 0) return 0;
        buffer |= (uint32_t)state->InputByte << count;
        count += 8;
    }
    return 1;
}

static inline void Drop(uint32_t& buffer, uint32_t& count, uint32_t n) {
    buffer >>= n;
    count -= n;
}

// Real input bytes waiting in the buffer: the ones NextInputByte would deliver
// without a refill and before the zero fill.
static inline int32_t BufferedInput(const EntryIo* io) {
    int32_t inBuffer = (int32_t)io->InputFill - (int32_t)io->InputPos;
    int64_t inEntry = io->CompressedSize - io->BytesConsumed;
    int32_t n = inBuffer < inEntry ? inBuffer : (int32_t)inEntry;
    return n > 0 ? n : 0;
}

static inline uint64_t LoadLittle64(const uint8_t* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
#else
    uint64_t v = 0;
    for (int k = 7; k >= 0; k--) v = (v << 8) | p[k];
    return v;
#endif
}

static inline void Copy8(uint8_t* dst, const uint8_t* src) {
    uint64_t v;
    memcpy(&v, src, 8);
    memcpy(dst, &v, 8);
}

// Tops a 64-bit bit buffer up to 56 .. 63 bits with one 8-byte load, taking
// in the whole bytes that fit. With 56 bits or more already held it changes
// nothing. The bits above the count are the input's next bits, not zeros.
static inline void Refill(uint64_t& buffer, uint32_t& count, const uint8_t*& in) {
    buffer |= LoadLittle64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
}

// Leaves a fast loop that took its bytes straight from memory, from start up
// to in: hands the whole bytes not yet used back, stores the rest of the bits
// (fewer than 8) in the 32-bit copies, and returns the bytes used.
static inline uint32_t HandBackInput(const uint8_t* start, const uint8_t* in, uint64_t buffer, uint32_t count,
                                     uint32_t& buffer32, uint32_t& count32) {
    uint32_t taken = (uint32_t)(in - start);
    uint32_t unused = count >> 3;
    if (unused > taken) unused = taken;
    count -= unused << 3;
    buffer32 = (uint32_t)(buffer & (((uint64_t)1 << count) - 1));
    count32 = count;
    return taken - unused;
}

// Reads a dynamic block's counts and the code-length code's lengths (by
// symbol, 0 for those not stored). INFLATE_OK, or INFLATE_BAD_DATA for
// counts beyond 286 or 30 and for input that runs out.
int32_t ReadDynamicHeader(InflateState* state, uint32_t& buffer, uint32_t& count, uint32_t* nl, uint32_t* nd,
                          uint32_t codeLengths[19]);

// Reads total code lengths with the code-length code, one list for the
// literal/length and the distance lengths (a repeat may run on from the one
// into the other). next(buffer, count, &symbol) decodes one code-length
// symbol, false for an invalid code or input that runs out. Returns the
// number of lengths read: total, or fewer on bad data.
template <typename NextSymbol>
uint32_t ReadCodeLengths(InflateState* state, uint32_t& buffer, uint32_t& count, uint32_t total, uint32_t* lengths,
                         NextSymbol next) {
    uint32_t read = 0;
    uint32_t lastLength = 0;
    while (read < total) {
        uint32_t symbol;
        if (!next(buffer, count, &symbol)) break;
        if (symbol < 16) {
            lengths[read++] = symbol;
            lastLength = symbol;
            continue;
        }
        uint32_t repeat;
        uint32_t value;
        if (symbol == 16) {
            if (!Need(state, buffer, count, 2)) break;
            repeat = 3 + (buffer & 3);
            Drop(buffer, count, 2);
            value = lastLength;  // 0 when nothing was read yet
        } else if (symbol == 17) {
            if (!Need(state, buffer, count, 3)) break;
            repeat = 3 + (buffer & 7);
            Drop(buffer, count, 3);
            value = 0;
        } else {
            if (!Need(state, buffer, count, 7)) break;
            repeat = 11 + (buffer & 0x7F);
            Drop(buffer, count, 7);
            value = 0;
        }
        if (read + repeat > total) break;
        while (repeat-- != 0) lengths[read++] = value;
        lastLength = value;
    }
    return read;
}

// Decodes a stored block into state->Window. windowFull is called each time
// WindowPos reaches 32768; it writes the window out and returns the new
// WindowPos. INFLATE_OK or INFLATE_BAD_DATA.
int32_t DecodeStoredInto(InflateState* state, uint32_t (*windowFull)(InflateState* state, uint32_t pos));
