// The DOS check, the ROM window mapping, and the ROM decode set-up and restore.
#include "tests/cardflash/test_support.h"

namespace {

// Checks code that finds out if Windows is running, maps physical memory for the ROM, and sets the
// ROM BAR and BAR0 so that the ROM can be read. The tests run against a simulated machine: each
// sets its state, calls the code, then inspects the return value and the event log. That log is
// shared by all steps of a test, so it is cleared wherever earlier events would blur a check.
// Decode tests need find_board first, then set-up, mapping and restore, with one FlashOptions
// passed through.
class CardflashRomWindow : public SimTest {};

// 0x80 has only the top bit set, so 0x80 & 0x7F is 0 and counts as not running, while 0x81 leaves
// 1 and counts as running.
TEST_F(CardflashRomWindow, WindowsTestReadsLowSevenBitsOfAl) {
    const struct {
        uint8_t al;
        int running;
    } cases[] = {{0x00, 0}, {0x80, 0}, {0x01, 1}, {0x03, 1}, {0x04, 1}, {0x7F, 1}, {0x81, 1}, {0xFF, 1}};
    for (const auto& c : cases) {
        machine().int2f_al = c.al;
        EXPECT_EQ(windows_is_running(), c.running) << "AL=" << int(c.al);
    }
    // front() needs a non-empty log, so this has to stop the test rather than just record a
    // failure.
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().front().kind, SimEventKind::Int2f);
    EXPECT_EQ(events().front().a, 0x1600u);
}

// A partial page costs a whole one: 0x5556 is five 4096-byte pages and a bit, so six pages,
// 0x6000, are requested. An exact multiple such as 32768 gains nothing.
TEST_F(CardflashRomWindow, MappingRoundsLengthToWholePages) {
    const struct {
        uint32_t length, mapped;
    } cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {32768, 32768}, {65536, 65536}, {0x5556, 0x6000}};
    for (const auto& c : cases) {
        // Without this, requests from earlier lengths would pile up and the check for exactly one
        // event would fail from the second case on.
        events().clear();
        uint8_t* window = map_rom_window(0xD0000000, c.length);
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(events().size(), 1u);
        const SimEvent& e = events()[0];
        EXPECT_EQ(e.kind, SimEventKind::Dpmi);
        EXPECT_EQ(e.a, 0xD0000000u);
        EXPECT_EQ(e.b, c.mapped) << "length " << c.length;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(window), uintptr_t(e.c));
    }
}

// Bit 0 of the ROM register turns decoding on, so 0xC0000001 places the flash at 0xC0000000 and
// window offset 0x1234 must reach flash[0x1234].
TEST_F(CardflashRomWindow, WindowReachesThePhysicalRange) {
    machine().rom = 0xC0000001;
    machine().flash[0x1234] = 0x5C;
    uint8_t* window = map_rom_window(0xC0000000, 0x8000);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window_read_byte(window + 0x1234), 0x5C);
    EXPECT_EQ(machine().unmapped_accesses, 0u);
}

// The refusal stays in force for both calls. The second length would round up to 0x100000000,
// which doesn't fit in 32 bits.
TEST_F(CardflashRomWindow, RefusedMappingGivesNull) {
    machine().dpmi_fails = true;
    EXPECT_EQ(map_rom_window(0xD0000000, 4096), nullptr);
    EXPECT_EQ(map_rom_window(0xD0000000, 0xFFFFFFFF), nullptr);
}

// Longer than the part, so that a window can reach into BAR0 from below.
constexpr uint32_t WINDOW_LENGTH = 0x20000;

// Register 0x30 is the ROM BAR and 0x10 is BAR0. The write lists are compared in order, so a case
// also fixes that the ROM BAR is written before BAR0.
struct DecodeCase {
    const char* name;
    uint32_t rom_at_discovery;
    uint32_t rom_base;  // from the default or -r
    uint32_t rom_base_after_setup;
    std::vector<std::pair<uint32_t, uint32_t>> setup_writes;    // register, value
    std::vector<std::pair<uint32_t, uint32_t>> restore_writes;  // register, value
};

const DecodeCase DECODE_CASES[] = {
    {"UsualRunAtBar0Base",
     0x00000000,
     0xD0000000,
     0xD0000000,
     {{0x30, 0xD0000001}, {0x10, 0xD1000008}},
     {{0x10, 0xD0000008}, {0x30, 0x00000000}}},
    {"OtherRomBaseLeavesBar0", 0x00000000, 0xE0000000, 0xE0000000, {{0x30, 0xE0000001}}, {{0x30, 0x00000000}}},
    {"AlreadyDecodedElsewhereWritesNothing", 0xC0000001, 0xD0000000, 0xC0000000, {}, {}},
    {"AlreadyDecodedAtBar0BaseMovesBar0Only",
     0xD0000001,
     0xE0000000,
     0xD0000000,
     {{0x10, 0xD1000008}},
     {{0x10, 0xD0000008}}},
    {"DisabledAddressComesBack",
     0xC0000000,
     0xD0000000,
     0xD0000000,
     {{0x30, 0xD0000001}, {0x10, 0xD1000008}},
     {{0x10, 0xD0000008}, {0x30, 0xC0000000}}},
    {"EnableBitWithoutAddressComesBack",
     0x00000001,
     0xD0000000,
     0xD0000000,
     {{0x30, 0xD0000001}, {0x10, 0xD1000008}},
     {{0x10, 0xD0000008}, {0x30, 0x00000001}}},
    // Anywhere in BAR0's 16 MB, board memory would answer instead of the ROM.
    {"RomBaseInsideBar0MovesBar0",
     0x00000000,
     0xD0800000,
     0xD0800000,
     {{0x30, 0xD0800001}, {0x10, 0xD1000008}},
     {{0x10, 0xD0000008}, {0x30, 0x00000000}}},
    {"WindowReachingIntoBar0MovesBar0",
     0x00000000,
     0xCFFF0000,
     0xCFFF0000,
     {{0x30, 0xCFFF0001}, {0x10, 0xD1000008}},
     {{0x10, 0xD0000008}, {0x30, 0x00000000}}},
    {"WindowJustBelowBar0LeavesIt", 0x00000000, 0xCFFE0000, 0xCFFE0000, {{0x30, 0xCFFE0001}}, {{0x30, 0x00000000}}},
    {"AlreadyDecodedInsideBar0MovesBar0Only",
     0xD0FE0001,
     0xD0000000,
     0xD0FE0000,
     {{0x10, 0xD1000008}},
     {{0x10, 0xD0000008}}},
};

void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class CardflashRomDecode : public CardflashRomWindow, public ::testing::WithParamInterface<DecodeCase> {
  protected:
    // Empties the whole log, not just the config writes, so a second call reports only what
    // happened since the first.
    std::vector<std::pair<uint32_t, uint32_t>> config_writes() {
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const SimEvent& e : events())
            if (e.kind == SimEventKind::ConfigWrite)
                writes.emplace_back(e.a, e.b);
        events().clear();
        return writes;
    }
};

TEST_P(CardflashRomDecode, SetUpAndRestore) {
    const DecodeCase& c = GetParam();
    machine().rom = c.rom_at_discovery;
    ASSERT_EQ(find_board(&board_info), 0);
    ASSERT_EQ(size_board_ranges(&board_info), 0);
    BoardRegisters before = board_registers();
    events().clear();

    FlashOptions options = {"kestrel.rom", 0, c.rom_base};
    RomDecodeCheck check = set_up_rom_decode(&options, WINDOW_LENGTH);
    EXPECT_EQ(check.result, ROM_DECODE_READY);
    EXPECT_EQ(options.rom_base, c.rom_base_after_setup);
    EXPECT_EQ(config_writes(), c.setup_writes);

    // Only the ROM answers at the ROM base now.
    uint8_t* window = map_rom_window(options.rom_base, WINDOW_LENGTH);
    ASSERT_NE(window, nullptr);
    window_read_byte(window);
    ASSERT_EQ(events().back().kind, SimEventKind::Load);
    EXPECT_EQ(events().back().c, uint32_t(TARGET_ROM));
    events().clear();

    undo_board_changes();  // newest change first
    EXPECT_EQ(config_writes(), c.restore_writes);
    EXPECT_EQ(board_registers(), before);
}

TEST_F(CardflashRomWindow, Bar0MovesByItsOwnSizeAndIsJudgedByIt) {
    // A window anywhere in BAR0's real range moves it, by that range's size.
    const struct {
        uint32_t bar0_size, rom_base;
        std::vector<std::pair<uint32_t, uint32_t>> setup_writes;
    } cases[] = {
        {0x1000000, 0xD0000000, {{0x30, 0xD0000001}, {0x10, 0xD1000008}}},
        {0x2000000, 0xD0000000, {{0x30, 0xD0000001}, {0x10, 0xD2000008}}},
        {0x2000000, 0xD1400000, {{0x30, 0xD1400001}, {0x10, 0xD2000008}}},  // past 16 MB, inside 32 MB
        {0x2000000, 0xD2000000, {{0x30, 0xD2000001}}},                      // just past it
        {0x1000000, 0xD1400000, {{0x30, 0xD1400001}}},
    };
    for (const auto& c : cases) {
        sim_reset();
        machine().logging = true;
        machine().bar0_size = c.bar0_size;
        board_undo = UndoList{};
        ASSERT_EQ(find_board(&board_info), 0);
        ASSERT_EQ(size_board_ranges(&board_info), 0);
        EXPECT_EQ(board_info.bar0_size, c.bar0_size);
        events().clear();
        FlashOptions options = {"kestrel.rom", 0, c.rom_base};
        EXPECT_EQ(set_up_rom_decode(&options, 0x10000).result, ROM_DECODE_READY) << std::hex << c.rom_base;
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const SimEvent& e : events())
            if (e.kind == SimEventKind::ConfigWrite)
                writes.emplace_back(e.a, e.b);
        EXPECT_EQ(writes, c.setup_writes) << std::hex << c.bar0_size << " " << c.rom_base;
        undo_board_changes();
        EXPECT_EQ(machine().bar0, 0xD0000008u);
    }
}

TEST_F(CardflashRomWindow, SetUpThatCannotBeReadBackIsNotReady) {
    ASSERT_EQ(find_board(&board_info), 0);
    ASSERT_EQ(size_board_ranges(&board_info), 0);
    machine().bios_failures.push_back(SimBiosFailure{0xB10A, 0x10, 0x87});
    FlashOptions options = {"kestrel.rom", 0, 0xE0000000};
    EXPECT_EQ(set_up_rom_decode(&options, WINDOW_LENGTH).result, ROM_DECODE_NOT_READ);
    EXPECT_EQ(captured_output([&] {
                  print_rom_decode_failure(&options, {ROM_DECODE_NOT_READ, 0, 0});
              }),
              "Couldn't read back ROM BAR and BAR0 for ROMBASE 0xe0000000\n");
}

// The names become part of the test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, CardflashRomDecode, ::testing::ValuesIn(DECODE_CASES),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

}  // namespace
