// The built cardflash and cardflash-board, run as a user runs them: exit
// statuses as the shell sees them, standard output byte for byte, the board
// kept between runs in the state file.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cardflash/pattern.h"

namespace {

// The tests drive two built programs through the shell: one sets up and inspects a simulated
// board, the other works on that board. Both find it in a state file inside a temporary folder
// that the fixture makes for each test and removes afterwards. Settings go in first, then a run is
// judged by its exit status, its output and what the board tool reports afterwards. A table covers
// single runs that differ in options and board faults, and the tests after it cover sequences of
// runs, the event log and the board tool itself.
const std::string CARDFLASH = CARDFLASH_EXE;
const std::string BOARD = CARDFLASH_BOARD_EXE;

// The text the board tool shows for a board with no settings applied. The low digits are PCI flag
// bits, not address: bar0=0xd0000008 is prefetchable memory at d0000000, and bar1=0x0000e001 is an
// I/O range at e000.
const std::string DEFAULT_REGISTERS =
    "bar0=0xd0000008\nbar1=0x0000e001\nrom=0x00000000\nreg72=0x1c\nreg84=0x80f0a010\n";

// Inside single quotes the shell changes nothing, so only a quote itself needs care: it closes the
// string, adds an escaped quote and opens a new string. Thus it's becomes 'it'\''s', and empty
// text becomes '', which still counts as an argument.
std::string shell_quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that can't be opened reads as an empty string, with no error of its own.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces whatever the file held. Binary mode on both sides keeps the bytes exact for the
// comparisons.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Tests call this again with the same count and seed to get the expected bytes, instead of keeping
// a copy.
std::string pattern(size_t count, uint32_t seed) {
    const std::vector<uint8_t> bytes = pattern_bytes(count, seed);
    return std::string(bytes.begin(), bytes.end());
}

// The status is the exit code from 0 to 255, or -1000 when the shell itself did not exit normally.
struct ProcessResult {
    int status;
    std::string out;
    std::string err;
};

class CardflashCli : public ::testing::Test {
  protected:
    // mkdtemp writes the chosen name over the X characters, so it needs a writable,
    // zero-terminated copy. The state path is only a name at this point; no file is made here.
    void SetUp() override {
        std::string pattern_text = (std::filesystem::temp_directory_path() / "cardflash-cli-XXXXXX").string();
        std::vector<char> name(pattern_text.begin(), pattern_text.end());
        name.push_back('\0');
        ASSERT_NE(mkdtemp(name.data()), nullptr);
        dir = name.data();
        state = (dir / "board.state").string();
    }
    // The error_code overload reports a failed removal without throwing, so the clean-up can't
    // fail a test.
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Runs `program` with `arguments` in the test folder; CARDFLASH_SIM names
    // the state file unless `state_path` is empty.
    ProcessResult run(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& log = "", bool with_state = true) {
        std::string command = "cd " + shell_quoted(dir.string()) + " && env -u CARDFLASH_SIM -u CARDFLASH_SIM_LOG";
        // Set but empty: the simulated PC with a board for this run only
        // (unset, cardflash would run on this machine's own PCI bus).
        command += " CARDFLASH_SIM=" + (with_state ? shell_quoted(state) : std::string("''"));
        if (!log.empty())
            command += " CARDFLASH_SIM_LOG=" + shell_quoted(log);
        command += " " + shell_quoted(program);
        for (const std::string& a : arguments)
            command += " " + shell_quoted(a);
        command += " >" + shell_quoted((dir / "stdout").string()) + " 2>" + shell_quoted((dir / "stderr").string());
        int raw = std::system(command.c_str());
        ProcessResult r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000;
        r.out = read_file(dir / "stdout");
        r.err = read_file(dir / "stderr");
        return r;
    }

    // The board tool takes the state file as its first argument and the options after it.
    ProcessResult board(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {state};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return run(BOARD, arguments);
    }

    std::string show() {
        return board({"--show"}).out;
    }

    // The flash contents go through a file because they are binary. EXPECT is used as ASSERT can't
    // stand in a function that returns a value; a failure is recorded and the test goes on.
    std::string dump() {
        ProcessResult r = board({"--dump", (dir / "dump.bin").string()});
        EXPECT_EQ(r.status, 0) << r.err;
        return read_file(dir / "dump.bin");
    }

    std::filesystem::path dir;
    std::string state;
};

std::string usage(const std::string& program) {
    return "Usage: " + program +
           " [-r <ROMBASE in hex> -v] <bin prom code> \n"
           "           -r: specify ROM BASE address, default is D0000000\n"
           "           -v: compare current prom contents against file \n"
           "If no input promfile is specified, selects kestrel.rom\n"
           "Exit status: 0 done, 1 compare found a difference, 2 programming failed,\n"
           "             255 stopped, every board register put back\n";
}

// One run of the program: the board settings before it, and the exact output and status expected
// from it.
struct CliCase {
    const char* name;
    std::vector<std::string> board_options;  // applied before the run
    std::vector<std::string> arguments;      // "IMAGE" is a 1000-byte image.rom
    const char* expected;                    // "USAGE" for the usage text
    int status;
};

const CliCase CLI_CASES[] = {
    {"NoArgumentsNoDefaultImage", {}, {}, "Error opening input binary file kestrel.rom\n", 255},
    {"Help", {}, {"-h"}, "USAGE", 255},
    {"UpperCaseOption", {}, {"-V", "IMAGE"}, "", 255},
    {"UnknownOption", {}, {"IMAGE", "-x"}, "", 255},
    {"LoneDash", {}, {"-"}, "", 255},
    {"RomBaseSkippedCharacter", {}, {"-rE0000000", "IMAGE"}, "Invalid ROMBASE address\n", 255},
    {"RomBaseAlone", {}, {"-r", "IMAGE"}, "Invalid ROMBASE address\n", 255},
    {"RomBaseEmpty", {}, {"-r=", "IMAGE"}, "Invalid ROMBASE address\n", 255},
    {"RomBaseWithEquals", {}, {"-r=E0000000", "IMAGE"}, "PROM programmed successfully...\n", 0},
    {"RomBaseWithColon", {}, {"-r:0xE0000000", "IMAGE"}, "PROM programmed successfully...\n", 0},
    {"RomBaseSkippedCharacterAccepted", {}, {"-rFE000000", "IMAGE"}, "PROM programmed successfully...\n", 0},
    {"VerifyTwice", {}, {"-v", "IMAGE", "-v"}, "PROM programmed successfully...\n", 0},
    {"CompareFreshBoard",
     {},
     {"IMAGE", "-v"},
     "Error: input & output data are different!!! offset: 0x0\n file: 0x8A prom: 0xA5\n",
     1},
    {"BoardAbsentHelp",
     {"--no-board"},
     {"-h"},
     "FIND_PCI_DEVICE failed for deviceID = 0x0001, VendorID = 0x1163\nFIND_PCI_DEVICE ah = 0x86\n",
     255},
    {"NoPciBios", {"--no-pci-bios"}, {"IMAGE"}, "PCI bios not present, cflag=-1, ah=0x81, edx=0x00000000\n", 255},
    {"Windows", {"--windows"}, {"-h"}, "CARDFLASH should be run only from DOS\n", 255},
    {"WindowsAlEighty", {"--int2f-al", "0x80"}, {"IMAGE"}, "PROM programmed successfully...\n", 0},
    {"ConfigReadFails", {"--bios-fail", "0xb109:0x14"}, {"IMAGE"}, "", 255},
    {"MappingRefused", {"--dpmi-fail"}, {"IMAGE"}, "DPMI call to map physical -> virtual for ROMBASE failed\n", 255},
    {"ProtectedPart", {"--protected"}, {"IMAGE"}, "!!! Failure in programming PROM !!!\n", 2},
    {"EveryConfigWriteFails",
     {"--bios-fail", "0xb10d"},
     {"IMAGE"},
     "Couldn't turn memory decoding off to size BAR0 safely, command register=0x0007\n",
     255},
    {"Bar0WriteFails",
     {"--bios-fail", "0xb10d:0x10"},
     {"IMAGE"},
     "Couldn't size BAR0 and the ROM BAR: a configuration write or read failed\n",
     255},
    {"RomBaseInsideBar0", {}, {"-r=D0800000", "IMAGE"}, "PROM programmed successfully...\n", 0},
    {"Bar0LargerThan16MB", {"--bar0-size", "0x2000000"}, {"IMAGE"}, "PROM programmed successfully...\n", 0},
    {"Bar0AtTheTopCannotMove",
     {"--bar0", "0xff000008"},
     {"IMAGE"},
     "BAR0 not moved off ROMBASE 0xff000000, BAR0=0xff000008\n",
     255},
    {"StallOnAPartThatKeepsBytes",
     {"--keep-unloaded", "--stall", "7:100:300"},
     {"IMAGE"},
     "PROM programmed successfully...\n",
     0},
    {"Bar0Unassigned", {"--bar0", "0"}, {"IMAGE"}, "BAR0 not assigned, mem_base=0x00000000\n", 255},
    {"Bar1Unassigned",
     {"--bar1", "0"},
     {"-v", "IMAGE"},
     "BAR1 not an assigned I/O range, io_base=0x0000, io_space=0\n",
     255},
};

void PrintTo(const CliCase& c, std::ostream* out) {
    *out << c.name;
}

class CardflashCliTable : public CardflashCli, public ::testing::WithParamInterface<CliCase> {};

// Takes the register text after the case's settings but before the run, so that failed runs and
// successful ones alike must leave the registers unchanged.
TEST_P(CardflashCliTable, StatusAndOutput) {
    const CliCase& c = GetParam();
    if (!c.board_options.empty()) {
        ASSERT_EQ(board(c.board_options).status, 0);
    }
    std::string before = show();
    std::string image = pattern(1000, 31);
    // Fixes the first byte, because CompareFreshBoard expects the message to name file byte 0x8A
    // at offset 0.
    image[0] = '\x8A';
    write_file(dir / "image.rom", image);
    std::vector<std::string> arguments;
    for (const std::string& a : c.arguments)
        arguments.push_back(a == "IMAGE" ? "image.rom" : a);
    ProcessResult r = run(CARDFLASH, arguments);
    // The usage text holds the program path, which the table can't spell out, so the word USAGE is
    // swapped for it here.
    EXPECT_EQ(r.out, std::string(c.expected) == "USAGE" ? usage(CARDFLASH) : std::string(c.expected));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(show(), before);  // every register as it was found
}

// GoogleTest puts these names into the test names, so they must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CardflashCliTable, ::testing::ValuesIn(CLI_CASES),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return info.param.name; });

// Programs, compares, alters one byte and compares again in separate processes, so each step sees
// the earlier one only through the state file.
TEST_F(CardflashCli, BoardKeptBetweenRuns) {
    std::string image = pattern(1000, 32);
    // A known value here makes the mismatch message further down predictable: file 0x12 against a
    // poked 0xFF.
    image[0x1F0] = 0x12;
    write_file(dir / "kestrel.rom", image);
    ASSERT_EQ(show(), DEFAULT_REGISTERS);

    ProcessResult programmed = run(CARDFLASH, {});
    EXPECT_EQ(programmed.out, "PROM programmed successfully...\n");
    EXPECT_EQ(programmed.status, 0);
    std::string flash = dump();
    ASSERT_EQ(flash.size(), 65536u);
    EXPECT_EQ(flash.substr(0, 1000), image);
    // Programming works in pages of 128 bytes. 1000 bytes need 8 pages, or 1024 bytes, so the last
    // 24 are filled with FF and the flash from 1024 on keeps its initial A5.
    EXPECT_EQ(flash.substr(1000, 24), std::string(24, '\xFF'));
    EXPECT_EQ(flash.substr(1024), std::string(65536 - 1024, '\xA5'));

    // No image name is given, so this compares against kestrel.rom, the same file the first run
    // programmed.
    EXPECT_EQ(run(CARDFLASH, {"-v"}).out, "Verify Complete. No Errors\n");
    ASSERT_EQ(board({"--poke", "0x1f0=0xff"}).status, 0);
    ProcessResult differs = run(CARDFLASH, {"-v", "kestrel.rom"});
    EXPECT_EQ(differs.out, "Error: input & output data are different!!! offset: 0x1F0\n file: 0x12 prom: 0xFF\n");
    EXPECT_EQ(differs.status, 1);
    EXPECT_EQ(show(), DEFAULT_REGISTERS);
}

TEST_F(CardflashCli, LogIsAppendedAndShowsTheRestore) {
    write_file(dir / "image.rom", pattern(300, 33));
    std::string log = (dir / "events.log").string();
    ASSERT_EQ(run(CARDFLASH, {"image.rom"}, log).status, 0);
    std::string first = read_file(log);
    ASSERT_EQ(run(CARDFLASH, {"-v", "image.rom"}, log).out, "Verify Complete. No Errors\n");
    std::string both = read_file(log);
    ASSERT_GT(both.size(), first.size());
    EXPECT_EQ(both.substr(0, first.size()), first);

    std::istringstream lines(first);
    std::vector<std::string> config_writes;
    size_t stores = 0, pace_reads = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string time, kind;
        words >> time >> kind;
        ASSERT_NE(time.find('.'), std::string::npos) << line;
        if (kind == "cfg-write")
            config_writes.push_back(line.substr(line.find("reg=")));
        stores += kind == "store";
        pace_reads += line.find("in port=e048 ") != std::string::npos;
    }
    EXPECT_EQ(config_writes,
              (std::vector<std::string>{"reg=04 value=00000005 now=02000005", "reg=10 value=ffffffff now=ff000008",
                                        "reg=30 value=fffff800 now=ffff0000", "reg=30 value=00000000 now=00000000",
                                        "reg=10 value=d0000008 now=d0000008", "reg=04 value=00000007 now=02000007",
                                        "reg=30 value=d0000001 now=d0000001", "reg=10 value=d1000008 now=d1000008",
                                        "reg=10 value=d0000008 now=d0000008", "reg=30 value=00000000 now=00000000"}));
    EXPECT_EQ(stores, 3u * 131u);
    EXPECT_EQ(pace_reads, 3u * 128u);
}

// Checks that the program makes the state file by itself, and that the flash it programmed is kept
// there.
TEST_F(CardflashCli, MissingStateFileIsMadeWithDefaultBoard) {
    write_file(dir / "image.rom", pattern(200, 34));
    ASSERT_FALSE(std::filesystem::exists(state));
    EXPECT_EQ(run(CARDFLASH, {"image.rom"}).out, "PROM programmed successfully...\n");
    ASSERT_TRUE(std::filesystem::exists(state));
    EXPECT_EQ(show(), DEFAULT_REGISTERS);
    EXPECT_EQ(dump().substr(0, 200), pattern(200, 34));
}

TEST_F(CardflashCli, WithoutStateFileTheBoardLastsOneRun) {
    write_file(dir / "image.rom", pattern(200, 35));
    // The last argument leaves CARDFLASH_SIM set but empty, so the run must succeed and write no
    // state file.
    ProcessResult r = run(CARDFLASH, {"image.rom"}, "", false);
    EXPECT_EQ(r.out, "PROM programmed successfully...\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(CardflashCli, BrokenStateFileStopsTheMachine) {
    write_file(state, "cardflash-sim-state 1\nbar0=nonsense\n");
    ProcessResult r = run(CARDFLASH, {"-h"});
    // Status 3 is none of the program's own results 0, 1, 2 and 255. Even -h prints no usage text
    // here, since the simulated PC stops first.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cardflash: simulated PC:"), std::string::npos);
    EXPECT_EQ(read_file(state), "cardflash-sim-state 1\nbar0=nonsense\n");  // left as it was
}

TEST_F(CardflashCli, RomAlreadyEnabledIsLeftAlone) {
    ASSERT_EQ(board({"--rom-enabled", "0xc0000000"}).status, 0);
    std::string before = show();
    EXPECT_NE(before.find("rom=0xc0000001\n"), std::string::npos);
    write_file(dir / "image.rom", pattern(4096, 36));
    std::string log = (dir / "events.log").string();
    EXPECT_EQ(run(CARDFLASH, {"image.rom"}, log).out, "PROM programmed successfully...\n");
    EXPECT_EQ(show(), before);
    // Only the sizing of BAR0 and the ROM writes them, and puts them back at once.
    std::string events = read_file(log);
    size_t sized = events.find("cfg-write reg=04 value=00000007");
    ASSERT_NE(sized, std::string::npos);
    EXPECT_EQ(events.find("cfg-write", sized + 1), std::string::npos);
    EXPECT_EQ(dump().substr(0, 4096), pattern(4096, 36));
}

TEST_F(CardflashCli, FlakyPageConvergesAcrossPasses) {
    // Page 1 is bytes 128 to 255, inside the 512-byte image, so the run can only succeed by
    // writing that page again.
    ASSERT_EQ(board({"--flaky", "1:20"}).status, 0);
    write_file(dir / "image.rom", pattern(512, 37));
    EXPECT_EQ(run(CARDFLASH, {"image.rom"}).out, "PROM programmed successfully...\n");
    EXPECT_EQ(dump().substr(0, 512), pattern(512, 37));
    EXPECT_EQ(read_file(state).find("flaky="), std::string::npos);  // its failing writes are used up
}

TEST_F(CardflashCli, BoardToolSettings) {
    ProcessResult set = board({"--bar0", "0xa0000008", "--bar1", "0xb801", "--rom", "0xc8000000", "--reg72", "0x05",
                               "--reg84", "0x12345678", "--show"});
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, "bar0=0xa0000008\nbar1=0x0000b801\nrom=0xc8000000\nreg72=0x05\nreg84=0x12345678\n");
    ASSERT_EQ(board({"--flash-size", "131072", "--fill", "0x3c", "--poke", "0x1ffff=7"}).status, 0);
    std::string flash = dump();
    ASSERT_EQ(flash.size(), 131072u);
    EXPECT_EQ(flash[0], '\x3c');
    EXPECT_EQ(flash[131071], '\x07');
    ASSERT_EQ(board({"--stuck", "0x10:0xf0:0x50"}).status, 0);
    EXPECT_EQ(dump()[0x10], '\x5c');
    // Values a board cannot hold are cut as a configuration write cuts them.
    EXPECT_EQ(board({"--rom", "0xC00007FE", "--bar1", "0xe0f1", "--bar0", "0xd0123458", "--show"}).out,
              "bar0=0xd0000008\nbar1=0x0000e001\nrom=0xc0000000\nreg72=0x05\nreg84=0x12345678\n");
    // The part's modes go into the state file.
    ProcessResult modes =
        board({"--keep-unloaded", "--sdp-off", "--rom-decode-size", "0x40000", "--bar0-size", "0x2000000",
               "--byte-load-timeout-us", "300", "--endurance", "1000", "--wear", "3:999", "--stall", "2:64:500"});
    EXPECT_EQ(modes.status, 0) << modes.err;
    std::string saved = read_file(state);
    for (const char* line :
         {"keeps_unloaded=1\n", "sdp=0\n", "rom_decode_size=262144\n", "bar0_size=33554432\n",
          "byte_load_timeout_us=300\n", "endurance_cycles=1000\n", "wear=0003 999\n", "stall=0002 64 500\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    ASSERT_EQ(board({"--reset"}).status, 0);
    EXPECT_EQ(show(), DEFAULT_REGISTERS);
    EXPECT_EQ(dump().size(), 65536u);
}

// The version is the package's, from the build's one source of it; given
// alone it is no state file's name.
TEST_F(CardflashCli, BoardToolTellsItsVersion) {
    ProcessResult r = run(BOARD, {"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("cardflash-board (calvento) ") + PACKAGE_VERSION + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "--version"));
}

TEST_F(CardflashCli, BoardToolRefusesBadOptions) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--bar0"},
        {"--bar0", "0xzz"},
        {"--flash-size", "1000"},
        {"--poke", "70000=1"},
        {"--stuck", "1:2"},
        {"--bios-fail", "0x1234"},
        {"--flaky", "9999:1"},
        {"--reg72", "0x100"},
        {"--load", "nonexistent.rom"},
        {"--irq-cost-us", "54925"},
        {"--bar0-size", "1000"},
        {"--rom-decode-size", "0x30000"},
        {"--byte-load-timeout-us", "0"},
        {"--stall", "1:0:5"},
        {"--stall", "1:128:5"},
        {"--wear", "9999:1"},
        {"--ro", "5"},  // --rom, --rom-enabled or --rom-decode-size
    };
    for (const std::vector<std::string>& options : bad) {
        ProcessResult r = board(options);
        EXPECT_EQ(r.status, 2) << options[0];
        EXPECT_NE(r.err.find("cardflash-board: "), std::string::npos) << options[0];
    }
    ProcessResult none = run(BOARD, {});
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("usage: cardflash-board FILE"), std::string::npos);
}

}  // namespace
