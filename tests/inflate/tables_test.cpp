// Huffman decoding tables: results, widths, and what every code decodes to.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "tests/inflate/test_support.h"

namespace {

// Checks the Huffman table builder from outside: build a table from code lengths, look every code
// up again, and compare symbol, width and table count with independently computed values. Tables
// form a tree for decoding, where a link entry leads to a further level, and also a linear chain
// for freeing; the tests hold the two views against each other. Most builds run between
// AllocationsStart and AllocationsStop, whose counters show how many blocks were requested and are
// still live. Fixed cases cover the edges, seeded random codes cover the breadth, and the last
// test makes each allocation fail in turn.
struct Lookup {
    const CodeEntry* entry;
    uint32_t bits;  // consumed by every level together
};

// Follows a code given as stream bits (bit 0 first) through the tables.
Lookup Find(const CodeEntry* table, uint32_t lookupBits, uint32_t streamBits) {
    const CodeEntry* e = &table[streamBits & BitMasks[lookupBits]];
    uint32_t used = 0;
    // An Op above CODE_OP_LITERAL, other than CODE_OP_INVALID, is a link: the excess over
    // CODE_OP_LITERAL is the index width of the next table, and CodeBits is what this level
    // consumes.
    while (e->Op > CODE_OP_LITERAL && e->Op != CODE_OP_INVALID) {
        streamBits >>= e->CodeBits;
        used += e->CodeBits;
        e = &e->SubTable[streamBits & BitMasks[e->Op - CODE_OP_LITERAL]];
    }
    return {e, used + e->CodeBits};
}

// Canonical codes have their first bit on top, while the tables are indexed with the first stream
// bit lowest, so codes are turned round before a lookup. With n = 3, code 6 (110) becomes 3 (011).
uint32_t Reverse(uint32_t code, uint32_t n) {
    uint32_t r = 0;
    for (uint32_t k = 0; k < n; k++) r |= ((code >> k) & 1) << (n - 1 - k);
    return r;
}

bool ValidOp(uint8_t op) {
    return op <= CODE_OP_MAX_EXTRA || op == CODE_OP_END || op == CODE_OP_LITERAL ||
           (op > CODE_OP_LITERAL && op <= CODE_OP_LITERAL + 15) || op == CODE_OP_INVALID;
}

// Walks every slot of every table reachable from the first level: each must
// hold a defined entry. Returns the number of tables reached.
int CheckAllSlots(const CodeEntry* table, uint32_t bits) {
    int tables = 1;
    for (uint32_t k = 0; k < (1u << bits); k++) {
        const CodeEntry& e = table[k];
        EXPECT_TRUE(ValidOp(e.Op)) << "slot " << k << " op " << (int)e.Op;
        // The ValidOp test comes before the descent because SubTable of an undefined entry could
        // point anywhere. A table linked from two slots would be counted twice, which the
        // comparison with ChainLength would reveal.
        if (e.Op > CODE_OP_LITERAL && e.Op != CODE_OP_INVALID && ValidOp(e.Op))
            tables += CheckAllSlots(e.SubTable, e.Op - CODE_OP_LITERAL);
    }
    return tables;
}

// Each table's following table is stored in the SubTable of the entry just before its first slot,
// so the walk steps back by one entry. A null table gives 0.
int ChainLength(const CodeEntry* table) {
    int n = 0;
    for (; table; table = (table - 1)->SubTable) n++;
    return n;
}

// Builds under the allocation watch (fresh blocks filled with a pattern that
// is no valid entry), checks every symbol's code and every slot, frees.
void CheckCode(const std::vector<uint32_t>& lengths, uint32_t s, uint32_t asked, int32_t expected) {
    static const uint16_t bases[300] = {0};
    static uint16_t extras[300];
    // The extras vary by symbol, so that an entry built from the wrong index is likely to show a
    // different Op.
    for (int k = 0; k < 300; k++) extras[k] = (uint16_t)(k % 14);
    CodeEntry* table = nullptr;
    uint32_t bits = asked;
    AllocationsStart();
    int32_t result = BuildDecodeTable(lengths.data(), (uint32_t)lengths.size(), s, bases, extras, &table, &bits);
    AllocationsStop();
    ASSERT_EQ(result, expected);
    // 16 lies above the longest code length, 15, so any used length replaces it.
    uint32_t kmin = 16, kmax = 0;
    for (uint32_t l : lengths)
        if (l) kmin = std::min(kmin, l), kmax = std::max(kmax, l);
    // The asked width is clamped to the range of used lengths: 2 asked with only 4-bit codes gives
    // 4, and 7 asked with a longest code of 4 also gives 4.
    EXPECT_EQ(bits, std::min(std::max(asked, kmin), kmax));
    ASSERT_NE(table, nullptr);
    // Equal counts mean that the tables reached through links are as many as those on the chain
    // that will be freed; the next check ties that number to one live block per table.
    EXPECT_EQ(CheckAllSlots(table, bits), ChainLength(table));
    EXPECT_EQ(Allocations.live, ChainLength(table));
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (size_t v = 0; v < lengths.size(); v++) {
        if (!lengths[v]) continue;
        Lookup f = Find(table, bits, Reverse(codes[v], lengths[v]));
        ASSERT_EQ(f.bits, lengths[v]) << "symbol " << v;
        // Symbols below s stand for themselves, with 256 and up as the end code. From s on, the
        // entry's Op comes from extras, indexed by v - s.
        if (v < s) {
            EXPECT_EQ(f.entry->Op, v < 256 ? CODE_OP_LITERAL : CODE_OP_END);
            EXPECT_EQ(f.entry->Value, v);
        } else {
            EXPECT_EQ(f.entry->Op, extras[v - s]);
        }
    }
    AllocationsStart();
    FreeDecodeTable(table);
    AllocationsStop();
}

// Random complete code: split leaves of a code tree until n leaves, no leaf
// deeper than maxBits, then deal them to symbols with zeros between.
std::vector<uint32_t> RandomCompleteLengths(std::mt19937& rng, uint32_t leaves, uint32_t maxBits, uint32_t symbols) {
    // Starts as a single leaf at depth 0. Splitting a leaf replaces it by two that are one deeper,
    // so the code stays complete: {0}, {1, 1}, {2, 1, 2} sum to 1/4 + 1/2 + 1/4 = 1.
    std::vector<uint32_t> depth = {0};
    while (depth.size() < leaves) {
        size_t k = rng() % depth.size();
        if (depth[k] >= maxBits) {
            // A leaf at the limit cannot be split, so the shallowest one is taken instead. It is
            // above the limit only if leaves is at most 2^maxBits, which the caller must ensure.
            auto it = std::min_element(depth.begin(), depth.end());
            k = (size_t)(it - depth.begin());
        }
        depth[k]++;
        depth.push_back(depth[k]);
    }
    std::vector<uint32_t> lengths(symbols, 0);
    std::vector<uint32_t> slots(symbols);
    for (uint32_t k = 0; k < symbols; k++) slots[k] = k;
    std::shuffle(slots.begin(), slots.end(), rng);
    // Needs symbols to be at least leaves, or slots would be read past its end.
    for (size_t k = 0; k < depth.size(); k++) lengths[slots[k]] = depth[k];
    return lengths;
}

TEST(BuildDecodeTable, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<uint32_t> lengths;
        uint32_t asked;
        int32_t result;
        uint32_t bits;
        bool table;
    };
    std::vector<uint32_t> fixedLit(288);
    for (int k = 0; k < 288; k++) fixedLit[k] = k < 144 ? 8 : k < 256 ? 9 : k < 280 ? 7 : 8;
    // The results follow from the sum of 2^-length: {2, 2, 2, 3, 3, 3} gives 3/4 + 3/8 = 9/8,
    // over-subscribed, and {1, 2} gives 3/4, incomplete. All zeros and a single one-bit code count
    // as complete all the same.
    const Case cases[] = {
        {"all zero", std::vector<uint32_t>(30, 0), 6, TABLE_COMPLETE, 0, false},
        {"single one-bit code", {0, 0, 1, 0}, 6, TABLE_COMPLETE, 1, true},
        {"fixed distances", std::vector<uint32_t>(30, 5), 5, TABLE_INCOMPLETE, 5, true},
        {"fixed literals", fixedLit, 7, TABLE_COMPLETE, 7, true},
        {"width lowered to longest", {2, 2, 3, 3, 3, 4, 4}, 7, TABLE_COMPLETE, 4, true},
        {"width raised to shortest", {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 2, TABLE_COMPLETE, 4, true},
        {"over-subscribed", {1, 1, 1}, 7, TABLE_OVERSUBSCRIBED, 1, false},
        {"over-subscribed deep", {2, 2, 2, 3, 3, 3}, 7, TABLE_OVERSUBSCRIBED, 2, false},
        {"two one-bit codes", {1, 1}, 9, TABLE_COMPLETE, 1, true},
        {"incomplete one and two", {1, 2}, 9, TABLE_INCOMPLETE, 2, true},
    };
    const std::vector<uint16_t> zeros(64, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null start value shows that the builder itself clears the pointer when it makes no
        // table.
        CodeEntry* table = reinterpret_cast<CodeEntry*>(1);
        uint32_t bits = c.asked;
        AllocationsStart();
        int32_t result = BuildDecodeTable(c.lengths.data(), (uint32_t)c.lengths.size(), 257, zeros.data(), zeros.data(),
                                          &table, &bits);
        AllocationsStop();
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(table != nullptr, c.table);
        if (c.result != TABLE_OVERSUBSCRIBED) {
            EXPECT_EQ(bits, c.bits);
        }
        if (c.result == TABLE_OVERSUBSCRIBED) {
            // Over-subscription has to be detected before the first allocation.
            EXPECT_EQ(Allocations.calls, 0);
        }
        if (table) {
            EXPECT_EQ(CheckAllSlots(table, bits), ChainLength(table));
        }
        AllocationsStart();
        // Also runs with a null table, in the cases that build none.
        FreeDecodeTable(table);
        AllocationsStop();
        EXPECT_EQ(Allocations.live, 0);
    }
}

TEST(BuildDecodeTable, UnusedPatternsDecodeAsInvalid) {
    // A single one-bit code: the other pattern is invalid.
    std::vector<uint32_t> one = {0, 1};
    CodeEntry* table;
    uint32_t bits = 6;
    // With s equal to the number of symbols no symbol takes a base or extra, so both arrays may be
    // null.
    ASSERT_EQ(BuildDecodeTable(one.data(), 2, 2, nullptr, nullptr, &table, &bits), TABLE_COMPLETE);
    EXPECT_EQ(table[0].Op, CODE_OP_LITERAL);
    EXPECT_EQ(table[0].Value, 1);
    EXPECT_EQ(table[1].Op, CODE_OP_INVALID);
    FreeDecodeTable(table);

    // The fixed distance code: codes 30 and 31 are left over.
    std::vector<uint32_t> dist(30, 5);
    std::vector<uint16_t> bases(30), extras(30);
    for (int k = 0; k < 30; k++) bases[k] = (uint16_t)(100 + k), extras[k] = (uint16_t)(k / 2);
    bits = 5;
    // With s = 0 every symbol takes its Value from bases and its Op from extras.
    ASSERT_EQ(BuildDecodeTable(dist.data(), 30, 0, bases.data(), extras.data(), &table, &bits), TABLE_INCOMPLETE);
    for (uint32_t code = 0; code < 32; code++) {
        // All lengths are 5, so the canonical code of a symbol is the symbol's own number.
        Lookup f = Find(table, bits, Reverse(code, 5));
        if (code < 30) {
            EXPECT_EQ(f.entry->Value, 100 + code);
            EXPECT_EQ(f.entry->Op, code / 2);
        } else {
            EXPECT_EQ(f.entry->Op, CODE_OP_INVALID);
        }
    }
    FreeDecodeTable(table);

    // The fixed literal/length code with the length tables' invalid symbols
    // 286 and 287: 128 first-level slots, 8- and 9-bit codes one level down.
    std::vector<uint32_t> lit(288);
    for (int k = 0; k < 288; k++) lit[k] = k < 144 ? 8 : k < 256 ? 9 : k < 280 ? 7 : 8;
    std::vector<uint16_t> lbases(31, 7), lextras(31, 0);
    // Indices count from symbol 257, so 29 and 30 are symbols 286 and 287. Their codes keep the
    // set complete but decode as invalid.
    lextras[29] = lextras[30] = CODE_OP_INVALID;
    bits = 7;
    ASSERT_EQ(BuildDecodeTable(lit.data(), 288, 257, lbases.data(), lextras.data(), &table, &bits), TABLE_COMPLETE);
    EXPECT_EQ(bits, 7u);
    std::vector<uint32_t> codes = CanonicalCodes(lit);
    for (int sym : {286, 287}) EXPECT_EQ(Find(table, 7, Reverse(codes[sym], 8)).entry->Op, CODE_OP_INVALID);
    EXPECT_EQ(Find(table, 7, Reverse(codes[256], 7)).entry->Op, CODE_OP_END);
    int links = 0;
    for (int k = 0; k < 128; k++) {
        if (table[k].Op > CODE_OP_LITERAL && table[k].Op != CODE_OP_INVALID) {
            links++;
            EXPECT_TRUE(table[k].Op == CODE_OP_LITERAL + 1 || table[k].Op == CODE_OP_LITERAL + 2);
            EXPECT_EQ(table[k].CodeBits, 7);
        }
    }
    // The 24 seven-bit codes fill one slot each. The 152 eight-bit codes share 76 prefixes and the
    // 112 nine-bit codes 28, which makes 104 links.
    EXPECT_EQ(links, 128 - 24);
    EXPECT_EQ(ChainLength(table), 1 + links);
    FreeDecodeTable(table);
}

TEST(BuildDecodeTable, RandomCompleteCodesDecodeEverySymbol) {
    std::mt19937 rng(7);
    for (int round = 0; round < 300; round++) {
        uint32_t symbols = 2 + rng() % 287;
        uint32_t leaves = 2 + rng() % (symbols - 1);
        uint32_t maxBits = 1;
        while ((1u << maxBits) < leaves) maxBits++;
        // The loop above finds the smallest depth that can hold the leaves, for example 3 for 5
        // leaves. Adding up to 7 more allows lopsided codes, and 15 is the longest length used.
        maxBits = std::min<uint32_t>(15, maxBits + (uint32_t)(rng() % 8));
        std::vector<uint32_t> lengths = RandomCompleteLengths(rng, leaves, maxBits, symbols);
        uint32_t asked = 1 + rng() % 15;
        std::string desc = "round " + std::to_string(round) + " asked " + std::to_string(asked) + " lengths";
        for (uint32_t l : lengths)
            if (l) desc += " " + std::to_string(l);
        SCOPED_TRACE(desc);
        CheckCode(lengths, symbols > 40 ? 40 : symbols, asked, TABLE_COMPLETE);
        // A failed ASSERT inside CheckCode only leaves that helper, so the loop has to stop by
        // itself.
        if (HasFatalFailure()) return;
    }
}

TEST(BuildDecodeTable, IncompleteCodesStillDefineEverySlot) {
    std::mt19937 rng(11);
    for (int round = 0; round < 200; round++) {
        uint32_t symbols = 3 + rng() % 286;
        // At least 3 leaves guarantee a code longer than one bit to remove, and leave two or more
        // codes, so the single one-bit exception cannot arise.
        std::vector<uint32_t> lengths = RandomCompleteLengths(rng, 3 + rng() % (symbols - 2), 15, symbols);
        // Without any one code of two bits or more the set is incomplete.
        for (auto& l : lengths)
            if (l > 1) {
                l = 0;
                break;
            }
        SCOPED_TRACE(round);
        // s = 300 exceeds every symbol count here, so all symbols are checked as literals or the
        // end code.
        CheckCode(lengths, 300, 1 + rng() % 15, TABLE_INCOMPLETE);
        if (HasFatalFailure()) return;
    }
}

TEST(BuildDecodeTable, OutOfMemoryAtEveryAllocationLeavesNothing) {
    std::vector<uint32_t> lit(288);
    for (int k = 0; k < 288; k++) lit[k] = k < 144 ? 8 : k < 256 ? 9 : k < 280 ? 7 : 8;
    const std::vector<uint16_t> zeros(31, 0);
    AllocationsStart();
    CodeEntry* table;
    uint32_t bits = 7;
    ASSERT_EQ(BuildDecodeTable(lit.data(), 288, 257, zeros.data(), zeros.data(), &table, &bits), TABLE_COMPLETE);
    long needed = Allocations.calls;
    FreeDecodeTable(table);
    AllocationsStop();
    // One first-level table and 104 second-level ones, one allocation each.
    EXPECT_EQ(needed, 105);
    for (long fail = 0; fail < needed; fail++) {
        // Fails the allocation with this index, counted from 0, so the loop covers failures from
        // the first table to the last.
        AllocationsStart(fail);
        // bits is both input and output, so the asked width is set again for each build.
        bits = 7;
        table = reinterpret_cast<CodeEntry*>(1);
        EXPECT_EQ(BuildDecodeTable(lit.data(), 288, 257, zeros.data(), zeros.data(), &table, &bits), TABLE_NO_MEMORY);
        EXPECT_EQ(table, nullptr);
        // With table null the caller has nothing to free, so the builder must have released the
        // tables made before the failure.
        EXPECT_EQ(Allocations.live, 0) << "failing allocation " << fail;
        AllocationsStop();
    }
}

}  // namespace
