// Hand-made streams for the corners of the format, as one table, and the
// behaviour of the entry as a whole: window writes, memory, failures.
#include <gtest/gtest.h>

#include <functional>

#include "tests/inflate/both_paths.h"

namespace {

// A literal/length code of 'A' (65), end of block and length symbols, for
// small dynamic blocks made by hand.
std::vector<uint32_t> LitLengths(std::initializer_list<std::pair<int, int>> codes) {
    // The list starts at 257 entries because the format has no smaller literal/length count, and
    // symbol 256 needs a slot. A higher symbol grows it just far enough: {285, 1} gives 286
    // entries, with zeros for the symbols not named.
    std::vector<uint32_t> l(257, 0);
    for (auto [symbol, length] : codes) {
        if ((size_t)symbol >= l.size()) l.resize(symbol + 1, 0);
        l[symbol] = length;
    }
    return l;
}

// Fixed-code match: length symbol and extra bits, distance code and extra.
void FixedMatch(BitWriter& w, int length, int distance) {
    // Each base is the smallest value of its symbol, and the extra bits say how far above it the
    // value lies. Index 8 has base 11 and one extra bit, so it covers 11 and 12.
    static const int lbase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int lext[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int dbase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int dext[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    // Searching down from the top finds the largest base not above the length: 200 stops at 195,
    // index 26, and is written as symbol 283 with 5 in five extra bits. The length must be at
    // least 3, or the index runs below 0.
    int ls = 28;
    while (lbase[ls] > length) ls--;
    if (length == 258) ls = 28;
    w.FixedSymbol(257 + ls).Bits(length - lbase[ls], lext[ls]);
    // The distance must be 1 to 32768. For example, 300 stops at base 257, code 16, with 43 in
    // seven extra bits. The distance symbol is a Huffman code and goes out through Code, while the
    // extra bits are a plain number for Bits.
    int ds = 29;
    while (dbase[ds] > distance) ds--;
    w.Code(ds, 5).Bits(distance - dbase[ds], dext[ds]);
}

// One row of the table: make writes the stream and, beside it, the output expected from it. A row
// that expects failure can leave the ReferenceOutput empty, because the two are compared only
// after a result of 1.
struct StreamCase {
    const char* name;
    std::function<void(BitWriter&, ReferenceOutput&)> make;
    int16_t result;           // of InflateEntry
    bool checkOutput = true;  // on success: the reference output
};

// Bits are taken from the lowest up: 0x03 gives the final flag 1 and type 1, and the seven zero
// bits after it are the end of block.
const StreamCase Cases[] = {
    {"fixed block with only the end of block (03 00)", [](BitWriter& w, ReferenceOutput&) { w.Byte(0x03).Byte(0x00); },
     1},
    {"final stored block of length 0",
     [](BitWriter& w, ReferenceOutput&) { w.Byte(0x01).Byte(0).Byte(0).Byte(0xFF).Byte(0xFF); }, 1},
    {"stored block with a wrong complement",
     [](BitWriter& w, ReferenceOutput&) {
         // The complement of 5 is 0xFFFA, stored as FA FF, so FB FF is wrong in a single bit. The
         // five data bytes are all present, which leaves the complement as the only reason to
         // fail.
         w.Byte(0x01).Byte(5).Byte(0).Byte(0xFB).Byte(0xFF);
         for (int k = 0; k < 5; k++) w.Byte('a');
     },
     0},
    {"stored block with data",
     [](BitWriter& w, ReferenceOutput& r) {
         Bytes d = RandomBytes(1000, 3);
         w.Stored(true, d);
         for (uint8_t b : d) r.Literal(b);
     },
     1},
    {"block type 3", [](BitWriter& w, ReferenceOutput&) { w.Bits(1, 1).Bits(3, 2).Bits(0, 13); }, 0},
    {"287 literal/length codes",
     [](BitWriter& w, ReferenceOutput&) { DynamicHeader(w, true, 30, 0, 15, StandardCodeLengthLengths(), {}); }, 0},
    {"288 literal/length codes",
     [](BitWriter& w, ReferenceOutput&) { DynamicHeader(w, true, 31, 0, 15, StandardCodeLengthLengths(), {}); }, 0},
    {"31 distance codes",
     [](BitWriter& w, ReferenceOutput&) { DynamicHeader(w, true, 0, 30, 15, StandardCodeLengthLengths(), {}); }, 0},
    {"32 distance codes",
     [](BitWriter& w, ReferenceOutput&) { DynamicHeader(w, true, 0, 31, 15, StandardCodeLengthLengths(), {}); }, 0},
    {"286 literal/length and 30 distance codes",
     [](BitWriter& w, ReferenceOutput& r) {
         // These are the largest counts accepted; the rows above go one and two beyond them. The
         // lengths 1, 2 and 2 fill the literal/length code exactly (1/2 + 1/4 + 1/4), and the
         // distance code has its one symbol in the last slot.
         std::vector<uint32_t> lit(286, 0), dist(30, 0);
         lit['A'] = 1;
         lit[256] = 2;
         lit[285] = 2;
         dist[29] = 1;
         DynamicCodes c = DynamicBlock(w, true, lit, dist);
         c.Literal(w, 'A');
         r.Literal('A');
         c.Literal(w, 285);  // 258
         c.Distance(w, 29);
         w.Bits(0, 13);  // distance 24577: before the start, zeros
         r.Match(258, 24577);
         c.Literal(w, 256);
     },
     1},
    {"code-length repeat past the end",
     [](BitWriter& w, ReferenceOutput&) {
         // 257 + 1 lengths, then two repeats of 138 zeros.
         DynamicHeader(w, true, 0, 0, 15, StandardCodeLengthLengths(), {{18, 127}, {18, 127}});
     },
     0},
    {"code-length repeat running on into the distance lengths",
     [](BitWriter& w, ReferenceOutput& r) {
         // 258 literal/length and 3 distance lengths: 'A' and end of block
         // one bit each, then one repeat of 3 zeros for symbol 257 and the
         // first two distances, and the last distance one bit.
         DynamicHeader(w, true, 1, 2, 15, StandardCodeLengthLengths(),
                       {{18, 65 - 11}, {1, 0}, {18, 127}, {18, 52 - 11}, {1, 0}, {17, 0}, {1, 0}});
         // The header gives 65 + 1 + 138 + 52 + 1 + 3 + 1 = 261 lengths, exactly 258 + 3. Of two
         // codes of equal length the lower symbol gets the lower one, so 'A' is 0 and the end of
         // block is 1.
         w.Code(0, 1).Code(0, 1).Code(1, 1);
         r.Literal('A');
         r.Literal('A');
     },
     1},
    {"code-length symbol 16 first repeats length 0",
     [](BitWriter& w, ReferenceOutput& r) {
         // 16 x3 gives symbols 0..2 length 0; 'A' and end of block 1 bit each.
         DynamicHeader(w, true, 0, 0, 15, StandardCodeLengthLengths(),
                       {{16, 0}, {18, 62 - 11}, {1, 0}, {18, 127}, {18, 52 - 11}, {1, 0}, {1, 0}});
         // Symbol 16 repeats the length before it, and at the very start there is none, so the
         // decoder has to begin with 0. The lengths add up to 3 + 62 + 1 + 138 + 52 + 1 + 1 = 258,
         // which is 257 + 1.
         w.Code(0, 1).Code(0, 1).Code(1, 1);
         r.Literal('A');
         r.Literal('A');
     },
     1},
    {"single one-bit distance code",
     [](BitWriter& w, ReferenceOutput& r) {
         // One distance code of one bit uses only half of the code space, yet it has to be
         // accepted. Symbol 257 is length 3 and distance symbol 0 is distance 1, so the output is
         // four times 'A'.
         DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 2}, {257, 2}}), {1});
         c.Literal(w, 'A');
         c.Literal(w, 257);
         c.Distance(w, 0);
         c.Literal(w, 256);
         r.Literal('A');
         r.Match(3, 1);
     },
     1},
    {"the invalid twin of a single one-bit distance code",
     [](BitWriter& w, ReferenceOutput&) {
         DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 2}, {257, 2}}), {1});
         c.Literal(w, 'A');
         c.Literal(w, 257);
         // The only distance code is the bit 0. The bit 1 belongs to no symbol, so the tables are
         // accepted and the entry fails when this bit is decoded.
         w.Code(1, 1);
         c.Literal(w, 256);
     },
     0},
    {"incomplete literal/length code",
     [](BitWriter& w, ReferenceOutput&) {
         // Lengths 1 and 2 fill 3/4 of the code space. The block is refused for that alone,
         // although the end of block that follows has a valid code.
         DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 2}}), {1});
         c.Literal(w, 256);
     },
     0},
    {"single one-bit literal/length code (only the end of block)",
     [](BitWriter& w, ReferenceOutput&) {
         // A lone one-bit code is the incomplete form that is let through, unlike the row above.
         // The distance list still holds one length, 0, because the format cannot send fewer than
         // one.
         DynamicCodes c = DynamicBlock(w, true, LitLengths({{256, 1}}), {0});
         c.Literal(w, 256);
     },
     1},
    {"incomplete distance code",
     [](BitWriter& w, ReferenceOutput&) {
         // Three codes of two bits fill 3/4 of the space. The block fails even though no match
         // ever uses a distance; only a lone one-bit code or an empty one may stay incomplete
         // here.
         DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 1}}), {2, 2, 2});
         c.Literal(w, 256);
     },
     0},
    {"over-subscribed literal/length code",
     [](BitWriter& w, ReferenceOutput&) {
         // Three one-bit codes need 3/2 of the code space. The returned codes are not used, since
         // no symbol can be written with them.
         DynamicBlock(w, true, LitLengths({{'A', 1}, {'B', 1}, {256, 1}}), {1});
         w.Bits(0, 8);
     },
     0},
    {"empty distance code with literals only",
     [](BitWriter& w, ReferenceOutput& r) {
         // A distance code without symbols is valid as long as no length symbol asks for a
         // distance; the next row does ask and fails.
         DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 1}}), {0});
         c.Literal(w, 'A');
         c.Literal(w, 256);
         r.Literal('A');
     },
     1},
    {"length code with an empty distance code",
     [](BitWriter& w, ReferenceOutput&) {
         DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 2}, {257, 2}}), {0});
         c.Literal(w, 'A');
         c.Literal(w, 257);
         w.Bits(0, 16);
     },
     0},
    {"empty literal/length code",
     [](BitWriter& w, ReferenceOutput&) {
         // With all 257 lengths zero there is not even a code for the end of block, so the block
         // could never finish.
         DynamicBlock(w, true, LitLengths({}), {1});
         w.Bits(0, 16);
     },
     0},
    {"empty code-length code",
     [](BitWriter& w, ReferenceOutput&) {
         // A count field of 0 still sends four code-length lengths, all zero here, so the
         // literal/length and distance lengths cannot be read at all.
         DynamicHeader(w, true, 0, 0, 0, std::vector<uint32_t>(19, 0), {});
         w.Bits(0, 32);
     },
     0},
    {"single one-bit code-length code meets its invalid twin",
     [](BitWriter& w, ReferenceOutput&) {
         // The code-length code follows the same rule as the distance code: its single one-bit
         // code is accepted, and the entry fails on the bit 1, which has no symbol.
         std::vector<uint32_t> cl(19, 0);
         cl[18] = 1;
         DynamicHeader(w, true, 0, 0, 15, cl, {});
         w.Code(1, 1).Bits(0, 16);
     },
     0},
    {"incomplete code-length code",
     [](BitWriter& w, ReferenceOutput&) {
         // Two codes of two bits fill only half of the space, and with two symbols the exception
         // for a lone one-bit code does not apply.
         std::vector<uint32_t> cl(19, 0);
         cl[1] = 2;
         cl[18] = 2;
         DynamicHeader(w, true, 0, 0, 15, cl, {});
         w.Bits(0, 32);
     },
     0},
    {"fixed literal/length symbol 286",
     [](BitWriter& w, ReferenceOutput&) { w.Bits(1, 1).Bits(1, 2).FixedSymbol('A').FixedSymbol(286).Bits(0, 16); }, 0},
    {"fixed literal/length symbol 287",
     [](BitWriter& w, ReferenceOutput&) { w.Bits(1, 1).Bits(1, 2).FixedSymbol('A').FixedSymbol(287).Bits(0, 16); }, 0},
    {"fixed distance code 30",
     [](BitWriter& w, ReferenceOutput&) {
         // Five bits can express 32 distance symbols, but only 0 to 29 have a meaning. Codes 30
         // and 31 therefore decode to a symbol and must be refused afterwards.
         w.Bits(1, 1).Bits(1, 2).FixedSymbol('A').FixedSymbol(257).Code(30, 5).Bits(0, 16);
     },
     0},
    {"fixed distance code 31",
     [](BitWriter& w, ReferenceOutput&) {
         w.Bits(1, 1).Bits(1, 2).FixedSymbol('A').FixedSymbol(257).Code(31, 5).Bits(0, 16);
     },
     0},
    {"match of 258 at distance 1",
     [](BitWriter& w, ReferenceOutput& r) {
         // Each copied byte is the one written just before it, so the copy has to go forward byte
         // by byte in effect. The result is 259 times 'x'.
         w.Bits(1, 1).Bits(1, 2).FixedSymbol('x');
         FixedMatch(w, 258, 1);
         w.FixedSymbol(256);
         r.Literal('x');
         r.Match(258, 1);
     },
     1},
    {"matches crossing the end of the window at the destination and the source",
     [](BitWriter& w, ReferenceOutput& r) {
         // The stored block ends at window position 32668, so the first match puts 100 bytes
         // before the end and 158 after it. The second starts reading 300 back from position 158,
         // at 32626, and takes 142 bytes before the end and 58 from the start.
         Bytes d = RandomBytes(32768 - 100, 5);
         w.Stored(false, d);
         for (uint8_t b : d) r.Literal(b);
         w.Bits(1, 1).Bits(1, 2);
         FixedMatch(w, 258, 1000);  // destination crosses
         r.Match(258, 1000);
         FixedMatch(w, 200, 300);  // source crosses
         r.Match(200, 300);
         FixedMatch(w, 150, 7);  // overlapping, short distance
         r.Match(150, 7);
         w.FixedSymbol(256);
     },
     1},
    {"match at distance 32768",
     [](BitWriter& w, ReferenceOutput& r) {
         // One window plus 40 bytes have gone out, so even the largest distance reaches real data.
         // At exactly 32768 the source and the destination are the same window slot; the distances
         // 32767 and 32766 are mixed in as neighbours of that case.
         Bytes d = RandomBytes(32768 + 40, 6);
         w.Stored(false, d);
         for (uint8_t b : d) r.Literal(b);
         w.Bits(1, 1).Bits(1, 2);
         for (int k = 0; k < 200; k++) {
             FixedMatch(w, 3 + k % 256, 32768 - (k % 3));
             r.Match(3 + k % 256, 32768 - (k % 3));
         }
         w.FixedSymbol(256);
     },
     1},
    {"distance before the first byte copies zeros",
     [](BitWriter& w, ReferenceOutput& r) {
         // Only one byte exists when the first match goes back 32768. The slots it reads have not
         // been written yet, so the window must start out zeroed. The expected output is 'q' and
         // then 120 zeros.
         w.Bits(1, 1).Bits(1, 2).FixedSymbol('q');
         FixedMatch(w, 20, 32768);
         FixedMatch(w, 100, 5000);
         w.FixedSymbol(256);
         r.Literal('q');
         r.Match(20, 32768);
         r.Match(100, 5000);
     },
     1},
    {"stored block after a fixed block, bytes still in the bit buffer",
     [](BitWriter& w, ReferenceOutput& r) {
         // The first block takes 3 + 8 + 7 = 18 bits and the stored header 3 more, so the length
         // starts at bit 24 after padding. The decoder may already hold whole bytes beyond that
         // point and must use them, dropping only the padding.
         w.Bits(0, 1).Bits(1, 2).FixedSymbol('k').FixedSymbol(256);
         Bytes d = RandomBytes(300, 8);
         w.Stored(false, d);
         w.Stored(true, {});
         r.Literal('k');
         for (uint8_t b : d) r.Literal(b);
     },
     1},
    {"bytes after the final block are ignored",
     [](BitWriter& w, ReferenceOutput&) {
         // The two bytes are a complete stream. If the decoder went on to read another header, the
         // 0xFF bytes would give block type 3 and a failure.
         w.Byte(0x03).Byte(0x00);
         for (int k = 0; k < 100; k++) w.Byte(0xFF);
     },
     1},
    {"thousands of empty blocks",
     [](BitWriter& w, ReferenceOutput& r) {
         // An empty fixed block is 10 bits, so the block starts move through the byte positions.
         // Every thousandth round adds a 'z' and an empty stored block, which makes 20 bytes of
         // output in all.
         for (int k = 0; k < 20000; k++) {
             w.Bits(0, 1).Bits(1, 2).FixedSymbol(256);
             if (k % 1000 == 0) {
                 w.Bits(0, 1).Bits(1, 2).FixedSymbol('z').FixedSymbol(256);
                 r.Literal('z');
                 w.Stored(false, {});
             }
         }
         w.Bits(1, 1).Bits(1, 2).FixedSymbol(256);
     },
     1},
    {"a compressed size of 0", [](BitWriter&, ReferenceOutput&) {}, 0},
};

// Every stream runs twice, with large reads and with single bytes, so that input may run dry at
// any byte. No block may stay allocated, whether the entry succeeds or fails.
TEST(InflateEntry, HandMadeStreams) {
    for (const StreamCase& c : Cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        ReferenceOutput r;
        c.make(w, r);
        for (size_t chunk : {5000u, 1u}) {
            AllocationsStart();
            EntryRun run = RunBothPaths(w.bytes(), chunk);
            AllocationsStop();
            EXPECT_EQ(run.result, c.result) << "reads of " << chunk;
            EXPECT_EQ(Allocations.live, 0);
            if (run.result == 1 && c.checkOutput) {
                EXPECT_TRUE(run.output == r.out) << "reads of " << chunk;
            }
            if (run.result == 0) {
                // A failed entry may have written windows that filled before the fault, but never
                // a partial one, so the size is a multiple of 32768, 0 included.
                EXPECT_EQ(run.output.size() % 32768, 0u);
            }
        }
    }
}

TEST(InflateEntry, WritesWholeWindowsThenTheRest) {
    for (size_t size : {0u, 1u, 32767u, 32768u, 32769u, 65536u, 100000u}) {
        SCOPED_TRACE(size);
        Bytes data = WebText(size, 9);
        EntryRun run = RunBothPaths(ZlibDeflate(data, 6));
        ASSERT_EQ(run.result, 1);
        EXPECT_TRUE(run.output == data);
        size_t full = size / 32768;
        // The rest is flushed even when it is empty, so there is always one write more than there
        // are full windows: 65536 bytes give 32768, 32768 and 0, and 100000 give three windows and
        // 1696.
        ASSERT_EQ(run.writes.size(), full + 1);
        for (size_t k = 0; k < full; k++) {
            EXPECT_EQ(run.writes[k].offset, (int32_t)(k * 32768));
            EXPECT_EQ(run.writes[k].count, 32768u);
        }
        EXPECT_EQ(run.writes[full].offset, (int32_t)(full * 32768));
        EXPECT_EQ(run.writes[full].count, size % 32768);  // 0 for a multiple
        // The write hook is called once per write with the same count, also for the empty one.
        ASSERT_EQ(run.reported.size(), run.writes.size());
        for (size_t k = 0; k < run.writes.size(); k++) EXPECT_EQ((uint32_t)run.reported[k], run.writes[k].count);
    }
}

TEST(InflateEntry, FailureWritesNoPartialWindow) {
    // 70000 bytes then a bad block: the two full windows are written, the
    // rest is not.
    Bytes data = WebText(70000, 4);
    BitWriter w;
    // A stored block holds at most 65535 bytes, as its length field has 16 bits, so the data is
    // split into 65535 and 4465. The second window fills one byte into the second block.
    w.Stored(false, Bytes(data.begin(), data.begin() + 65535));
    w.Stored(false, Bytes(data.begin() + 65535, data.end()));
    w.Bits(1, 1).Bits(3, 2).Bits(0, 16);
    EntryRun run = RunBothPaths(w.bytes());
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.writes.size(), 2u);
    // Only as many bytes as were written are compared; the size check below then shows that the
    // last 4464 bytes were dropped.
    EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin()));
    EXPECT_EQ(run.output.size(), 65536u);
}

TEST(InflateEntry, InputExhaustedEndsTheEntry) {
    // A code whose all-zero pattern is a literal, and one where it is a match
    // of 258: zero bits would decode forever. The entry fails once the whole
    // zero fill has been taken in, with at most the fill's worth of output
    // made (and none of it written, as no window filled).
    for (bool match : {false, true}) {
        BitWriter w;
        // The shortest code, or the lowest symbol among equals, gets the all-zero pattern: symbol
        // 285 in the first stream, 'Z' in the second. A match costs two bits, so the 80 fill bits
        // and up to 7 padding bits make at most 43 x 258 = 11094 bytes, well short of a window.
        if (match)
            DynamicBlock(w, true, LitLengths({{'A', 2}, {256, 2}, {285, 1}}), {1});
        else
            DynamicBlock(w, true, LitLengths({{'Z', 1}, {256, 1}}), {0});
        EntryRun run = RunBothPaths(w.bytes());
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.output.empty());
        EXPECT_EQ(run.consumed, (int32_t)w.bytes().size() + INFLATE_ZERO_FILL);
        ZlibResult z = ZlibInflate(w.bytes());
        EXPECT_FALSE(z.ok);  // zlib agrees the stream is unfinished
    }
}

TEST(InflateEntry, ReferenceNoMemoryAtAnyAllocationFailsAndLeavesNothing) {
    // A stream with a stored, a fixed and two dynamic blocks.
    Bytes data = WebText(50000, 12);
    BitWriter w;
    w.Stored(false, Bytes(data.begin(), data.begin() + 100));
    w.Bits(0, 1).Bits(1, 2).FixedSymbol('a').FixedSymbol(256);
    Bytes tail = ZlibDeflate(Bytes(data.begin() + 100, data.end()), 9);
    // zlib's stream starts at a byte boundary; put it behind an empty stored
    // block so that it does.
    w.Stored(false, {});
    Bytes stream = w.bytes();
    stream.insert(stream.end(), tail.begin(), tail.end());
    Bytes expected(data.begin(), data.begin() + 100);
    expected.push_back('a');
    expected.insert(expected.end(), data.begin() + 100, data.end());

    // The first run succeeds and only counts the allocations. The loop then repeats the entry with
    // each of them failing in turn, which works because the same stream asks for memory in the
    // same order.
    AllocationsStart();
    EntryRun whole = RunEntry(stream, 5000, -1, ReferenceInflateEntry);
    AllocationsStop();
    ASSERT_EQ(whole.result, 1);
    ASSERT_TRUE(whole.output == expected);
    long calls = Allocations.calls;
    ASSERT_GT(calls, 10);
    for (long fail = 0; fail < calls; fail++) {
        SCOPED_TRACE(fail);
        AllocationsStart(fail);
        EntryRun run = RunEntry(stream, 5000, -1, ReferenceInflateEntry);
        AllocationsStop();
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(Allocations.live, 0);
        // From the third allocation on, nothing is claimed about writes: the output is 50001
        // bytes, so a full window may already be out when a later block fails.
        if (fail < 2) {
            EXPECT_TRUE(run.writes.empty());  // the state or the window
        }
    }

    // The fast path allocates once per entry, whatever its blocks.
    AllocationsStart();
    EntryRun fast = RunEntry(stream);
    AllocationsStop();
    ASSERT_EQ(fast.result, 1);
    EXPECT_EQ(Allocations.calls, 1);
    // Its single allocation is call 0, so failing that one leaves the fast path nothing to decode
    // with.
    AllocationsStart(0);
    fast = RunEntry(stream);
    AllocationsStop();
    EXPECT_EQ(fast.result, 0);
    EXPECT_TRUE(fast.writes.empty());
    EXPECT_EQ(Allocations.live, 0);
}

TEST(InflateEntry, MemoryStaysWithinTheStateTheWindowAndTwoCodes) {
    // Over a spread of real streams: beyond the state and the window, at
    // most two codes' tables (first levels of 2^9 and 2^6 slots and their
    // sub-tables) are alive at a time.
    // The fast path, with its window of history and decode area and its
    // tables in one block, takes at most 40 KB more than the reference's peak.
    size_t peak = 0, fastPeak = 0;
    // The levels passed to libdeflate are 4, 9 and 12. With text, binary and random data they vary
    // the block types and codes, and the highest peak of all runs is kept.
    for (int level : {1, 6, 9}) {
        for (const Bytes& data : {WebText(300000, 1), BinaryData(300000, 2), RandomBytes(100000, 3)}) {
            Bytes stream = LibdeflateDeflate(data, level + 3);
            AllocationsStart();
            EntryRun run = RunEntry(stream, 5000, -1, ReferenceInflateEntry);
            AllocationsStop();
            ASSERT_EQ(run.result, 1);
            peak = std::max(peak, Allocations.peakBytes);
            AllocationsStart();
            run = RunEntry(stream);
            AllocationsStop();
            ASSERT_EQ(run.result, 1);
            fastPeak = std::max(fastPeak, Allocations.peakBytes);
        }
    }
    EXPECT_LT(peak, sizeof(InflateState) + 32768 + 65536);
    // The lower bounds make sure the watch really counted: a peak of 0 would meet every upper
    // limit.
    EXPECT_GT(peak, sizeof(InflateState) + 32768);
    EXPECT_LE(fastPeak, peak + 40 * 1024);
    EXPECT_GT(fastPeak, 2 * 32768u);
}

}  // namespace

namespace {

// Block results as the block decoders return them, before the driver folds
// them into 0 or 1.
TEST(DecodeBlock, ResultsAndTheLastBlockFlag) {
    // last is the final flag expected after the call, and failAllocation the 0-based malloc call
    // that returns null.
    struct BlockCase {
        const char* name;
        std::function<void(BitWriter&)> make;
        int32_t result;
        uint32_t last;
        long failAllocation;  // -1: none
    };
    // The final flag is expected even from a block that fails, because it is the first header bit.
    // Over-subscribed codes give INFLATE_BAD_CODE, while incomplete ones and bad counts give
    // INFLATE_BAD_DATA.
    const BlockCase cases[] = {
        {"final fixed block", [](BitWriter& w) { w.Bits(1, 1).Bits(1, 2).FixedSymbol(256); }, INFLATE_OK, 1, -1},
        {"stored block, not final",
         [](BitWriter& w) {
             w.Stored(false, {1, 2, 3});
         },
         INFLATE_OK, 0, -1},
        {"block type 3, final", [](BitWriter& w) { w.Bits(1, 1).Bits(3, 2); }, INFLATE_BAD_CODE, 1, -1},
        {"wrong complement, final", [](BitWriter& w) { w.Byte(0x01).Byte(5).Byte(0).Byte(0xFA).Byte(0xFE); },
         INFLATE_BAD_DATA, 1, -1},
        {"over-subscribed literal/length code",
         [](BitWriter& w) {
             DynamicBlock(w, false, LitLengths({{'A', 1}, {'B', 1}, {256, 1}}), {1});
         },
         INFLATE_BAD_CODE, 0, -1},
        {"over-subscribed distance code",
         [](BitWriter& w) {
             // The literal/length code is complete here, so the result can only come from the
             // three one-bit distance codes.
             DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 1}}), {1, 1, 1});
         },
         INFLATE_BAD_CODE, 1, -1},
        {"over-subscribed code-length code",
         [](BitWriter& w) { DynamicHeader(w, true, 0, 0, 15, std::vector<uint32_t>(19, 1), {}); }, INFLATE_BAD_CODE, 1,
         -1},
        {"incomplete literal/length code",
         [](BitWriter& w) {
             DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 2}}), {1});
         },
         INFLATE_BAD_DATA, 1, -1},
        {"too many distance codes",
         [](BitWriter& w) { DynamicHeader(w, true, 0, 30, 15, StandardCodeLengthLengths(), {}); }, INFLATE_BAD_DATA, 1,
         -1},
        {"invalid fixed symbol", [](BitWriter& w) { w.Bits(0, 1).Bits(1, 2).FixedSymbol(287); }, INFLATE_BAD_DATA, 0,
         -1},
        {"no memory for the fixed literal/length table", [](BitWriter& w) { w.Bits(1, 1).Bits(1, 2).FixedSymbol(256); },
         INFLATE_NO_MEMORY, 1, 0},
        {"no memory for the fixed distance table", [](BitWriter& w) { w.Bits(1, 1).Bits(1, 2).FixedSymbol(256); },
         INFLATE_NO_MEMORY, 1, 105},
        {"no memory for the code-length table",
         [](BitWriter& w) {
             DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 1}}), {1});
             c.Literal(w, 256);
         },
         INFLATE_NO_MEMORY, 1, 0},
        {"no memory for the dynamic distance table",
         [](BitWriter& w) {
             // Call 0 is the code-length table and call 1 the literal/length table, so call 2 is
             // the distance table. The literal/length table is alive at that point and must be
             // freed on the way out.
             DynamicCodes c = DynamicBlock(w, true, LitLengths({{'A', 1}, {256, 1}}), {1});
             c.Literal(w, 256);
         },
         INFLATE_NO_MEMORY, 1, 2},
    };
    // The cases share this window without clearing it, which is harmless as only results, flags
    // and allocations are checked.
    static uint8_t window[INFLATE_WINDOW_SIZE];
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        BitWriter w;
        c.make(w);
        MemoryDoorStart(w.bytes().data(), w.bytes().size(), (int32_t)w.bytes().size(), 5000);
        InflateState state{};
        state.Window = window;
        state.Io = &MemoryDoor.io;
        // 7 is neither flag value, so a call that did not set last would fail the check.
        uint32_t last = 7;
        // Counting starts after the stream and the state are ready, so call 0 is the first
        // allocation of DecodeBlock itself.
        AllocationsStart(c.failAllocation);
        int32_t result = DecodeBlock(&state, &last);
        AllocationsStop();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(Allocations.live, 0);
    }
}

}  // namespace
