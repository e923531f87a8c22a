// Streams made by zlib and libdeflate decode to exactly what zlib's own
// inflate makes of them; where this decoder differs from zlib on purpose, the
// expectation says so. Every stream goes through both paths, which must
// agree on the result and every byte written.
#include <gtest/gtest.h>

#include "tests/inflate/both_paths.h"

namespace {

struct Input {
    const char* name;
    Bytes data;
};

const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = {
        {"empty", {}},
        {"one byte", {'x'}},
        {"tiny", {'a', 'b', 'a', 'b', 'a'}},
        {"web text", WebText(120000, 21)},
        {"binary", BinaryData(120000, 22)},
        {"random", RandomBytes(70000, 23)},
        {"runs and far repeats", FarRepeats(200000, 24)},
        {"short periods", ShortPeriods(100000, 25)},
    };
    return inputs;
}

void ExpectSameAsZlib(const Bytes& stream, const Bytes& original, size_t chunk, const std::string& what) {
    ZlibResult z = ZlibInflate(stream);
    ASSERT_TRUE(z.ok) << what;
    ASSERT_TRUE(z.output == original) << what;
    AllocationsStart();
    EntryRun run = RunBothPaths(stream, chunk);
    AllocationsStop();
    EXPECT_EQ(run.result, 1) << what;
    EXPECT_TRUE(run.output == z.output) << what << ": " << run.output.size() << " bytes, zlib " << z.output.size();
    EXPECT_EQ(Allocations.live, 0) << what;
}

TEST(Differential, ZlibLevelsStrategiesAndWindows) {
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    int n = 0;
    for (const Input& in : Inputs()) {
        for (int level = 0; level <= 9; level++) {
            for (int strategy : strategies) {
                int windowBits = 9 + (level + strategy) % 7;
                int memLevel = 1 + (level * 3 + strategy) % 9;
                Bytes stream = ZlibDeflate(in.data, level, strategy, windowBits, memLevel);
                // Alternate between whole buffers, odd short reads and single
                // bytes, so both the fast and the plain paths decode all of it.
                size_t chunk = n % 3 == 0 ? 5000 : n % 3 == 1 ? 777 : 1;
                n++;
                ExpectSameAsZlib(stream, in.data, chunk,
                                 std::string(in.name) + " level " + std::to_string(level) + " strategy " +
                                     std::to_string(strategy) + " window " + std::to_string(windowBits));
            }
        }
    }
}

TEST(Differential, LibdeflateLevels) {
    for (const Input& in : Inputs()) {
        for (int level = 1; level <= 12; level++) {
            Bytes stream = LibdeflateDeflate(in.data, level);
            ExpectSameAsZlib(stream, in.data, level % 2 ? 5000 : 1,
                             std::string(in.name) + " libdeflate level " + std::to_string(level));
        }
    }
}

TEST(Differential, MultiMegabyteText) {
    Bytes text = WebText(3000000, 31);
    for (int level : {1, 6, 9})
        ExpectSameAsZlib(ZlibDeflate(text, level), text, 5000, "3 MB level " + std::to_string(level));
    ExpectSameAsZlib(LibdeflateDeflate(text, 12), text, 5000, "3 MB libdeflate 12");
}

TEST(Differential, LookupWidthsDoNotChangeTheOutput) {
    // Narrow first levels push most codes into sub-tables, several deep.
    Bytes data = WebText(60000, 41);
    data.insert(data.end(), Inputs()[4].data.begin(), Inputs()[4].data.end());
    Bytes stream = ZlibDeflate(data, 9);
    const uint32_t savedLiteral = LiteralLookupBits, savedDistance = DistanceLookupBits;
    for (uint32_t bits = 1; bits <= 15; bits++) {
        LiteralLookupBits = bits;
        DistanceLookupBits = 16 - bits;
        ExpectSameAsZlib(stream, data, bits % 2 ? 5000 : 3, "widths " + std::to_string(bits));
    }
    LiteralLookupBits = savedLiteral;
    DistanceLookupBits = savedDistance;
}

TEST(Differential, BytesAfterTheLastBlock) {
    // Both decoders stop at the last block; zlib reports the bytes it left,
    // this decoder never reads them.
    Bytes data = WebText(50000, 51);
    Bytes stream = ZlibDeflate(data, 6);
    Bytes padded = stream;
    for (int k = 0; k < 300; k++) padded.push_back((uint8_t)(k * 37));
    ZlibResult z = ZlibInflate(padded);
    EXPECT_TRUE(z.ok);
    EXPECT_EQ(z.trailing, 300u);
    EntryRun run = RunBothPaths(padded);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.output == data);
}

TEST(Differential, StreamsCutShort) {
    // zlib calls every cut stream unfinished. This decoder supplies ten zero
    // bytes after the compressed size: a cut inside a final fixed block then
    // usually meets the seven-bit end-of-block code, and the entry succeeds
    // with a prefix of the output (on purpose). Any other outcome is a
    // failure; never more output than the zero bits could make.
    Bytes data = WebText(20000, 61);
    for (int strategy : {Z_FIXED, Z_DEFAULT_STRATEGY}) {
        Bytes stream = ZlibDeflate(data, 6, strategy);
        int succeeded = 0;
        for (size_t cut = 0; cut < stream.size(); cut += 1 + cut / 16) {
            Bytes part(stream.begin(), stream.begin() + cut);
            EXPECT_FALSE(ZlibInflate(part).ok);
            for (size_t chunk : {5000u, 1u}) {
                EntryRun run = RunBothPaths(part, chunk);
                ASSERT_TRUE(run.result == 0 || run.result == 1);
                if (run.result == 1) {
                    // One symbol at most is made of the cut's last bits and
                    // zeros before the zeros' end of block.
                    succeeded++;
                    ASSERT_LE(run.output.size(), data.size() + 259);
                    size_t good = run.output.size() > 259 ? run.output.size() - 259 : 0;
                    EXPECT_TRUE(std::equal(run.output.begin(), run.output.begin() + good, data.begin()))
                        << "cut " << cut;
                }
                EXPECT_LE(run.output.size(), data.size() + 80 * 258);
            }
        }
        if (strategy == Z_FIXED) {
            EXPECT_GT(succeeded, 0);
        }
    }
}

TEST(Differential, DamagedStreamsDecodeAlikeOnBothPaths) {
    // Flipped bits anywhere: the fast loops and the symbol-at-a-time code of
    // each path, and the two paths, must agree on the result and on every
    // byte written.
    Bytes data = WebText(40000, 71);
    data.insert(data.end(), Inputs()[5].data.begin(), Inputs()[5].data.begin() + 5000);
    std::mt19937 rng(72);
    for (int round = 0; round < 300; round++) {
        Bytes stream = round % 2 ? ZlibDeflate(data, 1 + round % 9) : LibdeflateDeflate(data, 1 + round % 12);
        for (int flips = 1 + round % 3; flips > 0; flips--)
            stream[rng() % stream.size()] ^= (uint8_t)(1 << (rng() % 8));
        EntryRun fast = RunBothPaths(stream, 5000);
        EntryRun plain = RunBothPaths(stream, 1);
        ASSERT_EQ(fast.result, plain.result) << "round " << round;
        ASSERT_TRUE(fast.output == plain.output) << "round " << round;
    }
}

}  // namespace
