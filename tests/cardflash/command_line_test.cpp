// Command line: options, the image name and the usage text.
#include "tests/cardflash/test_support.h"

#include <cerrno>
#include <cstdlib>

namespace {

// The tests call the option parser in-process with built argument lists and check its return
// value, its printed text and the fields it fills in. The default ROM base comes from the global
// board_info, so each test sets that global before parsing and clears it at the end. A table holds
// chosen command lines, and a generated run compares the reading of -r values with a separate
// reader built on strtoull. The value used here differs from the address in the usage text, so a
// fixed default would be noticed.
constexpr uint32_t DISCOVERED_MEM_BASE = 0xE8000000;  // not the usage text's D0000000

const char USAGE_TEXT[] =
    "Usage: cardflash [-r <ROMBASE in hex> -v] <bin prom code> \n"
    "           -r: specify ROM BASE address, default is D0000000\n"
    "           -v: compare current prom contents against file \n"
    "If no input promfile is specified, selects kestrel.rom\n"
    "Exit status: 0 done, 1 compare found a difference, 2 programming failed,\n"
    "             255 stopped, every board register put back\n";

// One command line and what parsing it must return, print and store.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    bool accepted;
    const char* output;
    // Fields after parsing (checked also after a failure when check_fields).
    bool check_fields;
    // A null pointer here means the image name is not compared.
    const char* image_path;
    // Each -v flips this, so an odd number gives 1 (compare) and an even number gives 0 (program).
    int32_t verify;
    uint32_t rom_base;
};

// Values of -r follow the C library's rules: -r=12G4 stops at the G and gives 0x12, -r=-1 wraps to
// 0xFFFFFFFF, and anything beyond 32 bits becomes 0xFFFFFFFF whatever its sign. A result of zero
// is refused, whether written as 0 or left by missing digits. Options are handled from left to
// right and the first failure ends parsing, so in StopsAtFirstFailingOption the second -v is not
// reached and verify stays 1.
const CommandLineCase CASES[] = {
    {"NoArguments", {}, true, "", true, "kestrel.rom", 0, DISCOVERED_MEM_BASE},
    {"VerifyOnce", {"-v"}, true, "", true, "kestrel.rom", 1, DISCOVERED_MEM_BASE},
    {"VerifyTwiceMeansProgram", {"-v", "-v"}, true, "", true, "kestrel.rom", 0, DISCOVERED_MEM_BASE},
    {"VerifyThriceMeansCompare", {"-v", "/v", "-v"}, true, "", true, "kestrel.rom", 1, DISCOVERED_MEM_BASE},
    {"SlashOption", {"/v"}, true, "", true, "kestrel.rom", 1, DISCOVERED_MEM_BASE},
    {"OnlySecondCharacterCounts", {"-vx"}, true, "", true, "kestrel.rom", 1, DISCOVERED_MEM_BASE},
    {"RomBaseWithEquals", {"-r=E0000000"}, true, "", true, "kestrel.rom", 0, 0xE0000000},
    {"RomBaseWithColonAndPrefix", {"-r:0xE0000000"}, true, "", true, "kestrel.rom", 0, 0xE0000000},
    {"RomBaseUpperCasePrefix", {"-r=0XC8000000"}, true, "", true, "kestrel.rom", 0, 0xC8000000},
    {"ThirdCharacterSkippedGivesZero", {"-rE0000000"}, false, "Invalid ROMBASE address\n", false, "", 0, 0},
    {"ThirdCharacterSkippedGivesSmallerValue", {"-rFE000000"}, true, "", true, "kestrel.rom", 0, 0x0E000000},
    {"RomBaseAlone", {"-r"}, false, "Invalid ROMBASE address\n", false, "", 0, 0},
    {"RomBaseEmptyValue", {"-r="}, false, "Invalid ROMBASE address\n", false, "", 0, 0},
    {"RomBaseZero", {"-r=0"}, false, "Invalid ROMBASE address\n", false, "", 0, 0},
    {"RomBaseNoDigits", {"-r=zz"}, false, "Invalid ROMBASE address\n", false, "", 0, 0},
    {"RomBasePrefixWithoutDigits", {"-r=0x"}, false, "Invalid ROMBASE address\n", false, "", 0, 0},
    {"RomBaseLeadingWhiteSpace", {"-r= \t0x1f"}, true, "", true, "kestrel.rom", 0, 0x1F},
    {"RomBaseStopsAtOtherCharacter", {"-r=12G4"}, true, "", true, "kestrel.rom", 0, 0x12},
    {"RomBaseNegativeWrapsModulo", {"-r=-1"}, true, "", true, "kestrel.rom", 0, 0xFFFFFFFF},
    {"RomBaseNegativeWithPrefix", {"-r=-0x10"}, true, "", true, "kestrel.rom", 0, 0xFFFFFFF0},
    {"RomBasePlusSign", {"-r=+C0000000"}, true, "", true, "kestrel.rom", 0, 0xC0000000},
    {"RomBaseBeyondThirtyTwoBits", {"-r=1FFFFFFFF"}, true, "", true, "kestrel.rom", 0, 0xFFFFFFFF},
    {"RomBaseNegativeBeyondThirtyTwoBits", {"-r=-123456789"}, true, "", true, "kestrel.rom", 0, 0xFFFFFFFF},
    {"LaterRomBaseReplacesEarlier", {"-r=E0000000", "-r=C0000000"}, true, "", true, "kestrel.rom", 0, 0xC0000000},
    {"UpperCaseOption", {"-V"}, false, "", false, "", 0, 0},
    {"UnknownOption", {"-x"}, false, "", false, "", 0, 0},
    {"UpperCaseHelp", {"-H"}, false, "", false, "", 0, 0},
    {"LoneDash", {"-"}, false, "", false, "", 0, 0},
    {"LoneSlash", {"/"}, false, "", false, "", 0, 0},
    {"TwoNamesFirstCounts", {"a.rom", "b.rom"}, true, "", true, "a.rom", 0, DISCOVERED_MEM_BASE},
    {"NameBeforeOption", {"a.rom", "-v"}, true, "", true, "a.rom", 1, DISCOVERED_MEM_BASE},
    {"NameAfterOptions", {"-r=C0000000", "-v", "b.rom"}, true, "", true, "b.rom", 1, 0xC0000000},
    {"Help", {"-h"}, false, USAGE_TEXT, false, "", 0, 0},
    {"HelpWithSlashAndMore", {"/help", "a.rom"}, false, USAGE_TEXT, false, "", 0, 0},
    {"StopsAtFirstFailingOption", {"-v", "-x", "-v"}, false, "", true, nullptr, 1, DISCOVERED_MEM_BASE},
    {"BadRomBaseBeforeHelp", {"-r=0", "-h"}, false, "Invalid ROMBASE address\n", false, "", 0, 0},
    {"HelpBeforeBadRomBase", {"-h", "-r=0"}, false, USAGE_TEXT, false, "", 0, 0},
    {"UnknownOptionBeforeHelp", {"-q", "-h"}, false, "", false, "", 0, 0},
};

void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << c.name;
}

class CardflashCommandLineTable : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CardflashCommandLineTable, ParsesAsDocumented) {
    const CommandLineCase& c = GetParam();
    // board_info is shared by all tests in the process, so it is reset before the one field needed
    // here is set.
    board_info = BoardInfo{};
    board_info.mem_base = DISCOVERED_MEM_BASE;
    std::vector<std::string> words = {"cardflash"};
    words.insert(words.end(), c.arguments.begin(), c.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings in words, so words must not change or go away until
    // parsing is done.
    for (std::string& w : words)
        argv.push_back(w.data());
    // C programs get a null pointer after the last argument. It isn't counted in the argument
    // count passed below.
    argv.push_back(nullptr);

    FlashOptions options;
    int result = 0;
    std::string output =
        captured_output([&] { result = parse_command_line(&options, static_cast<int>(words.size()), argv.data()); });

    // The parser returns -1 when the run may go on and 0 when it has to stop, which includes -h.
    EXPECT_EQ(result, c.accepted ? -1 : 0);
    EXPECT_EQ(output, c.output);
    // After most failures the fields carry no promise, so they are compared only where the case
    // asks for it.
    if (c.check_fields) {
        if (c.image_path != nullptr) {
            EXPECT_STREQ(options.image_path, c.image_path);
        }
        EXPECT_EQ(options.verify, c.verify);
        EXPECT_EQ(options.rom_base, c.rom_base);
    }
    board_info = BoardInfo{};
}

INSTANTIATE_TEST_SUITE_P(Cases, CardflashCommandLineTable, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.name; });

TEST(CardflashCommandLine, UsageTextNamesTheProgramPath) {
    std::string output = captured_output([] { print_usage("C:\\TOOLS\\CARDFLASH.EXE"); });
    std::string expected = USAGE_TEXT;
    // The 9 is the length of cardflash. Only the first occurrence, the one after Usage:, is
    // replaced.
    expected.replace(expected.find("cardflash"), 9, "C:\\TOOLS\\CARDFLASH.EXE");
    EXPECT_EQ(output, expected);
}

// The -r value against the C library's hexadecimal reader, narrowed to a
// 32-bit unsigned long: saturation beyond 32 bits, minus modulo 2^32.
uint32_t reference_rom_base(const std::string& text) {
    const char* p = text.c_str();
    // White space and sign are taken off by hand, so the sign can be applied in 32 bits at the end
    // and not in the 64 bits of strtoull.
    while (*p == ' ' || *p == '\t')
        p++;
    bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    // strtoull would accept white space and a sign of its own here, so "+-1" would be read as a
    // number where zero is expected.
    if (*p == ' ' || *p == '\t' || *p == '+' || *p == '-')
        return 0;  // no second sign or white space after the sign
    errno = 0;
    unsigned long long magnitude = std::strtoull(p, nullptr, 16);
    // Saturation comes before the sign: -123456789 has nine digits and gives 0xFFFFFFFF, not a
    // negated value.
    if (errno == ERANGE || magnitude > 0xFFFFFFFFull)
        return 0xFFFFFFFFu;
    // Subtracting from unsigned zero wraps modulo 2^32, so -0x10 gives 0xFFFFFFF0.
    return negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
}

TEST(CardflashCommandLine, RomBaseReadsLikeTheLibraryReader) {
    // Mixes spaces, signs, the parts of a 0x prefix, digits and two letters that aren't
    // hexadecimal, so that random strings often hit the special cases.
    const char alphabet[] = " \t+-0xX19aFgz";
    // A fixed start value gives the same strings on every run, so a failure can be repeated.
    uint32_t x = 12345;
    for (int n = 0; n < 20000; n++) {
        std::string value;
        // Lengths run from 0 to 12, which covers the empty value and numbers of more than 8 digits
        // that overflow 32 bits.
        for (int length = static_cast<int>(n % 13); length > 0; length--) {
            x = x * 1103515245u + 12345u;
            // Uses the upper bits, as the low bits of such a generator repeat quickly. The minus
            // one leaves out the terminating zero of the alphabet.
            value += alphabet[(x >> 16) % (sizeof alphabet - 1)];
        }
        board_info = BoardInfo{};
        board_info.mem_base = 0xD0000000;
        std::string name = "cardflash", argument = "-r=" + value;
        char* argv[] = {name.data(), argument.data(), nullptr};
        FlashOptions options;
        int result = 0;
        std::string output = captured_output([&] { result = parse_command_line(&options, 2, argv); });
        uint32_t expected = reference_rom_base(value);
        // Zero stands both for a written zero and for text with no number, and the parser must
        // refuse both with the same message.
        if (expected == 0) {
            ASSERT_EQ(result, 0) << "'" << value << "'";
            ASSERT_EQ(output, "Invalid ROMBASE address\n");
        } else {
            ASSERT_EQ(result, -1) << "'" << value << "'";
            ASSERT_EQ(options.rom_base, expected) << "'" << value << "'";
        }
    }
    board_info = BoardInfo{};
}

TEST(CardflashCommandLine, DefaultRomBaseComesFromDiscovery) {
    // Three different discovered addresses must each come back as the default when no -r is given.
    for (uint32_t base : {0xD0000000u, 0x40000000u, 0xF7000000u}) {
        board_info = BoardInfo{};
        board_info.mem_base = base;
        char name[] = "cardflash";
        char* argv[] = {name, nullptr};
        FlashOptions options;
        ASSERT_EQ(parse_command_line(&options, 1, argv), -1);
        EXPECT_EQ(options.rom_base, base);
    }
    board_info = BoardInfo{};
}

}  // namespace
