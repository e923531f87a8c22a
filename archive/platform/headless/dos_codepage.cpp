// Character sets: DOS names are bytes of the OEM code page 437, Windows text
// is code page 1252, and host names are UTF-8.
//
// A DOS name is stored on the host as the UTF-8 form of its code page 437
// characters, as a long-name file system stores the Unicode form of the OEM
// name it is given; so "\x81ber.txt" from the program is "über.txt" in a
// host listing and the other way round.
#include <cstring>
#include <string>

#include "archive/platform/headless/dos_drives.h"

namespace {

// Code page 437, bytes 128 .. 255, as Unicode.
const uint16_t CP437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Code page 1252, bytes 128 .. 159, as Unicode (0: unassigned); 160 .. 255
// are the same numbers in Unicode.
const uint16_t CP1252_LOW[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Code page 437 in the Windows character set; what 1252 lacks (box drawing,
// Greek letters, mathematical signs) gets the nearest plain character.
const unsigned char OEM_TO_ANSI[128] = {
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,  // 80
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 'P',  0x83,  // 90
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,  // A0
    '#',  '#',  '#',  '|',  '+',  '+',  '+',  '+',  '+',  '+',  '|',  '+',  '+',  '+',  '+',  '+',   // B0
    '+',  '+',  '+',  '+',  '-',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '=',  '+',  '+',   // C0
    '+',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '+',  '#',  '#',  '#',  '#',  '#',   // D0
    'a',  0xDF, 'G',  'p',  'S',  's',  0xB5, 't',  'F',  'T',  'O',  'd',  '8',  'f',  'e',  'n',   // E0
    '=',  0xB1, '=',  '=',  '(',  ')',  0xF7, '~',  0xB0, 0xB7, 0xB7, 'v',  'n',  0xB2, '#',  0xA0,  // F0
};

// The nearest plain character for a Windows character that code page 437
// lacks.
char PlainForm(uint16_t u) {
    switch (u) {
        case 0x20AC: return 'E';
        case 0x201A: case 0x00B8: return ',';
        case 0x201E: case 0x201C: case 0x201D: case 0x00A8: return '"';
        case 0x2026: return '.';
        case 0x2020: case 0x2021: return '+';
        case 0x02C6: return '^';
        case 0x2030: return '%';
        case 0x0160: return 'S';
        case 0x0161: return 's';
        case 0x2039: return '<';
        case 0x203A: return '>';
        case 0x0152: return 'O';
        case 0x0153: return 'o';
        case 0x017D: return 'Z';
        case 0x017E: return 'z';
        case 0x0178: case 0x00DD: return 'Y';
        case 0x00FD: return 'y';
        case 0x2018: case 0x2019: case 0x00B4: return '\'';
        case 0x2013: case 0x2014: case 0x00AD: case 0x00AF: return '-';
        case 0x02DC: return '~';
        case 0x2122: return 'T';
        case 0x00A6: return '|';
        case 0x00A9: return 'c';
        case 0x00AE: return 'r';
        case 0x00B3: return '3';
        case 0x00B9: return '1';
        case 0x00D7: return 'x';
        case 0x00C0: case 0x00C1: case 0x00C2: case 0x00C3: return 'A';
        case 0x00C8: case 0x00CA: case 0x00CB: return 'E';
        case 0x00CC: case 0x00CD: case 0x00CE: case 0x00CF: return 'I';
        case 0x00D0: return 'D';
        case 0x00D2: case 0x00D3: case 0x00D4: case 0x00D5: case 0x00D8: return 'O';
        case 0x00D9: case 0x00DA: case 0x00DB: return 'U';
        case 0x00DE: return 'T';
        case 0x00E3: return 'a';
        case 0x00F0: return 'd';
        case 0x00F5: case 0x00F8: return 'o';
        case 0x00FE: return 't';
        default: return '_';
    }
}

// The code page 437 byte of a Unicode character, or 0 when it has none.
unsigned char OemByte(uint32_t u) {
    if (u < 0x80) return (unsigned char)u;
    for (int i = 0; i < 128; ++i)
        if (CP437[i] == u) return (unsigned char)(0x80 + i);
    return 0;
}

void PutUtf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
}

// Decodes one UTF-8 character at s[i]; false for an invalid sequence.
bool NextUtf8(const std::string& s, size_t& i, uint32_t& u) {
    unsigned char c = (unsigned char)s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) return false;
    u = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; ++k) {
        unsigned char d = (unsigned char)s[i + k];
        if ((d >> 6) != 2) return false;
        u = (u << 6) | (d & 0x3F);
    }
    static const uint32_t least[4] = {0, 0x80, 0x800, 0x10000};
    if (u < least[extra] || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return false;
    i += size_t(extra) + 1;
    return true;
}

}  // namespace

namespace dos {

std::string OemNameToHost(const std::string& oem) {
    std::string host;
    for (unsigned char c : oem) PutUtf8(host, c < 0x80 ? c : CP437[c - 0x80]);
    return host;
}

bool HostNameToOem(const std::string& host, std::string& oem) {
    std::string out;
    bool exact = true;
    for (size_t i = 0; i < host.size();) {
        uint32_t u;
        if (!NextUtf8(host, i, u)) {
            oem = host;  // not UTF-8: the bytes are taken as they are
            return true;
        }
        unsigned char b = OemByte(u);
        if (b == 0) {
            b = '_';
            exact = false;
        }
        out += char(b);
    }
    oem = out;
    return exact;
}

std::string AnsiToOemText(const char* ansi) {
    std::string out;
    for (const unsigned char* p = (const unsigned char*)ansi; *p; ++p) {
        unsigned char c = *p;
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        uint16_t u = c < 0xA0 ? CP1252_LOW[c - 0x80] : c;
        unsigned char b = u ? OemByte(u) : 0;
        out += b ? char(b) : PlainForm(u);
    }
    return out;
}

unsigned char UpperOem(unsigned char c) {
    if (c >= 'a' && c <= 'z') return (unsigned char)(c - 'a' + 'A');
    switch (c) {
        case 0x81: return 0x9A;  // ü
        case 0x82: return 0x90;  // é
        case 0x84: return 0x8E;  // ä
        case 0x86: return 0x8F;  // å
        case 0x87: return 0x80;  // ç
        case 0x91: return 0x92;  // æ
        case 0x94: return 0x99;  // ö
        case 0xA4: return 0xA5;  // ñ
        default: return c;
    }
}

}  // namespace dos

BOOL OemToAnsi(LPCSTR oem, LPSTR ansi) {
    if (!oem || !ansi) return FALSE;
    // The two strings may be the same buffer.
    for (size_t i = 0;; ++i) {
        unsigned char c = static_cast<unsigned char>(oem[i]);
        ansi[i] = char(c >= 128 ? OEM_TO_ANSI[c - 128] : c);
        if (c == 0) break;
    }
    return TRUE;
}
