// Block decoding and the decoder driver of the reference path: the block
// decoders as the format describes them, on the tables of tables.cpp. The
// program decodes with the fast path (fast.cpp); the tests compare the two.
//
// Each block decoder works on local copies of the bit buffer, its count and
// the window position, and writes them back into the state when it returns.
// Bits come in one byte at a time through NextInputByte (the plain path), or,
// where enough real input and window room are known to be there, through the
// fast loop of DecodeCodes and the block copy of DecodeStoredBlock, which
// take bytes straight from EntryInputBuffer. Both paths produce the same
// output and the same result for every stream: whether a fill fails depends
// only on how many bits the stream has left, not on how far ahead they were
// read.
#include <cstdlib>
#include <cstring>

#include "archive/inflate/inflate_internal.h"

uint32_t LiteralLookupBits = 9;
uint32_t DistanceLookupBits = 6;

// Lengths of symbols 257 .. 285 and, as invalid, 286 and 287.
IN_DATA_SECTION const uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,
                                 17, 19, 23, 27, 31, 35, 43, 51,  59,  67,  83,
                                 99, 115, 131, 163, 195, 227, 258, 0, 0};
IN_DATA_SECTION const uint16_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2,  2,  2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
IN_DATA_SECTION const uint16_t DistanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                   17,   25,   33,   49,   65,   97,    129,   193,
                                   257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                   4097, 6145, 8193, 12289, 16385, 24577};
IN_DATA_SECTION const uint16_t DistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block stores the code-length code's lengths.
static const uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                            11, 4,  12, 3, 13, 2, 14, 1, 15};

#define WINDOW_MASK (INFLATE_WINDOW_SIZE - 1)

// Decodes one code the plain way: the first level indexed by the next bits
// of the input, then down the sub-tables. Null for an invalid code, or when
// the input runs out.
static const CodeEntry* DecodeSymbol(InflateState* state, const CodeEntry* table, uint32_t bits,
                                     uint32_t& buffer, uint32_t& count) {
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

// Copies a match of n bytes whose source starts at window index d (taken
// modulo the window size), in pieces that never run past the end of the
// window at either side, flushing the window each time it fills.
static void CopyMatch(InflateState* state, uint8_t* window, uint32_t& pos, uint32_t n, uint32_t d) {
    while (n != 0) {
        d &= WINDOW_MASK;
        uint32_t piece = INFLATE_WINDOW_SIZE - (d > pos ? d : pos);
        if (piece > n) piece = n;
        n -= piece;
        if (pos - d >= piece) {
            // The source ends before the destination or starts after it; in
            // the latter case a forward move reads every byte before it is
            // overwritten.
            memmove(window + pos, window + d, piece);
            pos += piece;
            d += piece;
        } else {
            // Overlap from behind: a distance shorter than the length repeats
            // the latest bytes, so go forward one byte at a time.
            do {
                window[pos++] = window[d++];
            } while (--piece != 0);
        }
        if (pos == INFLATE_WINDOW_SIZE) {
            FlushWindow(state, (int32_t)INFLATE_WINDOW_SIZE);
            pos = 0;
        }
    }
}

#define FAST_LEFT 2  // the fast loop stopped before the end of the block

// The fast loop of DecodeCodes.
//
// Entry assumptions:
// - at least FAST_MIN_INPUT real input bytes wait in EntryInputBuffer
//   (BufferedInput); the loop runs while 16 of them are left, so the two
//   8-byte loads of a turn stay inside the entry's real bytes and inside the
//   buffer;
// - pos < FAST_WINDOW_LIMIT, so that one turn (three literals, or two and a
//   match of MAX_MATCH bytes) cannot fill the window: no flush happens inside
//   the loop;
// - fewer than 32 bits are held in buffer (the plain path leaves at most 23),
//   with zeros above them.
// A refill leaves 56 .. 63 bits, and one symbol needs at most 48 (a 15-bit
// length code, 5 extra bits, a 15-bit distance code, 13 extra bits); a
// literal needs at most 15. So a turn starts refilled with its first code
// looked up, decodes up to three literals, refills again before anything
// else, and never checks its bits. After a match the next turn's refill and
// lookup are done before the copy, so that the table load overlaps it; the
// input and window limits are checked before every refill, and there are at
// most two refills between checks. The bits above the count are the input's
// next bits, never zeros to rely on; on leaving, whole bytes not yet used are
// handed back to the input, leaving at most 23 bits held.
// These margins follow from MAX_MATCH, the 15-bit code limit and the literal
// count of a turn: recompute them when any of those changes.
#define FAST_MIN_INPUT 32
#define FAST_WINDOW_LIMIT (INFLATE_WINDOW_SIZE - MAX_MATCH - 3)

// Copies length (3 .. 258) bytes forward in pieces of up to 8, never writing
// past dst + length: the window ahead of the output still holds history that
// later matches may copy. Safe when the two ranges do not overlap, and when
// src lies at least 8 bytes before dst (each piece then reads only bytes
// already final).
static inline void CopyForward(uint8_t* dst, const uint8_t* src, uint32_t length) {
    if (length >= 8) {
        uint32_t k = 0;
        for (; k + 8 <= length; k += 8) Copy8(dst + k, src + k);
        if (k < length) Copy8(dst + length - 8, src + length - 8);
    } else if (length >= 4) {
        uint32_t a, b;
        memcpy(&a, src, 4);
        memcpy(&b, src + length - 4, 4);
        memcpy(dst, &a, 4);
        memcpy(dst + length - 4, &b, 4);
    } else {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
    }
}

// Finishes the decoding of a code whose first-level entry has been looked
// up: follows its links down the sub-tables and consumes the bits of every
// level (the caller guarantees the bits). Returns null for an invalid code.
static inline const CodeEntry* FastWalk(const CodeEntry* entry, uint64_t& buffer, uint32_t& count) {
    uint32_t op = entry->Op;
    while (op > CODE_OP_LITERAL) {
        if (op == CODE_OP_INVALID) return nullptr;
        buffer >>= entry->CodeBits;
        count -= entry->CodeBits;
        entry = entry->SubTable + (buffer & BitMasks[op - CODE_OP_LITERAL]);
        op = entry->Op;
    }
    buffer >>= entry->CodeBits;
    count -= entry->CodeBits;
    return entry;
}

static int32_t DecodeFast(InflateState* state, const CodeEntry* literalTable,
                          const CodeEntry* distanceTable, uint32_t literalMask, uint32_t distanceMask,
                          uint32_t& buffer32, uint32_t& count32, uint32_t& pos32) {
    const uint8_t* const start = EntryInputBuffer + EntryInputPos;
    const uint8_t* in = start;
    const uint8_t* const last = start + BufferedInput() - 16;  // room for two refills
    uint8_t* const window = state->Window;
    uint64_t buffer = buffer32;
    uint32_t count = count32;
    uint32_t pos = pos32;
    int32_t result = FAST_LEFT;

    const CodeEntry* entry;
    if (!(in <= last && pos < FAST_WINDOW_LIMIT)) goto leave;
    Refill(buffer, count, in);
    entry = literalTable + (buffer & literalMask);
    for (;;) {
        // Here: 56 bits or more held, entry looked up by the lowest of them.
        if (entry->Op == CODE_OP_LITERAL) {
            buffer >>= entry->CodeBits;
            count -= entry->CodeBits;
            window[pos++] = (uint8_t)entry->Value;
            entry = literalTable + (buffer & literalMask);
            if (entry->Op == CODE_OP_LITERAL) {
                buffer >>= entry->CodeBits;
                count -= entry->CodeBits;
                window[pos++] = (uint8_t)entry->Value;
                entry = literalTable + (buffer & literalMask);
                if (entry->Op == CODE_OP_LITERAL) {
                    buffer >>= entry->CodeBits;
                    count -= entry->CodeBits;
                    window[pos++] = (uint8_t)entry->Value;
                    goto next;
                }
            }
            Refill(buffer, count, in);
        }
        {
            entry = FastWalk(entry, buffer, count);
            if (!entry) {
                result = INFLATE_BAD_DATA;
                goto leave;
            }
            uint32_t op = entry->Op;
            if (op == CODE_OP_LITERAL) {
                window[pos++] = (uint8_t)entry->Value;
                goto next;
            }
            if (op == CODE_OP_END) {
                result = INFLATE_OK;
                goto leave;
            }
            uint32_t length = entry->Value + (uint32_t)(buffer & BitMasks[op]);
            buffer >>= op;
            count -= op;
            if (!distanceTable) {
                result = INFLATE_BAD_DATA;
                goto leave;
            }
            entry = FastWalk(distanceTable + (buffer & distanceMask), buffer, count);
            if (!entry) {
                result = INFLATE_BAD_DATA;
                goto leave;
            }
            op = entry->Op;
            uint32_t distance = entry->Value + (uint32_t)(buffer & BitMasks[op]);
            buffer >>= op;
            count -= op;

            uint32_t from = (pos - distance) & WINDOW_MASK;
            uint8_t* dst = window + pos;
            const uint8_t* src = window + from;
            if (from + length > INFLATE_WINDOW_SIZE) {
                uint32_t at = pos;
                CopyMatch(state, window, at, length, from);
                pos = at;
                goto next;
            }
            // The next code is looked up before the copy, so that the
            // table's load overlaps it.
            bool more = in <= last && pos + length < FAST_WINDOW_LIMIT;
            if (more) {
                Refill(buffer, count, in);
                entry = literalTable + (buffer & literalMask);
            }
            if (from < pos) {
                if (distance >= 8 || distance >= length) {
                    CopyForward(dst, src, length);
                } else if (distance == 1) {
                    memset(dst, *src, length);
                } else {
                    for (uint32_t k = 0; k < length; k++) dst[k] = src[k];
                }
            } else if (from - pos >= length) {
                CopyForward(dst, src, length);
            } else {
                memmove(dst, src, length);
            }
            pos += length;
            if (more) continue;
            goto leave;
        }
    next:
        if (!(in <= last && pos < FAST_WINDOW_LIMIT)) break;
        Refill(buffer, count, in);
        entry = literalTable + (buffer & literalMask);
    }

leave:
    uint32_t used = HandBackInput(start, in, buffer, count, buffer32, count32);
    EntryInputPos = (int16_t)(EntryInputPos + used);
    EntryBytesConsumed += (int32_t)used;
    pos32 = pos;
    return result;
}

int32_t DecodeCodes(InflateState* state, const CodeEntry* literalTable,
                    const CodeEntry* distanceTable, uint32_t literalBits, uint32_t distanceBits) {
    uint32_t buffer = state->BitBuffer;
    uint32_t count = state->BitCount;
    uint32_t pos = state->WindowPos;
    uint8_t* const window = state->Window;
    const uint32_t literalMask = BitMasks[literalBits];
    const uint32_t distanceMask = BitMasks[distanceBits];
    int32_t result = INFLATE_BAD_DATA;

    if (!literalTable) goto leave;  // an empty literal/length code

    for (;;) {
        if (pos < FAST_WINDOW_LIMIT && BufferedInput() >= FAST_MIN_INPUT) {
            int32_t fast = DecodeFast(state, literalTable, distanceTable, literalMask, distanceMask,
                                      buffer, count, pos);
            if (fast != FAST_LEFT) {
                result = fast;
                goto leave;
            }
        }

        // One symbol the plain way.
        const CodeEntry* entry = DecodeSymbol(state, literalTable, literalBits, buffer, count);
        if (!entry) goto leave;
        if (entry->Op == CODE_OP_LITERAL) {
            window[pos++] = (uint8_t)entry->Value;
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

        uint32_t e = entry->Op;
        if (!Need(state, buffer, count, e)) goto leave;
        uint32_t length = entry->Value + (buffer & BitMasks[e]);
        Drop(buffer, count, e);

        if (!distanceTable) goto leave;  // a length with an empty distance code
        entry = DecodeSymbol(state, distanceTable, distanceBits, buffer, count);
        if (!entry) goto leave;

        e = entry->Op;
        if (!Need(state, buffer, count, e)) goto leave;
        uint32_t source = pos - entry->Value - (buffer & BitMasks[e]);
        Drop(buffer, count, e);
        CopyMatch(state, window, pos, length, source);
    }

leave:
    state->BitBuffer = buffer;
    state->BitCount = count;
    state->WindowPos = pos;
    return result;
}

// The reference window: written out whole, and filled again from its start.
static uint32_t FlushWholeWindow(InflateState* state, uint32_t) {
    FlushWindow(state, (int32_t)INFLATE_WINDOW_SIZE);
    return 0;
}

int32_t DecodeStoredBlock(InflateState* state) { return DecodeStoredInto(state, FlushWholeWindow); }

int32_t DecodeStoredInto(InflateState* state, uint32_t (*windowFull)(InflateState* state, uint32_t pos)) {
    uint32_t buffer = state->BitBuffer;
    uint32_t count = state->BitCount;
    uint32_t pos = state->WindowPos;
    uint8_t* const window = state->Window;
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
            } else if (BufferedInput() > 0) {
                // The buffer empty of bits: move real input bytes straight
                // into the window, as many as the window has room for.
                uint32_t piece = (uint32_t)BufferedInput();
                if (piece > length) piece = length;
                if (piece > INFLATE_WINDOW_SIZE - pos) piece = INFLATE_WINDOW_SIZE - pos;
                memcpy(window + pos, EntryInputBuffer + EntryInputPos, piece);
                EntryInputPos = (int16_t)(EntryInputPos + piece);
                EntryBytesConsumed += (int32_t)piece;
                pos += piece;
                length -= piece;
            } else {
                // A refill, or the zero fill past the compressed size.
                if (NextInputByte(&state->InputByte) == 0) goto leave;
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
    return result == INFLATE_BAD_DATA ? INFLATE_BAD_DATA : INFLATE_OK;
}

void FixedLiteralLengths(uint32_t lengths[288]) {
    uint32_t k = 0;
    for (; k < 144; k++) lengths[k] = 8;
    for (; k < 256; k++) lengths[k] = 9;
    for (; k < 280; k++) lengths[k] = 7;
    for (; k < 288; k++) lengths[k] = 8;
}

int32_t DecodeFixedBlock(InflateState* state) {
    uint32_t lengths[288];
    FixedLiteralLengths(lengths);

    CodeEntry* literalTable;
    uint32_t literalBits = 7;
    int32_t result =
        BuildDecodeTable(lengths, 288, 257, LengthBase, LengthExtra, &literalTable, &literalBits);
    if (result != TABLE_COMPLETE) return result;

    for (uint32_t k = 0; k < 30; k++) lengths[k] = 5;
    CodeEntry* distanceTable;
    uint32_t distanceBits = 5;
    // Incomplete (30 of 32 codes) and accepted: the two patterns left decode
    // as invalid.
    result = BuildDecodeTable(lengths, 30, 0, DistanceBase, DistanceExtra, &distanceTable,
                              &distanceBits);
    if (result > TABLE_INCOMPLETE) {
        FreeDecodeTable(literalTable);
        return result;
    }

    return DecodeAndRelease(state, literalTable, distanceTable, literalBits, distanceBits);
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
    if (result != TABLE_COMPLETE) return result;
    if (!table) return INFLATE_BAD_DATA;  // an empty code-length code

    const uint32_t total = nl + nd;
    uint32_t read = ReadCodeLengths(state, buffer, count, total, lengths,
                                    [&](uint32_t& buffer, uint32_t& count, uint32_t* symbol) {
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
    if (result != TABLE_COMPLETE) return result;
    CodeEntry* distanceTable;
    uint32_t distanceBits = DistanceLookupBits;
    result = BuildCompleteTable(lengths + nl, nd, 0, DistanceBase, DistanceExtra, &distanceTable,
                                &distanceBits);
    if (result != TABLE_COMPLETE) {
        FreeDecodeTable(literalTable);
        return result;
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
        case 0:
            return DecodeStoredBlock(state);
        case 1:
            return DecodeFixedBlock(state);
        case 2:
            return DecodeDynamicBlock(state);
        default:
            return INFLATE_BAD_CODE;
    }
}

int16_t ReferenceInflateEntry() {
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
    // which the program's run-time does not have.)
    ClearWindow(state);
    state->WindowPos = 0;
    state->BitBuffer = 0;
    state->BitCount = 0;
    state->InputByte = 0;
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
