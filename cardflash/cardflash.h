// cardflash: writes a ROM image into the flash option ROM of the Kestrel PCI
// graphics board (vendor 0x1163, device 0x0001), or compares the ROM with it.
//
// Order of a run (cardflash_main): Windows test, board discovery, command line,
// image file, buffers, ROM window, ROM decode set-up, program and compare
// passes (or one compare), registers put back, result. Everything the program
// touches outside itself goes through cardflash/platform/platform.h.
#ifndef CARDFLASH_CARDFLASH_H
#define CARDFLASH_CARDFLASH_H

#include <cstddef>
#include <cstdint>

#include "cardflash/platform/platform.h"  // PciRegs and the platform services

// ---- The board -------------------------------------------------------------

// The emulator test builds its own copy of the program for the emulated
// display device, whose BARs have the board's layout, by defining these two;
// no build that is installed or packaged does.
#ifndef CARDFLASH_TEST_VENDOR_ID
#define CARDFLASH_TEST_VENDOR_ID 0x1163
#endif
#ifndef CARDFLASH_TEST_DEVICE_ID
#define CARDFLASH_TEST_DEVICE_ID 0x0001
#endif
constexpr uint16_t KESTREL_VENDOR_ID = CARDFLASH_TEST_VENDOR_ID;
constexpr uint16_t KESTREL_DEVICE_ID = CARDFLASH_TEST_DEVICE_ID;

// Board record, filled once by find_board in field order, then only read.
struct BoardInfo {
    uint16_t io_base;      // BAR1 (config word 14h), bits 0 and 1 cleared
    uint32_t mem_base;     // BAR0 (config dword 10h), bits 0 to 3 cleared
    uint32_t rom_address;  // expansion ROM register (30h), bits 0 to 10 cleared
    uint32_t rom_enabled;  // bit 0 of the ROM register: 0 or 1
    uint32_t io_space;     // bit 0 of BAR1: 1 when it is an I/O range
    uint32_t mem_type;     // bits 0 to 3 of BAR0: space, type, prefetchable
    // Filled after discovery by size_board_ranges:
    uint32_t bar0_size;  // bytes BAR0 decodes
    uint32_t rom_size;   // bytes the expansion ROM decodes
};

extern BoardInfo board_info;  // the one program-wide record

// Board I/O registers, as offsets from io_base.
constexpr uint16_t BOARD_PORT_PACE = 0x48;     // read after each data byte of a page load
constexpr uint16_t BOARD_PORT_CONTROL = 0x72;  // byte, held at 0 while programming
constexpr uint16_t BOARD_PORT_CONFIG = 0x84;   // dword, held at 0 while programming

// ---- PCI BIOS (pci.cpp) ----------------------------------------------------

constexpr uint8_t PCI_BIOS_INTERRUPT = 0x1A;

// Configuration registers the run reads or writes.
constexpr uint16_t CONFIG_COMMAND = 0x04;  // command (low half), status (high half)
constexpr uint16_t CONFIG_BAR0 = 0x10;
constexpr uint16_t CONFIG_BAR1 = 0x14;
constexpr uint16_t CONFIG_ROM = 0x30;

// The address bits of BAR0 and of the ROM register (below them: BAR0's type
// bits, the ROM's enable bit and reserved bits).
constexpr uint32_t BAR0_ADDRESS_BITS = 0xFFFFFFF0u;
constexpr uint32_t ROM_ADDRESS_BITS = 0xFFFFF800u;

// Loads EAX..EDI from `in`, issues the interrupt, stores the registers and the
// carry into `out`. Returns EAX after the call.
uint32_t pci_bios_call(int interrupt_number, PciRegs* in, PciRegs* out);

// Finds the board and fills `info`. 0 when filled, -1 otherwise (the presence
// test and the device search print why; a failed configuration read does not).
int find_board(BoardInfo* info);

// Writes address | enable into the expansion ROM register. 0 or -1.
int set_rom_bar(uint32_t address, uint32_t enable);

// Moves BAR0 to new_base, keeping its four type bits. 0 or -1.
int set_bar0_base(uint32_t new_base);

// Read the expansion ROM register and BAR0 as they are now (all bits). 0 or -1.
int read_rom_bar(uint32_t* value);
int read_bar0(uint32_t* value);

// Any configuration dword of the board, read or written as it is. 0 or -1.
int read_config_register(uint16_t config_register, uint32_t* value);
int write_config_register(uint16_t config_register, uint32_t value);

// 0 when BAR0 is a 32-bit memory range, BAR0 and BAR1 hold ranges the
// firmware assigned, and the command register has I/O and memory decoding on;
// otherwise prints why and returns -1. A run on an unassigned board would map
// the ROM at physical 0 or write the PC's own ports (CMOS index, DMA page
// registers).
int board_ranges_assigned(const BoardInfo* info);

// Fills info->bar0_size and info->rom_size: from the platform where it knows
// them, else by sizing the two registers as PCI says (all ones written, the
// value read, the register put back), with memory decoding off and interrupts
// off meanwhile, so that the board answers nowhere while BAR0 holds all ones.
// 0, or -1 after a message (the sizing could not be done safely, a register
// decodes nothing).
int size_board_ranges(BoardInfo* info);

// ---- Undo list (undo.cpp) --------------------------------------------------

// Every change the run makes to the board (a configuration register, a board
// port) first pushes what puts it back; one restore pops them all, newest
// first, on every way out of a run: the normal end, every refusal and error,
// a stop the platform asks for (a signal), a stop inside the door itself.
enum BoardChangeKind : uint8_t {
    CHANGE_CONFIG_DWORD = 0,  // configuration dword `where` of the board
    CHANGE_PORT_BYTE = 1,     // I/O port `where`
    CHANGE_PORT_DWORD = 2,
};

struct BoardChange {
    BoardChangeKind kind;
    uint16_t where;      // configuration register or port
    uint32_t old_value;  // what the restore writes back
};

// More than a run ever makes (the ROM register, BAR0, the command register,
// the two board registers, each at most twice); a push into a full list is
// refused and the change with it.
constexpr uint32_t UNDO_CAPACITY = 16;

struct UndoList {
    BoardChange changes[UNDO_CAPACITY];
    uint32_t count;
};

extern UndoList board_undo;  // the one list of the run

// A change is made only while the list has room for its undo, and its undo
// is pushed right after it: a stop inside the write (the door's own, before
// it touches the board) then leaves nothing to put back. push_undo: 0, or -1
// when the list is full.
bool undo_has_room();
int push_undo(BoardChangeKind kind, uint16_t where, uint32_t old_value);

// Pops the list down to `depth` entries, writing each old value back, newest
// first; a put-back that fails is reported and the rest still run. 0 when
// every put-back succeeded, -1 otherwise. undo_board_changes() pops them all.
int undo_changes_to(uint32_t depth);
int undo_board_changes();

// A change to the board: the write, then its undo. -1 (and no write) when
// the list is full; -1 also when the configuration write fails.
int change_config_dword(uint16_t config_register, uint32_t old_value, uint32_t value);
int change_port_byte(uint16_t port, uint8_t old_value, uint8_t value);
int change_port_dword(uint16_t port, uint32_t old_value, uint32_t value);

// ---- ROM window and DOS check (rom_window.cpp) -----------------------------

// The window is the whole ROM; a ROM smaller than this does not reach the
// flash's command addresses (0x2AAA, 0x5555) and is refused.
constexpr uint32_t ROM_WINDOW_MINIMUM = 0x5556;

int windows_is_running();

// Maps `length` bytes (rounded up to 4 KB) of physical memory at
// `physical_address`; the linear address as a pointer, or 0.
uint8_t* map_rom_window(uint32_t physical_address, uint32_t length);

// ---- Command line (command_line.cpp) ---------------------------------------

struct FlashOptions {
    const char* image_path;  // first non-option argument, else "kestrel.rom"
    int32_t verify;          // 0: program; non-zero: compare only
    uint32_t rom_base;       // physical address of the ROM decode and window
};

constexpr const char* DEFAULT_IMAGE_PATH = "kestrel.rom";

// -1 on success, 0 on failure (after printing the usage text for -h, or
// "Invalid ROMBASE address" for a bad -r). Reads board_info.mem_base.
int parse_command_line(FlashOptions* options, int argc, char** argv);
void print_usage(const char* program_path);

// ---- ROM decode (rom_window.cpp) ------------------------------------------

// 1 when discovery found the ROM decoding already (an address and the enable
// bit): the run then uses that address and leaves the register alone.
int rom_decoded_at_discovery();

// 1 when the ROM window (window_length bytes at rom_base) reaches into BAR0's
// range (board_info.bar0_size bytes), where board memory would answer instead
// of the flash: BAR0 is then moved up by its own size for the run.
int bar0_in_rom_window(uint32_t rom_base, uint32_t window_length);

// What the set-up read back from the board once it had written it.
enum RomDecodeResult : int {
    ROM_DECODE_READY = 0,        // the ROM decodes at rom_base and BAR0 is out of the window
    ROM_DECODE_NOT_READ = 1,     // the registers could not be read back
    ROM_DECODE_ELSEWHERE = 2,    // the ROM register does not hold rom_base with decoding on
    ROM_DECODE_BAR0_IN_WAY = 3,  // BAR0 still reaches into the window
};

struct RomDecodeCheck {
    RomDecodeResult result;
    uint32_t rom_register;  // as read back
    uint32_t bar0;          // as read back
};

// ROM decode set-up before the flash accesses of a run; each register it
// writes has its undo pushed first, so the run's one restore
// (undo_board_changes) puts them back. The set-up may replace
// options->rom_base by the address the ROM already decodes at; it reads both
// registers back, and anything but ROM_DECODE_READY means that a flash access
// could land somewhere else: the run restores and stops.
RomDecodeCheck set_up_rom_decode(FlashOptions* options, uint32_t window_length);
void print_rom_decode_failure(const FlashOptions* options, const RomDecodeCheck& check);

// ---- Flash pages (flash_pages.cpp) -----------------------------------------

constexpr uint32_t FLASH_PAGE_SIZE = 128;
constexpr uint32_t PAGE_WRITE_DELAY_MS = 20;

// JEDEC software data protection write command, at window offsets.
constexpr uint32_t FLASH_COMMAND_ADDRESS_1 = 0x5555;
constexpr uint32_t FLASH_COMMAND_ADDRESS_2 = 0x2AAA;

// Writes of one page within one program pass before the pass leaves it for
// the next pass to retry: a page that never reads back equal (stuck bits, a
// protected part, a window that misses the ROM) cannot hold the run. Two: the
// write, and the one rewrite at once that a load cut short (a stall, a write
// cycle still running at the read-back) needs. With 1000 passes a bad page is
// written at most 2000 times, and a part that takes no page at all ends in
// 1000 x 2 x 20 ms = 40 s per page (about 5.7 hours for 64 KB).
constexpr uint32_t MAX_PAGE_WRITES = 2;

// One byte per page: 0 = write at the next program pass, 1 = read back equal.
typedef uint8_t PageStatus;

inline uint32_t page_count(uint32_t length) {
    return (length + FLASH_PAGE_SIZE - 1) / FLASH_PAGE_SIZE;
}

void read_rom_pages(const uint8_t* window, uint8_t* destination, uint32_t length);
int compare_rom_pages(const uint8_t* window, uint8_t* scratch, const uint8_t* image, uint32_t length,
                      PageStatus* status);
// Writes every page whose status is 0. 0, or PAGES_STOPPED when the platform
// asked for a stop (stop_requested) before a page that was still to write.
constexpr int PAGES_STOPPED = 1;
int program_rom_pages(uint8_t* window, const uint8_t* image, uint32_t length, uint16_t io_base,
                      const PageStatus* status);

// ---- Main flow (main_flow.cpp) ---------------------------------------------

constexpr uint32_t IMAGE_READ_CHUNK = 16384;
constexpr uint32_t MAX_PROGRAM_PASSES = 1000;

// Value of the bytes that complete the last page past the image's end: the
// erased state of the flash.
constexpr uint8_t PAGE_FILL_BYTE = 0xFF;

// The heap of the run; std::malloc and std::realloc unless a test points them
// elsewhere to make one chosen allocation fail.
extern void* (*allocate_memory)(std::size_t size);
extern void* (*resize_memory)(void* block, std::size_t size);

// Exit statuses. A batch file tells the outcomes apart by them; as with cmp, a
// compare that finds a difference is 1.
constexpr int STATUS_DONE = 0;                // programmed, or the compare found the ROM equal
constexpr int STATUS_DIFFERENT = 1;           // -v: the ROM differs from the file
constexpr int STATUS_PROGRAMMING_FAILED = 2;  // "!!! Failure in programming PROM !!!"
constexpr int STATUS_STOPPED = -1;            // every stop, also one asked for (255 as DOS sees it)

// The whole run. Returns one of the statuses above; a done run whose image
// file fails to close returns the close's result instead.
int cardflash_main(int argc, char** argv);

#endif
