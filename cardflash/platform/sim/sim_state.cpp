// State file and event log of the simulated PC.
//
// State file: text, one "name=value" line per setting (numbers in hex unless
// the name ends in _us, _ns, _size or _cycles), "bios_fail=", "stuck=",
// "flaky=", "wear=" and "stall=" once per entry, and last "flash=SIZE" followed by the flash contents as hex
// lines of 32 bytes.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "cardflash/platform/sim/sim.h"

namespace {

// Turns the simulated machine into text and back: a state file that carries the board from one run
// to the next, a short register listing and a log of events. Loading starts from sim_reset, takes
// name=value lines in free order as long as they precede the flash contents, and then checks the
// settings together. Saving writes the same names, so a setting added to one side has to be added
// to the other. Events are kept as raw numbers by the machine and get their wording here when the
// log is appended.
constexpr const char* STATE_MAGIC = "cardflash-sim-state 1";
// Divides every flash size the loader accepts, as those are powers of two from 32768 up, so no
// line is short.
constexpr uint32_t FLASH_LINE_BYTES = 32;

// digits is a minimum width padded with zeros, so a larger value is printed whole: 0x12345 at 4
// digits gives 12345.
std::string hex(uint64_t value, int digits) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*" PRIx64, digits, value);
    return text;
}

// Takes bare digits only: a sign, a space or an 0x prefix fails. *value is written on success
// alone.
bool parse_number(const std::string& text, int base, uint64_t* value) {
    if (text.empty())
        return false;
    uint64_t v = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        // Tests for overflow before it happens. In base 10, v at 1844674407370955161 still takes a
        // 5, which reaches UINT64_MAX, but not a 6, for which the limit drops by one.
        if (v > (UINT64_MAX - digit) / base)
            return false;
        v = v * base + digit;
    }
    *value = v;
    return true;
}

// The length must match exactly, so a short line or one with a trailing carriage return fails. On
// a bad digit the bytes before it are already in out.
bool parse_hex_bytes(const std::string& text, uint8_t* out, size_t count) {
    if (text.size() != count * 2)
        return false;
    for (size_t i = 0; i < count; i++) {
        uint64_t v;
        if (!parse_number(text.substr(i * 2, 2), 16, &v))
            return false;
        out[i] = static_cast<uint8_t>(v);
    }
    return true;
}

std::string hex_bytes(const uint8_t* bytes, size_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; i++) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Splits at white space, however much there is. An empty value gives no words, so a setting with
// nothing after the equals sign fails the loader's word count.
std::vector<std::string> split(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

const char* target_name(uint32_t target) {
    switch (target) {
        case TARGET_ROM:
            return "rom";
        case TARGET_BAR0:
            return "bar0";
        default:
            return "none";
    }
}

const char* write_result_name(uint32_t result) {
    switch (result) {
        case WRITE_DONE:
            return "done";
        case WRITE_PROTECTED:
            return "protected";
        case WRITE_INHIBITED:
            return "inhibited";
        case WRITE_WORN:
            return "worn";
        // WRITE_FAILED, the result of a flaky page, falls to this label.
        default:
            return "failed";
    }
}

// Checks and normalises a loaded machine as a whole, since the lines that
// decide what a setting may hold (the flash size, the timer) can come after it.
bool settings_hold(const std::string& path, std::string* error) {
    if (!sim_timer_settings_valid()) {
        *error = path + ": irq_cost_us must be below tick_interval_us";
        return false;
    }
    if (!sim_part_settings_valid(error)) {
        *error = path + ": " + *error;
        return false;
    }
    // Has to come after the checks, because the register masks are built from sizes that must be
    // powers of two.
    sim_normalise_registers();
    return true;
}

}  // namespace

// The flash part's mode, the mappings and the events are not written, so the next run begins with
// those of a fresh machine.
bool sim_save_state(const std::string& path, std::string* error) {
    const SimMachine& m = sim_machine();
    std::ostringstream out;
    out << STATE_MAGIC << "\n";
    out << "pci_bios=" << (m.pci_bios_present ? 1 : 0) << "\n";
    out << "pci_signature=" << hex(m.pci_signature, 8) << "\n";
    for (const SimBiosFailure& f : m.bios_failures)
        out << "bios_fail=" << hex(f.function, 4) << " " << (f.reg < 0 ? std::string("any") : hex(f.reg, 2)) << " "
            << hex(f.code, 2) << "\n";
    out << "int2f_al=" << hex(m.int2f_al, 2) << "\n";
    out << "dpmi_fails=" << (m.dpmi_fails ? 1 : 0) << "\n";
    out << "board=" << (m.board_present ? 1 : 0) << "\n";
    out << "bus=" << hex(m.bus, 2) << "\n";
    out << "devfn=" << hex(m.devfn, 2) << "\n";
    out << "bar0=" << hex(m.bar0, 8) << "\n";
    out << "bar1=" << hex(m.bar1, 8) << "\n";
    out << "rom=" << hex(m.rom, 8) << "\n";
    out << "io=" << hex_bytes(m.io.data(), m.io.size()) << "\n";
    out << "command=" << hex(m.command, 4) << "\n";
    out << "write_cycle_us=" << m.write_cycle_us << "\n";
    out << "protected=" << (m.write_protected ? 1 : 0) << "\n";
    for (const SimStuckBits& s : m.stuck)
        out << "stuck=" << hex(s.offset, 6) << " " << hex(s.mask, 2) << " " << hex(s.value, 2) << "\n";
    for (const auto& [page, count] : m.flaky)
        out << "flaky=" << hex(page, 4) << " " << count << "\n";
    out << "keeps_unloaded=" << (m.keeps_unloaded ? 1 : 0) << "\n";
    out << "sdp=" << (m.sdp_enabled ? 1 : 0) << "\n";
    out << "rom_decode_size=" << m.rom_decode_size << "\n";
    out << "bar0_size=" << m.bar0_size << "\n";
    out << "byte_load_timeout_us=" << m.byte_load_timeout_us << "\n";
    out << "endurance_cycles=" << m.endurance_cycles << "\n";
    for (const auto& [page, count] : m.wear)
        out << "wear=" << hex(page, 4) << " " << count << "\n";
    for (const SimStall& stall : m.stalls)
        out << "stall=" << hex(stall.page, 4) << " " << stall.after_bytes << " " << stall.us << "\n";
    out << "break_after_writes=" << hex(m.break_after_writes, 4) << "\n";
    out << "tick_interval_us=" << m.tick_interval_us << "\n";
    out << "irq_cost_us=" << m.irq_cost_us << "\n";
    out << "now_ns=" << m.now_ns << "\n";
    out << "next_tick_ns=" << m.next_tick_ns << "\n";
    // Has to be the last setting, because the loader stops reading once the flash lines that
    // follow are in.
    out << "flash_size=" << m.flash.size() << "\n";
    for (size_t i = 0; i < m.flash.size(); i += FLASH_LINE_BYTES)
        out << hex_bytes(&m.flash[i], FLASH_LINE_BYTES) << "\n";

    // Written beside the old state first, so a failed write loses nothing.
    std::string temporary = path + ".new";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << out.str();
        // Pushes buffered data out before the test below, so a full disk shows up while the old
        // state file is still in place.
        file.flush();
        if (!file) {
            *error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    // The stream was closed at the end of the block, so the file is complete when it takes over
    // the name.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path;
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool sim_load_state(const std::string& path, std::string* error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = "cannot open " + path;
        return false;
    }
    // Comes after the file has opened, so a missing file leaves the machine alone. Settings the
    // file does not name keep their reset values; a later error leaves the machine partly loaded.
    sim_reset();
    SimMachine& m = sim_machine();
    // These lists are filled line by line, so entries a fresh machine may hold are dropped to
    // leave just the file's.
    m.bios_failures.clear();
    m.stuck.clear();
    m.flaky.clear();
    m.wear.clear();
    m.stalls.clear();

    std::string line;
    if (!std::getline(file, line) || line != STATE_MAGIC) {
        *error = path + ": not a simulated board state";
        return false;
    }
    int number = 1;
    auto bad = [&](const std::string& why) {
        *error = path + ":" + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(file, line)) {
        number++;
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            return bad("expected name=value");
        std::string name = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        std::vector<std::string> words = split(value);
        uint64_t v = 0, w = 0, x = 0;
        // The name's ending picks the base: write_cycle_us=10 is ten, while break_after_writes=10
        // is sixteen. A new setting that sim_save_state writes in decimal needs one of these
        // endings, or it would be read back as hex.
        bool decimal = name.size() > 3 && (name.ends_with("_us") || name.ends_with("_ns") || name.ends_with("_size") ||
                                           name.ends_with("_cycles"));
        // Tried on every line, but a failure counts only at the !single branch below. Names that
        // take several words, and io, are therefore tested before it.
        bool single = words.size() == 1 && parse_number(words[0], decimal ? 10 : 16, &v);

        if (name == "bios_fail") {
            // FUNCTION is the full AX value, such as b109, because it is compared with AX; any
            // becomes -1, which failure_switched_on matches at whatever register.
            if (words.size() != 3 || !parse_number(words[0], 16, &v) || !parse_number(words[2], 16, &x) ||
                (words[1] != "any" && !parse_number(words[1], 16, &w)))
                return bad("bios_fail wants FUNCTION REGISTER|any CODE");
            m.bios_failures.push_back(SimBiosFailure{static_cast<uint16_t>(v),
                                                     words[1] == "any" ? -1 : static_cast<int>(w & 0xFF),
                                                     static_cast<uint8_t>(x)});
        } else if (name == "stuck") {
            if (words.size() != 3 || !parse_number(words[0], 16, &v) || !parse_number(words[1], 16, &w) ||
                !parse_number(words[2], 16, &x))
                return bad("stuck wants OFFSET MASK VALUE");
            m.stuck.push_back(SimStuckBits{static_cast<uint32_t>(v), static_cast<uint8_t>(w), static_cast<uint8_t>(x)});
        } else if (name == "flaky") {
            if (words.size() != 2 || !parse_number(words[0], 16, &v) || !parse_number(words[1], 10, &w))
                return bad("flaky wants PAGE COUNT");
            // A page named twice keeps the last count, whereas stuck and stall lines add up.
            m.flaky[static_cast<uint32_t>(v)] = static_cast<uint32_t>(w);
        } else if (name == "wear") {
            if (words.size() != 2 || !parse_number(words[0], 16, &v) || !parse_number(words[1], 10, &w))
                return bad("wear wants PAGE COUNT");
            m.wear[static_cast<uint32_t>(v)] = static_cast<uint32_t>(w);
        } else if (name == "stall") {
            if (words.size() != 3 || !parse_number(words[0], 16, &v) || !parse_number(words[1], 10, &w) ||
                !parse_number(words[2], 10, &x))
                return bad("stall wants PAGE BYTES MICROSECONDS");
            m.stalls.push_back(SimStall{static_cast<uint32_t>(v), static_cast<uint32_t>(w), static_cast<uint32_t>(x)});
        } else if (name == "io") {
            if (!parse_hex_bytes(value, m.io.data(), m.io.size()))
                return bad("io wants 256 bytes in hex");
        } else if (!single) {
            return bad("bad value for " + name);
        } else if (name == "pci_bios") {
            m.pci_bios_present = v != 0;
        } else if (name == "pci_signature") {
            m.pci_signature = static_cast<uint32_t>(v);
        } else if (name == "int2f_al") {
            m.int2f_al = static_cast<uint8_t>(v);
        } else if (name == "dpmi_fails") {
            m.dpmi_fails = v != 0;
        } else if (name == "board") {
            m.board_present = v != 0;
        } else if (name == "bus") {
            m.bus = static_cast<uint8_t>(v);
        } else if (name == "devfn") {
            m.devfn = static_cast<uint8_t>(v);
        } else if (name == "bar0") {
            m.bar0 = static_cast<uint32_t>(v);
        } else if (name == "bar1") {
            m.bar1 = static_cast<uint32_t>(v);
        } else if (name == "rom") {
            m.rom = static_cast<uint32_t>(v);
        } else if (name == "command") {
            // Same mask as a configuration write, so a file cannot set command bits the board
            // lacks.
            m.command = static_cast<uint16_t>(v & SIM_COMMAND_WRITABLE);
        } else if (name == "break_after_writes") {
            m.break_after_writes = static_cast<uint32_t>(v);
        } else if (name == "write_cycle_us") {
            m.write_cycle_us = static_cast<uint32_t>(v);
        } else if (name == "protected") {
            m.write_protected = v != 0;
        } else if (name == "keeps_unloaded") {
            m.keeps_unloaded = v != 0;
        } else if (name == "sdp") {
            m.sdp_enabled = v != 0;
        } else if (name == "rom_decode_size") {
            m.rom_decode_size = static_cast<uint32_t>(v);
        } else if (name == "bar0_size") {
            m.bar0_size = static_cast<uint32_t>(v);
        } else if (name == "byte_load_timeout_us") {
            m.byte_load_timeout_us = static_cast<uint32_t>(v);
        } else if (name == "endurance_cycles") {
            m.endurance_cycles = static_cast<uint32_t>(v);
        } else if (name == "tick_interval_us") {
            m.tick_interval_us = static_cast<uint32_t>(v);
        } else if (name == "irq_cost_us") {
            m.irq_cost_us = static_cast<uint32_t>(v);
        } else if (name == "now_ns") {
            m.now_ns = v;
        } else if (name == "next_tick_ns") {
            m.next_tick_ns = v;
        } else if (name == "flash_size") {
            // A power of two lets decode and sim_rom_mask use the size as a mask. With less than
            // 32768 bytes the offset 0x5555 of the write command could not occur.
            if (v < 0x8000 || v > SIM_BAR0_SIZE || (v & (v - 1)) != 0)
                return bad("flash_size must be a power of two from 32768 to 16777216");
            m.flash.assign(v, SIM_FRESH_BYTE);
            for (size_t i = 0; i < m.flash.size(); i += FLASH_LINE_BYTES) {
                // Counted before reading, so an error names the missing or malformed flash line.
                number++;
                if (!std::getline(file, line) || !parse_hex_bytes(line, &m.flash[i], FLASH_LINE_BYTES))
                    return bad("flash contents cut short or malformed");
            }
            // Whatever follows the flash contents is not read.
            return settings_hold(path, error);
        } else {
            return bad("unknown name " + name);
        }
    }
    // The only successful return is in the flash_size branch, so a file without it fails here
    // however good its other lines are.
    return bad("no flash contents");
}

std::string sim_show_registers() {
    const SimMachine& m = sim_machine();
    // The lowest address holds the low byte: 10, A0, F0 and 80 as set by sim_reset give
    // 0x80f0a010.
    uint32_t reg84 =
        uint32_t(m.io[0x84]) | uint32_t(m.io[0x85]) << 8 | uint32_t(m.io[0x86]) << 16 | uint32_t(m.io[0x87]) << 24;
    std::string text;
    text += "bar0=0x" + hex(m.bar0, 8) + "\n";
    text += "bar1=0x" + hex(m.bar1, 8) + "\n";
    text += "rom=0x" + hex(m.rom, 8) + "\n";
    text += "reg72=0x" + hex(m.io[0x72], 2) + "\n";
    text += "reg84=0x" + hex(reg84, 8) + "\n";
    return text;
}

// What a to d mean depends on the kind, so the cases here must agree with the arguments of the
// log_event calls. A kind without a case would print its time alone.
std::string sim_format_event(const SimEvent& e) {
    char time[40];
    // Time is shown in microseconds with the nanoseconds as three decimals: 1234567 ns gives
    // 1234.567.
    std::snprintf(time, sizeof time, "%" PRIu64 ".%03" PRIu64 " ", e.time_ns / 1000, e.time_ns % 1000);
    std::string line = time;
    switch (e.kind) {
        case SimEventKind::Int2f:
            line += "int2f ax=" + hex(e.a, 4) + " -> ax=" + hex(e.b, 4);
            break;
        case SimEventKind::Dpmi:
            // The machine logs a linear address of 0 when it refuses a mapping.
            line += "dpmi-map phys=" + hex(e.a, 8) + " len=" + hex(e.b, 8) +
                    (e.c != 0 ? " -> linear=" + hex(e.c, 8) : std::string(" -> refused"));
            break;
        case SimEventKind::PciCall:
            line += "pci ax=" + hex(e.a, 4) + " -> ah=" + hex(e.b, 2) + " cf=" + std::to_string(e.c);
            break;
        case SimEventKind::ConfigRead:
            // c is the access width in bytes, hence two hex digits for each: a word of 0x2 prints
            // as 0002.
            line += "cfg-read reg=" + hex(e.a, 2) + " width=" + std::to_string(e.c) + " value=" + hex(e.b, e.c * 2);
            break;
        case SimEventKind::ConfigWrite:
            line += "cfg-write reg=" + hex(e.a, 2) + " value=" + hex(e.b, 8) + " now=" + hex(e.c, 8);
            break;
        case SimEventKind::PortIn:
            line += "in port=" + hex(e.a, 4) + " width=" + std::to_string(e.c) + " value=" + hex(e.b, e.c * 2);
            break;
        case SimEventKind::PortOut:
            line += "out port=" + hex(e.a, 4) + " width=" + std::to_string(e.c) + " value=" + hex(e.b, e.c * 2);
            break;
        case SimEventKind::Cli:
            line += "cli";
            break;
        case SimEventKind::Sti:
            line += "sti";
            break;
        case SimEventKind::Wait:
            line += "wait ms=" + std::to_string(e.a);
            break;
        case SimEventKind::Load:
        case SimEventKind::Store:
            line += std::string(e.kind == SimEventKind::Load ? "load" : "store") + " addr=" + hex(e.a, 8) +
                    " value=" + hex(e.b, 2) + " target=" + target_name(e.c);
            // Without a target decode set no offset, and d is just the caller's initial 0.
            if (e.c != TARGET_NONE)
                line += " offset=" + hex(e.d, 6);
            break;
        case SimEventKind::Unmapped:
            line += "unmapped linear=" + hex(e.a, 8) + (e.b != 0 ? " store" : " load");
            break;
        case SimEventKind::FlashWrite:
            line += "flash-write page=" + hex(e.a, 4) + " bytes=" + std::to_string(e.b) + " " + write_result_name(e.c);
            break;
        case SimEventKind::Tick:
            line += "tick cost_us=" + std::to_string(e.a);
            break;
        case SimEventKind::Stall:
            line += "stall us=" + std::to_string(e.a) + " page=" + hex(e.b, 4) + " bytes=" + std::to_string(e.c);
            break;
    }
    return line;
}

bool sim_append_log(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        *error = "cannot open log " + path;
        return false;
    }
    for (const SimEvent& e : sim_machine().events) {
        std::string line = sim_format_event(e);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), file);
    }
    // Shows that the log was cut at the machine's limit, so a missing event is not taken for one
    // that did not happen.
    if (sim_machine().events_not_logged != 0)
        std::fprintf(file, "log-limit %zu events logged, %" PRIu64 " more not logged\n", sim_machine().events.size(),
                     sim_machine().events_not_logged);
    // Closing writes out what is still buffered, so an error there means lost lines.
    bool ok = std::fclose(file) == 0;
    if (!ok)
        *error = "cannot write log " + path;
    return ok;
}
