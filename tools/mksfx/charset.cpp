// Conversions between the host's UTF-8 and the two single-byte code pages of
// the program: OEM code page 437 for entry names, Windows code page 1252 for
// the set-up block's texts. The code pages are the C library's (iconv); the
// conversions go a character at a time, so that a refusal can name the
// character.
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

using Conversion = std::unique_ptr<std::remove_pointer_t<iconv_t>, decltype(&iconv_close)>;

Conversion Open(const char* to, const char* from) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw Refusal(std::string("the C library cannot convert ") + from + " to " + to + ": " + std::strerror(errno));
    return Conversion(cd, iconv_close);
}

// Converts from the front of in[0 .. size) what fits into out[0 .. room);
// returns the bytes written, and in `taken` the bytes of input used.
size_t Step(const Conversion& cd, const char* in, size_t size, char* out, size_t room, size_t& taken) {
    char* input = const_cast<char*>(in);
    size_t inputLeft = size, outputLeft = room;
    iconv(cd.get(), &input, &inputLeft, &out, &outputLeft);
    taken = size - inputLeft;
    return room - outputLeft;
}

// UTF-8 text in a single-byte code page; false, with the offending
// character in `bad`, at the first one that is not UTF-8 or has no byte.
bool ToCodePage(const char* page, const std::string& text, std::string& out, std::string& bad) {
    const Conversion decode = Open("WCHAR_T", "UTF-8"), encode = Open(page, "WCHAR_T");
    out.clear();
    for (size_t at = 0; at < text.size();) {
        // One character at a time: room for one code point. The C library
        // takes four-byte forms beyond U+10FFFF too; they are not UTF-8.
        wchar_t cp = 0;
        size_t length = 0;
        if (Step(decode, &text[at], text.size() - at, reinterpret_cast<char*>(&cp), sizeof cp, length) != sizeof cp ||
            static_cast<uint32_t>(cp) > 0x10FFFF) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(text[at]));
            bad = std::string("byte ") + hex + " (not UTF-8)";
            return false;
        }
        // A character without a byte gives nothing: an error, or (for the
        // tag characters U+E0000 to U+E007F) dropped without one.
        char byte = 0;
        size_t taken = 0;
        if (Step(encode, reinterpret_cast<const char*>(&cp), sizeof cp, &byte, 1, taken) != 1) {
            char u[16];
            std::snprintf(u, sizeof u, "U+%04X", static_cast<unsigned>(cp));
            bad = "'" + text.substr(at, length) + "' (" + u + ")";
            return false;
        }
        out.push_back(byte);
        at += length;
    }
    return true;
}

// Bytes of a single-byte code page in UTF-8; a byte without a character
// becomes '?'.
std::string FromCodePage(const char* page, const std::string& text) {
    const Conversion cd = Open("UTF-8", page);
    std::string out;
    for (const char c : text) {
        char utf8[4];
        size_t taken = 0;
        const size_t length = Step(cd, &c, 1, utf8, sizeof utf8, taken);
        out.append(length ? utf8 : "?", length ? length : 1);
    }
    return out;
}

}  // namespace

bool Utf8ToCp437(const std::string& text, std::string& out, std::string& bad) {
    return ToCodePage("CP437", text, out, bad);
}

bool Utf8ToCp1252(const std::string& text, std::string& out, std::string& bad) {
    return ToCodePage("CP1252", text, out, bad);
}

std::string Cp437ToUtf8(const std::string& oem) { return FromCodePage("CP437", oem); }

std::string Cp1252ToUtf8(const std::string& text) { return FromCodePage("CP1252", text); }

}  // namespace mksfx

namespace mksfx {

std::string Printable(const std::string& text) {
    std::string out;
    const auto escape = [&](size_t from, size_t length) {
        for (size_t i = from; i < from + length; ++i) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<uint8_t>(text[i]));
            out += hex;
        }
    };
    for (size_t at = 0; at < text.size();) {
        const uint8_t lead = static_cast<uint8_t>(text[at]);
        // The length of a well-formed UTF-8 character at `at`, or 0.
        size_t length = lead < 0x80                   ? 1
                        : lead >= 0xC2 && lead < 0xE0 ? 2
                        : lead >= 0xE0 && lead < 0xF0 ? 3
                        : lead >= 0xF0 && lead < 0xF5 ? 4
                                                      : 0;
        uint32_t cp = length == 1 ? lead : lead & (0x3F >> length);
        for (size_t i = 1; i < length; ++i) {
            const uint8_t next = at + i < text.size() ? static_cast<uint8_t>(text[at + i]) : 0;
            if ((next & 0xC0) != 0x80) {
                length = 0;
                break;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF));
        if (length == 0 || overlong || (cp >= 0xD800 && cp <= 0xDFFF)) {
            escape(at, 1);
            ++at;
            continue;
        }
        // C0 and C1 controls (ESC and CSI start terminal commands) and DEL.
        if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
            escape(at, length);
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

}  // namespace mksfx
