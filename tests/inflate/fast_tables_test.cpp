// The fast tables' room: for each first-level width the fast path uses, the
// largest complete code needs exactly the slots the decoder sets aside.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "archive/inflate/inflate.h"

namespace {

// Finds the complete code of at most `symbols` codes, none longer than
// maxLength, whose fast table with a first level of rootBits is the largest.
//
// The size depends only on how many codes there are of each length. Walk the
// code tree depth by depth with `open` unassigned nodes at depth d. Below the
// first level, canonical order hands the longer codes to the first-level
// prefixes one after another: open % 2^(d - rootBits) nodes belong to the
// prefix already begun, the rest to whole untouched prefixes. A prefix whose
// last node takes a code of length d gets a sub-table of 2^(d - rootBits)
// slots, the width of its longest code.
class WorstCodeSearch {
  public:
    WorstCodeSearch(uint32_t symbols, uint32_t rootBits, uint32_t maxLength)
        : symbols_(symbols),
          rootBits_(rootBits),
          maxLength_(maxLength),
          memo_((maxLength + 2) * (symbols + 1) * (symbols + 1), UNKNOWN) {}

    // The most slots any such code needs (first level and sub-tables).
    int32_t MostSlots() { return Best(1, 2, symbols_); }

    // Code lengths (0 = unused symbol) of one code that needs MostSlots().
    std::vector<uint32_t> WorstLengths() {
        return Walk([&](uint32_t d, uint32_t open, uint32_t left) {
            const int32_t best = Best(d, open, left);
            uint32_t c = 0;
            while (Choice(d, open, left, c) != best) c++;
            return c;
        });
    }

    // Code lengths of a random complete code, and in *slots what its table
    // needs by the count above.
    template <typename Rng>
    std::vector<uint32_t> RandomLengths(Rng& rng, int32_t* slots) {
        *slots = 0;
        return Walk([&](uint32_t d, uint32_t open, uint32_t left) {
            std::vector<uint32_t> possible;
            for (uint32_t c = 0; c <= open; c++)
                if (Choice(d, open, left, c) != IMPOSSIBLE) possible.push_back(c);
            const uint32_t c = possible[rng() % possible.size()];
            *slots += SubTableSlots(d, open, c);
            if (c == open) *slots += 1 << std::min(d, rootBits_);
            return c;
        });
    }

  private:
    static constexpr int32_t UNKNOWN = -2;
    static constexpr int32_t IMPOSSIBLE = -1;

    // The most slots when `open` nodes at depth d are still to be filled with
    // at most `left` codes.
    int32_t Best(uint32_t d, uint32_t open, uint32_t left) {
        // The code's longest length is d - 1; a first level is never wider.
        if (open == 0) return 1 << std::min(d - 1, rootBits_);
        if (d > maxLength_ || open > left) return IMPOSSIBLE;  // every open node needs a code
        int32_t& memo = memo_[(d * (symbols_ + 1) + open) * (symbols_ + 1) + left];
        if (memo == UNKNOWN) {
            memo = IMPOSSIBLE;
            for (uint32_t c = 0; c <= open; c++) memo = std::max(memo, Choice(d, open, left, c));
        }
        return memo;
    }

    // Best() when c codes of length d are taken.
    int32_t Choice(uint32_t d, uint32_t open, uint32_t left, uint32_t c) {
        const uint32_t rest = 2 * (open - c);
        if (rest > left - c) return IMPOSSIBLE;
        const int32_t below = Best(d + 1, rest, left - c);
        return below < 0 ? below : below + SubTableSlots(d, open, c);
    }

    // The sub-tables that end when c of the `open` nodes at depth d take
    // codes: those of the prefixes (2^(d - rootBits) nodes each here) whose
    // last node is among the first c.
    int32_t SubTableSlots(uint32_t d, uint32_t open, uint32_t c) const {
        if (d <= rootBits_) return 0;
        const uint32_t perPrefix = 1u << (d - rootBits_);
        const uint32_t begun = open % perPrefix;  // the rest of the prefix already begun
        const uint32_t ended = begun == 0 ? c / perPrefix : c < begun ? 0 : 1 + (c - begun) / perPrefix;
        return (int32_t)(ended * perPrefix);
    }

    // Follows the code tree from the root, taking choose(d, open, left) codes
    // of each length d, and deals the lengths to the first symbols.
    template <typename Choose>
    std::vector<uint32_t> Walk(Choose choose) {
        std::vector<uint32_t> lengths(symbols_, 0);
        uint32_t open = 2, left = symbols_, next = 0;
        for (uint32_t d = 1; open != 0; d++) {
            const uint32_t c = choose(d, open, left);
            for (uint32_t k = 0; k < c; k++) lengths[next++] = d;
            open = 2 * (open - c);
            left -= c;
        }
        return lengths;
    }

    uint32_t symbols_, rootBits_, maxLength_;
    std::vector<int32_t> memo_;
};

struct RoomCase {
    const char* name;
    uint32_t symbols, rootBits, maxLength;
    int32_t slots;  // the most a complete code needs
};
const RoomCase RoomCases[] = {
    {"literal/length", 288, FAST_LITERAL_BITS, 15, FAST_LITERAL_SLOTS},
    {"literal/length of a small entry", 288, FAST_SMALL_LITERAL_BITS, 15, FAST_SMALL_LITERAL_SLOTS},
    {"distance", 30, FAST_DISTANCE_BITS, 15, FAST_DISTANCE_SLOTS},
    {"code length", 19, FAST_CODE_LENGTH_BITS, 7, 1 << FAST_CODE_LENGTH_BITS},
    // zlib's published figures for its own table builder, which sizes
    // sub-tables the same way: they check the search.
    {"286 behind 9", 286, 9, 15, 852},
    {"30 behind 6", 30, 6, 15, 592},
};

const uint32_t Sentinel = 0xFFFFFFFFu;  // no entry BuildFastTable writes

int32_t Build(const RoomCase& c, const std::vector<uint32_t>& lengths, std::vector<uint32_t>& slots,
              uint32_t capacity) {
    FastCode code;
    return BuildFastTable(lengths.data(), c.symbols, c.symbols, nullptr, nullptr, c.rootBits, c.rootBits, slots.data(),
                          capacity, &code);
}

// Slots written, from the first; a complete code's table leaves no gap.
int32_t SlotsWritten(const std::vector<uint32_t>& slots) {
    const auto end = std::find(slots.begin(), slots.end(), Sentinel);
    EXPECT_EQ(std::count(end, slots.end(), Sentinel), slots.end() - end) << "a slot left unwritten";
    return (int32_t)(end - slots.begin());
}

TEST(FastTableRoom, LargestCodeFillsTheSlotsSetAside) {
    for (const RoomCase& c : RoomCases) {
        SCOPED_TRACE(c.name);
        WorstCodeSearch search(c.symbols, c.rootBits, c.maxLength);
        ASSERT_EQ(search.MostSlots(), c.slots);
        const std::vector<uint32_t> lengths = search.WorstLengths();
        const uint32_t room = (uint32_t)c.slots;

        // With room to spare it writes the room exactly; the room itself
        // fits, one slot less does not.
        std::vector<uint32_t> slots(room + 64, Sentinel);
        ASSERT_EQ(Build(c, lengths, slots, (uint32_t)slots.size()), TABLE_COMPLETE);
        EXPECT_EQ(SlotsWritten(slots), c.slots);
        EXPECT_EQ(Build(c, lengths, slots, room), TABLE_COMPLETE);
        EXPECT_EQ(Build(c, lengths, slots, room - 1), TABLE_NO_MEMORY);
    }
}

// The search is only as good as its count of a table's slots: the builder
// must need just that for any complete code, not only for the largest.
TEST(FastTableRoom, EveryCompleteCodeNeedsWhatTheSearchCounts) {
    std::mt19937 rng(25);
    for (const RoomCase& c : RoomCases) {
        SCOPED_TRACE(c.name);
        WorstCodeSearch search(c.symbols, c.rootBits, c.maxLength);
        for (int round = 0; round < 200; round++) {
            int32_t counted;
            const std::vector<uint32_t> lengths = search.RandomLengths(rng, &counted);
            std::vector<uint32_t> slots((size_t)c.slots, Sentinel);
            ASSERT_EQ(Build(c, lengths, slots, (uint32_t)slots.size()), TABLE_COMPLETE) << "round " << round;
            ASSERT_EQ(SlotsWritten(slots), counted) << "round " << round;
        }
    }
}

}  // namespace
