// Character sets: DOS names are bytes of the OEM code page 437, Windows text
// is code page 1252, and host names are UTF-8.
//
// A DOS name is stored on the host as the UTF-8 form of its code page 437
// characters, as a long-name file system stores the Unicode form of the OEM
// name it is given; so "\x81ber.txt" from the program is "über.txt" in a
// host listing and the other way round.
//
// The code pages themselves are the C library's (iconv); what is kept here
// is what a conversion does with a character that the other side lacks.
// ASCII is the same in all three and needs no conversion.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/platform/headless/dos_drives.h"

namespace {

// Text in iconv's "WCHAR_T" form holds one code point in each wchar_t.
static_assert(sizeof(wchar_t) == 4, "a wide character holds any code point");
constexpr size_t WIDE = sizeof(wchar_t);

uint32_t WideAt(const char* p) {
    wchar_t w;
    memcpy(&w, p, WIDE);
    return uint32_t(w);
}

iconv_t Open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == (iconv_t)-1) {
        // glibc's conversion modules come with the C library itself.
        std::fprintf(stderr, "headless platform: no conversion from %s to %s: %s\n", from, to, strerror(errno));
        std::abort();
    }
    return cd;
}

// text converted from one character set to another, a unit of `unit` bytes
// at a time; a unit that has no character in `to` is handed to
// replace(unit's bytes, out), which appends what stands for it. The C
// library drops some characters without a word (the tag characters U+E0000
// to U+E007F): a unit that gives nothing has no character either.
template <typename Replace>
std::string Recode(const char* to, const char* from, const std::string& text, size_t unit, Replace replace) {
    iconv_t cd = Open(to, from);
    std::string out;
    for (size_t at = 0; at + unit <= text.size(); at += unit) {
        char* input = const_cast<char*>(text.data()) + at;
        size_t inputLeft = unit;
        char buffer[8];
        char* output = buffer;
        size_t outputLeft = sizeof buffer;
        if (iconv(cd, &input, &inputLeft, &output, &outputLeft) == size_t(-1) || output == buffer)
            replace(text.data() + at, out);
        else
            out.append(buffer, size_t(output - buffer));
    }
    iconv_close(cd);
    return out;
}

// The code points of a UTF-8 text; false when it is not well-formed UTF-8
// (overlong forms, surrogates, an incomplete character at the end). The C
// library decodes four-byte forms beyond U+10FFFF too; they are not UTF-8.
bool DecodeUtf8(const std::string& text, std::string& wide) {
    iconv_t cd = Open("WCHAR_T", "UTF-8");
    wide.assign(text.size() * WIDE, '\0');
    char* input = const_cast<char*>(text.data());
    size_t inputLeft = text.size();
    char* output = wide.data();
    size_t outputLeft = wide.size();
    bool ok = iconv(cd, &input, &inputLeft, &output, &outputLeft) != size_t(-1);
    iconv_close(cd);
    wide.resize(wide.size() - outputLeft);
    for (size_t at = 0; ok && at < wide.size(); at += WIDE) ok = WideAt(&wide[at]) <= 0x10FFFF;
    return ok;
}

bool IsAscii(const std::string& text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// The nearest character for one that the target code page lacks: Windows
// characters that code page 437 lacks become plain ASCII; code page 437's
// box drawing, Greek letters and mathematical signs become the nearest
// character of code page 1252 (two are not ASCII: the not sign and the
// middle dot). Anything else becomes '_'.
char NearestForm(uint32_t u) {
    if (u >= 0x2500 && u < 0x2580) {  // box drawing
        if (u == 0x2500) return '-';
        if (u == 0x2502 || u == 0x2551) return '|';
        if (u == 0x2550) return '=';
        return '+';
    }
    if (u >= 0x2580 && u <= 0x25A0) return '#';  // blocks, shades, the square
    switch (u) {
        case 0x20AC: return 'E';
        case 0x201A:
        case 0x00B8: return ',';
        case 0x201E:
        case 0x201C:
        case 0x201D:
        case 0x00A8: return '"';
        case 0x2026: return '.';
        case 0x2020:
        case 0x2021: return '+';
        case 0x02C6: return '^';
        case 0x2030: return '%';
        case 0x0160:
        case 0x03A3: return 'S';
        case 0x0161:
        case 0x03C3: return 's';
        case 0x2039: return '<';
        case 0x203A: return '>';
        case 0x0152:
        case 0x03A9: return 'O';
        case 0x0153: return 'o';
        case 0x017D: return 'Z';
        case 0x017E: return 'z';
        case 0x0178:
        case 0x00DD: return 'Y';
        case 0x00FD: return 'y';
        case 0x2018:
        case 0x2019:
        case 0x00B4: return '\'';
        case 0x2013:
        case 0x2014:
        case 0x00AD:
        case 0x00AF: return '-';
        case 0x02DC:
        case 0x2248: return '~';
        case 0x2122:
        case 0x0398: return 'T';
        case 0x00A6: return '|';
        case 0x00A9: return 'c';
        case 0x00AE: return 'r';
        case 0x00B3: return '3';
        case 0x00B9: return '1';
        case 0x00D7: return 'x';
        case 0x00C0:
        case 0x00C1:
        case 0x00C2:
        case 0x00C3: return 'A';
        case 0x00C8:
        case 0x00CA:
        case 0x00CB: return 'E';
        case 0x00CC:
        case 0x00CD:
        case 0x00CE:
        case 0x00CF: return 'I';
        case 0x00D0: return 'D';
        case 0x00D2:
        case 0x00D3:
        case 0x00D4:
        case 0x00D5:
        case 0x00D8: return 'O';
        case 0x00D9:
        case 0x00DA:
        case 0x00DB: return 'U';
        case 0x00DE: return 'T';
        case 0x00E3: return 'a';
        case 0x00F0: return 'd';
        case 0x00F5:
        case 0x00F8: return 'o';
        case 0x00FE: return 't';
        case 0x20A7: return 'P';
        case 0x2310: return '\xAC';  // not sign
        case 0x2219: return '\xB7';  // middle dot
        case 0x03B1: return 'a';
        case 0x0393: return 'G';
        case 0x03C0: return 'p';
        case 0x03C4: return 't';
        case 0x03A6: return 'F';
        case 0x03B4: return 'd';
        case 0x221E: return '8';
        case 0x03C6: return 'f';
        case 0x03B5: return 'e';
        case 0x2229:
        case 0x207F: return 'n';
        case 0x2261:
        case 0x2265:
        case 0x2264: return '=';
        case 0x2320: return '(';
        case 0x2321: return ')';
        case 0x221A: return 'v';
        default: return '_';
    }
}

// Text of a single-byte code page in code page `to`, with the nearest form
// for what `to` lacks. Bytes that `from` leaves undefined (1252's 81h, 8Dh,
// 8Fh, 90h, 9Dh) have no character at all and become '_' as well.
std::string Translate(const char* to, const char* from, const std::string& text) {
    if (IsAscii(text)) return text;
    const wchar_t none = 0xFFFD;  // in neither code page: its nearest form is '_'
    std::string wide = Recode("WCHAR_T", from, text, 1, [&](const char*, std::string& out) {
        out.append(reinterpret_cast<const char*>(&none), WIDE);
    });
    return Recode(to, "WCHAR_T", wide, WIDE,
                  [](const char* unit, std::string& out) { out += NearestForm(WideAt(unit)); });
}

}  // namespace

namespace dos {

std::string OemNameToHost(const std::string& oem) {
    if (IsAscii(oem)) return oem;
    return Recode("UTF-8", "CP437", oem, 1, [](const char*, std::string&) {});  // every byte is a character
}

bool HostNameToOem(const std::string& host, std::string& oem) {
    std::string wide;
    if (IsAscii(host) || !DecodeUtf8(host, wide)) {
        oem = host;  // not UTF-8: the bytes are taken as they are
        return true;
    }
    bool exact = true;
    oem = Recode("CP437", "WCHAR_T", wide, WIDE, [&](const char*, std::string& out) {
        out += '_';
        exact = false;
    });
    return exact;
}

std::string AnsiToOemText(const char* ansi) { return Translate("CP437", "CP1252", ansi); }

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
    // The two strings may be the same buffer; the result is as long as oem.
    const std::string converted = Translate("CP1252", "CP437", oem);
    memcpy(ansi, converted.c_str(), converted.size() + 1);
    return TRUE;
}

BOOL AnsiToOem(LPCSTR ansi, LPSTR oem) {
    if (!ansi || !oem) return FALSE;
    // The two strings may be the same buffer; the result is as long as ansi.
    const std::string converted = dos::AnsiToOemText(ansi);
    memcpy(oem, converted.c_str(), converted.size() + 1);
    return TRUE;
}
