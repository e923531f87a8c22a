// The platform services that cardflash's logic uses, and nothing more.
//
// On the real machine these are a handful of instructions each (INT, IN, OUT,
// CLI, STI, a byte move through a DPMI-mapped pointer, a timer wait). Here they
// are functions, so that another implementation (the simulated PC in sim/) can
// stand behind them and see every access, in program order, exactly once.
//
// Each platform (the simulated PC, Linux) fills one PlatformDoor record with
// its implementations; the executable chooses one record at start
// (use_platform_door), and the free functions below forward every call to it.
#ifndef CARDFLASH_PLATFORM_PLATFORM_H
#define CARDFLASH_PLATFORM_PLATFORM_H

#include <cstdint>

// Register image of one PCI BIOS call (INT 1Ah, AH = B1h). The field order is
// the order the call routine loads and stores them.
struct PciRegs {
    uint32_t eax;   // AH = B1h, AL = function; after the call AH = return code
    uint32_t ebx;   // BH = bus, BL = device and function
    uint32_t ecx;   // device ID for the search; configuration value
    uint32_t edx;   // vendor ID for the search; signature after the presence test
    uint32_t edi;   // DI = configuration register number
    uint32_t esi;   // SI = device index for the search
    int32_t cflag;  // after the call: 0 carry clear, -1 carry set
};

// Register image of a 16-bit style DOS or DPMI call (INT 2Fh, INT 31h).
struct DosRegs {
    uint16_t ax;
    uint16_t bx;
    uint16_t cx;
    uint16_t dx;
    uint16_t si;
    uint16_t di;
    int32_t cflag;  // after the call: 0 carry clear, -1 carry set
};

// The services of one platform, in the order of the free functions below.
struct PlatformDoor {
    void (*pci_bios_interrupt)(uint8_t interrupt_number, const PciRegs* in, PciRegs* out);
    void (*multiplex_interrupt)(DosRegs* regs);
    void (*dpmi_interrupt)(DosRegs* regs);
    uint8_t (*port_read_byte)(uint16_t port);
    uint32_t (*port_read_dword)(uint16_t port);
    void (*port_write_byte)(uint16_t port, uint8_t value);
    void (*port_write_dword)(uint16_t port, uint32_t value);
    void (*disable_interrupts)();
    void (*enable_interrupts)();
    void (*wait_milliseconds)(uint32_t milliseconds);
    uint8_t (*window_read_byte)(const uint8_t* address);
    void (*window_write_byte)(uint8_t* address, uint8_t value);
    const char* (*stop_requested)();
    bool (*progress_wanted)();
    int (*range_sizes)(uint32_t* bar0_size, uint32_t* rom_size);
};

// The platform every call below goes to from now on. Chosen once, before the
// first call; a call with none chosen is a fault of the executable.
void use_platform_door(const PlatformDoor* door);

// Software interrupt `interrupt_number` (1Ah for the PCI BIOS) with the six
// registers of `in`; the registers and the carry after it land in `out`.
void pci_bios_interrupt(uint8_t interrupt_number, const PciRegs* in, PciRegs* out);

// INT 2Fh, the DOS multiplex interrupt (AX = 1600h: is enhanced-mode Windows
// running?). Registers in and out through `regs`.
void multiplex_interrupt(DosRegs* regs);

// INT 31h, the DPMI host (AX = 0800h: map a physical address range).
void dpmi_interrupt(DosRegs* regs);

// x86 port input and output.
uint8_t port_read_byte(uint16_t port);
uint32_t port_read_dword(uint16_t port);
void port_write_byte(uint16_t port, uint8_t value);
void port_write_dword(uint16_t port, uint32_t value);

// Maskable interrupts off (CLI) and on (STI).
void disable_interrupts();
void enable_interrupts();

// Busy or timer wait of a number of milliseconds.
void wait_milliseconds(uint32_t milliseconds);

// One byte-wide load or store through the ROM window. Never merged, repeated,
// reordered or left out: the flash part reacts to each access.
uint8_t window_read_byte(const uint8_t* address);
void window_write_byte(uint8_t* address, uint8_t value);

// Whether the user asked the run to stop (a signal on Linux, Ctrl-Break on
// DOS) since the run's first change to the board: what asked ("SIGINT"), or
// null. The run finishes the page in hand, puts the board back and stops.
const char* stop_requested();

// Whether a progress line per pass is wanted (standard error is a terminal).
bool progress_wanted();

// The sizes of BAR0 and of the expansion ROM of the board the last device
// search found, where the platform knows them without touching the board
// (Linux: the device's sysfs resource file). RANGE_SIZES_KNOWN with both
// filled; RANGE_SIZES_PROBE where only the board itself can tell (DOS: the
// program sizes the registers as PCI says); RANGE_SIZES_PROBE_ROM with BAR0's
// size filled where only the ROM register must be sized (Linux, when the
// kernel shows the ROM's shadow copy instead of the register); and
// RANGE_SIZES_UNAVAILABLE when the platform should know and cannot tell (it
// has printed why): the run stops.
constexpr int RANGE_SIZES_KNOWN = 0;
constexpr int RANGE_SIZES_PROBE = 1;
constexpr int RANGE_SIZES_PROBE_ROM = 2;
constexpr int RANGE_SIZES_UNAVAILABLE = -1;
int range_sizes(uint32_t* bar0_size, uint32_t* rom_size);

#endif
