/*
 * Prepares the simulated PC for a test, runs the program inside the test process and reduces the
 * event log and registers to values that can be compared. The machine, the board information and
 * the allocator pointers are global, so SetUp resets them before a test. A temporary folder is
 * made at the first call of folder(), which also makes it the current one; TearDown leaves and
 * removes it.
 */
#include "tests/cardflash/test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <ostream>

void SimTest::SetUp() {
    use_platform_door(&sim_platform_door);
    sim_reset();
    sim_machine().logging = true;
    board_info = BoardInfo{};
    // The allocators are pointers a test may replace; setting them here and in TearDown keeps a
    // replacement from reaching the next test.
    allocate_memory = std::malloc;
    resize_memory = std::realloc;
}

void SimTest::TearDown() {
    allocate_memory = std::malloc;
    resize_memory = std::realloc;
    if (!folder_.empty()) {
        std::error_code ignored;
        // Leaves the folder before removing it. Errors are dropped, so a failed cleanup doesn't
        // throw.
        std::filesystem::current_path(previous_folder_, ignored);
        std::filesystem::remove_all(folder_, ignored);
    }
}

uint8_t* SimTest::map_writable_rom(uint32_t rom_at) {
    // Bit 0 enables the ROM's decoding. A later sim_reset() drops this and the write enables
    // below.
    machine().rom = rom_at | 1;
    machine().io[0x72] = 0;
    for (int i = 0; i < 4; i++)
        machine().io[0x84 + i] = 0;
    return map_rom_window(rom_at, 0x10000);
}

const std::filesystem::path& SimTest::folder() {
    if (folder_.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "cardflash-test-XXXXXX").string();
        // mkdtemp() writes the final name over the X's, so it needs a buffer of its own that ends
        // in a zero.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr)
            ADD_FAILURE() << "cannot make a temporary folder";
        folder_ = name.data();
        // Noted before the change of folder, since TearDown has to return there.
        previous_folder_ = std::filesystem::current_path();
        std::filesystem::current_path(folder_);
    }
    return folder_;
}

std::string SimTest::write_file(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::ofstream out(folder() / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return name;
}

RunResult run_cardflash(const std::vector<std::string>& arguments) {
    std::vector<std::string> words = {"cardflash"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers refer to the strings in `words`, which must not change from here on. A null
    // follows the last argument, as for main().
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    RunResult result{0, ""};
    result.output =
        captured_output([&] { result.status = cardflash_main(static_cast<int>(words.size()), argv.data()); });
    return result;
}

size_t count_events(const std::vector<SimEvent>& events, SimEventKind kind) {
    size_t n = 0;
    for (const SimEvent& e : events)
        n += e.kind == kind;
    return n;
}

size_t count_config_writes(const std::vector<SimEvent>& events) {
    return count_events(events, SimEventKind::ConfigWrite);
}

std::vector<SimEvent> events_after_sizing(const std::vector<SimEvent>& events) {
    size_t first = 0;
    // The last write to register 04h counts; `first` ends just past it and stays 0 without one.
    for (size_t i = 0; i < events.size(); i++)
        if (events[i].kind == SimEventKind::ConfigWrite && events[i].a == 0x04)
            first = i + 1;
    return std::vector<SimEvent>(events.begin() + static_cast<std::ptrdiff_t>(first), events.end());
}

size_t count_port_writes(const std::vector<SimEvent>& events) {
    return count_events(events, SimEventKind::PortOut);
}

std::vector<uint8_t> flash_contents() {
    std::vector<uint8_t> bytes(sim_machine().flash.size());
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = sim_flash_byte(static_cast<uint32_t>(i));
    return bytes;
}

BoardRegisters board_registers() {
    const SimMachine& m = sim_machine();
    // The lowest address holds the lowest byte: 10, a0, f0, 80 make 80f0a010.
    uint32_t reg84 =
        uint32_t(m.io[0x84]) | uint32_t(m.io[0x85]) << 8 | uint32_t(m.io[0x86]) << 16 | uint32_t(m.io[0x87]) << 24;
    return BoardRegisters{m.bar0, m.bar1, m.rom, m.io[0x72], reg84, m.command};
}

std::ostream& operator<<(std::ostream& out, const BoardRegisters& r) {
    char text[128];
    std::snprintf(text, sizeof text, "bar0=%08x bar1=%08x rom=%08x reg72=%02x reg84=%08x command=%04x", r.bar0, r.bar1,
                  r.rom, r.reg72, r.reg84, r.command);
    return out << text;
}
