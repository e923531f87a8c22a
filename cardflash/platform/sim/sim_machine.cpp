// The simulated PC: platform.h services over a PCI BIOS, the Kestrel board
// and its page-write flash part, a DPMI host and a virtual clock.
#include <cstdint>

#include "cardflash/platform/pci_bios.h"
#include "cardflash/platform/platform.h"
#include "cardflash/platform/sim/sim.h"

namespace {

// Answers the program's hardware requests from one shared machine state, so that interrupts, port
// accesses and window accesses act on a simulated board under a virtual clock. A window access
// first lets time pass, then turns its linear address into a physical one through the DPMI
// mappings, decodes that to flash or board memory, and may step the flash part's state machine.
// Time moves through sim_advance, and sim_update_flash has to follow it so that load timeouts and
// finished write cycles take effect. Configuration and port writes change the registers that
// decide which addresses answer and whether a page write is let through.
SimMachine the_machine;

constexpr uint16_t CONFIG_COMMAND = 0x04;
constexpr uint16_t CONFIG_BAR0 = 0x10;
constexpr uint16_t CONFIG_BAR1 = 0x14;
constexpr uint16_t COMMAND_IO = 0x0001;
constexpr uint16_t COMMAND_MEMORY = 0x0002;
constexpr uint16_t CONFIG_ROM = 0x30;
constexpr uint32_t BOARD_CONTROL = 0x72;
constexpr uint32_t BOARD_CONFIG = 0x84;
constexpr uint32_t BOARD_PACE = 0x48;

// UINT64_MAX as the time stands for the current clock. An explicit time is for an event that began
// before it was noticed, such as a page write started by a load timeout.
void log_event(SimEventKind kind, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0,
               uint64_t time_ns = UINT64_MAX) {
    SimMachine& m = the_machine;
    if (!m.logging || (m.log_kinds & sim_kind_bit(kind)) == 0)
        return;
    if (m.events.size() >= m.log_limit) {
        m.events_not_logged++;
        return;
    }
    m.events.push_back(SimEvent{time_ns == UINT64_MAX ? m.now_ns : time_ns, kind, a, b, c, d});
}

// ---- the board's configuration space ---------------------------------------

uint32_t config_dword(uint16_t reg) {
    const SimMachine& m = the_machine;
    switch (reg) {
        case 0x00:
            return 0x00011163;  // device 0001h, vendor 1163h
        case 0x04:
            return SIM_STATUS << 16 | m.command;
        case 0x08:
            return 0x03000001;  // VGA-compatible display controller, revision 1
        case 0x2C:
            return 0x00011163;  // subsystem
        case 0x3C:
            return 0x0000010B;  // INTA#, line 11
        case CONFIG_BAR0:
            return m.bar0;
        case CONFIG_BAR1:
            return m.bar1;
        case CONFIG_ROM:
            return m.rom;
        default:
            return 0;
    }
}

// The type bits of a base address register, which the board fixes: bit 0
// alone for an I/O range, bits 0 to 3 for a memory range.
uint32_t bar_type_bits(uint32_t bar) {
    return bar & ((bar & 1) != 0 ? 0x1u : 0xFu);
}

// What a base address register of `size` bytes holds after `address` is
// written to it with the type bits `type`: the address bits below its size
// are not there.
uint32_t bar_value(uint32_t address, uint32_t size, uint32_t type) {
    // The mask needs a size that is a power of two. Writing 0xFFFFFFFF to a 4096-byte range of
    // type 0 leaves 0xFFFFF000, and that is how a sizing probe learns the size: the lowest address
    // bit that stuck is 0x1000.
    return (address & ~(size - 1)) | type;
}

// The type bits are taken from the register's present value, so a write cannot turn a memory range
// into an I/O range. The last logged value is read back afterwards and shows what the register
// kept.
void write_config_dword(uint16_t reg, uint32_t value) {
    SimMachine& m = the_machine;
    switch (reg) {
        case CONFIG_BAR0:
            m.bar0 = bar_value(value, m.bar0_size, bar_type_bits(m.bar0));
            break;
        case CONFIG_BAR1:
            m.bar1 = bar_value(value, SIM_BOARD_IO_SIZE, bar_type_bits(m.bar1));
            break;
        case CONFIG_ROM:
            m.rom = value & (sim_rom_mask() | 1);
            break;
        case CONFIG_COMMAND:
            m.command = static_cast<uint16_t>(value & SIM_COMMAND_WRITABLE);
            break;
        default:
            break;  // read-only or not implemented
    }
    log_event(SimEventKind::ConfigWrite, reg, value, config_dword(reg));
}

// The first matching entry decides. An entry with a negative register matches the function at
// whatever register, while a call without a register passes -1 and so matches those entries alone.
// *code stays as it was when nothing matches.
bool failure_switched_on(uint16_t function, int reg, uint8_t* code) {
    for (const SimBiosFailure& f : the_machine.bios_failures)
        if (f.function == function && (f.reg < 0 || f.reg == reg)) {
            *code = f.code;
            return true;
        }
    return false;
}

// ---- the flash part --------------------------------------------------------

bool write_enable_held_off() {
    // One nonzero byte among the control register and the four configuration bytes is enough to
    // block page writes. sim_reset leaves all five nonzero, so they must be cleared before a write
    // can succeed.
    const SimMachine& m = the_machine;
    return m.io[BOARD_CONTROL] != 0 || m.io[BOARD_CONFIG] != 0 || m.io[BOARD_CONFIG + 1] != 0 ||
           m.io[BOARD_CONFIG + 2] != 0 || m.io[BOARD_CONFIG + 3] != 0;
}

// Ends the write cycle. The result was settled in start_write, so a refused or failed write also
// takes the full cycle but leaves the flash bytes alone.
void commit_write() {
    SimMachine& m = the_machine;
    if (m.pending_result == WRITE_DONE) {
        uint32_t first = m.load_page * SIM_FLASH_PAGE;
        // The part replaces the whole page: bytes not loaded come out erased,
        // or stay as they were on a part that keeps them.
        for (uint32_t i = 0; i < SIM_FLASH_PAGE; i++)
            if (m.load_set[i])
                m.flash[first + i] = m.load_bytes[i];
            else if (!m.keeps_unloaded)
                m.flash[first + i] = 0xFF;
    }
    m.mode = SimFlashMode::Idle;
}

// Counts a write cycle that programs the page; true once the page is past
// its endurance.
bool page_worn_out(uint32_t page) {
    SimMachine& m = the_machine;
    // An endurance of 0 means no limit, and the short circuit then counts no wear either. On a
    // fresh page with a limit of 2, the first two cycles count 1 and 2 and pass; the third counts
    // 3 and is worn.
    return m.endurance_cycles != 0 && ++m.wear[page] > m.endurance_cycles;
}

// Runs when a load ends, by a read or by its timeout, and start_ns may lie in the past. The result
// is chosen here: held-off write enable comes first, then protection, wear and a flaky page, so a
// blocked write uses up neither wear nor a flaky failure.
void start_write(uint64_t start_ns) {
    SimMachine& m = the_machine;
    if (write_enable_held_off()) {
        m.pending_result = WRITE_INHIBITED;
    } else if (m.write_protected) {
        m.pending_result = WRITE_PROTECTED;
    } else {
        auto flaky = m.flaky.find(m.load_page);
        if (page_worn_out(m.load_page)) {
            m.pending_result = WRITE_WORN;
        } else if (flaky != m.flaky.end() && flaky->second > 0) {
            m.pending_result = WRITE_FAILED;
            if (--flaky->second == 0)
                m.flaky.erase(flaky);
        } else {
            m.pending_result = WRITE_DONE;
        }
    }
    log_event(SimEventKind::FlashWrite, m.load_page, m.load_count, m.pending_result, 0, start_ns);
    if (m.break_after_writes != 0 && ++m.writes_this_run == m.break_after_writes)
        m.break_requested = true;
    m.mode = SimFlashMode::Writing;
    m.write_end_ns = start_ns + uint64_t(m.write_cycle_us) * 1000;
    // A timeout noticed late can find the cycle already over. A load that timed out at 5 ms with a
    // 10 ms cycle ends at 15 ms, so with the clock at 20 ms the page is committed at once.
    if (m.write_end_ns <= m.now_ns)
        commit_write();
}

void start_load() {
    SimMachine& m = the_machine;
    m.load_set.fill(false);
    m.load_count = 0;
}

// One data byte into the page buffer. The page address is latched from each
// byte, as on the real part.
void load_byte(uint32_t offset, uint8_t value) {
    SimMachine& m = the_machine;
    // Should the offsets cross a page, commit_write puts the whole buffer into the page of the
    // last byte.
    m.load_page = offset / SIM_FLASH_PAGE;
    m.load_bytes[offset % SIM_FLASH_PAGE] = value;
    if (!m.load_set[offset % SIM_FLASH_PAGE])
        m.load_count++;
    m.load_set[offset % SIM_FLASH_PAGE] = true;
    m.last_loaded = value;
    m.mode = SimFlashMode::Loading;
}

// A stall set for this load: the time passes whatever the interrupt flag, and
// a stall longer than the byte-load timeout ends the load early.
void stall_if_due() {
    SimMachine& m = the_machine;
    for (auto stall = m.stalls.begin(); stall != m.stalls.end(); ++stall)
        if (stall->page == m.load_page && stall->after_bytes == m.load_count) {
            uint32_t us = stall->us;
            // Each stall is used once. Its iterator is dead after the erase, so us was copied
            // first and the loop is left below.
            m.stalls.erase(stall);
            log_event(SimEventKind::Stall, us, m.load_page, m.load_count);
            sim_advance(uint64_t(us) * 1000);
            sim_update_flash();
            return;
        }
}

void flash_store(uint32_t offset, uint8_t value) {
    SimMachine& m = the_machine;
    switch (m.mode) {
        case SimFlashMode::Writing:
            return;  // ignored during the write cycle
        case SimFlashMode::Idle:
            // With software data protection only the command sequence is
            // accepted; without it a lone store starts a page load.
            if (offset == 0x5555 && value == 0xAA) {
                // Tested before the protection check, so the command works with protection off as
                // well; that is what lets the first protected write turn it on.
                m.mode = SimFlashMode::Command1;
            } else if (!m.sdp_enabled) {
                start_load();
                load_byte(offset, value);
            } else {
                return;
            }
            break;
        case SimFlashMode::Command1:
            m.mode = offset == 0x2AAA && value == 0x55 ? SimFlashMode::Command2 : SimFlashMode::Idle;
            break;
        case SimFlashMode::Command2:
            if (offset == 0x5555 && value == 0xA0) {
                m.mode = SimFlashMode::Armed;
                m.sdp_enabled = true;  // the protected write turns protection on
                start_load();
            } else {
                m.mode = SimFlashMode::Idle;
            }
            break;
        case SimFlashMode::Armed:
        case SimFlashMode::Loading:
            load_byte(offset, value);
            break;
    }
    // Must be set before a stall runs, since the stall's time counts against the timeout measured
    // from here: a 200 us stall with a 150 us timeout ends the load.
    m.last_store_ns = m.now_ns;
    if (m.mode == SimFlashMode::Loading && !m.stalls.empty())
        stall_if_due();
}

uint8_t flash_load(uint32_t offset) {
    SimMachine& m = the_machine;
    switch (m.mode) {
        case SimFlashMode::Loading:
            // The write starts now, so this same read already returns status instead of data,
            // unless the cycle time is 0 and start_write has committed at once.
            start_write(m.now_ns);  // a read ends the load
            break;
        case SimFlashMode::Armed:
        case SimFlashMode::Command1:
        case SimFlashMode::Command2:
            m.mode = SimFlashMode::Idle;  // a read breaks off the command
            break;
        default:
            break;
    }
    if (m.mode == SimFlashMode::Writing) {
        // Toggle bit (DQ6) flips on every read; DQ7 is the complement of the
        // last loaded byte's bit 7.
        m.toggle ^= 0x40;
        // After a last byte of 0x41, whose bit 7 is 0, polling reads alternate between 0xC0 and
        // 0x80. A caller sees the end when bit 6 stops changing or bit 7 matches what it wrote.
        return static_cast<uint8_t>((~m.last_loaded & 0x80) | m.toggle);
    }
    return sim_flash_byte(offset);
}

// ---- decoding of a physical address -----------------------------------------

SimTarget decode(uint32_t physical, uint32_t* offset) {
    const SimMachine& m = the_machine;
    if (!m.board_present || (m.command & COMMAND_MEMORY) == 0)
        return TARGET_NONE;
    uint32_t bar0_mask = ~(m.bar0_size - 1);
    if ((physical & bar0_mask) == (m.bar0 & bar0_mask)) {
        *offset = physical & ~bar0_mask;
        return TARGET_BAR0;  // BAR0 claims its range before the ROM
    }
    uint32_t rom_mask = sim_rom_mask();
    // With a 128K decode and a 32K part, offset 0x8123 in the window lands at 0x0123, because the
    // part's size minus one masks it. This relies on a power-of-two flash size.
    if ((m.rom & 1) != 0 && (physical & rom_mask) == (m.rom & rom_mask)) {
        // A decode larger than the part repeats it.
        *offset = physical & ~rom_mask & static_cast<uint32_t>(m.flash.size() - 1);
        return TARGET_ROM;
    }
    return TARGET_NONE;
}

// Finds the DPMI mapping that holds the address. Subtracting before the comparison with the length
// avoids forming the mapping's end, which could overflow. A miss is counted even when logging is
// off.
bool translate(const uint8_t* address, uint32_t* physical, bool store) {
    SimMachine& m = the_machine;
    uintptr_t linear = reinterpret_cast<uintptr_t>(address);
    for (const SimMachine::Mapping& map : m.mappings)
        if (linear >= map.linear && linear - map.linear < map.length) {
            *physical = map.physical + static_cast<uint32_t>(linear - map.linear);
            return true;
        }
    m.unmapped_accesses++;
    log_event(SimEventKind::Unmapped, static_cast<uint32_t>(linear), store ? 1 : 0);
    return false;
}

bool board_port(uint16_t port, uint32_t* offset) {
    const SimMachine& m = the_machine;
    uint32_t base = m.bar1 & 0xFFFF & ~(SIM_BOARD_IO_SIZE - 1);
    if (!m.board_present || (m.command & COMMAND_IO) == 0 || port < base || port - base >= SIM_BOARD_IO_SIZE)
        return false;
    *offset = port - base;
    return true;
}

// The clock moves first, so the access that follows meets the flash as it is once the access time
// has passed.
void access_time(uint64_t ns) {
    sim_advance(ns);
    sim_update_flash();
}

}  // namespace

// ---- machine ------------------------------------------------------------------

SimMachine& sim_machine() {
    return the_machine;
}

void sim_reset() {
    the_machine = SimMachine();
    SimMachine& m = the_machine;
    // Board registers behind BAR1 as the board's firmware leaves them.
    m.io[BOARD_CONTROL] = 0x1C;
    m.io[BOARD_CONFIG + 0] = 0x10;
    m.io[BOARD_CONFIG + 1] = 0xA0;
    m.io[BOARD_CONFIG + 2] = 0xF0;
    m.io[BOARD_CONFIG + 3] = 0x80;
}

uint32_t sim_rom_mask() {
    const SimMachine& m = the_machine;
    uint32_t size = static_cast<uint32_t>(m.flash.size());
    // The larger size counts, so a decode size of 0 means the size of the part: a 32K part gives
    // 0xFFFF8000.
    return ~((m.rom_decode_size > size ? m.rom_decode_size : size) - 1);
}

// Applies the masks of a configuration write to registers that were set directly. The sizes must
// have passed sim_part_settings_valid, since bar_value needs powers of two.
void sim_normalise_registers() {
    SimMachine& m = the_machine;
    m.bar0 = bar_value(m.bar0, m.bar0_size, bar_type_bits(m.bar0));
    m.bar1 = bar_value(m.bar1, SIM_BOARD_IO_SIZE, bar_type_bits(m.bar1));
    m.rom &= sim_rom_mask() | 1;
}

namespace {

bool power_of_two_in(uint64_t value, uint64_t low, uint64_t high) {
    return value >= low && value <= high && (value & (value - 1)) == 0;
}

}  // namespace

// *why is written only on failure, with the first rule that is broken. A byte-load timeout of 0 is
// refused because a load would end as soon as the clock moved.
bool sim_part_settings_valid(std::string* why) {
    const SimMachine& m = the_machine;
    if (!power_of_two_in(m.bar0_size, 0x1000, 0x80000000u))
        *why = "bar0_size must be a power of two from 4096 to 2147483648";
    else if (m.rom_decode_size != 0 && !power_of_two_in(m.rom_decode_size, 0x8000, SIM_BAR0_SIZE))
        *why = "rom_decode_size must be 0 or a power of two from 32768 to 16777216";
    else if (m.byte_load_timeout_us == 0)
        *why = "byte_load_timeout_us must be at least 1";
    else
        return true;
    return false;
}

// If handling a tick took as long as the interval, sim_advance would push its target as far as
// each tick moves next_tick_ns, and its loop would not end. An interval of 0 means no ticks, so
// the cost does not matter then.
bool sim_timer_settings_valid() {
    const SimMachine& m = the_machine;
    return m.tick_interval_us == 0 || m.irq_cost_us < m.tick_interval_us;
}

// Stuck bits are laid over what is read, and the stored byte keeps the value written. A stored
// 0xFF with mask 0x01 and value 0x00 reads as 0xFE. Where entries overlap, the later one wins.
uint8_t sim_flash_byte(uint32_t offset) {
    const SimMachine& m = the_machine;
    uint8_t value = m.flash[offset];
    for (const SimStuckBits& s : m.stuck)
        if (s.offset == offset)
            value = static_cast<uint8_t>((value & ~s.mask) | (s.value & s.mask));
    return value;
}

// Catches the flash part up with the clock. The timeout is handled first and can start a write in
// the past, so one call after a long wait may both end the load and commit the page.
void sim_update_flash() {
    SimMachine& m = the_machine;
    bool in_load = m.mode == SimFlashMode::Command1 || m.mode == SimFlashMode::Command2 ||
                   m.mode == SimFlashMode::Armed || m.mode == SimFlashMode::Loading;
    uint64_t timeout_ns = uint64_t(m.byte_load_timeout_us) * 1000;
    if (in_load && m.now_ns - m.last_store_ns > timeout_ns) {
        if (m.mode == SimFlashMode::Loading)
            start_write(m.last_store_ns + timeout_ns);
        else
            m.mode = SimFlashMode::Idle;
    }
    if (m.mode == SimFlashMode::Writing && m.now_ns >= m.write_end_ns)
        commit_write();
}

// Moves the clock and delivers the ticks on the way, each lengthening the wait by its handler's
// cost. From 0, with ticks every 1000 us costing 100 us and the first at 1000, an advance of 2500
// us meets two ticks and ends at 2700. The caller runs sim_update_flash afterwards, as the stretch
// after the last tick is not covered here.
void sim_advance(uint64_t nanoseconds) {
    SimMachine& m = the_machine;
    uint64_t target = m.now_ns + nanoseconds;
    uint64_t interval = uint64_t(m.tick_interval_us) * 1000;
    while (interval != 0 && m.next_tick_ns <= target) {
        if (m.interrupts_enabled) {
            // What the flash part does before the tick (a load's timeout, the
            // end of a write cycle) happens first, so the log stays in time
            // order.
            if (m.next_tick_ns > m.now_ns)
                m.now_ns = m.next_tick_ns;
            sim_update_flash();
            log_event(SimEventKind::Tick, m.irq_cost_us);
            target += uint64_t(m.irq_cost_us) * 1000;  // the handler's time
        } else {
            // Further ticks in the same stretch collapse into this one and add no time.
            m.tick_pending = true;  // the interrupt controller holds one request
        }
        m.next_tick_ns += interval;
    }
    m.now_ns = target;
}

// ---- platform.h ----------------------------------------------------------------

namespace {

void sim_pci_bios_interrupt(uint8_t interrupt_number, const PciRegs* in, PciRegs* out) {
    SimMachine& m = the_machine;
    *out = *in;
    out->cflag = 0;
    if (interrupt_number != 0x1A)
        return;  // nothing else is hooked on this machine
    uint16_t ax = static_cast<uint16_t>(in->eax);
    uint8_t bus = static_cast<uint8_t>(in->ebx >> 8);
    uint8_t devfn = static_cast<uint8_t>(in->ebx);
    uint16_t reg = static_cast<uint16_t>(in->edi);
    bool our_board = m.board_present && bus == m.bus && devfn == m.devfn;
    uint8_t ah = PCI_SUCCESSFUL;

    // Functions below B108h carry no configuration register, so a switched failure is looked up
    // with -1 for them. The lookup comes before the normal answer and overrides it.
    if (!m.pci_bios_present || (ax >> 8) != 0xB1) {
        ah = PCI_FUNC_NOT_SUPPORTED;
    } else if (failure_switched_on(ax, ax >= 0xB108 ? reg : -1, &ah)) {
        // switched failure: ah set
    } else {
        switch (ax) {
            case 0xB101:
                answer_pci_presence(out, m.pci_signature);
                out->ecx = (out->ecx & 0xFFFFFF00u) | m.bus;  // last bus
                break;
            case 0xB102:
                if (m.board_present && static_cast<uint16_t>(in->ecx) == 0x0001 &&
                    static_cast<uint16_t>(in->edx) == 0x1163 && static_cast<uint16_t>(in->esi) == 0)
                    out->ebx = (out->ebx & 0xFFFF0000u) | (uint32_t(m.bus) << 8) | m.devfn;
                else
                    ah = PCI_DEVICE_NOT_FOUND;
                break;
            case 0xB109:
                if ((reg & 1) != 0 || reg > 0xFE) {
                    ah = PCI_BAD_REGISTER_NUMBER;
                } else {
                    // Reads the aligned dword and shifts down the wanted half: register 06h takes
                    // the dword at 04h and shifts it by 2 * 8 = 16. Where no board sits the word
                    // reads as all ones, and the call still succeeds.
                    uint32_t value = our_board ? (config_dword(reg & 0xFC) >> ((reg & 2) * 8)) & 0xFFFF : 0xFFFF;
                    out->ecx = (out->ecx & 0xFFFF0000u) | value;
                    log_event(SimEventKind::ConfigRead, reg, value, 2);
                }
                break;
            case 0xB10A:
                if ((reg & 3) != 0 || reg > 0xFC) {
                    ah = PCI_BAD_REGISTER_NUMBER;
                } else {
                    out->ecx = our_board ? config_dword(reg) : 0xFFFFFFFFu;
                    log_event(SimEventKind::ConfigRead, reg, out->ecx, 4);
                }
                break;
            case 0xB10D:
                if ((reg & 3) != 0 || reg > 0xFC)
                    ah = PCI_BAD_REGISTER_NUMBER;
                else if (our_board)
                    write_config_dword(reg, in->ecx);
                break;
            default:
                ah = PCI_FUNC_NOT_SUPPORTED;
                break;
        }
    }
    finish_pci_call(out, ah);
    log_event(SimEventKind::PciCall, ax, ah, out->cflag != 0 ? 1 : 0);
}

void sim_multiplex_interrupt(DosRegs* regs) {
    uint16_t ax = regs->ax;
    regs->cflag = 0;
    if (ax == 0x1600)
        regs->ax = static_cast<uint16_t>((ax & 0xFF00) | the_machine.int2f_al);
    log_event(SimEventKind::Int2f, ax, regs->ax);
}

// Serves DPMI function 0800h: the physical address comes in BX:CX and the length in SI:DI, and the
// linear address goes back in BX:CX. Failure sets the carry flag and an error code in AX.
void sim_dpmi_interrupt(DosRegs* regs) {
    SimMachine& m = the_machine;
    uint32_t physical = (uint32_t(regs->bx) << 16) | regs->cx;
    uint32_t length = (uint32_t(regs->si) << 16) | regs->di;
    regs->cflag = 0;
    if (regs->ax != 0x0800) {
        regs->ax = 0x8001;  // unsupported function
        regs->cflag = -1;
        return;
    }
    if (m.dpmi_fails || length == 0 || uint64_t(m.next_linear) + length + 0x2000 > 0xFFFFFFFFull) {
        regs->ax = 0x8021;  // invalid value
        regs->cflag = -1;
        log_event(SimEventKind::Dpmi, physical, length, 0);
        return;
    }
    // The offset within the page is kept, as paging cannot change it. With next_linear 0x10000000,
    // physical 0xC0010 and length 0x100, the window starts at 0x10000010 and next_linear becomes
    // 0x10002000, leaving the page at 0x10001000 unused.
    uint32_t linear = m.next_linear + (physical & 0xFFF);
    m.mappings.push_back(SimMachine::Mapping{linear, physical, length});
    m.next_linear = (linear + length + 0x1FFF) & ~0xFFFu;  // a guard page between windows
    regs->bx = static_cast<uint16_t>(linear >> 16);
    regs->cx = static_cast<uint16_t>(linear);
    log_event(SimEventKind::Dpmi, physical, length, linear);
}

uint8_t sim_port_read_byte(uint16_t port) {
    SimMachine& m = the_machine;
    access_time(SIM_PORT_ACCESS_NS);
    uint32_t offset;
    // A port that no board answers reads as all ones. The pace register moves on by one with each
    // byte read, so a program polling it sees it change.
    uint8_t value = 0xFF;
    if (board_port(port, &offset))
        value = offset == BOARD_PACE ? ++m.pace_counter : m.io[offset];
    log_event(SimEventKind::PortIn, port, value, 1);
    return value;
}

uint32_t sim_port_read_dword(uint16_t port) {
    SimMachine& m = the_machine;
    access_time(SIM_PORT_ACCESS_NS);
    uint32_t offset;
    uint32_t value = 0xFFFFFFFFu;
    if (board_port(port, &offset) && offset + 3 < SIM_BOARD_IO_SIZE)
        value = uint32_t(m.io[offset]) | uint32_t(m.io[offset + 1]) << 8 | uint32_t(m.io[offset + 2]) << 16 |
                uint32_t(m.io[offset + 3]) << 24;
    log_event(SimEventKind::PortIn, port, value, 4);
    return value;
}

void sim_port_write_byte(uint16_t port, uint8_t value) {
    SimMachine& m = the_machine;
    access_time(SIM_PORT_ACCESS_NS);
    uint32_t offset;
    if (board_port(port, &offset) && offset != BOARD_PACE)
        m.io[offset] = value;
    log_event(SimEventKind::PortOut, port, value, 1);
}

void sim_port_write_dword(uint16_t port, uint32_t value) {
    SimMachine& m = the_machine;
    access_time(SIM_PORT_ACCESS_NS);
    uint32_t offset;
    if (board_port(port, &offset) && offset + 3 < SIM_BOARD_IO_SIZE)
        for (int i = 0; i < 4; i++)
            m.io[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    log_event(SimEventKind::PortOut, port, value, 4);
}

void sim_disable_interrupts() {
    the_machine.interrupts_enabled = false;
    log_event(SimEventKind::Cli);
}

void sim_enable_interrupts() {
    SimMachine& m = the_machine;
    log_event(SimEventKind::Sti);
    m.interrupts_enabled = true;
    if (m.tick_pending) {
        // The request held while interrupts were off is taken at once.
        m.tick_pending = false;
        log_event(SimEventKind::Tick, m.irq_cost_us);
        // Interrupts are already on here, so further ticks that fall due during the handler's time
        // are delivered by sim_advance.
        access_time(uint64_t(m.irq_cost_us) * 1000);
    }
}

void sim_wait_milliseconds(uint32_t milliseconds) {
    log_event(SimEventKind::Wait, milliseconds);
    access_time(uint64_t(milliseconds) * 1000000);
}

uint8_t sim_window_read_byte(const uint8_t* address) {
    SimMachine& m = the_machine;
    access_time(SIM_MEMORY_ACCESS_NS);
    uint32_t physical = 0;
    if (!translate(address, &physical, false))
        return 0xFF;
    uint32_t offset = 0;
    SimTarget target = decode(physical, &offset);
    uint8_t value = 0xFF;  // nothing answers: the bus floats high
    if (target == TARGET_ROM) {
        // The read may start a page write, whose event therefore comes before this load in the
        // log.
        value = flash_load(offset);
    } else if (target == TARGET_BAR0) {
        auto byte = m.board_memory.find(offset);
        value = byte != m.board_memory.end() ? byte->second : SIM_FRESH_BYTE;
    }
    log_event(SimEventKind::Load, physical, value, target, offset);
    return value;
}

void sim_window_write_byte(uint8_t* address, uint8_t value) {
    SimMachine& m = the_machine;
    access_time(SIM_MEMORY_ACCESS_NS);
    uint32_t physical = 0;
    if (!translate(address, &physical, true))
        return;
    uint32_t offset = 0;
    SimTarget target = decode(physical, &offset);
    // Logged before it takes effect, so a stall or tick that the store brings on follows it.
    log_event(SimEventKind::Store, physical, value, target, offset);
    if (target == TARGET_ROM)
        flash_store(offset, value);
    else if (target == TARGET_BAR0)
        m.board_memory[offset] = value;
}

const char* sim_stop_requested() {
    return the_machine.break_requested ? "Ctrl-Break" : nullptr;
}

bool sim_progress_wanted() {
    return the_machine.stderr_is_terminal;
}

// A PC with a PCI BIOS: only the board's registers tell their sizes.
int sim_range_sizes(uint32_t*, uint32_t*) {
    return RANGE_SIZES_PROBE;
}

}  // namespace

// The platform functions above have internal linkage and are reached through this table.
// Designated initialisers must follow the order of PlatformDoor's members, and a pointer left out
// would be null unless that type gives a default.
const PlatformDoor sim_platform_door = {
    .pci_bios_interrupt = sim_pci_bios_interrupt,
    .multiplex_interrupt = sim_multiplex_interrupt,
    .dpmi_interrupt = sim_dpmi_interrupt,
    .port_read_byte = sim_port_read_byte,
    .port_read_dword = sim_port_read_dword,
    .port_write_byte = sim_port_write_byte,
    .port_write_dword = sim_port_write_dword,
    .disable_interrupts = sim_disable_interrupts,
    .enable_interrupts = sim_enable_interrupts,
    .wait_milliseconds = sim_wait_milliseconds,
    .window_read_byte = sim_window_read_byte,
    .window_write_byte = sim_window_write_byte,
    .stop_requested = sim_stop_requested,
    .progress_wanted = sim_progress_wanted,
    .range_sizes = sim_range_sizes,
};
