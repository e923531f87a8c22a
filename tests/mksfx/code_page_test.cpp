// mksfx's code pages against the C library's own conversion tables: every
// character of OEM code page 437 (names) and Windows code page 1252 (set-up
// texts) must come out as its byte.
#include <iconv.h>

#include <cstdio>

#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

// The UTF-8 form of one byte of `codePage`, by iconv; "" when it has none.
std::string ToUtf8(const char* codePage, uint8_t byte) {
    iconv_t cd = iconv_open("UTF-8", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    char in[1] = {static_cast<char>(byte)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return "";
    return std::string(out, sizeof out - outLeft);
}

class MksfxCodePageTest : public ScratchTest {};

TEST_F(MksfxCodePageTest, EveryCharacterOfCodePage437NamesItsByte) {
    std::vector<std::pair<std::string, std::string>> expected;  // stored name, host name
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string utf8 = ToUtf8("CP437", static_cast<uint8_t>(b));
        ASSERT_FALSE(utf8.empty()) << "iconv lacks code page 437 byte " << b;
        char prefix[8];
        std::snprintf(prefix, sizeof prefix, "%02X-", b);
        expected.emplace_back(prefix + std::string(1, static_cast<char>(b)) + ".txt", prefix + utf8 + ".txt");
        WriteFile(Path("in") / expected.back().second, "x");
    }
    WriteFile(Path("stub"), MakeStub(256, 256));
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 256);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(a.entries[i].name, expected[i].first) << expected[i].second;
}

TEST_F(MksfxCodePageTest, EveryCharacterOfCodePage1252IsItsByte) {
    std::string utf8, bytes;
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string c = ToUtf8("CP1252", static_cast<uint8_t>(b));
        if (c.empty()) continue;  // 81, 8D, 8F, 90, 9D have no character
        utf8 += c;
        bytes.push_back(static_cast<char>(b));
    }
    ASSERT_GE(bytes.size(), 123u);
    fs::create_directories(Path("in"));
    WriteFile(Path("stub"), MakeStub(256, 256));
    const Result r = Mksfx({"--stub", "stub", "--description", utf8, "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 256);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.description, bytes);
}

}  // namespace
}  // namespace mksfxtest
