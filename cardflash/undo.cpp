// The undo list: what puts each change to the board back, and the one restore
// that runs them all.
#include <cstdio>

#include "cardflash/cardflash.h"

UndoList board_undo;

bool undo_has_room() {
    if (board_undo.count < UNDO_CAPACITY)
        return true;
    std::printf("No room to record the undo of another board change: refused\n");
    return false;
}

int push_undo(BoardChangeKind kind, uint16_t where, uint32_t old_value) {
    if (!undo_has_room())
        return -1;
    board_undo.changes[board_undo.count++] = BoardChange{kind, where, old_value};
    return 0;
}

namespace {

bool put_back(const BoardChange& change) {
    switch (change.kind) {
        case CHANGE_CONFIG_DWORD: {
            // A change whose own write failed left the register as it was: the
            // register read back tells, not the put-back's result alone.
            // (The command register's status half reads its own bits.)
            uint32_t now = 0;
            uint32_t compared = change.where == CONFIG_COMMAND ? 0xFFFFu : 0xFFFFFFFFu;
            if (write_config_register(change.where, change.old_value) == 0 ||
                (read_config_register(change.where, &now) == 0 && (now & compared) == change.old_value))
                return true;
            std::printf("Couldn't put back configuration register %02Xh to 0x%08lx\n",
                        static_cast<unsigned>(change.where), static_cast<unsigned long>(change.old_value));
            return false;
        }
        case CHANGE_PORT_BYTE:
            port_write_byte(change.where, static_cast<uint8_t>(change.old_value));
            return true;
        case CHANGE_PORT_DWORD:
            port_write_dword(change.where, change.old_value);
            return true;
    }
    return false;
}

}  // namespace

int undo_changes_to(uint32_t depth) {
    int result = 0;
    while (board_undo.count > depth) {
        // Popped before the put-back: a stop inside it cannot run it twice.
        BoardChange change = board_undo.changes[--board_undo.count];
        if (!put_back(change))
            result = -1;
    }
    return result;
}

int undo_board_changes() {
    return undo_changes_to(0);
}

int change_config_dword(uint16_t config_register, uint32_t old_value, uint32_t value) {
    if (!undo_has_room())
        return -1;
    int written = write_config_register(config_register, value);
    push_undo(CHANGE_CONFIG_DWORD, config_register, old_value);
    return written;
}

int change_port_byte(uint16_t port, uint8_t old_value, uint8_t value) {
    if (!undo_has_room())
        return -1;
    port_write_byte(port, value);
    return push_undo(CHANGE_PORT_BYTE, port, old_value);
}

int change_port_dword(uint16_t port, uint32_t old_value, uint32_t value) {
    if (!undo_has_room())
        return -1;
    port_write_dword(port, value);
    return push_undo(CHANGE_PORT_DWORD, port, old_value);
}
