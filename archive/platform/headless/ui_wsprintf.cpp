// wsprintf of the headless platform: the Windows subset of formatted
// printing.
#include <cstdarg>
#include <cstring>

#include "archive/platform/headless/ui_internal.h"

namespace {

// Windows writes at most 1024 bytes, the NUL included.
constexpr size_t WSPRINTF_LIMIT = 1024;

// Expands a format string into a buffer of at most 1024 bytes. For each conversion the main loop
// reads flags, width, precision and size, then prepares a prefix and a body, and finally writes
// them with padding through Output, which drops what does not fit. The result is the number of
// characters kept, not the length the full text would have had.
struct Output {
    char* out;
    size_t used;
    void Put(char c) {
        // Stops at 1023 characters, so that the closing NUL always has room.
        if (used < WSPRINTF_LIMIT - 1) out[used++] = c;
    }
    void Put(const char* s, size_t n) {
        for (size_t i = 0; i < n; i++) Put(s[i]);
    }
    void Pad(char c, size_t n) {
        for (size_t i = 0; i < n; i++) Put(c);
    }
};

}  // namespace

int wsprintf(LPSTR out, LPCSTR format, ...) {
    if (!out) return 0;
    Output o{out, 0};
    if (!format) {
        out[0] = 0;
        return 0;
    }
    va_list args;
    va_start(args, format);
    for (const char* p = format; *p; p++) {
        if (*p != '%') {
            o.Put(*p);
            continue;
        }
        p++;
        // A lone percent sign at the end of the format prints nothing.
        if (!*p) break;
        bool left = false, zero = false, alternate = false;
        // Flags may come in any order and repeat. A leading 0 is taken here, so "%08d" gives the
        // zero flag and a width of 8.
        for (;; p++) {
            if (*p == '-')
                left = true;
            else if (*p == '0')
                zero = true;
            else if (*p == '#')
                alternate = true;
            else
                break;
        }
        size_t width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + static_cast<size_t>(*p++ - '0');
        if (width > WSPRINTF_LIMIT) width = WSPRINTF_LIMIT;
        bool hasPrecision = false;
        size_t precision = 0;
        if (*p == '.') {
            hasPrecision = true;
            p++;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + static_cast<size_t>(*p++ - '0');
            if (precision > WSPRINTF_LIMIT) precision = WSPRINTF_LIMIT;
        }
        bool isShort = false;
        if (*p == 'l') {
            p++;  // a LONG is 32 bits here as on Windows
        } else if (*p == 'h') {
            isShort = true;
            p++;
        }
        if (!*p) break;
        char type = *p;
        char body[WSPRINTF_LIMIT];
        size_t length = 0;
        const char* text = body;
        const char* prefix = "";
        switch (type) {
            case 's': {
                const char* s = va_arg(args, const char*);
                if (!s) s = "(null)";
                // With a precision, at most that many bytes are read, so the string need not end
                // in a NUL.
                length = hasPrecision ? strnlen(s, precision) : strlen(s);
                text = s;
                zero = false;
                break;
            }
            case 'c':
                body[0] = static_cast<char>(va_arg(args, int));
                length = 1;
                zero = false;
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X': {
                uint32_t magnitude;
                bool negative = false;
                if (type == 'd' || type == 'i') {
                    int32_t v = static_cast<int32_t>(va_arg(args, int));
                    // Keeps the low 16 bits with their sign: 65535 becomes -1, whereas the
                    // unsigned conversions below keep 65535.
                    if (isShort) v = static_cast<int16_t>(v);
                    negative = v < 0;
                    // Negated as unsigned, because the lowest value, -2147483648, has no positive
                    // counterpart in 32 bits.
                    magnitude = negative ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
                } else {
                    magnitude = static_cast<uint32_t>(va_arg(args, unsigned int));
                    if (isShort) magnitude &= 0xFFFF;
                }
                char digits[16];
                size_t n = 0;
                unsigned base = (type == 'x' || type == 'X') ? 16 : 10;
                const char* set = type == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
                // Digits come out last one first and are reversed below. The body runs at least
                // once, so zero prints as "0".
                do {
                    digits[n++] = set[magnitude % base];
                    magnitude /= base;
                } while (magnitude);
                size_t minimum = hasPrecision ? precision : 1;
                while (n < minimum && n < sizeof digits) digits[n++] = '0';
                if (negative)
                    prefix = "-";
                else if (alternate && base == 16)
                    prefix = type == 'X' ? "0X" : "0x";
                for (size_t i = 0; i < n; i++) body[i] = digits[n - 1 - i];
                length = n;
                // A precision cancels zero padding: "%08.3d" of 7 gives five spaces and "007".
                if (hasPrecision) zero = false;
                break;
            }
            default:
                // Windows copies an unknown conversion character as it is.
                body[0] = type;
                length = 1;
                prefix = "";
                // No argument is taken and no padding added. "%%" also ends up here and prints one
                // percent sign.
                width = 0;
                break;
        }
        size_t prefixLength = strlen(prefix);
        size_t total = length + prefixLength;
        size_t pad = width > total ? width - total : 0;
        // Left alignment is tested before zero padding, so "-" wins when both are given.
        if (left) {
            o.Put(prefix, prefixLength);
            o.Put(text, length);
            o.Pad(' ', pad);
        } else if (zero) {
            // The sign or 0x goes before the zeros: "%06d" of -42 has a pad of 3 and gives
            // "-00042".
            o.Put(prefix, prefixLength);
            o.Pad('0', pad);
            o.Put(text, length);
        } else {
            o.Pad(' ', pad);
            o.Put(prefix, prefixLength);
            o.Put(text, length);
        }
    }
    va_end(args);
    out[o.used] = 0;
    return static_cast<int>(o.used);
}
