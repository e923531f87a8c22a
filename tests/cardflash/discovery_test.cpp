// PCI BIOS access and board discovery.
#include "tests/cardflash/test_support.h"

namespace {

// Holds no code of its own; it gives the two parameterised suites and the plain tests below one
// common base over SimTest.
class CardflashDiscovery : public SimTest {};

// One set of raw register values and the BoardInfo that find_board must make of them. The
// registers are listed BAR1, BAR0, ROM, the order in which find_board reads them, and not by
// register number.
struct DecodingCase {
    const char* name;
    uint32_t bar1, bar0, rom;
    BoardInfo expected;
};

const DecodingCase DECODING[] = {
    {"DefaultBoard", 0x0000E001, 0xD0000008, 0x00000000, {0xE000, 0xD0000000, 0x00000000, 0, 1, 8, 0, 0}},
    {"RomEnabledAtC0000000", 0x0000E001, 0xD0000008, 0xC0000001, {0xE000, 0xD0000000, 0xC0000000, 1, 1, 8, 0, 0}},
    {"RomAddressWithoutEnable", 0x0000B801, 0xF4000000, 0xF5000000, {0xB800, 0xF4000000, 0xF5000000, 0, 1, 0, 0, 0}},
    {"LowBitsOfEveryRegisterDropped",
     0xFFFFE0FF,
     0xD000000F,
     0xC00007FF,
     {0xE0FC, 0xD0000000, 0xC0000000, 1, 1, 0xF, 0, 0}},
    {"UpperHalfOfBar1Ignored", 0x1234E001, 0x80000000, 0x00000001, {0xE000, 0x80000000, 0x00000000, 1, 1, 0, 0, 0}},
    {"Bar1AMemoryRange", 0x0000E000, 0xD0000008, 0x00000000, {0xE000, 0xD0000000, 0x00000000, 0, 0, 8, 0, 0}},
};

void PrintTo(const DecodingCase& c, std::ostream* out) {
    *out << c.name;
}

class CardflashRegisterDecoding : public CardflashDiscovery, public ::testing::WithParamInterface<DecodingCase> {};

TEST_P(CardflashRegisterDecoding, FillsBoardInfo) {
    const DecodingCase& c = GetParam();
    machine().bar1 = c.bar1;
    machine().bar0 = c.bar0;
    machine().rom = c.rom;
    BoardInfo info = {};
    std::string output;
    int result = 1;
    output = captured_output([&] { result = find_board(&info); });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, "");
    EXPECT_EQ(info.io_base, c.expected.io_base);
    EXPECT_EQ(info.mem_base, c.expected.mem_base);
    EXPECT_EQ(info.rom_address, c.expected.rom_address);
    EXPECT_EQ(info.rom_enabled, c.expected.rom_enabled);
    EXPECT_EQ(info.io_space, c.expected.io_space);
    EXPECT_EQ(info.mem_type, c.expected.mem_type);
    EXPECT_EQ(count_config_writes(events()), 0u);
}

// The generator turns each case name into part of the test name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Registers, CardflashRegisterDecoding, ::testing::ValuesIn(DECODING),
                         [](const ::testing::TestParamInfo<DecodingCase>& info) { return info.param.name; });

// One broken or odd machine, with the result, the exact text printed and the fields already filled
// when find_board gives up.
struct FailureCase {
    const char* name;
    bool bios_present;
    uint32_t signature;
    bool board_present;
    // Each entry gives the BIOS function, the register (-1 where the call has none) and the return
    // code it fails with; {0xB10A, 0x30, 0x87} fails the dword read of the ROM register.
    std::vector<SimBiosFailure> failures;
    int result;
    const char* output;
    // Fields filled before the failing step.
    BoardInfo filled;
};

const FailureCase FAILURES[] = {
    {"SignatureUpperHalfNotTested", true, 0x12344350, true, {}, 0, "", {0xE000, 0xD0000000, 0, 0, 1, 8, 0, 0}},
    {"NoPciBios",
     false,
     0x20494350,
     true,
     {},
     -1,
     "PCI bios not present, cflag=-1, ah=0x81, edx=0x00000000\n",
     {0, 0, 0, 0, 0, 0, 0, 0}},
    {"WrongSignature",
     true,
     0x20494351,
     true,
     {},
     -1,
     "PCI bios not present, cflag=0, ah=0x00, edx=0x20494351\n",
     {0, 0, 0, 0, 0, 0, 0, 0}},
    {"PresenceTestReturnCode",
     true,
     0x20494350,
     true,
     {{0xB101, -1, 0x89}},
     -1,
     "PCI bios not present, cflag=-1, ah=0x89, edx=0x00000000\n",
     {0, 0, 0, 0, 0, 0, 0, 0}},
    {"BoardAbsent",
     true,
     0x20494350,
     false,
     {},
     -1,
     "FIND_PCI_DEVICE failed for deviceID = 0x0001, VendorID = 0x1163\nFIND_PCI_DEVICE ah = 0x86\n",
     {0, 0, 0, 0, 0, 0, 0, 0}},
    {"DeviceSearchReturnCode",
     true,
     0x20494350,
     true,
     {{0xB102, -1, 0x83}},
     -1,
     "FIND_PCI_DEVICE failed for deviceID = 0x0001, VendorID = 0x1163\nFIND_PCI_DEVICE ah = 0x83\n",
     {0, 0, 0, 0, 0, 0, 0, 0}},
    {"IoBaseReadFails", true, 0x20494350, true, {{0xB109, 0x14, 0x87}}, -1, "", {0, 0, 0, 0, 0, 0, 0, 0}},
    {"MemBaseReadFails", true, 0x20494350, true, {{0xB10A, 0x10, 0x87}}, -1, "", {0xE000, 0, 0, 0, 1, 0, 0, 0}},
    {"RomRegisterReadFails",
     true,
     0x20494350,
     true,
     {{0xB10A, 0x30, 0x87}},
     -1,
     "",
     {0xE000, 0xD0000000, 0, 0, 1, 8, 0, 0}},
};

void PrintTo(const FailureCase& c, std::ostream* out) {
    *out << c.name;
}

class CardflashDiscoveryFailure : public CardflashDiscovery, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CardflashDiscoveryFailure, ReportsAndStops) {
    const FailureCase& c = GetParam();
    machine().pci_bios_present = c.bios_present;
    machine().pci_signature = c.signature;
    machine().board_present = c.board_present;
    machine().bios_failures = c.failures;
    BoardInfo info = {};
    int result = 1;
    std::string output = captured_output([&] { result = find_board(&info); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(output, c.output);
    // The fields are compared after failures too, because find_board stores each value as soon as
    // it is read and does not clear the earlier ones.
    EXPECT_EQ(info.io_base, c.filled.io_base);
    EXPECT_EQ(info.mem_base, c.filled.mem_base);
    EXPECT_EQ(info.rom_address, c.filled.rom_address);
    EXPECT_EQ(info.rom_enabled, c.filled.rom_enabled);
    EXPECT_EQ(info.io_space, c.filled.io_space);
    EXPECT_EQ(count_config_writes(events()), 0u);
}

INSTANTIATE_TEST_SUITE_P(Bios, CardflashDiscoveryFailure, ::testing::ValuesIn(FAILURES),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(CardflashDiscovery, CallRoutinePassesEveryRegisterAndCarry) {
    // The initialiser order is eax, ebx, ecx, edx, edi, esi, cflag, so 0x10 is the register number
    // in EDI. The 7 in cflag is a marker that the call must replace with its own carry result.
    PciRegs in = {0xABCDB10A, 0x00000100, 0x11111111, 0x22222222, 0x00000010, 0x33333333, 7};
    PciRegs out = {};
    uint32_t eax = pci_bios_call(PCI_BIOS_INTERRUPT, &in, &out);
    EXPECT_EQ(eax, out.eax);
    EXPECT_EQ(out.eax, 0xABCD000Au);  // AH = 0: success, AL and the upper half kept
    EXPECT_EQ(out.ecx, 0xD0000008u);  // BAR0 read at bus 1, device 0
    EXPECT_EQ(out.cflag, 0);
    EXPECT_EQ(out.edx, 0x22222222u);
    EXPECT_EQ(out.esi, 0x33333333u);

    in.edi = 0x11;  // a misaligned dword read fails
    // 0x11 is not a multiple of four, so the same call now reports carry as -1 and 0x87 in AH,
    // which is bits 8 to 15 of EAX.
    pci_bios_call(PCI_BIOS_INTERRUPT, &in, &out);
    EXPECT_EQ(out.cflag, -1);
    EXPECT_EQ((out.eax >> 8) & 0xFF, 0x87u);
}

// set_bar0_base reads BAR0 first and carries its low bits over: base 0xD1000000 with the old
// 0xD0000008 is written as 0xD1000008.
TEST_F(CardflashDiscovery, SetBar0KeepsTypeBits) {
    ASSERT_EQ(machine().bar0, 0xD0000008u);
    EXPECT_EQ(set_bar0_base(0xD1000000), 0);
    // Without this count the loop below would pass on a log that holds no write at all.
    ASSERT_EQ(count_config_writes(events()), 1u);
    for (const SimEvent& e : events())
        if (e.kind == SimEventKind::ConfigWrite) {
            EXPECT_EQ(e.a, 0x10u);
            EXPECT_EQ(e.b, 0xD1000008u);
        }
    EXPECT_EQ(machine().bar0, 0xD1000008u);
}

// The second argument goes into bit 0, so the same address is written once as 0xC0000001 and once
// as 0xC0000000. Disabling keeps the address in the register.
TEST_F(CardflashDiscovery, SetRomBarWritesAddressOrEnable) {
    EXPECT_EQ(set_rom_bar(0xC0000000, 1), 0);
    EXPECT_EQ(machine().rom, 0xC0000001u);
    EXPECT_EQ(set_rom_bar(0xC0000000, 0), 0);
    EXPECT_EQ(machine().rom, 0xC0000000u);
    std::vector<uint32_t> written;
    for (const SimEvent& e : events())
        if (e.kind == SimEventKind::ConfigWrite && e.a == 0x30)
            written.push_back(e.b);
    EXPECT_EQ(written, (std::vector<uint32_t>{0xC0000001u, 0xC0000000u}));
}

// The new BAR0 value depends on the old low bits, so when the read at 0x10 fails nothing may be
// written.
TEST_F(CardflashDiscovery, FailedBar0ReadStopsTheMove) {
    machine().bios_failures = {{0xB10A, 0x10, 0x87}};
    EXPECT_EQ(set_bar0_base(0xD1000000), -1);
    EXPECT_EQ(count_config_writes(events()), 0u);
    EXPECT_EQ(machine().bar0, 0xD0000008u);
}

TEST_F(CardflashDiscovery, EveryOperationStartsWithPresenceTestAndSearch) {
    set_rom_bar(0xC0000000, 1);
    set_bar0_base(0xD1000000);
    std::vector<uint32_t> functions;
    for (const SimEvent& e : events())
        if (e.kind == SimEventKind::PciCall)
            functions.push_back(e.a);
    // set_rom_bar is presence test, search and dword write; set_bar0_base has a dword read
    // (0xB10A) before its write. Neither call reuses the board found by the one before.
    EXPECT_EQ(functions, (std::vector<uint32_t>{0xB101, 0xB102, 0xB10D, 0xB101, 0xB102, 0xB10A, 0xB10D}));
}

TEST_F(CardflashDiscovery, WritesFailQuietly) {
    struct Case {
        std::vector<SimBiosFailure> failures;
        bool bios_present, board_present;
    };
    // The cases are no BIOS, no board, and a failing write. The last one lists both 0x30 and 0x10
    // because each case runs both operations.
    const Case cases[] = {
        {{}, false, true}, {{}, true, false}, {{{0xB10D, 0x30, 0x87}, {0xB10D, 0x10, 0x87}}, true, true}};
    for (const Case& c : cases) {
        // The settings of a case go in after the reset, so each case starts from the default
        // machine and not from the failures of the case before.
        sim_reset();
        machine().logging = true;
        machine().bios_failures = c.failures;
        machine().pci_bios_present = c.bios_present;
        machine().board_present = c.board_present;
        std::string output = captured_output([] {
            EXPECT_EQ(set_rom_bar(0xC0000000, 1), -1);
            EXPECT_EQ(set_bar0_base(0xD1000000), -1);
        });
        // Unlike find_board, the two setters report a missing BIOS or board by their return value
        // alone.
        EXPECT_EQ(output, "");
        EXPECT_EQ(machine().rom, 0u);
        EXPECT_EQ(machine().bar0, 0xD0000008u);
    }
}

}  // namespace
