// Shared helpers of the decoder tests: running one entry through the memory
// door, hand-made dynamic blocks, and a reference model of the output.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/inflate/inflate.h"
#include "tests/inflate/corpus.h"
#include "tests/inflate/memory_door.h"

struct EntryRun {
    int16_t result = -1;
    Bytes output;
    std::vector<MemoryWrite> writes;
    std::vector<int32_t> reported;  // counts given to the write hook
    int64_t consumed = 0;           // BytesConsumed afterwards
};

inline std::vector<int32_t>* ReportLog;
inline void RecordReport(const uint8_t*, int32_t count) {
    if (ReportLog) ReportLog->push_back(count);
}

// The two drivers: the program's fast path and the reference path.
typedef int16_t (*InflateDriver)(EntryIo* io);

// Decodes stream as one entry whose compressed size is compressedSize (-1:
// the whole stream), with reads of at most readChunk bytes.
inline EntryRun RunEntry(const Bytes& stream, size_t readChunk = 5000, int32_t compressedSize = -1,
                         InflateDriver driver = InflateEntry) {
    EntryRun run;
    MemoryDoorStart(stream.data(), stream.size(), compressedSize < 0 ? (int32_t)stream.size() : compressedSize,
                    readChunk);
    ReportLog = &run.reported;
    MemoryDoor.io.WriteHook = RecordReport;
    run.result = driver(&MemoryDoor.io);
    ReportLog = nullptr;
    run.output = MemoryDoor.output;
    run.writes = MemoryDoor.writes;
    run.consumed = MemoryDoor.io.BytesConsumed;
    return run;
}

// Canonical Huffman codes of RFC 1951 (3.2.2) from code lengths.
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint32_t>& lengths) {
    uint32_t count[17] = {0}, next[17] = {0};
    for (uint32_t l : lengths) count[l]++;
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits <= 16; bits++) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size(), 0);
    for (size_t v = 0; v < lengths.size(); v++)
        if (lengths[v]) codes[v] = next[lengths[v]]++;
    return codes;
}

// One code-length instruction of a dynamic block header: a symbol 0 .. 18
// and, for 16 .. 18, the value of its extra bits.
struct CodeLengthOp {
    uint32_t symbol;
    uint32_t extra;
};

// A complete code-length code: 13 symbols of 4 bits and 6 of 5.
inline std::vector<uint32_t> StandardCodeLengthLengths() {
    std::vector<uint32_t> l(19, 4);
    for (uint32_t s : {13u, 14u, 15u, 16u, 17u, 18u}) l[s] = 5;
    return l;
}

// Writes a dynamic block header. hlit, hdist, hclen are the raw field values
// (so out-of-range counts can be written); clLengths are the code-length
// code's lengths by symbol; ops the instructions, written as given.
inline void DynamicHeader(BitWriter& w, bool final, uint32_t hlit, uint32_t hdist, uint32_t hclen,
                          const std::vector<uint32_t>& clLengths, const std::vector<CodeLengthOp>& ops) {
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.Bits(final ? 1 : 0, 1).Bits(2, 2).Bits(hlit, 5).Bits(hdist, 5).Bits(hclen, 4);
    for (uint32_t j = 0; j < hclen + 4; j++) w.Bits(clLengths[order[j]], 3);
    std::vector<uint32_t> codes = CanonicalCodes(clLengths);
    for (const CodeLengthOp& op : ops) {
        w.Code(codes[op.symbol], (int)clLengths[op.symbol]);
        if (op.symbol == 16) w.Bits(op.extra, 2);
        if (op.symbol == 17) w.Bits(op.extra, 3);
        if (op.symbol == 18) w.Bits(op.extra, 7);
    }
}

// The plain instructions for a list of lengths (one symbol per length).
inline std::vector<CodeLengthOp> PlainOps(const std::vector<uint32_t>& lengths) {
    std::vector<CodeLengthOp> ops;
    for (uint32_t l : lengths) ops.push_back({l, 0});
    return ops;
}

// A dynamic block header for the given literal/length and distance lengths,
// returning the codes of both for writing the data.
struct DynamicCodes {
    std::vector<uint32_t> litLengths, litCodes, distLengths, distCodes;
    void Literal(BitWriter& w, uint32_t symbol) const { w.Code(litCodes[symbol], (int)litLengths[symbol]); }
    void Distance(BitWriter& w, uint32_t symbol) const { w.Code(distCodes[symbol], (int)distLengths[symbol]); }
};
inline DynamicCodes DynamicBlock(BitWriter& w, bool final, const std::vector<uint32_t>& lit,
                                 const std::vector<uint32_t>& dist) {
    std::vector<uint32_t> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    DynamicHeader(w, final, (uint32_t)lit.size() - 257, (uint32_t)dist.size() - 1, 15, StandardCodeLengthLengths(),
                  PlainOps(all));
    return {lit, CanonicalCodes(lit), dist, CanonicalCodes(dist)};
}

// Reference model of the output: literals and matches on a growing buffer,
// a distance reaching before the start copying zeros (the cleared window).
struct ReferenceOutput {
    Bytes out;
    void Literal(uint8_t b) { out.push_back(b); }
    void Match(size_t length, size_t distance) {
        for (size_t k = 0; k < length; k++) {
            size_t n = out.size();
            out.push_back(distance <= n ? out[n - distance] : 0);
        }
    }
};
