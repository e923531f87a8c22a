// The simulated PC itself: the flash part's protocol and timing, address
// decoding, interrupts and the clock, the state file and the log's words.
#include "tests/cardflash/test_support.h"

#include <fstream>

namespace {

// Lies outside the 16 MB at d0000000 that BAR0 takes by default. BAR0 is decoded before the ROM,
// so a base inside that range would send the stores to board memory instead of the flash part.
constexpr uint32_t ROM_AT = 0xC0000000;

// Gives each test a fresh board whose ROM window is mapped and whose write enables are open, so
// that stores through `window` reach the flash part.
class CardflashSimulatedPc : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        // Must follow the base SetUp, which resets the machine and would drop the ROM address and
        // write enables set here.
        window = map_writable_rom(ROM_AT);
        ASSERT_NE(window, nullptr);
    }

    // The three stores that must come before a page load on a protected part. The bytes stored
    // next form the load, which closes when no further byte comes within the byte-load timeout;
    // then the write cycle runs. Tests therefore wait, mostly 20 ms, before they look at the
    // result.
    void command() {
        window_write_byte(window + 0x5555, 0xAA);
        window_write_byte(window + 0x2AAA, 0x55);
        window_write_byte(window + 0x5555, 0xA0);
    }

    // Returns copies, so a later events().clear() doesn't disturb a list already taken. In these
    // events a is the page number, b the number of bytes loaded and c the result code.
    std::vector<SimEvent> flash_writes() {
        std::vector<SimEvent> writes;
        for (const SimEvent& e : events())
            if (e.kind == SimEventKind::FlashWrite)
                writes.push_back(e);
        return writes;
    }

    uint8_t* window = nullptr;
};

// The fill must differ from both 00 and ff: otherwise an untouched byte would look like one
// programmed to zero or like an erased one, and the other tests couldn't tell them apart.
TEST_F(CardflashSimulatedPc, FreshMemoryIsNeitherZeroNorErased) {
    EXPECT_NE(SIM_FRESH_BYTE, 0x00);
    EXPECT_NE(SIM_FRESH_BYTE, 0xFF);
    EXPECT_EQ(machine().flash.size(), SIM_DEFAULT_FLASH_SIZE);
    EXPECT_EQ(window_read_byte(window + 0x7777), SIM_FRESH_BYTE);
}

TEST_F(CardflashSimulatedPc, StoresWithoutCommandAreIgnored) {
    for (uint32_t i = 0; i < 128; i++)
        window_write_byte(window + 0x100 + i, 0x00);
    // Time enough for a load to close and its write cycle to end, so an unchanged byte means the
    // stores were dropped, not that a write is still pending.
    wait_milliseconds(20);
    EXPECT_EQ(window_read_byte(window + 0x100), SIM_FRESH_BYTE);
    EXPECT_TRUE(flash_writes().empty());

    // A wrong second command byte breaks the sequence off too.
    window_write_byte(window + 0x5555, 0xAA);
    // The value 55 is right but the address is one too high, 2aab for 2aaa; that alone makes the
    // part drop the sequence and the store after it.
    window_write_byte(window + 0x2AAB, 0x55);
    window_write_byte(window + 0x5555, 0xA0);
    window_write_byte(window + 0x100, 0x00);
    wait_milliseconds(20);
    EXPECT_EQ(window_read_byte(window + 0x100), SIM_FRESH_BYTE);
}

TEST_F(CardflashSimulatedPc, PageLoadReplacesWholePage) {
    // What becomes of bytes 100 to 127 when a load brings 100 of the page's 128: erased to ff in
    // one mode, left as they were in the other.
    const struct {
        bool keeps_unloaded;
        uint8_t unloaded;
    } cases[] = {{false, 0xFF}, {true, SIM_FRESH_BYTE}};
    for (const auto& c : cases) {
        machine().keeps_unloaded = c.keeps_unloaded;
        command();
        // 200h is the start of page 4 (200h / 80h). The value equals the offset in the page, so a
        // byte landing in the wrong place shows up.
        for (uint32_t i = 0; i < 100; i++)
            window_write_byte(window + 0x200 + i, static_cast<uint8_t>(i));
        wait_milliseconds(20);
        for (uint32_t i = 0; i < 100; i++)
            ASSERT_EQ(window_read_byte(window + 0x200 + i), i);
        for (uint32_t i = 100; i < 128; i++)
            ASSERT_EQ(window_read_byte(window + 0x200 + i), c.unloaded);  // erased, or as it was
        EXPECT_EQ(window_read_byte(window + 0x280), SIM_FRESH_BYTE);      // next page untouched
        // Puts the page back to fresh bytes for the next case. Without it the mode that keeps
        // unloaded bytes would find the ff left by the first case.
        std::fill(machine().flash.begin() + 0x200, machine().flash.begin() + 0x280, SIM_FRESH_BYTE);
    }
}

TEST_F(CardflashSimulatedPc, ProtectionOffAtDeliveryUntilTheFirstCommand) {
    machine().sdp_enabled = false;
    // 345h lies in page 6, 300h to 37fh. With protection off one store is a whole load, so its
    // neighbour 344h is erased with the rest of the page.
    window_write_byte(window + 0x345, 0x12);  // a lone store programs
    wait_milliseconds(20);
    EXPECT_EQ(window_read_byte(window + 0x345), 0x12);
    EXPECT_EQ(window_read_byte(window + 0x344), 0xFF);  // the rest of its page erased

    // Accepting a command turns protection on and it stays on: the page at 400h is written, and
    // the lone store to 345h that follows is dropped.
    command();
    window_write_byte(window + 0x400, 0x34);
    wait_milliseconds(20);
    EXPECT_TRUE(machine().sdp_enabled);
    EXPECT_EQ(window_read_byte(window + 0x400), 0x34);
    window_write_byte(window + 0x345, 0x56);  // now ignored
    wait_milliseconds(20);
    EXPECT_EQ(window_read_byte(window + 0x345), 0x12);
    // One write from the lone store and one from the commanded load; the ignored store leaves no
    // write event.
    EXPECT_EQ(flash_writes().size(), 2u);
}

TEST_F(CardflashSimulatedPc, RomDecodeLargerThanThePartRepeatsIt) {
    // A decode of 128 KB, beyond the part's size, so offset 10005h comes round to byte 5 of the
    // flash.
    machine().rom_decode_size = 0x20000;
    machine().flash[5] = 0x66;
    uint8_t* wide = map_rom_window(ROM_AT, 0x20000);
    EXPECT_EQ(window_read_byte(wide + 0x10005), 0x66);
    // The register holds only the address bits of the larger decode.
    PciRegs in = {0xB10D, 0x0100, 0xFFFFFFFF, 0, 0x30, 0, 0};
    PciRegs out = {};
    pci_bios_call(PCI_BIOS_INTERRUPT, &in, &out);
    // All ones were written. A 128 KB decode keeps bits 31 to 17, which gives fffe0000, and bit 0
    // is the enable bit.
    EXPECT_EQ(machine().rom, 0xFFFE0001u);
}

TEST_F(CardflashSimulatedPc, Bar0LargerThanAMoveKeepsItsBase) {
    // With 32 MB the lowest address bit that can be set is bit 25. The write below asks for a move
    // of 16 MB, bit 24, which is cut off: d1000000 becomes d0000000, with the flag bits 8 kept.
    machine().bar0_size = 0x2000000;
    // b10d is the PCI BIOS function that writes a configuration dword; the third field is the
    // value and the fifth the register number.
    PciRegs in = {0xB10D, 0x0100, 0xD1000008, 0, 0x10, 0, 0};
    PciRegs out = {};
    pci_bios_call(PCI_BIOS_INTERRUPT, &in, &out);
    // The call reports success although the base didn't move, so a caller learns of it only by
    // reading the register back.
    EXPECT_EQ(out.cflag, 0);
    EXPECT_EQ(machine().bar0, 0xD0000008u);
}

TEST_F(CardflashSimulatedPc, ByteLoadTimeoutIsSettable) {
    // A pause of 120 us after the 64th byte: longer than a 100 us timeout,
    // shorter than 150 and 300.
    const struct {
        uint32_t timeout_us;
        // Bytes the part had taken when its write began. At a timeout of 100 us the pause closes
        // the load at 64, and the other 64 bytes are lost.
        uint32_t bytes_written;
    } cases[] = {{100, 64}, {150, 128}, {300, 128}};
    for (const auto& c : cases) {
        // Drops the previous case's events, so that entry 0 of flash_writes() belongs to this
        // case.
        events().clear();
        machine().byte_load_timeout_us = c.timeout_us;
        command();
        for (uint32_t i = 0; i < 128; i++) {
            window_write_byte(window + i, 0x11);
            // Once index 63 is stored, 64 bytes are loaded; the 120000 ns pause falls between the
            // two halves of the page.
            if (i == 63)
                sim_advance(120000);
        }
        wait_milliseconds(20);
        // The late bytes must not start a second write of their own.
        ASSERT_EQ(flash_writes().size(), 1u) << c.timeout_us;
        EXPECT_EQ(flash_writes()[0].b, c.bytes_written) << c.timeout_us;
    }
}

TEST_F(CardflashSimulatedPc, PagePastItsEnduranceKeepsItsBits) {
    // The page at 80h is page 1. Writes one to three succeed; the fourth is over the limit, so it
    // reports worn and the page still reads 03.
    machine().endurance_cycles = 3;
    // A different value for each write lets the final read tell which one last took hold.
    for (uint8_t value : {0x01, 0x02, 0x03, 0x04}) {
        command();
        for (uint32_t i = 0; i < 128; i++)
            window_write_byte(window + 0x80 + i, value);
        wait_milliseconds(20);
    }
    std::vector<SimEvent> writes = flash_writes();
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[2].c, uint32_t(WRITE_DONE));
    EXPECT_EQ(writes[3].c, uint32_t(WRITE_WORN));
    EXPECT_EQ(window_read_byte(window + 0x80), 0x03);
    // The failed fourth attempt is counted as wear too.
    EXPECT_EQ(machine().wear[1], 4u);
}

TEST_F(CardflashSimulatedPc, StallCutsOneLoadShortWithInterruptsOff) {
    // After 40 bytes the load is held up for 500 us, longer than the byte-load timeout, so the
    // part closes it with 40 bytes.
    machine().stalls.push_back(SimStall{0, 40, 500});
    for (int load = 0; load < 2; load++) {
        // Interrupts are off during both loads, which rules out a timer tick as the cause of the
        // short one.
        disable_interrupts();
        command();
        for (uint32_t i = 0; i < 128; i++)
            window_write_byte(window + i, 0x77);
        enable_interrupts();
        wait_milliseconds(20);
    }
    std::vector<SimEvent> writes = flash_writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].b, 40u);   // the load ended at the stall
    EXPECT_EQ(writes[1].b, 128u);  // once only
    EXPECT_EQ(count_events(events(), SimEventKind::Stall), 1u);
    // A stall is taken off the list when it strikes, which is why the second load gets all its 128
    // bytes.
    EXPECT_TRUE(machine().stalls.empty());
}

TEST_F(CardflashSimulatedPc, PauseInLoadStartsWriteEarly) {
    command();
    for (uint32_t i = 0; i < 64; i++)
        window_write_byte(window + i, 0x11);
    // One microsecond past the timeout, so the part has already begun its write with the first 64
    // bytes.
    sim_advance(SIM_BYTE_LOAD_TIMEOUT_NS + 1000);
    for (uint32_t i = 64; i < 128; i++)
        window_write_byte(window + i, 0x11);  // lands in the write cycle: ignored
    wait_milliseconds(20);
    std::vector<SimEvent> writes = flash_writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].b, 64u);
    EXPECT_EQ(window_read_byte(window + 63), 0x11);
    // Erased, neither 11 nor the fresh byte: the page was written, and the bytes that came late
    // didn't get in.
    EXPECT_EQ(window_read_byte(window + 64), 0xFF);
}

TEST_F(CardflashSimulatedPc, InterruptsLeftOnDuringLoadCostTime) {
    const struct {
        bool interrupts_off;
        // Compared only when interrupts are off. With them on, the check asks just for fewer than
        // 128, because the exact count depends on where in the load the tick falls.
        uint32_t expected_bytes;
    } cases[] = {{true, 128}, {false, 0}};
    for (const auto& c : cases) {
        events().clear();
        machine().irq_cost_us = 400;
        // Set from the current time in each case, since the clock runs on from one case to the
        // next.
        machine().next_tick_ns = machine().now_ns + 40000;  // due during the load
        if (c.interrupts_off)
            disable_interrupts();
        command();
        for (uint32_t i = 0; i < 128; i++) {
            window_write_byte(window + i, 0x22);
            port_read_byte(0xE048);
        }
        // Done in both cases, so that the second one, which relies on interrupts being on, doesn't
        // inherit them switched off from the first.
        enable_interrupts();
        wait_milliseconds(20);
        std::vector<SimEvent> writes = flash_writes();
        ASSERT_FALSE(writes.empty());
        if (c.interrupts_off)
            EXPECT_EQ(writes[0].b, c.expected_bytes);
        else
            EXPECT_LT(writes[0].b, 128u);  // the tick's handler outlasted the byte-load timeout
    }
}

TEST_F(CardflashSimulatedPc, LogIsInTimeOrder) {
    // Ticks fall due while the load times out and while the write cycle
    // runs; the part's events still come in the order they happened.
    machine().tick_interval_us = 1000;
    // A handler of 400 us in every 1000 us makes it likely that a tick overlaps the end of a load
    // or a write cycle, where events could be logged out of turn.
    machine().irq_cost_us = 400;
    for (int page = 0; page < 4; page++) {
        // Keeps ticks out of the load itself, so that each page gives one write and the count of
        // four below holds.
        disable_interrupts();
        command();
        for (uint32_t i = 0; i < 128; i++) {
            window_write_byte(window + page * 128 + i, 0x5A);
            port_read_byte(0xE048);
        }
        enable_interrupts();
        wait_milliseconds(20);
        // Puts a load event behind the page's write, so the order check covers reads as well.
        window_read_byte(window + page * 128);
    }
    ASSERT_EQ(flash_writes().size(), 4u);
    // Four waits of 20 ms at one tick per millisecond make about 80 ticks; the check for more than
    // 40 leaves wide room and shows that ticks really ran.
    ASSERT_GT(count_events(events(), SimEventKind::Tick), 40u);
    // Comparing neighbours is enough to prove the whole order. Equal times are allowed.
    for (size_t i = 1; i < events().size(); i++)
        ASSERT_LE(events()[i - 1].time_ns, events()[i].time_ns)
            << i << ": " << sim_format_event(events()[i - 1]) << " before " << sim_format_event(events()[i]);
}

TEST_F(CardflashSimulatedPc, ReadsToggleDuringWriteCycle) {
    // 10 ms is long enough for both reads below to fall inside the write cycle.
    machine().write_cycle_us = 10000;
    command();
    // Bit 7 is set in the data, so its complement during the cycle, 0, can't be mistaken for the
    // finished byte.
    for (uint32_t i = 0; i < 128; i++)
        window_write_byte(window + i, 0x80);
    sim_advance(SIM_BYTE_LOAD_TIMEOUT_NS + 1000);
    uint8_t first = window_read_byte(window);
    uint8_t second = window_read_byte(window);
    // The difference is exactly 40h: bit 6 changes from one read to the next and no other bit
    // does.
    EXPECT_EQ(first ^ second, 0x40);  // DQ6 toggles
    EXPECT_EQ(first & 0x80, 0);       // DQ7: complement of the last byte's bit 7
    // The cycle began a little before this wait, so a full 10 ms takes the clock past its end and
    // reads return the data again.
    wait_milliseconds(10);
    EXPECT_EQ(window_read_byte(window), 0x80);
}

TEST_F(CardflashSimulatedPc, ControlRegistersHoldWritesOff) {
    // Puts back the value the register has on a fresh board, which map_writable_rom() had cleared
    // to open the part for writing.
    machine().io[0x72] = 0x1C;
    command();
    window_write_byte(window, 0x00);
    wait_milliseconds(20);
    ASSERT_EQ(flash_writes().size(), 1u);
    // The part takes the command and the attempt is logged with a result of its own, but the page
    // keeps its contents.
    EXPECT_EQ(flash_writes()[0].c, uint32_t(WRITE_INHIBITED));
    EXPECT_EQ(window_read_byte(window), SIM_FRESH_BYTE);
}

TEST_F(CardflashSimulatedPc, AddressDecoding) {
    struct Case {
        const char* name;
        // Register values with their flag bits, then the address read. Bit 0 of rom enables its
        // decoding; the 8 in bar0 is a flag, not part of the address.
        uint32_t bar0, rom, physical;
        SimTarget target;
    };
    // BAR0 covers 16 MB and the ROM 64 KB, so c0010000 is the first address past the ROM and
    // d1ffffff the last one of BAR0 at d1000000. With both at d0000000 BAR0 answers; once it has
    // moved, the ROM does.
    const Case cases[] = {
        {"RomWhereEnabled", 0xD0000008, 0xC0000001, 0xC0001234, TARGET_ROM},
        {"RomDisabled", 0xD0000008, 0xC0000000, 0xC0001234, TARGET_NONE},
        {"PastTheRom", 0xD0000008, 0xC0000001, 0xC0010000, TARGET_NONE},
        {"Bar0ClaimsBeforeRom", 0xD0000008, 0xD0000001, 0xD0000010, TARGET_BAR0},
        {"RomAfterBar0Moved", 0xD1000008, 0xD0000001, 0xD0000010, TARGET_ROM},
        {"Bar0Range", 0xD1000008, 0xD0000001, 0xD1FFFFFF, TARGET_BAR0},
    };
    for (const Case& c : cases) {
        machine().bar0 = c.bar0;
        machine().rom = c.rom;
        // Maps the 4 KB page that holds the address: c0001234 gives a window at c0001000 and an
        // offset of 234h.
        uint8_t* w = map_rom_window(c.physical & ~0xFFFu, 0x1000);
        ASSERT_NE(w, nullptr);
        events().clear();
        window_read_byte(w + (c.physical & 0xFFF));
        ASSERT_EQ(events().back().kind, SimEventKind::Load);
        EXPECT_EQ(events().back().a, c.physical) << c.name;
        EXPECT_EQ(events().back().c, uint32_t(c.target)) << c.name;
    }
    // Board memory keeps what is stored in it.
    uint8_t* w = map_rom_window(0xD1000000, 0x1000);
    // The last case left BAR0 at d1000000, so this reaches board memory, which takes a plain store
    // without a command sequence.
    window_write_byte(w + 5, 0x77);
    EXPECT_EQ(window_read_byte(w + 5), 0x77);
    EXPECT_EQ(window_read_byte(w + 6), SIM_FRESH_BYTE);
}

TEST_F(CardflashSimulatedPc, ConfigurationRegistersKeepOnlyTheirWritableBits) {
    // All ones written to a base address register reads back its size, as on
    // the real bus.
    const struct {
        uint16_t reg;
        // The lowest address bit that stays set gives the size: ff000008 means 16 MB, ffffff01
        // means 256 ports and ffff0001 means 64 KB. Register 00h holds the device's identity and
        // ignores the write.
        uint32_t reads_back;
    } cases[] = {{0x10, 0xFF000008}, {0x14, 0xFFFFFF01}, {0x30, 0xFFFF0001}, {0x00, 0x00011163}};
    for (const auto& c : cases) {
        PciRegs in = {0xB10D, 0x0100, 0xFFFFFFFF, 0, c.reg, 0, 0};
        PciRegs out = {};
        pci_bios_call(PCI_BIOS_INTERRUPT, &in, &out);
        EXPECT_EQ(out.cflag, 0);
        // b10a reads a configuration dword; the other fields still name the same device and
        // register, and the value comes back in ecx.
        in.eax = 0xB10A;
        pci_bios_call(PCI_BIOS_INTERRUPT, &in, &out);
        EXPECT_EQ(out.ecx, c.reads_back) << "register " << c.reg;
    }
}

TEST_F(CardflashSimulatedPc, UnmappedAccessIsCounted) {
    // 100h past the end of the 64 KB window, where nothing is mapped: the read gives ff, the store
    // has no effect, and both are counted.
    uint8_t* outside = window + 0x10000 + 0x100;
    EXPECT_EQ(window_read_byte(outside), 0xFF);
    window_write_byte(outside, 0);
    EXPECT_EQ(machine().unmapped_accesses, 2u);
}

TEST_F(CardflashSimulatedPc, StateFileRoundTrip) {
    // A reference to the one machine, so sim_reset() and sim_load_state() below change what m
    // shows; the values to compare with need the copy `saved`.
    SimMachine& m = machine();
    m.pci_bios_present = false;
    m.pci_signature = 0x12344350;
    // b102 looks for a device and takes no register number, hence the -1, which must come back
    // signed.
    m.bios_failures = {{0xB10A, 0x30, 0x87}, {0xB102, -1, 0x86}};
    m.int2f_al = 0x80;
    m.dpmi_fails = true;
    m.board_present = false;
    // These bases are multiples of the decode sizes set further down, 64 MB for BAR0 and 256 KB
    // for the ROM. Loading cuts address bits below the size, so a base out of line wouldn't come
    // back equal.
    m.bar0 = 0xA0000008;
    m.bar1 = 0x0000B801;
    m.rom = 0xC0000001;
    m.io[0x72] = 0x42;
    // A part of 128 KB with just its last byte set: the load must restore the size and read the
    // contents to the very end.
    m.flash.assign(0x20000, 0);
    m.flash[0x1FFFF] = 0x9C;
    m.write_protected = true;
    m.stuck = {{0x100, 0x0F, 0x05}};
    m.flaky = {{3, 7}};
    m.write_cycle_us = 1234;
    m.irq_cost_us = 55;
    m.keeps_unloaded = true;
    m.sdp_enabled = false;
    m.rom_decode_size = 0x40000;
    m.bar0_size = 0x4000000;
    m.byte_load_timeout_us = 300;
    m.endurance_cycles = 10000;
    m.wear = {{2, 9999}, {0x1FF, 1}};
    m.stalls = {{3, 64, 500}};
    // Not a whole number of microseconds, so rounding in the file would show.
    m.now_ns = 987654321;
    std::string path = (folder() / "board.state").string();
    std::string error;
    ASSERT_TRUE(sim_save_state(path, &error)) << error;
    SimMachine saved = m;
    // Back to the default board, so the values set above can return only from the file.
    sim_reset();
    ASSERT_TRUE(sim_load_state(path, &error)) << error;
    EXPECT_EQ(m.pci_bios_present, saved.pci_bios_present);
    EXPECT_EQ(m.pci_signature, saved.pci_signature);
    ASSERT_EQ(m.bios_failures.size(), 2u);
    EXPECT_EQ(m.bios_failures[0].function, 0xB10A);
    EXPECT_EQ(m.bios_failures[0].reg, 0x30);
    EXPECT_EQ(m.bios_failures[1].reg, -1);
    EXPECT_EQ(m.int2f_al, saved.int2f_al);
    EXPECT_EQ(m.dpmi_fails, saved.dpmi_fails);
    EXPECT_EQ(m.board_present, saved.board_present);
    EXPECT_EQ(m.bar0, saved.bar0);
    EXPECT_EQ(m.bar1, saved.bar1);
    EXPECT_EQ(m.rom, saved.rom);
    EXPECT_EQ(m.io, saved.io);
    EXPECT_EQ(m.flash, saved.flash);
    EXPECT_EQ(m.write_protected, saved.write_protected);
    ASSERT_EQ(m.stuck.size(), 1u);
    EXPECT_EQ(m.stuck[0].value, 0x05);
    EXPECT_EQ(m.flaky, saved.flaky);
    EXPECT_EQ(m.write_cycle_us, saved.write_cycle_us);
    EXPECT_EQ(m.irq_cost_us, saved.irq_cost_us);
    EXPECT_EQ(m.keeps_unloaded, saved.keeps_unloaded);
    EXPECT_EQ(m.sdp_enabled, saved.sdp_enabled);
    EXPECT_EQ(m.rom_decode_size, saved.rom_decode_size);
    EXPECT_EQ(m.bar0_size, saved.bar0_size);
    EXPECT_EQ(m.byte_load_timeout_us, saved.byte_load_timeout_us);
    EXPECT_EQ(m.endurance_cycles, saved.endurance_cycles);
    EXPECT_EQ(m.wear, saved.wear);
    ASSERT_EQ(m.stalls.size(), 1u);
    EXPECT_EQ(m.stalls[0].after_bytes, 64u);
    EXPECT_EQ(m.stalls[0].us, 500u);
    EXPECT_EQ(m.now_ns, saved.now_ns);
    // The test doesn't set this one; it checks that the next tick stays due at the same moment on
    // the restored clock.
    EXPECT_EQ(m.next_tick_ns, saved.next_tick_ns);
}

TEST_F(CardflashSimulatedPc, MalformedStateFilesAreRefused) {
    std::string path = (folder() / "bad.state").string();
    std::string good_path = (folder() / "good.state").string();
    std::string error;
    ASSERT_TRUE(sim_save_state(good_path, &error));
    std::string good;
    {
        // Binary mode, so the text used as a base for the damaged files is byte for byte what was
        // saved.
        std::ifstream in(good_path, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Each text must be refused with a message; which message it is isn't checked.
    const std::string bad[] = {
        "",
        "not a state\n",
        good.substr(0, good.size() / 2),             // flash cut short
        "cardflash-sim-state 1\nbar0=zz\n",          // bad number
        "cardflash-sim-state 1\nwhatever=1\n",       // unknown name
        "cardflash-sim-state 1\nflash_size=1000\n",  // not a power of two
        "cardflash-sim-state 1\nbar0=d0000008\n",    // no flash contents
        "cardflash-sim-state 1\nstall=3 64\n",       // stall without its length
    };
    for (const std::string& text : bad) {
        {
            // The inner block closes the stream, which puts the text on disk before the load reads
            // it.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << text;
        }
        // Emptied so that a message found afterwards must come from this load.
        error.clear();
        EXPECT_FALSE(sim_load_state(path, &error)) << text.substr(0, 40);
        EXPECT_FALSE(error.empty());
    }
    EXPECT_FALSE(sim_load_state((folder() / "none").string(), &error));
}

TEST_F(CardflashSimulatedPc, StateFileValuesAreCutToWhatTheBoardHolds) {
    // The fixture enabled the ROM at c0000000; after the reset the saved file has the rom=00000000
    // that is searched for below.
    sim_reset();  // the default board's registers
    std::string path = (folder() / "board.state").string();
    std::string error;
    ASSERT_TRUE(sim_save_state(path, &error)) << error;
    std::string text;
    {
        std::ifstream in(path, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Starts from the unchanged text at each call, so replacements don't add up. The assertion
    // fails the test when the searched text is missing, and the file then keeps its previous
    // contents.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        size_t at = changed.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        changed.replace(at, from.size(), to);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << changed;
    };
    // A 64 KB decode keeps bits 31 to 16 and the enable bit: c00007fe loses 07fe and becomes
    // c0000000, still disabled.
    replaced("rom=00000000\nio=", "rom=c00007fe\nio=");
    ASSERT_TRUE(sim_load_state(path, &error)) << error;
    EXPECT_EQ(machine().rom, 0xC0000000u);
    // With 256 ports the low byte is fixed at 01, so e0f1 is cut to e001.
    replaced("bar1=0000e001", "bar1=0000e0f1");
    ASSERT_TRUE(sim_load_state(path, &error)) << error;
    EXPECT_EQ(machine().bar1, 0x0000E001u);
    // 16 MB leaves the top byte free to set: d0123458 becomes d0000000 plus the fixed flag 8.
    replaced("bar0=d0000008", "bar0=d0123458");
    ASSERT_TRUE(sim_load_state(path, &error)) << error;
    EXPECT_EQ(machine().bar0, 0xD0000008u);

    // A tick handler as long as the tick interval would hold the clock.
    for (const char* cost : {"54925", "60000"}) {
        replaced("irq_cost_us=200", std::string("irq_cost_us=") + cost);
        error.clear();
        EXPECT_FALSE(sim_load_state(path, &error)) << cost;
        // The message must name the setting at fault.
        EXPECT_NE(error.find("irq_cost_us"), std::string::npos) << error;
    }
    // The largest handler time accepted, one microsecond under the 54925 us tick interval.
    replaced("irq_cost_us=200", "irq_cost_us=54924");
    EXPECT_TRUE(sim_load_state(path, &error)) << error;
}

TEST_F(CardflashSimulatedPc, StateFileOfAnEarlierVersionLoads) {
    // Without the lines of the part's modes: the default modes, and the write
    // cycle the file names.
    std::string path = (folder() / "old.state").string();
    std::string error;
    // The load has to bring this back after the reset, while the settings missing from the file
    // take their defaults.
    machine().write_cycle_us = 5000;
    ASSERT_TRUE(sim_save_state(path, &error)) << error;
    std::string kept;
    {
        std::ifstream in(path, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            // A line without '=', such as the heading, has its whole text as its name and is
            // therefore kept.
            std::string name = line.substr(0, line.find('='));
            if (name != "keeps_unloaded" && name != "sdp" && name != "rom_decode_size" && name != "bar0_size" &&
                name != "byte_load_timeout_us" && name != "endurance_cycles")
                kept += line + "\n";
        }
    }
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << kept;
    }
    sim_reset();
    ASSERT_TRUE(sim_load_state(path, &error)) << error;
    EXPECT_EQ(machine().write_cycle_us, 5000u);
    EXPECT_FALSE(machine().keeps_unloaded);
    EXPECT_TRUE(machine().sdp_enabled);
    EXPECT_EQ(machine().bar0_size, SIM_BAR0_SIZE);
    EXPECT_EQ(machine().byte_load_timeout_us, SIM_BYTE_LOAD_TIMEOUT_US);
}

TEST_F(CardflashSimulatedPc, LogKeepsFirstEventsAndCountsTheRest) {
    events().clear();
    // Of the 15 port reads the first ten are kept and the other five only counted.
    machine().log_limit = 10;
    for (int i = 0; i < 15; i++)
        port_read_byte(0xE048);
    EXPECT_EQ(events().size(), 10u);
    EXPECT_EQ(machine().events_not_logged, 5u);
    std::string path = (folder() / "events.log").string();
    std::string error;
    ASSERT_TRUE(sim_append_log(path, &error)) << error;
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Ten events and the closing line that tells how many were left out.
    ASSERT_EQ(lines.size(), 11u);
    // The comparison starts at the first space, because the time in front of it depends on what
    // ran before.
    EXPECT_EQ(lines[0].substr(lines[0].find(' ')), " in port=e048 width=1 value=01");
    EXPECT_EQ(lines[10], "log-limit 10 events logged, 5 more not logged");
}

TEST_F(CardflashSimulatedPc, LogWords) {
    const struct {
        // Times are in nanoseconds and printed as microseconds with three decimals, so 1500 gives
        // 1.500. Port values are padded to the width of the access, two digits for one byte and
        // eight for four; an offset is printed for the ROM but not where nothing answers.
        SimEvent event;
        const char* text;
    } cases[] = {
        {{1500, SimEventKind::ConfigWrite, 0x30, 0xD0000001, 0xD0000001, 0},
         "1.500 cfg-write reg=30 value=d0000001 now=d0000001"},
        {{2000, SimEventKind::PortIn, 0xE048, 0x07, 1, 0}, "2.000 in port=e048 width=1 value=07"},
        {{0, SimEventKind::PortOut, 0xE084, 0, 4, 0}, "0.000 out port=e084 width=4 value=00000000"},
        {{20000000, SimEventKind::Wait, 20, 0, 0, 0}, "20000.000 wait ms=20"},
        {{3, SimEventKind::Store, 0xD0005555, 0xAA, TARGET_ROM, 0x5555},
         "0.003 store addr=d0005555 value=aa target=rom offset=005555"},
        {{3, SimEventKind::Load, 0xE0000000, 0xFF, TARGET_NONE, 0}, "0.003 load addr=e0000000 value=ff target=none"},
        {{0, SimEventKind::Cli, 0, 0, 0, 0}, "0.000 cli"},
        {{0, SimEventKind::FlashWrite, 3, 128, WRITE_DONE, 0}, "0.000 flash-write page=0003 bytes=128 done"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim_format_event(c.event), c.text);
}

}  // namespace
