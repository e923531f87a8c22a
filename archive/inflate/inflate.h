// The Deflate decoder (raw RFC 1951 streams) of one archive entry.
//
// Three layers, bottom up:
//   input.cpp   the entry's compressed bytes (NextInputByte), the bit buffer
//               (FillBits, DropBits) and the output window (FlushWindow);
//   tables.cpp  Huffman decoding tables built from code lengths
//               (BuildDecodeTable, FreeDecodeTable);
//   format.cpp  what both paths read alike: the base and extra-bit
//               tables, the fixed code's lengths, a dynamic block's header,
//               a stored block;
//   codes.cpp   the codes of a Huffman block (DecodeCodes);
//   blocks.cpp  the three block types and their driver
//               (ReferenceInflateEntry).
// Those are the reference path: plain, one table allocation per table and a
// circular window. The program decodes with the fast path, which gives the
// same output and result for every stream:
//   fast_tables.cpp  its own table form, built from the same code lengths
//                    (BuildFastTable);
//   fast.cpp         its block decoders and driver (InflateEntry), on one
//                    allocation per entry that holds a window which never
//                    wraps and the tables.
//
// Format notes, the corners of RFC 1951 this decoder takes a position on:
// - Input: never more real bytes than the entry's CompressedSize, then at
//   most 10 zero bytes. A stream that needs bits beyond those ends with bad
//   data, so a code whose all-zero pattern is a literal cannot produce output
//   forever.
// - Bytes after the final block are never looked at.
// - A stream cut short may still end well: seven zero bits are the fixed
//   code's end of block, so a final fixed block cut inside its data usually
//   ends in the zero fill with its output cut short.
// - Only one incomplete code is allowed in a dynamic block: a single one-bit
//   code (its unused pattern decodes as invalid). An empty distance code is
//   valid for a block of literals only; an empty code-length or literal/length
//   code, or a length met with an empty distance code, is bad data.
// - Distances are not checked against the bytes produced: they are taken
//   modulo 32768 in the window, which is cleared when it is allocated, so a
//   distance reaching before the first byte copies zeros.
#pragma once

#include <cstdint>

#include "archive/platform/windows_api.h"

#define INFLATE_INPUT_SIZE 5000  // bytes of the entry read at a time

// Called with the bytes before each write of the window; the extraction run
// counts the written bytes (and their CRC) with it. Null: nothing is reported.
typedef void (*InflateWriteHook)(const uint8_t* data, int32_t count);

// What one entry is decoded from and into: the caller starts it with
// StartEntryIo and hands it to InflateEntry, which reads the archive from
// where it stands.
struct EntryIo {
    int16_t ArchiveFile;     // run-time handle of the archive
    HFILE OutputFile;        // written from its start
    int64_t CompressedSize;  // 64-bit: one entry may pass 4 GB
    int64_t BytesConsumed;   // input bytes delivered, the zero fill included
    int16_t InputFill;       // bytes read into InputBuffer
    int16_t InputPos;        // the next of them to deliver
    // Set by FlushWindow when a write of the window is short or fails (a
    // full disk). Decoding goes on regardless, so the decoder's result says
    // only whether the stream was sound.
    bool OutputFailed;
    // Set when a read of the archive fails while the decoder is fed (it is
    // fed a zero byte in its place), so that a read error is told from a
    // damaged stream.
    bool InputFailed;
    InflateWriteHook WriteHook;
    uint8_t InputBuffer[INFLATE_INPUT_SIZE];  // the run copies stored entries through it too
};

inline void StartEntryIo(EntryIo* io, int16_t archiveFile, int64_t compressedSize, HFILE outputFile,
                         InflateWriteHook hook) {
    io->ArchiveFile = archiveFile;
    io->OutputFile = outputFile;
    io->CompressedSize = compressedSize;
    io->BytesConsumed = 0;
    io->InputFill = 0;
    io->InputPos = 0;
    io->OutputFailed = false;
    io->InputFailed = false;
    io->WriteHook = hook;
}

// 1 when the stream was decoded through its last block and written; 0 on any
// failure. InflateEntry is the fast path, ReferenceInflateEntry the
// reference path; both read and write through io alike.
int16_t InflateEntry(EntryIo* io);
int16_t ReferenceInflateEntry(EntryIo* io);

// ---------------------------------------------------------------------------
// Sizes
// ---------------------------------------------------------------------------
#define INFLATE_WINDOW_SIZE 32768u
#define INFLATE_ZERO_FILL 10  // zero bytes supplied past the compressed size

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------
// Block results, passed up unchanged to the driver.
#define INFLATE_OK 0  // block decoded (DecodeCodes: end of block met)
#define INFLATE_BAD_DATA \
    1                        // invalid code, bad stored length, bad counts,
                             // repeat past the end, incomplete dynamic code,
                             // input exhausted, lookup in an empty code
#define INFLATE_BAD_CODE 2   // over-subscribed code lengths, or block type 3
#define INFLATE_NO_MEMORY 3  // no memory for a decoding table

// BuildDecodeTable results.
#define TABLE_COMPLETE 0        // also an empty code, and a single one-bit code
#define TABLE_INCOMPLETE 1      // built all the same; the caller frees it
#define TABLE_OVERSUBSCRIBED 2  // nothing allocated
#define TABLE_NO_MEMORY 3       // nothing left allocated

// ---------------------------------------------------------------------------
// Bit input and output window
// ---------------------------------------------------------------------------
// Per-entry state, created by InflateEntry and released before it returns.
struct InflateState {
    uint32_t WindowPos;  // index of the next byte to produce, 0 .. 32767
                         // between steps (reaching 32768 flushes the window)
    uint32_t BitBuffer;  // input bits not yet used; the next bit is bit 0 and
                         // every bit above the valid ones is zero
    uint32_t BitCount;   // valid bits in BitBuffer
    uint16_t InputByte;  // where NextInputByte puts each byte it delivers
    EntryIo* Io;         // the entry's input and output
    uint8_t* Window;     // 32768 bytes: the last 32 KB of output and the
                         // output buffer at the same time (the reference
                         // path); on the fast path the decode area, with the
                         // 32 KB of history before it
    uint64_t OutputPos;  // file offset of the next flush; after the last
                         // flush, the decoded size
};

// BitMasks[n] = 2^n - 1, for taking the low n bits (n = 0 .. 16).
extern const uint16_t BitMasks[17];

// Stores the entry's next input byte in *cell and returns 8 (bits delivered).
// After CompressedSize real bytes it delivers 10 zero bytes; after them it
// returns 0 and leaves *cell alone.
int16_t NextInputByte(EntryIo* io, uint16_t* cell);

// Makes the state's bit buffer hold at least n bits (n <= 16). Returns 1, or
// 0 when the input is exhausted first (the bits taken in so far stay).
int16_t FillBits(InflateState* state, uint32_t n);

// Consumes n (at most BitCount) bits; the value of the next n bits is
// BitBuffer & BitMasks[n], taken before the drop.
void DropBits(InflateState* state, uint32_t n);

// Writes the first count (0 .. 32768) bytes of the window to the entry's
// OutputFile at OutputPos, telling its WriteHook first, and advances
// OutputPos. A short or failed write sets OutputFailed. Past 2 GB, where _llseek
// cannot name the position, the file is written where it stands: the writes
// follow each other, and the run's hook does not move the file.
void FlushWindow(InflateState* state, int32_t count);

// Zeros the reference path's window when it is allocated. Kept apart from
// the allocation, in another file, so that the compiler cannot merge the two
// into a calloc, which the tests' allocation watch (a wrapped malloc) would
// not see.
void ClearWindow(InflateState* state);

// ---------------------------------------------------------------------------
// Huffman decoding tables
// ---------------------------------------------------------------------------
// Op values of a CodeEntry.
#define CODE_OP_MAX_EXTRA 13  // 0 .. 13: base in Value, then that many extra bits
#define CODE_OP_END 15        // end of block
#define CODE_OP_LITERAL \
    16                      // literal byte, or code-length symbol, in Value
                            // 16 + j: link to a sub-table of j bits
#define CODE_OP_INVALID 99  // no such code

// One table slot. A table of j bits is 2^j slots preceded by a hidden slot
// whose SubTable links the next table of the same code, so that the tables of
// one code form a chain in the order they were allocated.
struct CodeEntry {
    uint8_t Op;
    uint8_t CodeBits;  // bits consumed at this level (for a link: the width
                       // of the level above)
    union {
        uint16_t Value;       // literal, symbol or base
        CodeEntry* SubTable;  // first slot of the sub-table (Op > 16)
    };
};

// Builds the tables of a code from n (1 .. 288) code lengths (0 .. 15).
// Symbols below s decode as themselves (Op 16, or 15 from 256 on); symbol
// s + i decodes as base bases[i] with Op extras[i]. *lookupBits is the wanted
// width of the first-level table on entry and the width used on return (0 for
// an empty code). *result receives the first-level table, or null. Returns a
// TABLE_* result.
int32_t BuildDecodeTable(const uint32_t* lengths, uint32_t n, uint32_t s, const uint16_t* bases, const uint16_t* extras,
                         CodeEntry** result, uint32_t* lookupBits);

// Frees every table of the chain that starts at table (null frees nothing).
void FreeDecodeTable(CodeEntry* table);

// ---------------------------------------------------------------------------
// Block decoding
// ---------------------------------------------------------------------------
// First-level widths asked for the tables of dynamic blocks. The fast loop of
// DecodeCodes does not depend on them; any value from 1 to 15 decodes the same.
extern uint32_t LiteralLookupBits;   // 9
extern uint32_t DistanceLookupBits;  // 6

// Reads a block header into *last (0 or 1, set even when the block fails) and
// decodes the block. Returns an INFLATE_* result.
int32_t DecodeBlock(InflateState* state, uint32_t* last);
int32_t DecodeStoredBlock(InflateState* state);   // INFLATE_OK or INFLATE_BAD_DATA
int32_t DecodeFixedBlock(InflateState* state);    // INFLATE_OK .. INFLATE_NO_MEMORY
int32_t DecodeDynamicBlock(InflateState* state);  // INFLATE_OK .. INFLATE_NO_MEMORY

// Decodes literal/length and distance codes into the window up to the end of
// the block. distanceTable may be null (an empty distance code); a length
// code is then bad data. Returns INFLATE_OK or INFLATE_BAD_DATA.
int32_t DecodeCodes(InflateState* state, const CodeEntry* literalTable, const CodeEntry* distanceTable,
                    uint32_t literalBits, uint32_t distanceBits);

// ---------------------------------------------------------------------------
// The fast path's tables
// ---------------------------------------------------------------------------
// One 32-bit slot per table entry; a code's first-level table is followed by
// its sub-tables in the same array. Fields:
//   bits 0 .. 7    bits the entry consumes: its code's bits at this level plus
//                  the extra bits of a length or distance, so that one shift
//                  takes both; for a sub-table link the first-level width
//   bits 8 .. 11   the code's bits at this level (the shift before the extra
//                  bits); for a link the sub-table's width
//   bits 16 .. 30  literal byte or symbol, length or distance base, or for a
//                  link the index of the sub-table's first slot
//   bit 31         literal (or code-length symbol)
#define FAST_SUBTABLE 0x1000u
#define FAST_END 0x2000u      // end of block
#define FAST_INVALID 0x4000u  // no such code
#define FAST_LITERAL 0x80000000u

// First-level widths of the fast tables, and the most slots a complete code
// can need with them (first level and sub-tables): 288 symbols of up to 15
// bits behind 11, 30 behind 8, 19 of up to 7 bits (one level). The counts
// depend on the widths; the fast-table tests search for the largest code of
// each width and fail when a count here no longer matches its width.
#define FAST_LITERAL_BITS 11
#define FAST_LITERAL_SLOTS 2342
#define FAST_DISTANCE_BITS 8
#define FAST_DISTANCE_SLOTS 400
#define FAST_CODE_LENGTH_BITS 7
// The literal/length first level when fewer than FAST_SMALL_INPUT compressed
// bytes are left, and its most slots (852 for the 286 symbols a dynamic block
// can have); it shares the literal/length room.
#define FAST_SMALL_INPUT 4096
#define FAST_SMALL_LITERAL_BITS 9
#define FAST_SMALL_LITERAL_SLOTS 854

// A first level alone takes 1 << bits slots; the code-length table is built
// in the literal/length room before that code's table replaces it.
static_assert(FAST_LITERAL_SLOTS >= 1 << FAST_LITERAL_BITS, "the literal/length first level fits");
static_assert(FAST_DISTANCE_SLOTS >= 1 << FAST_DISTANCE_BITS, "the distance first level fits");
static_assert(FAST_SMALL_LITERAL_SLOTS >= 1 << FAST_SMALL_LITERAL_BITS, "the small first level fits");
static_assert(FAST_SMALL_LITERAL_SLOTS <= FAST_LITERAL_SLOTS, "the small table fits the literal/length room");
static_assert(1 << FAST_CODE_LENGTH_BITS <= FAST_LITERAL_SLOTS, "the code-length table fits the literal/length room");
// A link holds its sub-table's first slot in 15 bits.
static_assert(FAST_LITERAL_SLOTS <= 1 << 15 && FAST_DISTANCE_SLOTS <= 1 << 15, "every slot index fits a link");

struct FastCode {
    const uint32_t* Slots;
    uint32_t Bits;      // first-level width; 0 for an empty code
    uint32_t NeedBits;  // bits the plain path makes sure of before a lookup:
                        // the first-level width of the reference table, so
                        // that both paths find the input exhausted alike
};

// Builds the fast table of a code from n code lengths (0 .. 15), with the
// meaning of symbols that BuildDecodeTable gives them (s, bases, extras), into
// slots (room for capacity of them), at most maxBits wide at the first level;
// askedBits is the first-level width the reference table would be asked
// for. Returns a TABLE_* result: complete (also an empty code, which gets a
// one-slot invalid table of width 0, and a single one-bit code), incomplete
// (built only when no code is longer than the first level; the unused
// patterns decode as invalid), over-subscribed (nothing built), or
// TABLE_NO_MEMORY when capacity is too small.
int32_t BuildFastTable(const uint32_t* lengths, uint32_t n, uint32_t s, const uint16_t* bases, const uint16_t* extras,
                       uint32_t maxBits, uint32_t askedBits, uint32_t* slots, uint32_t capacity, FastCode* code);
