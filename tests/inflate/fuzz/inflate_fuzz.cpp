// libFuzzer target: InflateEntry over arbitrary bytes.
//
// The decoder reads through the memory door (linked instead of the headless
// platform, so that tens of thousands of entries run each second) and its
// allocations go through the allocation watch. Input: two control bytes, then
// the entry's compressed bytes. Each input is decoded on the program's fast
// path with whole 5000-byte reads and with short ones, so that its fast loop
// and its symbol-at-a-time code are compared on every stream, and on the
// reference path, which must agree with both; a stream that zlib decodes
// completely must decode to the same bytes here.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/inflate/test_support.h"

namespace {

// The state, the window, and at most two codes' tables at a time, each code
// at most 2^15 first-level slots and its sub-tables.
const size_t MemoryBound = sizeof(InflateState) + 32768 + 2 * (70000 * sizeof(CodeEntry));

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "inflate fuzz: %s\n", what);
        abort();
    }
}

EntryRun Decode(const Bytes& stream, size_t chunk, int32_t compressedSize, InflateDriver driver) {
    AllocationsStart();
    EntryRun run = RunEntry(stream, chunk, compressedSize, driver);
    AllocationsStop();
    Check(Allocations.live == 0, "memory left allocated");
    Check(Allocations.peakBytes <= MemoryBound, "memory beyond the bound");
    Check(run.result == 0 || run.result == 1, "result other than 0 or 1");
    // Writes are whole windows at successive offsets, then the rest.
    for (size_t k = 0; k < run.writes.size(); k++) {
        Check(run.writes[k].offset == (int32_t)(k * 32768), "write at a wrong offset");
        Check(run.writes[k].count == 32768 || (run.result == 1 && k + 1 == run.writes.size()),
              "short write before the end");
    }
    Check(run.consumed <= (compressedSize < 0 ? (int32_t)stream.size() : compressedSize) + INFLATE_ZERO_FILL,
          "input read beyond the zero fill");
    return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t control = data[0];
    const uint8_t widths = data[1];
    Bytes stream(data + 2, data + size);

    static const size_t chunks[4] = {1, 7, 333, 4999};
    size_t shortChunk = chunks[control & 3];
    // Now and then the compressed size ends before the bytes do.
    int32_t compressedSize = -1;
    if ((control & 0x1C) == 0x1C && !stream.empty()) compressedSize = (int32_t)(stream.size() * (control >> 5) / 8);

    if (widths >= 0xF0) {
        LiteralLookupBits = 1 + (widths & 0x0F) % 15;
        DistanceLookupBits = 16 - LiteralLookupBits;
    }
    EntryRun fast = Decode(stream, 5000, compressedSize, InflateEntry);
    EntryRun plain = Decode(stream, shortChunk, compressedSize, InflateEntry);
    EntryRun reference = Decode(stream, shortChunk, compressedSize, ReferenceInflateEntry);
    LiteralLookupBits = 9;
    DistanceLookupBits = 6;
    Check(fast.result == plain.result, "whole and short reads disagree on the result");
    Check(fast.output == plain.output, "whole and short reads disagree on the output");
    Check(fast.result == reference.result, "fast and reference paths disagree on the result");
    Check(fast.output == reference.output, "fast and reference paths disagree on the output");
    Check(fast.writes.size() == reference.writes.size(), "fast and reference paths write differently");

    if (compressedSize < 0) {
        ZlibResult z = ZlibInflate(stream);
        if (z.ok) {
            Check(fast.result == 1, "zlib decodes a stream that fails here");
            Check(fast.output == z.output, "output differs from zlib's");
        }
    }
    return 0;
}
