// The undo list: every change recorded, the one restore newest first, a full
// list refusing the change.
#include "tests/cardflash/test_support.h"

namespace {

// Starts each test with an empty undo list and a board already found, with the events of the
// search cleared away.
class CardflashUndo : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        board_undo = UndoList{};
        // The changes below go through the board found here, so without it a test can't go on.
        ASSERT_EQ(find_board(&board_info), 0);
        events().clear();
    }

    // The board's writes since the last call, as "cfg 30=..." and "out e072=...".
    std::vector<std::string> writes() {
        std::vector<std::string> words;
        char text[64];
        for (const SimEvent& e : events()) {
            if (e.kind == SimEventKind::ConfigWrite)
                std::snprintf(text, sizeof text, "cfg %02x=%08x", e.a, e.b);
            else if (e.kind == SimEventKind::PortOut)
                std::snprintf(text, sizeof text, "out %04x=%x", e.a, e.b);
            else
                continue;
            words.push_back(text);
        }
        // Makes each call report just what came after the one before; tests also call it to
        // discard the writes of their own preparation.
        events().clear();
        return words;
    }
};

TEST_F(CardflashUndo, RestoreRunsNewestFirstAndEmptiesTheList) {
    BoardRegisters before = board_registers();
    // The caller passes the old value first and the new one second; the old one is what the undo
    // later writes.
    EXPECT_EQ(change_config_dword(CONFIG_ROM, 0x00000000, 0xD0000001), 0);
    EXPECT_EQ(change_config_dword(CONFIG_BAR0, 0xD0000008, 0xD1000008), 0);
    EXPECT_EQ(change_port_byte(0xE072, 0x1C, 0x00), 0);
    EXPECT_EQ(change_port_dword(0xE084, 0x80F0A010, 0), 0);
    EXPECT_EQ(change_config_dword(CONFIG_ROM, 0xD0000001, 0xD0000000), 0);  // a register changed twice
    EXPECT_EQ(board_undo.count, 5u);
    writes();

    EXPECT_EQ(undo_board_changes(), 0);
    // The ROM register was changed twice and is put back twice, first to d0000001 and last to its
    // original 0. In the opposite order it would end at d0000001.
    EXPECT_EQ(writes(), (std::vector<std::string>{"cfg 30=d0000001", "out e084=80f0a010", "out e072=1c",
                                                  "cfg 10=d0000008", "cfg 30=00000000"}));
    EXPECT_EQ(board_registers(), before);
    EXPECT_EQ(board_undo.count, 0u);
    EXPECT_EQ(undo_board_changes(), 0);  // a second restore has nothing left to do
    EXPECT_TRUE(writes().empty());
}

TEST_F(CardflashUndo, RestoreToADepthKeepsTheOlderChanges) {
    change_config_dword(CONFIG_ROM, 0x00000000, 0xD0000001);
    // The count serves as a mark: undoing down to it takes back the BAR0 change and leaves the ROM
    // change in force and still recorded.
    uint32_t depth = board_undo.count;
    change_config_dword(CONFIG_BAR0, 0xD0000008, 0xFFFFFFFF);
    writes();
    EXPECT_EQ(undo_changes_to(depth), 0);
    EXPECT_EQ(writes(), (std::vector<std::string>{"cfg 10=d0000008"}));
    EXPECT_EQ(machine().rom, 0xD0000001u);
    EXPECT_EQ(board_undo.count, depth);
}

TEST_F(CardflashUndo, FullListRefusesTheChange) {
    // Names 1c as the old value each time, so the restore ends at 1c however many entries it runs
    // through.
    for (uint32_t i = 0; i < UNDO_CAPACITY; i++)
        ASSERT_EQ(change_port_byte(0xE072, 0x1C, static_cast<uint8_t>(i)), 0);
    writes();
    std::string refused = "No room to record the undo of another board change: refused\n";
    EXPECT_EQ(captured_output([] { EXPECT_EQ(change_config_dword(CONFIG_ROM, 0x00000000, 0xD0000001), -1); }), refused);
    EXPECT_EQ(captured_output([] { EXPECT_EQ(change_port_dword(0xE084, 0x80F0A010, 0), -1); }), refused);
    // Recording comes before writing, so a change that couldn't be undone never reaches the board.
    EXPECT_TRUE(writes().empty());  // refused before any write
    EXPECT_EQ(machine().rom, 0u);
    undo_board_changes();
    EXPECT_EQ(machine().io[0x72], 0x1C);
}

TEST_F(CardflashUndo, PutBackThatFailsIsReportedUnlessTheRegisterHoldsItsValue) {
    const struct {
        const char* name;
        uint32_t old_value;  // what the undo puts back
        const char* output;
        int result;
    } cases[] = {
        // The change's own write failed too: the register still holds its value.
        {"RegisterAsItWas", 0x00000000, "", 0},
        {"RegisterChanged", 0xC0000000, "Couldn't put back configuration register 30h to 0xc0000000\n", -1},
    };
    for (const auto& c : cases) {
        board_undo = UndoList{};
        // Removes the failure added by the previous case, which would otherwise hit this case's
        // change as well.
        machine().bios_failures.clear();
        machine().rom = 0;
        // The register is 0 before and after; only the recorded old value differs between the
        // cases. When the put-back fails, 0 already matches the first case, which passes silently,
        // but not c0000000, which is reported.
        change_config_dword(CONFIG_ROM, c.old_value, 0x00000000);
        // Added after the change, so that just the put-back fails.
        machine().bios_failures.push_back(SimBiosFailure{0xB10D, 0x30, 0x87});
        int result = 0;
        EXPECT_EQ(captured_output([&] { result = undo_board_changes(); }), c.output) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

}  // namespace
