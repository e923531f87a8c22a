// PCI BIOS access and board discovery.
//
// Every operation starts afresh with the presence test and the device search;
// bus and device numbers are not kept between operations. Each operation keeps
// one input and one output record for all its calls and sets only the
// registers the next call takes.
#include <cstdio>

#include "cardflash/cardflash.h"

BoardInfo board_info;

namespace {

constexpr uint32_t PCI_BIOS_PRESENT = 0xB101;
constexpr uint32_t FIND_PCI_DEVICE = 0xB102;
constexpr uint32_t READ_CONFIG_WORD = 0xB109;
constexpr uint32_t READ_CONFIG_DWORD = 0xB10A;
constexpr uint32_t WRITE_CONFIG_DWORD = 0xB10D;

constexpr uint32_t PCI_SIGNATURE_PC = 0x4350;  // "PC" of "PCI ", low half of EDX

uint8_t return_code(const PciRegs& regs) {
    return static_cast<uint8_t>(regs.eax >> 8);
}

bool call_succeeded(const PciRegs& regs) {
    return regs.cflag == 0 && return_code(regs) == 0;
}

// Sets AX (keeping the upper half of EAX as it was) and issues the call.
bool call_function(uint32_t function, PciRegs* in, PciRegs* out) {
    in->eax = (in->eax & 0xFFFF0000u) | function;
    pci_bios_call(PCI_BIOS_INTERRUPT, in, out);
    return call_succeeded(*out);
}

// Presence test and device search, shared by the three operations. On
// success in->ebx holds the board's bus and device for the next calls.
bool locate_board(PciRegs* in, PciRegs* out, bool report) {
    if (!call_function(PCI_BIOS_PRESENT, in, out) || (out->edx & 0xFFFF) != PCI_SIGNATURE_PC) {
        if (report)
            std::printf("PCI bios not present, cflag=%d, ah=0x%02x, edx=0x%08lx\n", static_cast<int>(out->cflag),
                        static_cast<unsigned>(return_code(*out)), static_cast<unsigned long>(out->edx));
        return false;
    }
    in->ecx = (in->ecx & 0xFFFF0000u) | KESTREL_DEVICE_ID;
    in->edx = (in->edx & 0xFFFF0000u) | KESTREL_VENDOR_ID;
    in->esi = in->esi & 0xFFFF0000u;  // SI = index 0: the first such board
    if (!call_function(FIND_PCI_DEVICE, in, out)) {
        if (report) {
            std::printf("FIND_PCI_DEVICE failed for deviceID = 0x%04x, VendorID = 0x%04x\n",
                        static_cast<unsigned>(KESTREL_DEVICE_ID), static_cast<unsigned>(KESTREL_VENDOR_ID));
            std::printf("FIND_PCI_DEVICE ah = 0x%02x\n", static_cast<unsigned>(return_code(*out)));
        }
        return false;
    }
    in->ebx = (in->ebx & 0xFFFF0000u) | (out->ebx & 0xFFFF);  // BH = bus, BL = device and function
    return true;
}

void select_register(PciRegs* in, uint16_t config_register) {
    in->edi = (in->edi & 0xFFFF0000u) | config_register;
}

}  // namespace

int read_config_register(uint16_t config_register, uint32_t* value) {
    PciRegs in = {};
    PciRegs out = {};
    if (!locate_board(&in, &out, false))
        return -1;
    select_register(&in, config_register);
    if (!call_function(READ_CONFIG_DWORD, &in, &out))
        return -1;
    *value = out.ecx;
    return 0;
}

int write_config_register(uint16_t config_register, uint32_t value) {
    PciRegs in = {};
    PciRegs out = {};
    if (!locate_board(&in, &out, false))
        return -1;
    select_register(&in, config_register);
    in.ecx = value;
    return call_function(WRITE_CONFIG_DWORD, &in, &out) ? 0 : -1;
}

uint32_t pci_bios_call(int interrupt_number, PciRegs* in, PciRegs* out) {
    pci_bios_interrupt(static_cast<uint8_t>(interrupt_number), in, out);
    return out->eax;
}

int find_board(BoardInfo* info) {
    PciRegs in = {};
    PciRegs out = {};
    if (!locate_board(&in, &out, true))
        return -1;

    select_register(&in, CONFIG_BAR1);
    if (!call_function(READ_CONFIG_WORD, &in, &out))
        return -1;
    info->io_base = static_cast<uint16_t>(out.ecx & 0xFFFC);
    info->io_space = out.ecx & 1;

    select_register(&in, CONFIG_BAR0);
    if (!call_function(READ_CONFIG_DWORD, &in, &out))
        return -1;
    info->mem_base = out.ecx & 0xFFFFFFF0u;
    info->mem_type = out.ecx & 0x0F;

    select_register(&in, CONFIG_ROM);
    if (!call_function(READ_CONFIG_DWORD, &in, &out))
        return -1;
    info->rom_address = out.ecx & 0xFFFFF800u;
    info->rom_enabled = out.ecx & 1;
    return 0;
}

int set_rom_bar(uint32_t address, uint32_t enable) {
    return write_config_register(CONFIG_ROM, address | enable);
}

int set_bar0_base(uint32_t new_base) {
    PciRegs in = {};
    PciRegs out = {};
    if (!locate_board(&in, &out, false))
        return -1;
    select_register(&in, CONFIG_BAR0);
    if (!call_function(READ_CONFIG_DWORD, &in, &out))
        return -1;
    // Memory-space indicator, type and prefetchable bits stay as they are.
    in.ecx = new_base | (out.ecx & 0x0F);
    return call_function(WRITE_CONFIG_DWORD, &in, &out) ? 0 : -1;
}

int read_rom_bar(uint32_t* value) {
    return read_config_register(CONFIG_ROM, value);
}

int read_bar0(uint32_t* value) {
    return read_config_register(CONFIG_BAR0, value);
}

namespace {

constexpr uint32_t COMMAND_IO = 0x0001;      // I/O decoding (BAR1)
constexpr uint32_t COMMAND_MEMORY = 0x0002;  // memory decoding (BAR0 and the ROM)
constexpr uint32_t BAR0_TYPE_BITS = 0x6;
constexpr uint32_t BAR0_TYPE_64_BIT = 0x4;

// The size a register decodes, from what it reads back after all ones: its
// lowest address bit that holds a one (0: it decodes nothing).
uint32_t decoded_size(uint32_t address_bits) {
    return address_bits & (~address_bits + 1);
}

// The ROM register alone: with its enable bit 0 the ROM decodes nowhere
// whatever the register holds, so it is sized without touching decoding.
int probe_rom_size(uint32_t* rom_size) {
    uint32_t rom = 0, rom_ones = 0;
    uint32_t depth = board_undo.count;
    bool sized = read_config_register(CONFIG_ROM, &rom) == 0 &&
                 change_config_dword(CONFIG_ROM, rom, ROM_ADDRESS_BITS) == 0 &&
                 read_config_register(CONFIG_ROM, &rom_ones) == 0;
    if (undo_changes_to(depth) != 0)
        return -1;
    if (!sized) {
        std::printf("Couldn't size the ROM BAR: a configuration write or read failed\n");
        return -1;
    }
    *rom_size = decoded_size(rom_ones & ROM_ADDRESS_BITS);
    return 0;
}

// Sizing as PCI says. While BAR0 holds all ones the board would answer at the
// top of the address space (the firmware flash, the interrupt controllers):
// memory decoding goes off first and stays off until both registers are back,
// with interrupts off, so that nothing runs meanwhile. The ROM is sized with
// its enable bit 0. The status half of the command register is written as 0,
// which leaves its bits as they are (a 1 would clear them).
int probe_range_sizes(uint32_t* bar0_size, uint32_t* rom_size) {
    uint32_t command = 0, bar0 = 0, rom = 0;
    if (read_config_register(CONFIG_COMMAND, &command) != 0 || read_config_register(CONFIG_BAR0, &bar0) != 0 ||
        read_config_register(CONFIG_ROM, &rom) != 0) {
        std::printf("Couldn't read the command register, BAR0 and the ROM BAR to size them\n");
        return -1;
    }
    uint32_t depth = board_undo.count;
    uint32_t bar0_ones = 0, rom_ones = 0, now = 0;
    disable_interrupts();
    change_config_dword(CONFIG_COMMAND, command & 0xFFFF, command & 0xFFFF & ~COMMAND_MEMORY);
    bool decoding_off = read_config_register(CONFIG_COMMAND, &now) == 0 && (now & COMMAND_MEMORY) == 0;
    bool sized = decoding_off && change_config_dword(CONFIG_BAR0, bar0, 0xFFFFFFFFu) == 0 &&
                 read_config_register(CONFIG_BAR0, &bar0_ones) == 0 &&
                 change_config_dword(CONFIG_ROM, rom, ROM_ADDRESS_BITS) == 0 &&
                 read_config_register(CONFIG_ROM, &rom_ones) == 0;
    int restored = undo_changes_to(depth);
    enable_interrupts();
    if (!decoding_off) {
        std::printf("Couldn't turn memory decoding off to size BAR0 safely, command register=0x%04lx\n",
                    static_cast<unsigned long>(now & 0xFFFF));
        return -1;
    }
    if (!sized) {
        std::printf("Couldn't size BAR0 and the ROM BAR: a configuration write or read failed\n");
        return -1;
    }
    if (restored != 0)
        return -1;
    *bar0_size = decoded_size(bar0_ones & BAR0_ADDRESS_BITS);
    *rom_size = decoded_size(rom_ones & ROM_ADDRESS_BITS);
    return 0;
}

}  // namespace

int size_board_ranges(BoardInfo* info) {
    uint32_t bar0_size = 0, rom_size = 0;
    int known = range_sizes(&bar0_size, &rom_size);
    if (known == RANGE_SIZES_UNAVAILABLE)
        return -1;
    if (known == RANGE_SIZES_PROBE && probe_range_sizes(&bar0_size, &rom_size) != 0)
        return -1;
    if (known == RANGE_SIZES_PROBE_ROM && probe_rom_size(&rom_size) != 0)
        return -1;
    if (bar0_size == 0) {
        std::printf("BAR0 decodes nothing\n");
        return -1;
    }
    if (rom_size == 0) {
        std::printf("The board has no expansion ROM to program (its ROM BAR decodes nothing)\n");
        return -1;
    }
    info->bar0_size = bar0_size;
    info->rom_size = rom_size;
    return 0;
}

int board_ranges_assigned(const BoardInfo* info) {
    // Type 10b: BAR0 takes 10h and 14h, and what the run would take for BAR1
    // is BAR0's upper half.
    if ((info->mem_type & BAR0_TYPE_BITS) == BAR0_TYPE_64_BIT) {
        std::printf(
            "BAR0 is a 64-bit memory range, BAR0=0x%08lx: not supported (14h holds its upper half, not "
            "BAR1)\n",
            static_cast<unsigned long>(info->mem_base | info->mem_type));
        return -1;
    }
    if (info->mem_base == 0) {
        std::printf("BAR0 not assigned, mem_base=0x%08lx\n", static_cast<unsigned long>(info->mem_base));
        return -1;
    }
    if (info->io_space == 0 || info->io_base == 0) {
        std::printf("BAR1 not an assigned I/O range, io_base=0x%04x, io_space=%u\n",
                    static_cast<unsigned>(info->io_base), static_cast<unsigned>(info->io_space));
        return -1;
    }
    // With either decoding off the board answers neither its ports nor its
    // ROM: a compare would report differences, a programming run fail after
    // hours. Turning it on is the firmware's or the kernel's business.
    uint32_t command = 0;
    if (read_config_register(CONFIG_COMMAND, &command) != 0) {
        std::printf("Couldn't read the command register\n");
        return -1;
    }
    if ((command & (COMMAND_IO | COMMAND_MEMORY)) != (COMMAND_IO | COMMAND_MEMORY)) {
        std::printf(
            "Board decoding off, command register=0x%04lx: I/O (bit 0) and memory (bit 1) decoding must "
            "be on\n",
            static_cast<unsigned long>(command & 0xFFFF));
        return -1;
    }
    return 0;
}
