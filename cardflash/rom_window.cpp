// The DOS check, the mapping of the ROM's physical range, and the ROM decode
// set-up and restore that make the flash answer at the ROM base for a run.
#include <cstdint>

#include "cardflash/cardflash.h"

namespace {

constexpr uint16_t WINDOWS_INSTALLATION_CHECK = 0x1600;
constexpr uint16_t DPMI_MAP_PHYSICAL = 0x0800;
constexpr uint32_t MAPPING_GRANULE = 0x1000;

}  // namespace

int rom_decoded_at_discovery() { return board_info.rom_address != 0 && board_info.rom_enabled != 0 ? 1 : 0; }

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

void set_up_rom_decode(FlashOptions* options) {
    if (rom_decoded_at_discovery())
        options->rom_base = board_info.rom_address;  // leave the register as it is
    else
        set_rom_bar(options->rom_base, 1);
    // Only the ROM may answer at BAR0's former base.
    if (options->rom_base == board_info.mem_base)
        set_bar0_base(board_info.mem_base + BAR0_RELOCATION);
}

void restore_rom_decode(const FlashOptions* options) {
    // Back to the value found at discovery: the address and the enable bit as
    // they were. (With decoding on at discovery and a non-zero address the
    // register was never written.)
    if (!rom_decoded_at_discovery())
        set_rom_bar(board_info.rom_address, board_info.rom_enabled);
    if (options->rom_base == board_info.mem_base)
        set_bar0_base(board_info.mem_base);
}
