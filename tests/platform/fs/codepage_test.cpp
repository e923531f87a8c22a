// The headless platform's character sets against the C library's tables
// (iconv): a character that both sides have converts as iconv converts it;
// what a code page lacks gets its nearest form; a host name that is not
// UTF-8 is taken byte for byte.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "archive/platform/headless/dos_drives.h"

namespace {

// text converted by iconv; "" when iconv cannot convert all of it.
std::string Iconv(const char* to, const char* from, const std::string& text) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    char out[16] = {};
    char* in = const_cast<char*>(text.data());
    char* outPtr = out;
    size_t inLeft = text.size(), outLeft = sizeof out;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    return r == size_t(-1) ? "" : std::string(out, sizeof out - outLeft);
}

std::string OemToAnsiText(const std::string& oem) {
    char ansi[16] = {};
    EXPECT_TRUE(OemToAnsi(oem.c_str(), ansi));
    return ansi;
}

// A stand-in for a missing character: one byte, neither NUL nor a path
// separator.
void ExpectStandIn(const std::string& text) {
    ASSERT_EQ(1u, text.size());
    EXPECT_NE('\0', text[0]);
    EXPECT_NE('\\', text[0]);
    EXPECT_NE('/', text[0]);
}

TEST(CodePageTest, EveryByteConvertsAsTheCLibraryConvertsIt) {
    for (int b = 0x80; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        const std::string byte(1, char(b));
        // OEM names on the host and back.
        const std::string utf8 = Iconv("UTF-8", "CP437", byte);
        ASSERT_FALSE(utf8.empty()) << "iconv lacks code page 437";
        EXPECT_EQ("a" + utf8, dos::OemNameToHost("a" + byte));
        std::string oem;
        EXPECT_TRUE(dos::HostNameToOem(utf8 + "b", oem));
        EXPECT_EQ(byte + "b", oem);
        // Windows text for DOS, DOS names for Windows.
        const std::string toOem = Iconv("CP437", "CP1252", byte), toAnsi = Iconv("CP1252", "CP437", byte);
        if (toOem.empty())
            ExpectStandIn(dos::AnsiToOemText(byte.c_str()));
        else
            EXPECT_EQ(toOem, dos::AnsiToOemText(byte.c_str()));
        if (toAnsi.empty())
            ExpectStandIn(OemToAnsiText(byte));
        else
            EXPECT_EQ(toAnsi, OemToAnsiText(byte));
    }
}

TEST(CodePageTest, MissingCharactersGetTheirNearestFormsAndMalformedNamesStayBytes) {
    const struct {
        const char* host;
        const char* oem;
        bool exact;
    } names[] = {
        {"\xE6\x97\xA5.txt", "_.txt", false},                // no such character in 437
        {"x\xF3\xA0\x80\x81y", "x_y", false},                // a tag character, which iconv drops
        {"\xF5\x80\x80\x80.x", "\xF5\x80\x80\x80.x", true},  // beyond U+10FFFF, which iconv decodes
        {"\xED\xA0\x80.x", "\xED\xA0\x80.x", true},          // a surrogate
        {"\xC0\xAF.x", "\xC0\xAF.x", true},                  // an overlong '/'
        {"\xC3\xBC\xC3", "\xC3\xBC\xC3", true},              // an incomplete character at the end
        {"plain.txt", "plain.txt", true},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.host);
        std::string oem;
        EXPECT_EQ(n.exact, dos::HostNameToOem(n.host, oem));
        EXPECT_EQ(n.oem, oem);
    }
    // The five bytes that code page 1252 leaves undefined have no character
    // in iconv; they stay '_', as before the C library did the tables.
    for (const char* undefined : {"\x81", "\x8D", "\x8F", "\x90", "\x9D"})
        EXPECT_EQ("_", dos::AnsiToOemText(undefined));
    const struct {
        const char* ansi;
        const char* oem;
    } toOem[] = {{"\x80", "E"}, {"\x8A", "S"}, {"\x93", "\""}, {"\xC0", "A"}, {"\xD7", "x"}, {"a\xFC", "a\x81"}};
    for (const auto& t : toOem) EXPECT_EQ(t.oem, dos::AnsiToOemText(t.ansi)) << t.ansi;
    const struct {
        const char* oem;
        const char* ansi;
    } toAnsi[] = {{"\xC4", "-"},    {"\xBA", "|"},    {"\xCD", "="}, {"\xC5", "+"}, {"\xDB", "#"}, {"\xFE", "#"},
                  {"\xA9", "\xAC"}, {"\xF9", "\xB7"}, {"\xE0", "a"}, {"\xEC", "8"}, {"\x9E", "P"}, {"a\x81", "a\xFC"}};
    for (const auto& t : toAnsi) EXPECT_EQ(t.ansi, OemToAnsiText(t.oem)) << t.oem;
}

}  // namespace
