// FormatByteCount: the byte counts the wizard shows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "archive/extract/extract.h"

namespace {

// The value is 64 bits wide because several cases lie beyond the 32-bit range.
struct ByteCountCase {
    int64_t value;
    const char* text;
};

// Negative values are expected without commas, as -5000 shows. The largest value needs 19 digits,
// 6 commas and the NUL, so the buffer must hold at least 26 bytes.
TEST(FormatByteCount, GroupsThreeDigitsWithCommas) {
    const ByteCountCase cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1001, "1,001"},
        {12345, "12,345"},
        {100000, "100,000"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {1000500, "1,000,500"},
        {2468756, "2,468,756"},
        {999999999, "999,999,999"},
        {1000000000, "1,000,000,000"},
        {1002003004, "1,002,003,004"},
        {2147483647, "2,147,483,647"},
        {-5000, "-5000"},
        {2147483648LL, "2,147,483,648"},  // past 2 GB: no negative number
        {4294967296LL, "4,294,967,296"},
        {281470681677825LL, "281,470,681,677,825"},  // 65535 entries of 4 GB - 1
        {9223372036854775807LL, "9,223,372,036,854,775,807"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const ByteCountCase& c : cases) {
        // Exactly BYTE_COUNT_TEXT_SIZE bytes, so that a longer write is caught.
        std::unique_ptr<char[]> out(new char[BYTE_COUNT_TEXT_SIZE]);
        // With no zero byte in the buffer beforehand, the comparison passes only if the function
        // writes its own terminator.
        memset(out.get(), 'x', BYTE_COUNT_TEXT_SIZE);
        FormatByteCount(c.value, out.get());
        EXPECT_STREQ(c.text, out.get()) << c.value;
    }
}

TEST(FormatByteCount, ReplacesWhatWasThere) {
    // The old text is longer than the new one, so a missing NUL after the 5 would leave
    // "5,999,999,999" to be read.
    char out[BYTE_COUNT_TEXT_SIZE] = "9,999,999,999";
    FormatByteCount(5, out);
    EXPECT_STREQ("5", out);
}

}  // namespace
