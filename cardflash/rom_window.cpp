// The DOS check, the mapping of the ROM's physical range, and the ROM decode
// set-up and restore that make the flash answer at the ROM base for a run.
#include <cstdint>
#include <cstdio>

#include "cardflash/cardflash.h"

namespace {

constexpr uint16_t WINDOWS_INSTALLATION_CHECK = 0x1600;
constexpr uint16_t DPMI_MAP_PHYSICAL = 0x0800;
constexpr uint32_t MAPPING_GRANULE = 0x1000;

}  // namespace

int rom_decoded_at_discovery() {
    return board_info.rom_address != 0 && board_info.rom_enabled != 0 ? 1 : 0;
}

int windows_is_running() {
    DosRegs regs = {};
    regs.ax = WINDOWS_INSTALLATION_CHECK;
    multiplex_interrupt(&regs);
    // AL = 00h or 80h: no enhanced-mode Windows. Anything else (01h, FFh, a
    // major version number) means it is active.
    return (regs.ax & 0x7F) != 0 ? 1 : 0;
}

uint8_t* map_rom_window(uint32_t physical_address, uint32_t length) {
    if (length > UINT32_MAX - (MAPPING_GRANULE - 1))
        return nullptr;  // cannot be rounded up within 32 bits
    uint32_t rounded = (length + MAPPING_GRANULE - 1) & ~(MAPPING_GRANULE - 1);

    DosRegs regs = {};
    regs.ax = DPMI_MAP_PHYSICAL;
    regs.bx = static_cast<uint16_t>(physical_address >> 16);
    regs.cx = static_cast<uint16_t>(physical_address);
    regs.si = static_cast<uint16_t>(rounded >> 16);
    regs.di = static_cast<uint16_t>(rounded);
    dpmi_interrupt(&regs);
    if (regs.cflag != 0)
        return nullptr;
    uint32_t linear = (static_cast<uint32_t>(regs.bx) << 16) | regs.cx;
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(linear));
}

namespace {

// Whether the window shares an address with the range of a BAR0 at bar0_base.
bool window_overlaps(uint32_t bar0_base, uint32_t rom_base, uint32_t window_length) {
    uint64_t bar0_start = bar0_base;
    uint64_t window_start = rom_base;
    return window_start < bar0_start + board_info.bar0_size && bar0_start < window_start + window_length;
}

// BAR0 moves up by its size only where its new range still fits below 4 GB;
// otherwise it stays, and the read-back finds it in the window.
bool bar0_can_move() {
    return uint64_t(board_info.mem_base) + 2ull * board_info.bar0_size <= 0x100000000ull;
}

// Configuration writes can fail or be cut to the bits a register holds (an
// unaligned ROM base, a BAR0 larger than the move): only what the board reads
// back tells where the flash accesses will land.
RomDecodeCheck read_back_rom_decode(const FlashOptions* options, uint32_t window_length) {
    RomDecodeCheck check = {ROM_DECODE_READY, 0, 0};
    if (read_rom_bar(&check.rom_register) != 0 || read_bar0(&check.bar0) != 0)
        check.result = ROM_DECODE_NOT_READ;
    else if ((check.rom_register & ROM_ADDRESS_BITS) != options->rom_base || (check.rom_register & 1) == 0)
        check.result = ROM_DECODE_ELSEWHERE;
    else if (window_overlaps(check.bar0 & BAR0_ADDRESS_BITS, options->rom_base, window_length))
        check.result = ROM_DECODE_BAR0_IN_WAY;
    return check;
}

}  // namespace

int bar0_in_rom_window(uint32_t rom_base, uint32_t window_length) {
    return window_overlaps(board_info.mem_base, rom_base, window_length) ? 1 : 0;
}

RomDecodeCheck set_up_rom_decode(FlashOptions* options, uint32_t window_length) {
    if (rom_decoded_at_discovery())
        options->rom_base = board_info.rom_address;  // leave the register as it is
    else if (undo_has_room()) {
        set_rom_bar(options->rom_base, 1);
        push_undo(CHANGE_CONFIG_DWORD, CONFIG_ROM, board_info.rom_address | board_info.rom_enabled);
    }
    // Only the ROM may answer in the window.
    if (bar0_in_rom_window(options->rom_base, window_length) && bar0_can_move() && undo_has_room()) {
        set_bar0_base(board_info.mem_base + board_info.bar0_size);
        push_undo(CHANGE_CONFIG_DWORD, CONFIG_BAR0, board_info.mem_base | board_info.mem_type);
    }
    return read_back_rom_decode(options, window_length);
}

void print_rom_decode_failure(const FlashOptions* options, const RomDecodeCheck& check) {
    unsigned long rom_base = options->rom_base;
    switch (check.result) {
        case ROM_DECODE_NOT_READ:
            std::printf("Couldn't read back ROM BAR and BAR0 for ROMBASE 0x%08lx\n", rom_base);
            break;
        case ROM_DECODE_ELSEWHERE:
            std::printf("ROM not decoded at ROMBASE 0x%08lx, ROM BAR=0x%08lx\n", rom_base,
                        static_cast<unsigned long>(check.rom_register));
            break;
        case ROM_DECODE_BAR0_IN_WAY:
            std::printf("BAR0 not moved off ROMBASE 0x%08lx, BAR0=0x%08lx\n", rom_base,
                        static_cast<unsigned long>(check.bar0));
            break;
        default:
            break;
    }
}
