// DecodeCodes of the reference path: the literal/length and distance codes
// of a Huffman block, decoded on the tables of tables.cpp into the circular
// window.
//
// Bits come in one byte at a time through NextInputByte (the plain way), or,
// where enough real input and window room are known to be there, through the
// fast loop, which takes bytes straight from EntryInputBuffer. Both ways
// produce the same output and the same result for every stream: whether a
// fill fails depends only on how many bits the stream has left, not on how
// far ahead they were read.
#include <cstring>

#include "archive/inflate/inflate_internal.h"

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
