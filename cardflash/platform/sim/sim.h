// The simulated PC behind cardflash/platform/platform.h: a PCI BIOS, the
// Kestrel board with its flash part, a DPMI host, a virtual clock and an event
// log. One machine per process (sim_machine()); its persistent part (settings,
// registers, flash contents, clock) goes to and from a state file so that the
// command line can be run again and again on the same board.
#ifndef CARDFLASH_PLATFORM_SIM_SIM_H
#define CARDFLASH_PLATFORM_SIM_SIM_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "cardflash/platform/platform.h"

// Byte that fresh simulated memory (flash and board memory) holds: neither
// 0x00 nor 0xFF, so that "never written" stands out.
constexpr uint8_t SIM_FRESH_BYTE = 0xA5;

constexpr uint32_t SIM_DEFAULT_FLASH_SIZE = 65536;
constexpr uint32_t SIM_FLASH_PAGE = 128;
constexpr uint32_t SIM_BYTE_LOAD_TIMEOUT_US = 150;  // default pause that ends a page load
constexpr uint64_t SIM_BYTE_LOAD_TIMEOUT_NS = SIM_BYTE_LOAD_TIMEOUT_US * 1000ull;
constexpr uint32_t SIM_WRITE_CYCLE_US = 10000;    // default write cycle: the part class's maximum
constexpr uint64_t SIM_MEMORY_ACCESS_NS = 200;    // one window load or store
constexpr uint64_t SIM_PORT_ACCESS_NS = 1000;     // one port in or out
constexpr uint32_t SIM_BOARD_IO_SIZE = 256;       // BAR1 decodes 256 ports
constexpr uint32_t SIM_BAR0_SIZE = 0x1000000;     // BAR0 decodes 16 MB unless set otherwise
constexpr size_t SIM_LOG_LIMIT = 2000000;         // events kept per run
constexpr uint32_t SIM_LINEAR_BASE = 0x00400000;  // first linear address the DPMI host hands out
constexpr uint16_t SIM_COMMAND_DEFAULT = 0x0007;  // I/O and memory decoding, bus master
constexpr uint16_t SIM_COMMAND_WRITABLE = 0x0007;
constexpr uint32_t SIM_STATUS = 0x0200;  // status register (06h): medium DEVSEL timing

// A PCI BIOS function made to fail: carry set and AH = code.
struct SimBiosFailure {
    uint16_t function;  // AX, e.g. 0xB10A
    int reg;            // configuration register, or -1 for every call of the function
    uint8_t code;       // AH returned
};

// Bits of one flash byte that read as a fixed value whatever is written.
struct SimStuckBits {
    uint32_t offset;
    uint8_t mask;
    uint8_t value;
};

// A stall that no CLI holds off (a system management interrupt, say): once,
// in the first load of `page` after `after_bytes` data bytes, the machine
// stops for `us` microseconds.
struct SimStall {
    uint32_t page;
    uint32_t after_bytes;
    uint32_t us;
};

enum class SimEventKind : uint8_t {
    Int2f,        // a = AX in, b = AX out
    Dpmi,         // a = physical, b = length, c = linear (0 when refused)
    PciCall,      // a = AX in, b = AH out, c = carry
    ConfigRead,   // a = register, b = value, c = width in bytes
    ConfigWrite,  // a = register, b = value written, c = value now held
    PortIn,       // a = port, b = value, c = width in bytes
    PortOut,      // a = port, b = value, c = width in bytes
    Cli,
    Sti,
    Wait,        // a = milliseconds
    Load,        // a = physical, b = value, c = target (SimTarget), d = offset in target
    Store,       // a = physical, b = value, c = target, d = offset in target
    Unmapped,    // a = linear address (no window maps it), b = 1 for a store
    FlashWrite,  // a = page, b = bytes loaded, c = SimWriteResult
    Tick,        // a = cost in microseconds (timer interrupt handler ran)
    Stall,       // a = microseconds, b = page, c = bytes loaded so far
};

constexpr uint32_t sim_kind_bit(SimEventKind kind) {
    return 1u << static_cast<uint32_t>(kind);
}

enum SimTarget : uint32_t { TARGET_NONE = 0, TARGET_ROM = 1, TARGET_BAR0 = 2 };

enum SimWriteResult : uint32_t {
    WRITE_DONE = 0,       // the page now holds the loaded bytes (where none was loaded: 0xFF, or as it was)
    WRITE_PROTECTED = 1,  // the part is write-protected: nothing changed
    WRITE_INHIBITED = 2,  // the board held write-enable off (control or config register non-zero)
    WRITE_FAILED = 3,     // a page that needs several tries: this try did not take
    WRITE_WORN = 4,       // the page is past its endurance: its bits stick, nothing changed
};

struct SimEvent {
    uint64_t time_ns;
    SimEventKind kind;
    uint32_t a, b, c, d;
};

enum class SimFlashMode : uint8_t { Idle, Command1, Command2, Armed, Loading, Writing };

struct SimMachine {
    // ---- persistent: settings of the PC --------------------------------
    bool pci_bios_present = true;
    uint32_t pci_signature = 0x20494350;  // "PCI "
    std::vector<SimBiosFailure> bios_failures;
    uint8_t int2f_al = 0x00;  // AL after INT 2Fh AX=1600h: 00h no Windows
    bool dpmi_fails = false;

    // ---- persistent: the board -----------------------------------------
    bool board_present = true;
    uint8_t bus = 1;
    uint8_t devfn = 0x00;
    uint32_t bar0 = 0xD0000008;  // prefetchable 32-bit memory, 16 MB
    uint32_t bar1 = 0x0000E001;  // I/O, 256 ports
    uint32_t rom = 0x00000000;   // expansion ROM register: address | enable
    // Command register (04h): I/O decoding (bit 0), memory decoding (bit 1),
    // bus master (bit 2), the bits the board lets a write change. With a
    // decoding bit off, the board answers none of its ports, or none of BAR0
    // and the ROM.
    uint16_t command = SIM_COMMAND_DEFAULT;
    std::array<uint8_t, SIM_BOARD_IO_SIZE> io{};  // register file behind BAR1

    // ---- persistent: the flash part ------------------------------------
    std::vector<uint8_t> flash = std::vector<uint8_t>(SIM_DEFAULT_FLASH_SIZE, SIM_FRESH_BYTE);
    uint32_t write_cycle_us = SIM_WRITE_CYCLE_US;
    bool write_protected = false;
    std::vector<SimStuckBits> stuck;
    std::map<uint32_t, uint32_t> flaky;  // page -> write cycles that will still fail

    // ---- persistent: modes of the part (what real parts of the class do) ----
    // Bytes of a page that a load did not store: erased to 0xFF (a flash
    // part), or left as they were (an EEPROM-like part).
    bool keeps_unloaded = false;
    // Software data protection. A part delivered with it off programs a lone
    // store; the first command sequence turns it on for good.
    bool sdp_enabled = true;
    // Size of the ROM decode; 0: the part's size. A larger decode repeats the
    // part (offsets alias modulo the part's size).
    uint32_t rom_decode_size = 0;
    uint32_t bar0_size = SIM_BAR0_SIZE;  // larger than 16 MB: a +16 MB move does not stick
    uint32_t byte_load_timeout_us = SIM_BYTE_LOAD_TIMEOUT_US;
    // Write cycles a page takes before its bits stick; 0: no limit. Counted
    // per page in `wear` while a limit is set.
    uint32_t endurance_cycles = 0;
    std::map<uint32_t, uint32_t> wear;
    std::vector<SimStall> stalls;
    // The user asks the run to stop (Ctrl-Break) as the part starts its Nth
    // write cycle of a run; 0: never.
    uint32_t break_after_writes = 0;

    // ---- persistent: time ----------------------------------------------
    uint64_t now_ns = 0;
    uint32_t tick_interval_us = 54925;  // 18.2 Hz timer
    uint32_t irq_cost_us = 200;         // handler time of one timer tick
    uint64_t next_tick_ns = 54925000;

    // ---- per process ---------------------------------------------------
    bool interrupts_enabled = true;
    bool tick_pending = false;
    struct Mapping {
        uint32_t linear, physical, length;
    };
    std::vector<Mapping> mappings;
    uint32_t next_linear = SIM_LINEAR_BASE;
    std::unordered_map<uint32_t, uint8_t> board_memory;  // BAR0 bytes written this run
    uint8_t pace_counter = 0;
    uint32_t writes_this_run = 0;
    bool break_requested = false;
    bool stderr_is_terminal = false;  // what progress_wanted answers

    SimFlashMode mode = SimFlashMode::Idle;
    uint64_t last_store_ns = 0;
    uint64_t write_end_ns = 0;
    uint32_t load_page = 0;
    std::array<uint8_t, SIM_FLASH_PAGE> load_bytes{};
    std::array<bool, SIM_FLASH_PAGE> load_set{};
    uint32_t load_count = 0;
    uint8_t last_loaded = 0;
    SimWriteResult pending_result = WRITE_DONE;
    uint8_t toggle = 0;

    bool logging = false;
    uint32_t log_kinds = ~0u;  // bit (1 << kind) set: events of that kind are kept
    std::vector<SimEvent> events;
    // A run that never gets its pages written makes hundreds of millions of
    // accesses; the log keeps the first ones and counts the rest.
    size_t log_limit = SIM_LOG_LIMIT;
    uint64_t events_not_logged = 0;
    uint64_t unmapped_accesses = 0;
};

// The one machine of the process.
SimMachine& sim_machine();

// platform.h's services on this machine (every access logged).
extern const PlatformDoor sim_platform_door;

// The run on the simulated PC (sim_main.cpp): the machine from the state file
// named by CARDFLASH_SIM, cardflash_main on it, the machine saved again.
// Returns the exit status. The caller has chosen sim_platform_door.
int sim_door_main(int argc, char** argv);

// A fresh default machine (board present, flash full of SIM_FRESH_BYTE).
void sim_reset();

// Value a read of flash byte `offset` returns outside a write cycle.
uint8_t sim_flash_byte(uint32_t offset);

// Size mask of the ROM decode (the flash size or the larger decode size).
uint32_t sim_rom_mask();

// Cuts the configuration registers to the bits the board holds, as a
// configuration write does: an address below a range's size is not there, the
// type bits stay. For values set from outside (a state file, cardflash-board).
void sim_normalise_registers();

// False when a timer tick's handler takes as long as the interval between
// ticks or longer: the clock would then never get past the next tick.
bool sim_timer_settings_valid();

// False, and why, when a setting of the part cannot be: a BAR0 or ROM decode
// size that is not a power of two in its range, a zero byte-load timeout.
bool sim_part_settings_valid(std::string* why);

// Registers as name=value lines: bar0, bar1, rom, reg72, reg84.
std::string sim_show_registers();

// State file. Load replaces the machine's persistent part; false and a reason
// on a malformed file.
bool sim_load_state(const std::string& path, std::string* error);
bool sim_save_state(const std::string& path, std::string* error);

// Text form of one event, without the line break.
std::string sim_format_event(const SimEvent& event);
bool sim_append_log(const std::string& path, std::string* error);

// Brings the flash part's timers up to the present (end of a load, end of a
// write cycle). Called by every access and wait.
void sim_update_flash();

// Moves the clock forward, running timer interrupts while they are enabled.
void sim_advance(uint64_t nanoseconds);

#endif
