// Large files are deflated in pieces on several threads and the pieces
// joined into one stream. libdeflate ends each piece with a final block; to
// join, the walk below finds where a piece's final block begins and ends,
// its final bit is cleared, and an empty stored block brings the stream to a
// byte boundary for the next piece. Each piece refers only to its own bytes,
// so the joined stream decodes to the whole file.
#include <algorithm>
#include <cstdint>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

struct BitWalk {
    const uint8_t* data;
    size_t size;
    uint64_t bit = 0;
    bool bad = false;

    uint32_t Bits(int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++bit) {
            if (bit >= uint64_t{size} * 8) {
                bad = true;
                return 0;
            }
            value |= static_cast<uint32_t>((data[bit >> 3] >> (bit & 7)) & 1) << i;
        }
        return value;
    }
};

// A canonical Huffman code, decoded a bit at a time (codes arrive with
// their first bit first).
struct Code {
    uint16_t count[16] = {};
    uint16_t symbol[320] = {};
};

void BuildCode(Code& code, const uint8_t* lengths, int n) {
    uint16_t offsets[16] = {};
    for (int i = 0; i < n; ++i) ++code.count[lengths[i]];
    code.count[0] = 0;
    for (int len = 1; len < 16; ++len) offsets[len] = static_cast<uint16_t>(offsets[len - 1] + code.count[len - 1]);
    for (int i = 0; i < n; ++i)
        if (lengths[i]) code.symbol[offsets[lengths[i]]++] = static_cast<uint16_t>(i);
}

int Decode(BitWalk& in, const Code& code) {
    int first = 0, index = 0, value = 0;
    for (int len = 1; len < 16; ++len) {
        value |= static_cast<int>(in.Bits(1));
        if (in.bad) return -1;
        const int count = code.count[len];
        if (value - first < count) return code.symbol[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    in.bad = true;
    return -1;
}

const uint16_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                     6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

bool SkipCodes(BitWalk& in, const Code& literals, const Code& distances) {
    for (;;) {
        const int symbol = Decode(in, literals);
        if (symbol < 0 || symbol > 285) return false;
        if (symbol == 256) return true;
        if (symbol > 256) {
            in.Bits(LENGTH_EXTRA[symbol - 257]);
            const int distance = Decode(in, distances);
            if (distance < 0 || distance > 29) return false;
            in.Bits(DISTANCE_EXTRA[distance]);
        }
        if (in.bad) return false;
    }
}

bool ReadDynamicCodes(BitWalk& in, Code& literals, Code& distances) {
    static const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    const int nlen = static_cast<int>(in.Bits(5)) + 257, ndist = static_cast<int>(in.Bits(5)) + 1;
    const int ncode = static_cast<int>(in.Bits(4)) + 4;
    uint8_t lengths[320] = {};
    for (int i = 0; i < ncode; ++i) lengths[CODE_LENGTH_ORDER[i]] = static_cast<uint8_t>(in.Bits(3));
    Code lengthCode;
    BuildCode(lengthCode, lengths, 19);
    uint8_t all[320] = {};
    for (int i = 0; i < nlen + ndist;) {
        const int symbol = Decode(in, lengthCode);
        if (symbol < 0 || in.bad) return false;
        if (symbol < 16) {
            all[i++] = static_cast<uint8_t>(symbol);
            continue;
        }
        int repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0) return false;
            value = all[i - 1];
            repeat = 3 + static_cast<int>(in.Bits(2));
        } else if (symbol == 17) {
            repeat = 3 + static_cast<int>(in.Bits(3));
        } else {
            repeat = 11 + static_cast<int>(in.Bits(7));
        }
        if (i + repeat > nlen + ndist) return false;
        while (repeat--) all[i++] = value;
    }
    BuildCode(literals, all, nlen);
    BuildCode(distances, all + nlen, ndist);
    return !in.bad;
}

}  // namespace

bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalStart, uint64_t& end) {
    BitWalk in{data, size};
    for (;;) {
        const uint64_t start = in.bit;
        const uint32_t final = in.Bits(1), type = in.Bits(2);
        if (in.bad) return false;
        if (type == 0) {
            in.bit = (in.bit + 7) & ~uint64_t{7};
            const uint32_t length = in.Bits(16), inverse = in.Bits(16);
            if (in.bad || (length ^ 0xFFFF) != inverse) return false;
            in.bit += uint64_t{length} * 8;
            if (in.bit > uint64_t{size} * 8) return false;
        } else if (type == 1) {
            uint8_t lengths[320];
            for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            for (int i = 0; i < 30; ++i) lengths[288 + i] = 5;
            Code literals, distances;
            BuildCode(literals, lengths, 288);
            BuildCode(distances, lengths + 288, 30);
            if (!SkipCodes(in, literals, distances)) return false;
        } else if (type == 2) {
            Code literals, distances;
            if (!ReadDynamicCodes(in, literals, distances) || !SkipCodes(in, literals, distances)) return false;
        } else {
            return false;
        }
        if (final) {
            finalStart = start;
            end = in.bit;
            return true;
        }
    }
}

bool AppendNonFinal(Bytes& out, const Bytes& piece) {
    uint64_t finalStart = 0, end = 0;
    if (!FindFinalBlock(piece.data(), piece.size(), finalStart, end)) return false;
    // The bits up to the block's end, then three zero bits (a stored block,
    // not final), padding to the byte, and its lengths 0 and 0xFFFF.
    const size_t from = out.size();
    const size_t needed = static_cast<size_t>((end + 3 + 7) / 8);
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(std::min(piece.size(), needed)));
    out.resize(from + needed, 0);
    out[from + finalStart / 8] &= static_cast<uint8_t>(~(1u << (finalStart % 8)));
    for (uint64_t bit = end; bit < uint64_t{needed} * 8; ++bit)
        out[from + bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
    out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
    return true;
}

}  // namespace mksfx
