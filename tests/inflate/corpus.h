// Inputs and raw Deflate streams for the decoder's tests and benchmark, all
// made by code: text-like and binary data from a seeded generator, streams
// from zlib and libdeflate, and a bit writer for streams made by hand.
#pragma once

#include <libdeflate.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Appends bits least significant first, as Deflate stores them.
class BitWriter {
  public:
    // The low n bits of value, first bit first.
    BitWriter& Bits(uint32_t value, int n) {
        for (int k = 0; k < n; k++) {
            if (count_ == 0) bytes_.push_back(0);
            bytes_.back() |= (uint8_t)(((value >> k) & 1) << count_);
            count_ = (count_ + 1) & 7;
        }
        return *this;
    }
    // A Huffman code of n bits, most significant bit first.
    BitWriter& Code(uint32_t code, int n) {
        for (int k = n - 1; k >= 0; k--) Bits((code >> k) & 1, 1);
        return *this;
    }
    // Up to the next byte boundary with zero bits.
    BitWriter& Align() {
        count_ = 0;
        return *this;
    }
    BitWriter& Byte(uint8_t b) {
        Align();
        bytes_.push_back(b);
        return *this;
    }
    // A fixed-code literal or length symbol (0 .. 287).
    BitWriter& FixedSymbol(int symbol) {
        if (symbol < 144) return Code(0x30 + symbol, 8);
        if (symbol < 256) return Code(0x190 + symbol - 144, 9);
        if (symbol < 280) return Code(symbol - 256, 7);
        return Code(0xC0 + symbol - 280, 8);
    }
    // A stored block holding data (at most 65535 bytes).
    BitWriter& Stored(bool final, const Bytes& data) {
        const uint32_t n = (uint32_t)data.size();
        Bits(final ? 1 : 0, 1).Bits(0, 2).Align();
        Bits(n, 16).Bits(~n & 0xFFFF, 16);
        for (uint8_t b : data) Bits(b, 8);
        return *this;
    }
    const Bytes& bytes() const { return bytes_; }

  private:
    Bytes bytes_;
    int count_ = 0;
};

inline Bytes ZlibDeflate(const Bytes& in, int level, int strategy = Z_DEFAULT_STRATEGY, int windowBits = 15,
                         int memLevel = 8) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK) return {};
    Bytes out(deflateBound(&z, in.size()) + 64);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = (uInt)in.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline Bytes LibdeflateDeflate(const Bytes& in, int level) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    Bytes out(libdeflate_deflate_compress_bound(c, in.size()) + 64);
    size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
    libdeflate_free_compressor(c);
    out.resize(n);
    return out;
}

// zlib's raw inflate of a whole stream. ok: the stream ended (Z_STREAM_END);
// trailing: input bytes zlib left unread after the end.
struct ZlibResult {
    Bytes output;
    bool ok = false;
    size_t trailing = 0;
};
inline ZlibResult ZlibInflate(const Bytes& in) {
    ZlibResult r;
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = (uInt)in.size();
    uint8_t piece[32768];
    int rc;
    do {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        rc = inflate(&z, Z_NO_FLUSH);
        r.output.insert(r.output.end(), piece, piece + (sizeof piece - z.avail_out));
    } while (rc == Z_OK);
    r.ok = rc == Z_STREAM_END;
    r.trailing = z.avail_in;
    inflateEnd(&z);
    return r;
}

// Text that looks like web pages and scripts: tags, words, indentation, and
// numbers, from a seeded generator.
inline Bytes WebText(size_t size, uint32_t seed) {
    static const char* const words[] = {"<div class=\"",
                                        "\">",
                                        "</div>\n",
                                        "<span>",
                                        "</span>",
                                        "<a href=\"/",
                                        "index.html",
                                        "function ",
                                        "(event) {\n",
                                        "  return ",
                                        ";\n",
                                        "}\n",
                                        "var ",
                                        " = ",
                                        "document.",
                                        "getElementById(\"",
                                        "\")",
                                        "window.",
                                        "if (",
                                        ") {\n",
                                        "} else {\n",
                                        "for (var i = 0; i < ",
                                        "; i++) {\n",
                                        "the ",
                                        "of ",
                                        "and ",
                                        "archive ",
                                        "folder ",
                                        "extract ",
                                        "file ",
                                        "setup ",
                                        "progress ",
                                        "<p>",
                                        "</p>\n",
                                        "<li>",
                                        "</li>\n",
                                        "    ",
                                        "\t",
                                        "null",
                                        "true",
                                        "false",
                                        "this.",
                                        "length",
                                        "value",
                                        "style=\"color: #",
                                        "width: ",
                                        "px; ",
                                        "margin: 0 auto; "};
    const size_t nwords = sizeof words / sizeof words[0];
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size + 64);
    while (out.size() < size) {
        uint32_t r = rng();
        // Zipf-like: small indices far more often.
        size_t w = (r % nwords) * ((r >> 8) % nwords) / nwords;
        const char* s = words[w];
        out.insert(out.end(), s, s + strlen(s));
        if ((r >> 20) % 11 == 0) {
            char num[16];
            int n = snprintf(num, sizeof num, "%u", (unsigned)(rng() % 100000));
            out.insert(out.end(), num, num + n);
        }
    }
    out.resize(size);
    return out;
}

// Bytes that do not compress: what an archive holds for files that are
// already compressed.
inline Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = (uint8_t)rng();
    return out;
}

// Binary-looking data: runs, small integers, repeated records and noise.
inline Bytes BinaryData(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        switch (rng() % 4) {
            case 0: out.insert(out.end(), rng() % 64, (uint8_t)(rng() % 3 ? 0 : 0xFF)); break;
            case 1:
                for (int k = rng() % 32; k > 0; k--) {
                    uint32_t v = rng() % 1000;
                    out.push_back((uint8_t)v);
                    out.push_back((uint8_t)(v >> 8));
                    out.push_back(0);
                    out.push_back(0);
                }
                break;
            case 2:
                if (out.size() > 64) {
                    size_t from = out.size() - 1 - rng() % (out.size() < 32768 ? out.size() - 1 : 32767);
                    size_t n = 3 + rng() % 300;
                    for (size_t k = 0; k < n; k++) out.push_back(out[from + k]);
                }
                break;
            default:
                for (int k = rng() % 40; k > 0; k--) out.push_back((uint8_t)rng());
        }
    }
    out.resize(size);
    return out;
}

// Runs of short patterns (2 to 7 bytes, repeated to every length up to 300)
// between bits of noise: matches at the distances closer than a word.
inline Bytes ShortPeriods(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    while (out.size() < size) {
        size_t period = 2 + rng() % 6;
        for (size_t k = 0; k < period; k++) out.push_back((uint8_t)rng());
        for (size_t n = rng() % 300; n > 0; n--) out.push_back(out[out.size() - period]);
        for (int k = rng() % 4; k > 0; k--) out.push_back((uint8_t)rng());
    }
    out.resize(size);
    return out;
}

// Long runs of one byte and exact repeats of a block 32768 bytes back: matches
// of length 258 at distance 1 and matches at distance 32768.
inline Bytes FarRepeats(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    for (size_t k = 0; k < 32768 && out.size() < size; k++) out.push_back((uint8_t)rng());
    while (out.size() < size) {
        if (rng() % 2) {
            out.insert(out.end(), 2000, (uint8_t)rng());
        } else {
            size_t start = out.size() - 32768;
            for (size_t k = 0; k < 5000; k++) out.push_back(out[start + k]);
        }
    }
    out.resize(size);
    return out;
}
