// cardflash-board FILE [OPTION]...: sets up and reads out a simulated PC kept
// in a state file, for cardflash runs on the same board (CARDFLASH_SIM=FILE).
// Options apply from left to right; the state is saved at the end.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cardflash/platform/sim/sim.h"

namespace {

// Applies a command line to the one simulated machine of the process and writes the result to the
// state file. A default board is set up first, the file's state replaces it when the file exists,
// and each option then acts at once, so a later one sees what an earlier one changed. After each
// option the part's settings are checked and the configuration registers cut to size. Bad input
// ends the process through fail before the save, so a refused command line leaves the state file
// as it was.
constexpr int USAGE_ERROR = 2;

const char USAGE[] =
    "usage: cardflash-board FILE [OPTION]...\n"
    "       cardflash-board --help | --version\n"
    "Sets up or reads out the simulated PC kept in FILE (a default board when FILE\n"
    "does not exist). Numbers are decimal, or hexadecimal with 0x.\n"
    "  --reset                  a fresh default board\n"
    "  --no-board, --board      the board absent from / present on the PCI bus\n"
    "  --no-pci-bios, --pci-bios  PCI BIOS presence test fails / passes\n"
    "  --pci-signature N        EDX after the presence test (default 0x20494350)\n"
    "  --bios-fail FUNC[:REG][=CODE]  PCI BIOS function FUNC (e.g. 0xb10a) fails,\n"
    "                           for register REG only if given, with AH = CODE\n"
    "  --bios-ok                no PCI BIOS function fails\n"
    "  --windows, --no-windows  Windows active (AL = 03h) / not (AL = 00h)\n"
    "  --int2f-al N             AL after INT 2Fh AX=1600h\n"
    "  --dpmi-fail, --dpmi-ok   DPMI physical mapping refused / granted\n"
    "  --bar0 N, --bar1 N, --rom N  configuration registers 10h, 14h, 30h, cut to the\n"
    "                           bits the board holds (as a configuration write)\n"
    "  --rom-enabled ADDRESS    ROM already decoding at ADDRESS (register = ADDRESS | 1)\n"
    "  --reg72 N, --reg84 N     board registers at I/O base + 72h (byte), + 84h (dword)\n"
    "  --command N              command register 04h: bit 0 I/O decoding, bit 1 memory\n"
    "                           decoding, bit 2 bus master (default 0x7)\n"
    "  --flash-size N           flash part of N bytes (power of two, 32768 to 16777216),\n"
    "                           fresh contents\n"
    "  --fill N                 every flash byte set to N\n"
    "  --load IMAGE             IMAGE's bytes into the flash from offset 0\n"
    "  --poke OFFSET=N          one flash byte set to N\n"
    "  --stuck OFFSET:MASK:VALUE  bits MASK of flash byte OFFSET always read as VALUE\n"
    "  --protected, --unprotected  the part ignores / takes page writes\n"
    "  --flaky PAGE:COUNT       the next COUNT write cycles of page PAGE do not take\n"
    "  --clear-faults           no stuck bits, no flaky pages, no stalls, not protected\n"
    "  --write-cycle-us N       length of the part's write cycle (default 10000)\n"
    "Modes of the part:\n"
    "  --keep-unloaded, --erase-unloaded  bytes of a page that a load did not store\n"
    "                           stay as they were / become 0xFF (default)\n"
    "  --sdp-off, --sdp-on      software data protection off (a lone store programs;\n"
    "                           the first command sequence turns it on) / on (default)\n"
    "  --rom-decode-size N      the ROM decodes N bytes (a power of two, at least the\n"
    "                           part's size; 0: the part's size): the part repeats\n"
    "  --bar0-size N            BAR0 decodes N bytes (power of two, default 16777216)\n"
    "  --byte-load-timeout-us N  pause between byte stores that ends a load (150)\n"
    "  --endurance N            write cycles a page takes before its bits stick (0: no\n"
    "                           limit)\n"
    "  --wear PAGE:COUNT        the write cycles page PAGE has had\n"
    "  --stall PAGE:BYTES:US    once, in the next load of PAGE after BYTES data bytes,\n"
    "                           the machine stops for US microseconds, interrupts off\n"
    "                           or not\n"
    "  --break-after-writes N   the user asks cardflash to stop (Ctrl-Break) as the\n"
    "                           part starts its Nth write cycle of a run (0: never)\n"
    "  --irq-cost-us N          time one timer interrupt takes (default 200), below\n"
    "                           the timer interval (54925)\n"
    "  --dump OUT               write the flash contents to OUT\n"
    "  --show                   print the board registers as name=value lines\n";

// Ends the process without saving, so changes made by earlier options are lost with it. A file
// that --dump has already written stays.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "cardflash-board: %s\n", message.c_str());
    std::exit(USAGE_ERROR);
}

// Returns only when the whole text is a number of at most limit. The default limit is the largest
// 32-bit value, which lets callers cast the result to uint32_t without loss. Signs and blanks are
// refused, and a leading zero does not mean octal: 010 is ten.
uint64_t number(const std::string& text, const char* option, uint64_t limit = 0xFFFFFFFFull) {
    const char* p = text.c_str();
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    // Catches an empty text and also a bare 0x, which would otherwise come out as 0.
    if (*p == '\0')
        fail(std::string("bad number '") + text + "' for " + option);
    uint64_t value = 0;
    for (; *p != '\0'; p++) {
        int digit;
        if (*p >= '0' && *p <= '9')
            digit = *p - '0';
        else if (base == 16 && *p >= 'a' && *p <= 'f')
            digit = *p - 'a' + 10;
        else if (base == 16 && *p >= 'A' && *p <= 'F')
            digit = *p - 'A' + 10;
        else
            fail(std::string("bad number '") + text + "' for " + option);
        value = value * base + digit;
        // Testing after each digit keeps value at or below limit before the next multiplication,
        // so a long run of digits cannot wrap around 64 bits.
        if (value > limit)
            fail(std::string("number '") + text + "' too large for " + option);
    }
    return value;
}

// Splits "A:B:C" (or "A=B") into its parts.
std::vector<std::string> fields(const std::string& text, char separator) {
    // Empty parts are kept: 3::5 split at the colon gives 3, an empty part and 5. A text without
    // the separator gives itself as one part, so callers may use part 0 without looking, and they
    // compare the count to refuse a wrong form.
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// Low byte first, the order in which port_read_dword puts the bytes together: 0x80F0A010 at 0x84
// leaves 0x10 in io[0x84] and 0x80 in io[0x87]. The caller keeps offset + 3 inside the register
// file.
void set_io_dword(SimMachine& m, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++)
        m.io[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The limit is the flash size at this point of the command line, so --flash-size has to stand
// before options that name an offset in a larger part.
uint32_t flash_offset(const std::string& text, const char* option) {
    uint64_t offset = number(text, option);
    if (offset >= sim_machine().flash.size())
        fail(std::string("offset '") + text + "' beyond the flash for " + option);
    return static_cast<uint32_t>(offset);
}

// Pages count from 0 in units of 128 bytes: a part of 65536 bytes has pages 0 to 511. As in
// flash_offset, the present size decides.
uint32_t flash_page(const std::string& text, const char* option) {
    uint64_t page = number(text, option);
    if (page >= sim_machine().flash.size() / SIM_FLASH_PAGE)
        fail(std::string(option) + ": page beyond the flash");
    return static_cast<uint32_t>(page);
}

// The options, which change the board from left to right; each is known by
// its name, read back from here. The codes only tell them apart, which
// getopt_long needs to refuse an ambiguous abbreviation.
const option OPTIONS[] = {
    {"reset", no_argument, nullptr, 1},
    {"no-board", no_argument, nullptr, 2},
    {"board", no_argument, nullptr, 3},
    {"no-pci-bios", no_argument, nullptr, 4},
    {"pci-bios", no_argument, nullptr, 5},
    {"pci-signature", required_argument, nullptr, 6},
    {"bios-fail", required_argument, nullptr, 7},
    {"bios-ok", no_argument, nullptr, 8},
    {"windows", no_argument, nullptr, 9},
    {"no-windows", no_argument, nullptr, 10},
    {"int2f-al", required_argument, nullptr, 11},
    {"dpmi-fail", no_argument, nullptr, 12},
    {"dpmi-ok", no_argument, nullptr, 13},
    {"bar0", required_argument, nullptr, 14},
    {"bar1", required_argument, nullptr, 15},
    {"rom", required_argument, nullptr, 16},
    {"rom-enabled", required_argument, nullptr, 17},
    {"reg72", required_argument, nullptr, 18},
    {"reg84", required_argument, nullptr, 19},
    {"flash-size", required_argument, nullptr, 20},
    {"fill", required_argument, nullptr, 21},
    {"load", required_argument, nullptr, 22},
    {"poke", required_argument, nullptr, 23},
    {"stuck", required_argument, nullptr, 24},
    {"protected", no_argument, nullptr, 25},
    {"unprotected", no_argument, nullptr, 26},
    {"flaky", required_argument, nullptr, 27},
    {"clear-faults", no_argument, nullptr, 28},
    {"keep-unloaded", no_argument, nullptr, 29},
    {"erase-unloaded", no_argument, nullptr, 30},
    {"sdp-off", no_argument, nullptr, 31},
    {"sdp-on", no_argument, nullptr, 32},
    {"rom-decode-size", required_argument, nullptr, 33},
    {"bar0-size", required_argument, nullptr, 34},
    {"byte-load-timeout-us", required_argument, nullptr, 35},
    {"endurance", required_argument, nullptr, 36},
    {"wear", required_argument, nullptr, 37},
    {"stall", required_argument, nullptr, 38},
    {"write-cycle-us", required_argument, nullptr, 39},
    {"irq-cost-us", required_argument, nullptr, 40},
    {"dump", required_argument, nullptr, 41},
    {"show", no_argument, nullptr, 42},
    {"command", required_argument, nullptr, 43},
    {"break-after-writes", required_argument, nullptr, 44},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("cardflash-board (calvento) %s\n", PACKAGE_VERSION);
        return 0;
    }
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::fputs(USAGE, argc < 2 ? stderr : stdout);
        return argc < 2 ? USAGE_ERROR : 0;
    }
    std::string path = argv[1];
    std::string error;
    sim_reset();
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored) && !sim_load_state(path, &error))
        fail(error);
    SimMachine& m = sim_machine();

    // FILE comes first and stands where getopt expects the program's name.
    // '+': the options end at the first word that is not one; ':': a
    // missing value is told apart from an unknown option.
    const int count = argc - 1;
    char** words = argv + 1;
    opterr = 0;
    for (;;) {
        const int before = optind;
        int index = -1;
        const int code = getopt_long(count, words, "+:", OPTIONS, &index);
        if (code == -1)
            break;
        if (code == '?')
            fail(std::string("unknown option '") + words[optind > before ? optind - 1 : optind] +
                 "' (see cardflash-board --help)");
        if (code == ':')
            fail(std::string(words[optind - 1]) + " needs a value");
        const std::string option = std::string("--") + OPTIONS[index].name;
        if (option == "--reset") {
            sim_reset();
        } else if (option == "--no-board" || option == "--board") {
            m.board_present = option == "--board";
        } else if (option == "--no-pci-bios" || option == "--pci-bios") {
            m.pci_bios_present = option == "--pci-bios";
        } else if (option == "--pci-signature") {
            m.pci_signature = static_cast<uint32_t>(number(optarg, "--pci-signature"));
        } else if (option == "--bios-fail") {
            std::vector<std::string> code = fields(optarg, '=');
            if (code.size() > 2)
                fail("--bios-fail wants FUNC[:REG][=CODE]");
            std::vector<std::string> where = fields(code[0], ':');
            if (where.size() > 2)
                fail("--bios-fail wants FUNC[:REG][=CODE]");
            uint16_t function = static_cast<uint16_t>(number(where[0], "--bios-fail", 0xFFFF));
            if ((function >> 8) != 0xB1)
                fail("--bios-fail: FUNC is a PCI BIOS function, 0xb101 to 0xb10f");
            int reg = where.size() == 2 ? static_cast<int>(number(where[1], "--bios-fail", 0xFF)) : -1;
            uint8_t ah = function == 0xB101 ? 0x81 : function == 0xB102 ? 0x86 : 0x87;
            if (code.size() == 2)
                ah = static_cast<uint8_t>(number(code[1], "--bios-fail", 0xFF));
            if (ah == 0)
                fail("--bios-fail: CODE 0 would mean success");
            m.bios_failures.push_back(SimBiosFailure{function, reg, ah});
        } else if (option == "--bios-ok") {
            m.bios_failures.clear();
        } else if (option == "--windows") {
            m.int2f_al = 0x03;
        } else if (option == "--no-windows") {
            m.int2f_al = 0x00;
        } else if (option == "--int2f-al") {
            m.int2f_al = static_cast<uint8_t>(number(optarg, "--int2f-al", 0xFF));
        } else if (option == "--dpmi-fail" || option == "--dpmi-ok") {
            m.dpmi_fails = option == "--dpmi-fail";
        } else if (option == "--bar0") {
            m.bar0 = static_cast<uint32_t>(number(optarg, "--bar0"));
        } else if (option == "--bar1") {
            m.bar1 = static_cast<uint32_t>(number(optarg, "--bar1"));
        } else if (option == "--rom") {
            m.rom = static_cast<uint32_t>(number(optarg, "--rom"));
        } else if (option == "--rom-enabled") {
            m.rom = static_cast<uint32_t>(number(optarg, "--rom-enabled")) | 1;
        } else if (option == "--command") {
            m.command = static_cast<uint16_t>(number(optarg, "--command", 0xFFFF) & SIM_COMMAND_WRITABLE);
        } else if (option == "--break-after-writes") {
            m.break_after_writes = static_cast<uint32_t>(number(optarg, "--break-after-writes"));
        } else if (option == "--reg72") {
            m.io[0x72] = static_cast<uint8_t>(number(optarg, "--reg72", 0xFF));
        } else if (option == "--reg84") {
            set_io_dword(m, 0x84, static_cast<uint32_t>(number(optarg, "--reg84")));
        } else if (option == "--flash-size") {
            uint64_t size = number(optarg, "--flash-size");
            if (size < 0x8000 || size > SIM_BAR0_SIZE || (size & (size - 1)) != 0)
                fail("--flash-size must be a power of two from 32768 to 16777216");
            m.flash.assign(size, SIM_FRESH_BYTE);
        } else if (option == "--fill") {
            std::fill(m.flash.begin(), m.flash.end(), static_cast<uint8_t>(number(optarg, "--fill", 0xFF)));
        } else if (option == "--load") {
            std::string image_path = optarg;
            std::ifstream image(image_path, std::ios::binary);
            if (!image)
                fail("cannot open " + image_path);
            std::vector<char> bytes((std::istreambuf_iterator<char>(image)), std::istreambuf_iterator<char>());
            if (bytes.size() > m.flash.size())
                fail(image_path + " is larger than the flash");
            std::memcpy(m.flash.data(), bytes.data(), bytes.size());
        } else if (option == "--poke") {
            std::vector<std::string> parts = fields(optarg, '=');
            if (parts.size() != 2)
                fail("--poke wants OFFSET=N");
            m.flash[flash_offset(parts[0], "--poke")] = static_cast<uint8_t>(number(parts[1], "--poke", 0xFF));
        } else if (option == "--stuck") {
            std::vector<std::string> parts = fields(optarg, ':');
            if (parts.size() != 3)
                fail("--stuck wants OFFSET:MASK:VALUE");
            m.stuck.push_back(SimStuckBits{flash_offset(parts[0], "--stuck"),
                                           static_cast<uint8_t>(number(parts[1], "--stuck", 0xFF)),
                                           static_cast<uint8_t>(number(parts[2], "--stuck", 0xFF))});
        } else if (option == "--protected" || option == "--unprotected") {
            m.write_protected = option == "--protected";
        } else if (option == "--flaky") {
            std::vector<std::string> parts = fields(optarg, ':');
            if (parts.size() != 2)
                fail("--flaky wants PAGE:COUNT");
            m.flaky[flash_page(parts[0], "--flaky")] = static_cast<uint32_t>(number(parts[1], "--flaky"));
        } else if (option == "--clear-faults") {
            m.stuck.clear();
            m.flaky.clear();
            m.stalls.clear();
            m.write_protected = false;
        } else if (option == "--keep-unloaded" || option == "--erase-unloaded") {
            m.keeps_unloaded = option == "--keep-unloaded";
        } else if (option == "--sdp-off" || option == "--sdp-on") {
            m.sdp_enabled = option == "--sdp-on";
        } else if (option == "--rom-decode-size") {
            m.rom_decode_size = static_cast<uint32_t>(number(optarg, "--rom-decode-size"));
        } else if (option == "--bar0-size") {
            m.bar0_size = static_cast<uint32_t>(number(optarg, "--bar0-size"));
        } else if (option == "--byte-load-timeout-us") {
            m.byte_load_timeout_us = static_cast<uint32_t>(number(optarg, "--byte-load-timeout-us"));
        } else if (option == "--endurance") {
            m.endurance_cycles = static_cast<uint32_t>(number(optarg, "--endurance"));
        } else if (option == "--wear") {
            std::vector<std::string> parts = fields(optarg, ':');
            if (parts.size() != 2)
                fail("--wear wants PAGE:COUNT");
            m.wear[flash_page(parts[0], "--wear")] = static_cast<uint32_t>(number(parts[1], "--wear"));
        } else if (option == "--stall") {
            std::vector<std::string> parts = fields(optarg, ':');
            if (parts.size() != 3)
                fail("--stall wants PAGE:BYTES:US");
            uint32_t page = flash_page(parts[0], "--stall");
            uint32_t bytes = static_cast<uint32_t>(number(parts[1], "--stall", SIM_FLASH_PAGE - 1));
            if (bytes == 0)
                fail("--stall: BYTES from 1 to 127");
            m.stalls.push_back(SimStall{page, bytes, static_cast<uint32_t>(number(parts[2], "--stall"))});
        } else if (option == "--write-cycle-us") {
            m.write_cycle_us = static_cast<uint32_t>(number(optarg, "--write-cycle-us"));
        } else if (option == "--irq-cost-us") {
            m.irq_cost_us = static_cast<uint32_t>(number(optarg, "--irq-cost-us"));
            if (!sim_timer_settings_valid())
                fail("--irq-cost-us must be below the timer interval (" + std::to_string(m.tick_interval_us) + " us)");
        } else if (option == "--dump") {
            std::string out_path = optarg;
            std::vector<uint8_t> contents(m.flash.size());
            for (size_t b = 0; b < contents.size(); b++)
                contents[b] = sim_flash_byte(static_cast<uint32_t>(b));
            std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
            if (!out)
                fail("cannot write " + out_path);
        } else if (option == "--show") {
            std::fputs(sim_show_registers().c_str(), stdout);
        }
        // A register holds only what the board can hold, whatever was given.
        std::string why;
        if (!sim_part_settings_valid(&why))
            fail(option + ": " + why);
        sim_normalise_registers();
    }
    if (optind < count)
        fail(std::string("unknown option '") + words[optind] + "' (see cardflash-board --help)");
    if (!sim_save_state(path, &error))
        fail(error);
    return 0;
}
