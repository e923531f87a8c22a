// Conversions between the host's UTF-8 and the two single-byte code pages of
// the program: OEM code page 437 for entry names, Windows code page 1252 for
// the set-up block's texts.
#include <cstdio>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

// Unicode code points of OEM code page 437, bytes 0x80 to 0xFF.
const uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Unicode code points of Windows code page 1252, bytes 0x80 to 0x9F (0: no
// character); 0xA0 to 0xFF are the same as Unicode.
const uint16_t kCp1252Low[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// Decodes one UTF-8 character at text[at]; returns its length, 0 when the
// bytes there are not well-formed (overlong forms and surrogates included).
size_t DecodeUtf8(const std::string& text, size_t at, uint32_t& cp) {
    const auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t b0 = byte(at);
    size_t length;
    uint32_t min;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        length = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(at + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

template <typename Encode>
bool Convert(const std::string& text, std::string& out, std::string& bad, Encode encode) {
    out.clear();
    for (size_t at = 0; at < text.size();) {
        uint32_t cp = 0;
        const size_t length = DecodeUtf8(text, at, cp);
        if (length == 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(text[at]));
            bad = std::string("byte ") + hex + " (not UTF-8)";
            return false;
        }
        const int code = encode(cp);
        if (code < 0) {
            char u[16];
            std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(cp));
            bad = "'" + text.substr(at, length) + "' (" + u + ")";
            return false;
        }
        out.push_back(static_cast<char>(code));
        at += length;
    }
    return true;
}

}  // namespace

bool Utf8ToCp437(const std::string& text, std::string& out, std::string& bad) {
    return Convert(text, out, bad, [](uint32_t cp) -> int {
        if (cp < 0x80) return static_cast<int>(cp);
        for (int i = 0; i < 128; ++i)
            if (kCp437High[i] == cp) return 0x80 + i;
        return -1;
    });
}

bool Utf8ToCp1252(const std::string& text, std::string& out, std::string& bad) {
    return Convert(text, out, bad, [](uint32_t cp) -> int {
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
        for (int i = 0; i < 32; ++i)
            if (kCp1252Low[i] != 0 && kCp1252Low[i] == cp) return 0x80 + i;
        return -1;
    });
}

namespace {

// Code points of the two pages are all below U+10000.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

std::string Cp437ToUtf8(const std::string& oem) {
    std::string out;
    for (const char c : oem) {
        const uint8_t b = static_cast<uint8_t>(c);
        AppendUtf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
    }
    return out;
}

std::string Cp1252ToUtf8(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const uint8_t b = static_cast<uint8_t>(c);
        const uint32_t cp = b >= 0x80 && b < 0xA0 ? kCp1252Low[b - 0x80] : b;
        AppendUtf8(out, cp != 0 || b == 0 ? cp : '?');
    }
    return out;
}

}  // namespace mksfx
