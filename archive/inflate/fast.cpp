// The fast path: the block decoders and the driver the program uses.
//
// Same output, same writes and same result as the reference path for every
// stream; what differs is the machinery:
// - one allocation per entry (FastInflate), holding the tables of the block
//   being decoded and a window that never wraps: 32 KB of history followed
//   by a 32 KB decode area. A match copies from one straight run of bytes and
//   may write a few bytes past its end, so copies go in 8-byte words. When the
//   decode area is full it is written out (the same 32768-byte writes as the
//   reference) and becomes the history;
// - the tables of the fixed code are built once and kept;
// - table entries of 32 bits whose low byte is the whole shift for a code and
//   its extra bits.
// Near the end of the input buffer symbols are decoded one at a time through
// NextInputByte, taking care of input exhaustion as the reference does.
#include <cstdlib>
#include <cstring>

#include "archive/inflate/inflate_internal.h"

// A match may write this far past the end of the decode area: two literals
// and a match of MAX_MATCH started just before it, the match's words running
// up to FAST_COPY_AHEAD - 3 bytes further.
#define FAST_COPY_AHEAD 32
#define FAST_SLACK (2 + MAX_MATCH + FAST_COPY_AHEAD)

struct FastInflate {
    InflateState State;  // Window is the decode area: Window - 32768 .. Window
                         // is the history, Window .. Window + 32768 the bytes
                         // of the piece being made
    uint8_t* Floor;      // below this the history holds nothing decoded yet
                         // and has not been cleared: a match reaching below
                         // it clears the history first
    uint32_t Slots[FAST_LITERAL_SLOTS + FAST_DISTANCE_SLOTS];
    uint8_t Buffer[2 * INFLATE_WINDOW_SIZE + FAST_SLACK];
};

// Writes the full decode area out and makes it the history; what was made
// past it moves to its start. Returns the new position.
static uint32_t SlideWindow(InflateState* state, uint32_t pos) {
    FastInflate* f = (FastInflate*)state;  // State is the first member
    uint8_t* window = state->Window;
    FlushWindow(state, (int32_t)INFLATE_WINDOW_SIZE);
    memcpy(window - INFLATE_WINDOW_SIZE, window, INFLATE_WINDOW_SIZE);
    memcpy(window, window + INFLATE_WINDOW_SIZE, pos - INFLATE_WINDOW_SIZE);
    f->Floor = window - INFLATE_WINDOW_SIZE;
    return pos - INFLATE_WINDOW_SIZE;
}

// Copies a match of length (3 .. 258) bytes from distance (1 .. 32768) back
// to out and returns the end of the copy. May write up to FAST_COPY_AHEAD - 3
// bytes past the end; those are bytes not yet decoded, so nothing is lost. Before the first
// window is complete a distance may reach past the bytes made so far into
// history never written: that reads as zeros, as the cleared window of the
// reference does.
static inline uint8_t* CopyMatch(FastInflate* f, uint8_t* out, uint32_t length, uint32_t distance) {
    const uint8_t* src = out - distance;
    uint8_t* const end = out + length;
    if (src < f->Floor) {
        memset(f->Buffer, 0, INFLATE_WINDOW_SIZE);
        f->Floor = f->Buffer;
    }
    if (distance >= 8) {
        // Each word is read from bytes at least 8 behind: all final. Most
        // matches are short: their words go without a test.
        Copy8(out, src);
        Copy8(out + 8, src + 8);
        Copy8(out + 16, src + 16);
        Copy8(out + 24, src + 24);
        out += FAST_COPY_AHEAD;
        src += FAST_COPY_AHEAD;
        while (out < end) {
            Copy8(out, src);
            out += 8;
            src += 8;
        }
    } else if (distance == 1) {
        uint64_t run = 0x0101010101010101ull * *src;
        do {
            memcpy(out, &run, 8);
            out += 8;
        } while (out < end);
    } else {
        // Overlap closer than a word: each word read holds distance final
        // bytes at its start, so the copy steps by distance.
        do {
            Copy8(out, src);
            out += distance;
            src += distance;
        } while (out < end);
    }
    return end;
}

// In the fast loop the bit count is the low byte of count: a consume takes
// the whole entry off it (the entry's low byte is its bit count, and the held
// bits always cover it), and what the bytes above collect is never read.
static inline void Consume(uint64_t& buffer, uint32_t& count, uint32_t entry) {
    buffer >>= (uint8_t)entry;
    count -= entry;
}

// Refill on that form of the count.
static inline void RefillFast(uint64_t& buffer, uint32_t& count, const uint8_t*& in) {
    buffer |= LoadLittle64(in) << (uint8_t)count;
    in += (63u - (uint8_t)count) >> 3;
    count = (uint8_t)count | 56;
}

// The extra bits of a length or distance entry, from the bit buffer as it
// was before the entry was consumed.
static inline uint32_t ExtraBits(uint64_t before, uint32_t entry) {
    return ((uint32_t)before & ((1u << (entry & 0xFF)) - 1)) >> ((entry >> 8) & 0xF);
}

static inline uint32_t SubTableSlot(const uint32_t* slots, uint32_t link, uint64_t buffer) {
    return slots[(link >> 16) + ((uint32_t)buffer & ((1u << ((link >> 8) & 0xF)) - 1))];
}

#define FAST_LEFT 2  // the fast loop stopped before the end of the block

// The fast loop.
//
// Entry assumptions:
// - the next avail (16 or more) bytes of the input are at start: real input
//   bytes waiting in the entry's InputBuffer, or the entry's last real bytes and its
//   zero fill copied out (FastCodes); the loop runs while in <= last, 16
//   bytes before their end, so that the two refills of a turn (each an 8-byte
//   load that advances at most 7 bytes) stay inside those bytes;
// - pos < 32768; the loop runs while out is inside the decode area, and one
//   turn writes at most FAST_SLACK bytes past it (Buffer has the room);
// - fewer than 32 bits held in buffer, zeros above them (the plain path's
//   form).
// A refill leaves 56 .. 63 bits counted, and all 64 bits of the buffer are
// input bits: the ones above the count are the input's next bits, not yet
// counted (never zeros to rely on). A literal takes at most 15 bits, a whole
// match at most 48 (15-bit length code, 5 extra bits, 15-bit distance code,
// 13 extra bits). So a turn starts refilled with its first code looked up,
// decodes up to two literals, refills again unless a third literal ends the
// turn, and then decodes a match without checking its bits. A turn uses at
// most 48 of the 64 bits after its last refill, so the next turn's first
// code is looked up on the 16 or more left before the refill, which then
// need not wait for the load; after a match both come before the copy, so
// that they overlap it. The input and window limits are checked before every
// turn's first refill. On leaving, whole bytes not yet used are handed back,
// and *used tells how many were taken.
// These margins follow from MAX_MATCH, the 15-bit code limit and the literal
// count of a turn: the checks below recompute them when any of those changes.
// The longest code, and the bits of a whole match: its length code, at most
// 5 extra bits, its distance code, at most 13 extra bits.
#define FAST_CODE_BITS 15
#define FAST_MATCH_BITS (FAST_CODE_BITS + 5 + FAST_CODE_BITS + 13)
static_assert(FAST_MATCH_BITS <= 56, "a whole match decodes from the bits one refill leaves");
static_assert(3 * FAST_CODE_BITS <= 56, "three literals decode from the bits one refill leaves");
static_assert(64 - FAST_MATCH_BITS >= FAST_LITERAL_BITS, "the next turn's first lookup needs no refill");
static_assert(FAST_SLACK >= 2 + MAX_MATCH + FAST_COPY_AHEAD - 3,
              "a turn's two literals and its longest match, copied in whole words, fit behind the decode area");
static_assert(FAST_COPY_AHEAD % 8 == 0 && FAST_COPY_AHEAD >= 32, "CopyMatch copies four words before it tests");
static int32_t FastLoop(FastInflate* f, const FastCode& literal, const FastCode& distance, const uint8_t* const start,
                        uint32_t avail, uint32_t& buffer32, uint32_t& count32, uint32_t& pos32, uint32_t* used) {
    const uint8_t* in = start;
    const uint8_t* const last = start + avail - 16;
    uint8_t* const window = f->State.Window;
    uint8_t* out = window + pos32;
    uint8_t* const areaEnd = window + INFLATE_WINDOW_SIZE;
    const uint32_t* const literalSlots = literal.Slots;
    const uint32_t* const distanceSlots = distance.Slots;
    const uint32_t literalMask = (1u << literal.Bits) - 1;
    const uint32_t distanceMask = (1u << distance.Bits) - 1;
    uint64_t buffer = buffer32;
    uint32_t count = count32;
    int32_t result = FAST_LEFT;

    uint32_t entry;
    if (!(in <= last && out < areaEnd)) goto leave;
    RefillFast(buffer, count, in);
    entry = literalSlots[buffer & literalMask];
    for (;;) {
        // Here: 56 bits or more held, entry looked up by the lowest of them.
        if (entry & FAST_LITERAL) {
            Consume(buffer, count, entry);
            *out++ = (uint8_t)(entry >> 16);
            entry = literalSlots[buffer & literalMask];
            if (entry & FAST_LITERAL) {
                Consume(buffer, count, entry);
                *out++ = (uint8_t)(entry >> 16);
                entry = literalSlots[buffer & literalMask];
                if (entry & FAST_LITERAL) {
                    Consume(buffer, count, entry);
                    *out++ = (uint8_t)(entry >> 16);
                    goto next;
                }
            }
            RefillFast(buffer, count, in);
        }
        if (entry & FAST_SUBTABLE) {
            Consume(buffer, count, entry);
            entry = SubTableSlot(literalSlots, entry, buffer);
            if (entry & FAST_LITERAL) {
                Consume(buffer, count, entry);
                *out++ = (uint8_t)(entry >> 16);
                goto next;
            }
        }
        if (entry & (FAST_END | FAST_INVALID)) {
            if (entry & FAST_INVALID) {
                result = INFLATE_BAD_DATA;
            } else {
                Consume(buffer, count, entry);
                result = INFLATE_OK;
            }
            goto leave;
        }
        {
            uint64_t before = buffer;
            Consume(buffer, count, entry);
            const uint32_t length = (entry >> 16) + ExtraBits(before, entry);

            entry = distanceSlots[buffer & distanceMask];
            if (entry & FAST_SUBTABLE) {
                Consume(buffer, count, entry);
                entry = SubTableSlot(distanceSlots, entry, buffer);
            }
            if (entry & FAST_INVALID) {
                result = INFLATE_BAD_DATA;
                goto leave;
            }
            before = buffer;
            Consume(buffer, count, entry);
            const uint32_t distanceValue = (entry >> 16) + ExtraBits(before, entry);
            const bool more = in <= last && out + length < areaEnd;
            entry = literalSlots[buffer & literalMask];
            if (more) RefillFast(buffer, count, in);
            out = CopyMatch(f, out, length, distanceValue);
            if (more) continue;
            goto leave;
        }
    next:
        entry = literalSlots[buffer & literalMask];
        if (!(in <= last && out < areaEnd)) break;
        RefillFast(buffer, count, in);
    }

leave:
    *used = HandBackInput(start, in, buffer, (uint8_t)count, buffer32, count32);
    pos32 = (uint32_t)(out - window);
    return result;
}

// Looks up one code the plain way: the reference's first-level width of bits
// made sure of first, then as many more as the code turns out to need. The
// returned entry is the code's own (never a link); 0 when the input runs
// out.
static int16_t PlainLookup(InflateState* state, const FastCode& code, uint32_t& buffer, uint32_t& count,
                           uint32_t* found) {
    if (!Need(state, buffer, count, code.NeedBits)) return 0;
    // Bits above the count are zeros, so a lookup that reaches past them finds
    // an entry whose own length tells whether more bits are wanted.
    uint32_t entry;
    for (;;) {
        entry = code.Slots[buffer & ((1u << code.Bits) - 1)];
        uint32_t bits = entry & FAST_SUBTABLE ? code.Bits : (entry >> 8) & 0xF;
        if (bits <= count) break;
        if (!Need(state, buffer, count, bits)) return 0;
    }
    if (entry & FAST_SUBTABLE) {
        Drop(buffer, count, code.Bits);
        const uint32_t link = entry;
        for (;;) {
            entry = SubTableSlot(code.Slots, link, buffer);
            uint32_t bits = (entry >> 8) & 0xF;
            if (bits <= count) break;
            if (!Need(state, buffer, count, bits)) return 0;
        }
    }
    *found = entry;
    return 1;
}

// The extra bits of a length or distance entry taken the plain way, after
// its code bits: base plus their value in *value. 0 when the input runs out.
static int16_t PlainBase(InflateState* state, uint32_t entry, uint32_t& buffer, uint32_t& count, uint32_t* value) {
    const uint32_t codeBits = (entry >> 8) & 0xF;
    const uint32_t extra = (entry & 0xFF) - codeBits;
    Drop(buffer, count, codeBits);
    if (!Need(state, buffer, count, extra)) return 0;
    *value = (entry >> 16) + (buffer & BitMasks[extra]);
    Drop(buffer, count, extra);
    return 1;
}

// Decodes literal/length and distance codes into the window up to the end of
// the block. INFLATE_OK or INFLATE_BAD_DATA. The window is left with fewer
// than 32768 bytes in the decode area, every full piece written.
static int32_t FastCodes(FastInflate* f, const FastCode& literal, const FastCode& distance) {
    InflateState* const state = &f->State;
    EntryIo* const io = state->Io;
    uint32_t buffer = state->BitBuffer;
    uint32_t count = state->BitCount;
    uint32_t pos = state->WindowPos;
    int32_t result = INFLATE_BAD_DATA;

    if (literal.Bits == 0) goto leave;  // an empty literal/length code
    for (;;) {
        if (pos >= INFLATE_WINDOW_SIZE) pos = SlideWindow(state, pos);
        const int32_t buffered = BufferedInput(io);
        // What is left of the entry, as far as it matters here: the branch
        // below takes it only when it is all in the buffer.
        const int64_t wideLeft = io->CompressedSize - io->BytesConsumed;
        const int32_t left = wideLeft < INFLATE_INPUT_SIZE + 1 ? (int32_t)wideLeft : INFLATE_INPUT_SIZE + 1;
        uint32_t used;
        if (buffered >= 32) {
            result = FastLoop(f, literal, distance, io->InputBuffer + io->InputPos, (uint32_t)buffered, buffer, count,
                              pos, &used);
            io->InputPos = (int16_t)(io->InputPos + used);
            io->BytesConsumed += (int32_t)used;
            if (result != FAST_LEFT) break;
            if (pos >= INFLATE_WINDOW_SIZE) continue;
        } else if (left == buffered && left + INFLATE_ZERO_FILL >= 24) {
            // The entry's last real bytes are all in the buffer: with its
            // zero fill after them they make a run the fast loop can take.
            // (Most of a small entry lies here.) What it takes past the real
            // bytes is zero fill, counted as NextInputByte counts it.
            uint8_t tail[32 + INFLATE_ZERO_FILL];
            memcpy(tail, io->InputBuffer + io->InputPos, (size_t)left);
            memset(tail + left, 0, INFLATE_ZERO_FILL);
            result =
                FastLoop(f, literal, distance, tail, (uint32_t)(left + INFLATE_ZERO_FILL), buffer, count, pos, &used);
            io->InputPos = (int16_t)(io->InputPos + ((int32_t)used < left ? (int32_t)used : left));
            io->BytesConsumed += (int32_t)used;
            if (result != FAST_LEFT) break;
            if (pos >= INFLATE_WINDOW_SIZE || (int32_t)used != 0) continue;
        }

        // One symbol the plain way.
        result = INFLATE_BAD_DATA;
        uint32_t entry;
        if (!PlainLookup(state, literal, buffer, count, &entry)) break;
        if (entry & FAST_LITERAL) {
            Drop(buffer, count, entry & 0xFF);
            state->Window[pos++] = (uint8_t)(entry >> 16);
            continue;
        }
        if (entry & FAST_INVALID) break;
        if (entry & FAST_END) {
            Drop(buffer, count, entry & 0xFF);
            result = INFLATE_OK;
            break;
        }
        uint32_t length;
        if (!PlainBase(state, entry, buffer, count, &length)) break;
        uint32_t distanceValue;
        if (!PlainLookup(state, distance, buffer, count, &entry) || (entry & FAST_INVALID) ||
            !PlainBase(state, entry, buffer, count, &distanceValue))
            break;
        pos = (uint32_t)(CopyMatch(f, state->Window + pos, length, distanceValue) - state->Window);
    }

leave:
    // A piece completed before the end of the block or a failure is written,
    // as the reference writes each piece the moment it is full.
    if (pos >= INFLATE_WINDOW_SIZE) pos = SlideWindow(state, pos);
    state->BitBuffer = buffer;
    state->BitCount = count;
    state->WindowPos = pos;
    return result;
}

// The fixed code's tables, built on first use and kept for the program's
// life: 9 bits cover its longest literal/length code, 5 its distance code.
static uint32_t FixedSlots[(1u << 9) + (1u << 5)];
static FastCode FixedLiteral;
static FastCode FixedDistance;

static int32_t FastFixedBlock(FastInflate* f) {
    if (FixedLiteral.Bits == 0) {
        uint32_t lengths[288];
        FixedLiteralLengths(lengths);
        BuildFastTable(lengths, 288, 257, LengthBase, LengthExtra, 9, 7, FixedSlots, 1u << 9, &FixedLiteral);
        for (uint32_t k = 0; k < 30; k++) lengths[k] = 5;
        // Incomplete (30 of 32 codes) and accepted: the two patterns left
        // decode as invalid.
        BuildFastTable(lengths, 30, 0, DistanceBase, DistanceExtra, 5, 5, FixedSlots + (1u << 9), 1u << 5,
                       &FixedDistance);
    }
    return FastCodes(f, FixedLiteral, FixedDistance);
}

static int32_t FastDynamicBlock(FastInflate* f) {
    InflateState* const state = &f->State;
    uint32_t lengths[286 + 30];
    uint32_t codeLengths[19];
    uint32_t buffer = state->BitBuffer;
    uint32_t count = state->BitCount;
    uint32_t nl, nd;
    if (ReadDynamicHeader(state, buffer, count, &nl, &nd, codeLengths) != INFLATE_OK) return INFLATE_BAD_DATA;

    // The code-length code's table goes where the literal/length table will.
    FastCode lengthCode;
    int32_t result = BuildFastTable(codeLengths, 19, 19, nullptr, nullptr, FAST_CODE_LENGTH_BITS, 7, f->Slots,
                                    FAST_LITERAL_SLOTS, &lengthCode);
    if (result != TABLE_COMPLETE) return BlockResultOf(result);  // incomplete too: bad data
    if (lengthCode.Bits == 0) return INFLATE_BAD_DATA;           // an empty code-length code

    const uint32_t total = nl + nd;
    uint32_t read =
        ReadCodeLengths(state, buffer, count, total, lengths, [&](uint32_t& buffer, uint32_t& count, uint32_t* symbol) {
            // No code-length code is longer than its first
            // level, and the reference makes sure of as many
            // bits (NeedBits is Bits here): one lookup.
            if (!Need(state, buffer, count, lengthCode.Bits)) return false;
            const uint32_t entry = lengthCode.Slots[buffer & ((1u << lengthCode.Bits) - 1)];
            // The twin of a single one-bit code is the only
            // other kind of slot this table can hold.
            if (!(entry & FAST_LITERAL)) return false;
            Drop(buffer, count, entry & 0xFF);
            *symbol = (entry >> 16) & 0xFF;
            return true;
        });
    if (read < total) return INFLATE_BAD_DATA;
    state->BitBuffer = buffer;
    state->BitCount = count;

    // A block near the end of a small entry decodes few symbols: there a
    // narrower first level, quicker to fill, pays better.
    FastCode literal, distance;
    const uint32_t literalBits = state->Io->CompressedSize - state->Io->BytesConsumed < FAST_SMALL_INPUT
                                     ? FAST_SMALL_LITERAL_BITS
                                     : FAST_LITERAL_BITS;
    result = BuildFastTable(lengths, nl, 257, LengthBase, LengthExtra, literalBits, LiteralLookupBits, f->Slots,
                            FAST_LITERAL_SLOTS, &literal);
    if (result != TABLE_COMPLETE) return BlockResultOf(result);
    result = BuildFastTable(lengths + nl, nd, 0, DistanceBase, DistanceExtra, FAST_DISTANCE_BITS, DistanceLookupBits,
                            f->Slots + FAST_LITERAL_SLOTS, FAST_DISTANCE_SLOTS, &distance);
    if (result != TABLE_COMPLETE) return BlockResultOf(result);
    return FastCodes(f, literal, distance);
}

int16_t InflateEntry(EntryIo* io) {
    FastInflate* f = (FastInflate*)malloc(sizeof(FastInflate));
    if (!f) return 0;
    InflateState* const state = &f->State;
    state->Window = f->Buffer + INFLATE_WINDOW_SIZE;
    state->WindowPos = 0;
    state->BitBuffer = 0;
    state->BitCount = 0;
    state->InputByte = 0;
    state->Io = io;
    state->OutputPos = 0;
    f->Floor = state->Window;

    int16_t done = 0;
    for (;;) {
        if (!FillBits(state, 3)) break;
        const uint32_t last = state->BitBuffer & 1;
        const uint32_t type = (state->BitBuffer >> 1) & 3;
        DropBits(state, 3);
        int32_t result = type == 0   ? DecodeStoredInto(state, SlideWindow)
                         : type == 1 ? FastFixedBlock(f)
                         : type == 2 ? FastDynamicBlock(f)
                                     : INFLATE_BAD_CODE;
        if (result != INFLATE_OK) break;
        if (last) {
            FlushWindow(state, (int32_t)state->WindowPos);
            done = 1;
            break;
        }
    }
    free(f);
    return done;
}
