// wsprintf: the Windows subset of formatted printing, one table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/platform/windows_api.h"

namespace {

// One row of the table: the text wanted, the text wsprintf wrote and the count it returned.
struct FormatCase {
    std::string expected;
    std::string actual;
    int returned;
};

// The buffer starts as all 'Z', so a text that ends in the right place shows that wsprintf wrote
// the NUL itself and did not find a zero already there.
template <typename... Args>
FormatCase Format(const char* expected, const char* format, Args... args) {
    char out[1100];
    memset(out, 'Z', sizeof out);
    int n = wsprintf(out, format, args...);
    return FormatCase{expected, out, n};
}

TEST(Wsprintf, TableOfConversions) {
    // Two rows need arithmetic: %u shows -42 as 4294967296 - 42 = 4294967254, and %hd and %hu keep
    // the low 16 bits, so 0xFFFF prints as -1 and -1 as 65535.
    const FormatCase cases[] = {
        Format("plain", "plain"),
        Format("100%", "100%%"),
        Format(" Copying: C:\\A\\B.TXT", " Copying: %s", "C:\\A\\B.TXT"),
        Format("This archive contains 3 file(s) totaling 1,234 bytes",
               "This archive contains %ld file(s) totaling %s bytes", static_cast<LONG>(3), "1,234"),
        Format("-42 42 4294967254", "%d %i %u", -42, 42, -42),
        Format("2147483647 -2147483648", "%ld %ld", static_cast<LONG>(2147483647), static_cast<LONG>(-2147483647 - 1)),
        Format("4294967295", "%lu", static_cast<DWORD>(0xFFFFFFFF)),
        Format("ff FF 7fffffff", "%x %X %lx", 255, 255, static_cast<LONG>(0x7FFFFFFF)),
        Format("0xff 0XFF", "%#x %#X", 255, 255),
        Format("[   7] [7   ] [0007]", "[%4d] [%-4d] [%04d]", 7, 7, 7),
        Format("[-007] [  -7]", "[%04d] [%4d]", -7, -7),
        Format("[ 007]", "[%4.3d]", 7),
        Format("[abc] [ab] [  ab] [ab  ]", "[%s] [%.2s] [%4.2s] [%-4.2s]", "abc", "abc", "abc", "abc"),
        Format("[   x]", "[%04s]", "x"),  // no zero padding for texts
        Format("[x] [  y]", "[%c] [%3c]", 'x', 'y'),
        Format("(null)", "%s", static_cast<const char*>(nullptr)),
        Format("-1 65535", "%hd %hu", 0xFFFF, -1),
        Format("q", "%q"),  // an unknown conversion is copied
        Format("end", "end%"),
        Format("0", "%d", 0),
        Format("", "%.0s", "gone"),
    };
    for (const FormatCase& c : cases) {
        EXPECT_EQ(c.actual, c.expected);
        // The returned count leaves out the NUL, so "100%%" has to give 4.
        EXPECT_EQ(c.returned, static_cast<int>(c.expected.size())) << c.expected;
    }
}

TEST(Wsprintf, WritesAtMost1024BytesWithTheNul) {
    std::string longText(3000, 'a');
    char out[2000];
    memset(out, 'Z', sizeof out);
    // Of the 1024 bytes one is the NUL, which leaves 1023 for text. The first %s uses them up, so
    // nothing of "tail" gets in, and the return value counts what was written, not the 3004
    // characters asked for.
    EXPECT_EQ(wsprintf(out, "%s%s", longText.c_str(), "tail"), 1023);
    EXPECT_EQ(strlen(out), 1023u);
    EXPECT_EQ(out[1024], 'Z');  // nothing written past the limit
    memset(out, 'Z', sizeof out);
    // Padding counts against the limit too. The digit would be the 2000th character, so the 1023
    // that fit are all spaces, the last of them at index 1022.
    EXPECT_EQ(wsprintf(out, "%2000d", 5), 1023);
    EXPECT_EQ(out[1022], ' ');
    EXPECT_EQ(out[1024], 'Z');
}

}  // namespace
