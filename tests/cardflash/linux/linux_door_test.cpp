// The Linux door on fake trees: discovery, configuration access of each
// width, ports, the window over a mem file, and whole runs in which the
// window is served by the simulated flash part (mapped_part.h).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <thread>

#include "cardflash/cardflash.h"
#include "cardflash/platform/linux/board_checks.h"
#include "cardflash/platform/linux/linux.h"
#include "cardflash/platform/sim/sim.h"
#include "tests/cardflash/linux/fake_tree.h"
#include "tests/cardflash/linux/mapped_part.h"
#include "tests/cardflash/pattern.h"

namespace {

// The low four bits of a memory BAR are flags: 0xD0000008 gives the base 0xD0000000, where the ROM
// is placed in a run without -r whose ROM is not decoding yet.
constexpr uint32_t ROM_BASE = FAKE_BAR0 & ~0xFu;
constexpr uint32_t WINDOW = FAKE_ROM_SIZE;  // the window: the whole ROM

// What a run returned and printed. `status` depends on how it ran: a failure in this process shows
// linux_door_main's own -1, the same failure in a child shows the exit byte 255, and a child ended
// by a signal shows -1000.
struct DoorRun {
    int status;
    std::string output;
};

// The pointers lead into the strings of `words`, so that vector must outlive the result and must
// not be changed meanwhile. The closing null is not counted in the argument count that callers
// pass along.
std::vector<char*> argument_vector(std::vector<std::string>* words) {
    std::vector<char*> argv;
    for (std::string& w : *words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// ---- the simulated part behind the window -------------------------------------

// The simulated board follows the fake tree's registers (configuration
// header, ports) at every access, so the part sees the door's set-up and
// write enable as the real board would. Its clock moves with the accesses
// and by real time: at a load by the time since the access before, so the
// door's waits let the part's write cycles end; at a store by the door's own
// time since the access before (door_gap), so a door that dawdles between
// the stores of a page load has the load end early, as the part would.
struct ServedBoard {
    const FakeTree* tree = nullptr;
    // -1 means not open, and TearDown closes only descriptors that are 0 or more.
    int config_fd = -1;
    int port_fd = -1;
    // The simulator's linear address of the window; 0 means sim_address has not mapped it yet.
    uint32_t linear = 0;
    // The physical base that `linear` was made for. When the door maps a window elsewhere, the
    // difference makes sim_address map again.
    uint32_t mapped_at = 0;
    // The monotonic time of the access before, load or store, from which the next load counts its
    // elapsed time.
    timespec last{};
    uint32_t late_stores = 0;  // in the page load under way
    // Fake registers seen at each store: ROM register, BAR0, + 72h, + 84h.
    std::vector<std::array<uint32_t, 4>> registers_at_store;
};

// served_load and served_store are free functions, so what they share between accesses lives here.
// serve_simulated_part fills it and TearDown puts it back to its defaults, so nothing passes from
// one test to the next.
ServedBoard served;

// The reverse of put_dword. Each byte is widened before its shift, because a byte of 0x80 or more
// shifted by 24 would not fit a signed int.
uint32_t little_dword(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// The counter is raised before it is compared, so the first and second late store of a load pass
// and the third ends the test.
constexpr uint32_t LATE_STORES_FORGIVEN = 2;

// Every mode but Idle and Writing counts as a load under way, so only in those two is a long gap
// before a store never counted as late.
bool in_page_load(const SimMachine& m) {
    return m.mode != SimFlashMode::Idle && m.mode != SimFlashMode::Writing;
}

// A door whose stores come later than the part's byte-load timeout would
// have every load end early: each page written short and rewritten, and the
// run failing only after 1000 passes. The test stops at once instead,
// saying why.
[[noreturn]] void door_too_slow(DoorGap gap) {
    char text[200];
    int length = std::snprintf(text, sizeof text,
                               "served part: the door %s %llu us between two stores of a page load; the part "
                               "ends a load after %u us\n",
                               gap.slept ? "waited" : "ran", static_cast<unsigned long long>(gap.nanoseconds / 1000),
                               static_cast<unsigned>(sim_machine().byte_load_timeout_us));
    // The text goes straight to descriptor 2 and _exit ends the process without destructors or
    // exit handlers. This runs while an access of the door is being served, with the door's code
    // stopped halfway through a store, so neither stdio nor an ordinary return would fit here.
    ssize_t written = write(2, text, size_t(length));
    (void)written;
    _exit(98);
}

// Brings the simulated machine up to date before an access is carried out: first the registers
// from the fake files, then the clock. served_load and served_store both call it first, so the
// part judges each access by the registers and the time of that moment.
void follow_fake_board(bool load) {
    SimMachine& m = sim_machine();
    // 0x34 bytes reach just past the ROM register at 0x30, the last one needed. After a short read
    // the machine keeps the registers it had.
    uint8_t header[0x34] = {};
    if (pread(served.config_fd, header, sizeof header, 0) == sizeof header) {
        m.bar0 = little_dword(header + 0x10);
        m.bar1 = little_dword(header + 0x14);
        m.rom = little_dword(header + 0x30);
    }
    // BAR1 without its low byte is the offset in the port file, where each port is one byte:
    // 0x0000E001 gives 0xE000. If the range cannot be read in full, all ports read as 0xFF.
    if (pread(served.port_fd, m.io.data(), m.io.size(), m.bar1 & 0xFF00) != static_cast<ssize_t>(m.io.size()))
        m.io.fill(0xFF);
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond parts may differ by a negative amount, and the sum still comes out right:
    // from 4 s 999999900 ns to 5 s 100 ns is 1000000000 + 100 - 999999900 = 200 ns.
    uint64_t elapsed = uint64_t(now.tv_sec - served.last.tv_sec) * 1000000000u + now.tv_nsec - served.last.tv_nsec;
    served.last = now;
    if (load) {
        served.late_stores = 0;  // a page load ends before its read-back
        sim_advance(elapsed);
        return;
    }
    // For a store the clock moves by the gap the door itself accounts for and not by `elapsed`,
    // which also holds the cost of serving the access.
    DoorGap gap = door_gap();
    // The timeout is in microseconds and the gap in nanoseconds, hence the factor 1000. A gap
    // equal to the timeout is still in time. On a late store that is forgiven the clock stays
    // where it is, so the part does not end the load.
    if (in_page_load(m) && gap.nanoseconds > uint64_t(m.byte_load_timeout_us) * 1000) {
        // A lone late store is most likely this machine's doing (the fault
        // and the signal that serve each access cost kernel time, more so
        // under load) and is not charged; a door that is late again and
        // again within one load is.
        if (++served.late_stores > LATE_STORES_FORGIVEN)
            door_too_slow(gap);
        return;
    }
    sim_advance(gap.nanoseconds);
}

// Translates a physical address inside the door's window to the address the simulator's window
// functions take. The mapping is made at the first access and again when the door's window has
// moved. The result is handed to the simulator and not dereferenced here.
uint8_t* sim_address(uint32_t physical) {
    const LinuxDoor& door = linux_door();
    if (served.linear == 0 || served.mapped_at != door.window_physical) {
        DosRegs regs{};
        // DPMI function 0800h takes the physical address in BX:CX and the length in SI:DI and
        // returns the linear address in BX:CX. A window at 0xD0000000 of 0x8000 bytes gives BX =
        // 0xD000, CX = 0, SI = 0 and DI = 0x8000.
        regs.ax = 0x0800;
        regs.bx = static_cast<uint16_t>(door.window_physical >> 16);
        regs.cx = static_cast<uint16_t>(door.window_physical);
        regs.si = static_cast<uint16_t>(door.window_length >> 16);
        regs.di = static_cast<uint16_t>(door.window_length);
        sim_platform_door.dpmi_interrupt(&regs);
        served.linear = uint32_t(regs.bx) << 16 | regs.cx;
        served.mapped_at = door.window_physical;
    }
    return reinterpret_cast<uint8_t*>(uintptr_t(served.linear + (physical - door.window_physical)));
}

uint8_t served_load(uint32_t physical) {
    // The clock must move before the byte is read: a write cycle whose time is up then ends first,
    // and the load sees the finished page.
    follow_fake_board(true);
    return sim_platform_door.window_read_byte(sim_address(physical));
}

void served_store(uint32_t physical, uint8_t value) {
    follow_fake_board(false);
    const SimMachine& m = sim_machine();
    // Noted after the registers were refreshed and before the store takes effect, so each entry
    // shows the set-up under which that very store reached the part.
    served.registers_at_store.push_back({m.rom, m.bar0, m.io[0x72], little_dword(m.io.data() + 0x84)});
    sim_platform_door.window_write_byte(sim_address(physical), value);
}

// Asks the simulator for each flash offset without going through served_load, so the clock and the
// board's registers are left alone.
std::vector<uint8_t> sim_flash(uint32_t length) {
    std::vector<uint8_t> bytes(length);
    for (uint32_t i = 0; i < length; i++)
        bytes[i] = sim_flash_byte(i);
    return bytes;
}

// ---- fixture ---------------------------------------------------------------------

class LinuxDoorTest : public ::testing::Test {
  protected:
    // Readies the door for both kinds of test: those that call its functions directly and those
    // that run linux_door_main. The current folder becomes `work`, because card.rom and its
    // backups are named without a path. The door's state and board_info are global and would
    // otherwise carry over from the test before.
    void SetUp() override {
        use_platform_door(&linux_platform_door);
        setenv(LINUX_ROOT_VARIABLE, tree.root().c_str(), 1);
        previous_folder = std::filesystem::current_path();
        work = tree.root() / "work";
        std::filesystem::create_directories(work);
        std::filesystem::current_path(work);
        reset_door({});
        board_info = BoardInfo{};
    }
    // The order matters. Serving stops before the descriptors close, because the serving functions
    // read through them. The current folder is restored before the tree, a member of the fixture,
    // is destroyed after this method and deletes `work`.
    void TearDown() override {
        if (serving)
            stop_serving();
        if (served.config_fd >= 0)
            close(served.config_fd);
        if (served.port_fd >= 0)
            close(served.port_fd);
        served = ServedBoard{};
        linux_door_reset("", 0, nullptr);
        std::filesystem::current_path(previous_folder);
        unsetenv(LINUX_ROOT_VARIABLE);
    }

    // Sets the door up as for a run with these arguments but without running it, for tests that
    // call its functions directly. The arguments decide the names of the backups: {"card.rom"}
    // leads to card.rom.cfg-backup, and the empty list of SetUp to kestrel.rom.cfg-backup.
    void reset_door(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "cardflash");
        std::vector<char*> argv = argument_vector(&arguments);
        linux_door_reset(tree.root().string(), static_cast<int>(arguments.size()), argv.data());
    }

    // The window served by a fresh simulated board with default flash.
    void serve_simulated_part() {
        // Must come before any change a test makes to sim_machine(), such as another BAR0 size,
        // since it puts the machine back to its defaults.
        sim_reset();
        sim_machine().tick_interval_us = 0;  // no timer on this machine
        served.tree = &tree;
        // The board must be in the tree by now, or there is no config file to open. Both files
        // stay open and are read again at every access, so a register the door writes shows at the
        // next load or store.
        served.config_fd = open((tree.device_folder(KESTREL_SLOT) / "config").c_str(), O_RDONLY);
        served.port_fd = open(tree.port_path().c_str(), O_RDONLY);
        // Without a starting time the first load would be charged with the whole span since the
        // zero of the monotonic clock.
        clock_gettime(CLOCK_MONOTONIC, &served.last);
        serve_mapped_part(tree.mem_path(), MappedPart{served_load, served_store});
        serving = true;
    }

    // linux_door_main in this process, as the cardflash executable runs it.
    DoorRun run(std::vector<std::string> arguments) {
        // linux_door_main takes its arguments as main does, with the program's name first.
        arguments.insert(arguments.begin(), "cardflash");
        std::vector<char*> argv = argument_vector(&arguments);
        DoorRun result{0, ""};
        if (serving)
            restart_serving();
        ::testing::internal::CaptureStdout();
        result.status = linux_door_main(static_cast<int>(arguments.size()), argv.data());
        std::fflush(stdout);
        result.output = ::testing::internal::GetCapturedStdout();
        return result;
    }

    // Writes image to card.rom and programs it into a fresh simulated part
    // through the door: a run that saves both backups and succeeds.
    void program_card_rom(const std::vector<uint8_t>& image) {
        write_bytes(work / "card.rom", image);
        // Needs the board in the tree already, so callers run add_kestrel before program_card_rom.
        serve_simulated_part();
        DoorRun programmed = run({"card.rom"});
        EXPECT_EQ(programmed.output,
                  "Configuration header saved to card.rom.cfg-backup\n"
                  "ROM contents saved to card.rom.rom-backup\n"
                  "PROM programmed successfully...\n");
        EXPECT_EQ(programmed.status, 0);
    }

    // The same in a child process, for runs the door ends itself; files the
    // child writes may grow to `file_size_limit` bytes.
    DoorRun run_in_child(std::vector<std::string> arguments, rlim_t file_size_limit = RLIM_INFINITY) {
        return finish_child(start_in_child(std::move(arguments), file_size_limit));
    }

    pid_t start_in_child(std::vector<std::string> arguments, rlim_t file_size_limit = RLIM_INFINITY) {
        std::filesystem::path output = child_output();
        // Text still buffered at the fork would be copied into the child and come out a second
        // time, in the child's output file.
        std::fflush(stdout);
        if (serving)
            restart_serving();
        pid_t child = fork();
        if (child == 0) {
            int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The door's messages go to a file in the tree's root. It lies outside `work`, so
            // tests that count the files there do not see it.
            dup2(fd, 1);
            close(fd);
            // A write past the size limit would otherwise kill the child by SIGXFSZ. With the
            // signal ignored the write fails with "File too large", which the door can report.
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            arguments.insert(arguments.begin(), "cardflash");
            std::vector<char*> argv = argument_vector(&arguments);
            int status = linux_door_main(static_cast<int>(arguments.size()), argv.data());
            std::fflush(stdout);
            // Only the low byte of a status reaches the parent, so -1 arrives as 255. _exit keeps
            // the child from going on with the test run and from destroying its copy of the
            // fixture, which would delete the tree the parent still uses.
            _exit(status & 0xFF);
        }
        return child;
    }

    // A child that a signal stopped (SIGTSTP) is killed: it counts as ended
    // by the signal.
    DoorRun finish_child(pid_t child) {
        int raw = 0;
        // With WUNTRACED the wait also returns when the child is merely stopped. Without it a
        // child stopped by SIGTSTP would be waited for without end.
        waitpid(child, &raw, WUNTRACED);
        if (WIFSTOPPED(raw)) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
        }
        std::vector<uint8_t> bytes = read_bytes(child_output());
        // -1000 lies outside the range of exit statuses, 0 to 255, so a death by signal cannot
        // pass for an expected status.
        return DoorRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000, std::string(bytes.begin(), bytes.end())};
    }

    std::filesystem::path child_output() const {
        return tree.root() / "child-output";
    }

    // Calls the PCI BIOS entry of the door as the program would: the function in AX, bus and
    // device/function in BH and BL, the register in EDI and the value to write in ECX. The default
    // 0x0100 is bus 1, device 0, function 0, which is KESTREL_SLOT. The upper half of EAX is
    // filled so that a door looking at more than AX would fail.
    PciRegs bios(uint16_t ax, uint16_t bus_devfn = 0x0100, uint16_t reg = 0, uint32_t ecx = 0) {
        PciRegs in{};
        in.eax = 0xABCD0000u | ax;
        in.ebx = bus_devfn;
        in.ecx = ecx;
        in.edi = reg;
        PciRegs out{};
        pci_bios_interrupt(0x1A, &in, &out);
        return out;
    }

    FakeTree tree;
    std::filesystem::path work;
    std::filesystem::path previous_folder;
    bool serving = false;
};

// The return code is in AH, bits 8 to 15 of EAX: 0x86 for a device not found, 0x87 for a bad
// register, 0x81 for a function the door does not have.
uint8_t return_code(const PciRegs& regs) {
    return static_cast<uint8_t>(regs.eax >> 8);
}

// ---- discovery -----------------------------------------------------------------

TEST_F(LinuxDoorTest, DeviceSearchCountsBoardsInBusOrder) {
    // The boards are added out of bus order on purpose, with other devices and a folder that is no
    // slot among them, so the result can come neither from the order of creation nor from counting
    // folders.
    tree.add_kestrel("0000:03:00.0");
    tree.add_device("0000:00:00.0", 0x8086, 0x1237, std::vector<uint8_t>(256, 0));
    tree.add_kestrel("0000:01:05.2");
    tree.add_kestrel("0001:00:00.0");                                               // another domain: no BH/BL for it
    tree.add_device("0000:00:1f.0", 0x1163, 0x0002, std::vector<uint8_t>(256, 0));  // same vendor, other device
    std::filesystem::create_directories(tree.device_folder("not-a-slot"));

    // Bus in the high byte, then five bits of device and three of function: 0000:01:05.2 gives
    // 0x0100 | 0x28 | 2 = 0x012A, and 0000:03:00.0 gives 0x0300.
    const uint16_t expected[] = {0x0100 | (5 << 3) | 2, 0x0300};
    for (uint16_t index = 0; index < 3; index++) {
        PciRegs in{};
        in.eax = 0xB102;
        in.ecx = 0x0001;
        in.edx = 0x1163;
        // SI picks the match to return, counting from 0. Index 2 must fail, since the third board
        // sits in another domain and is not counted.
        in.esi = index;
        // The answer goes into BX only, so these upper bits must come back unchanged.
        in.ebx = 0xFFFF0000u;
        PciRegs out{};
        pci_bios_interrupt(0x1A, &in, &out);
        if (index < 2) {
            EXPECT_EQ(out.cflag, 0) << index;
            EXPECT_EQ(out.ebx, 0xFFFF0000u | expected[index]) << index;
        } else {
            EXPECT_EQ(out.cflag, -1);
            EXPECT_EQ(return_code(out), 0x86);
        }
    }

    PciRegs present = bios(0xB101);
    EXPECT_EQ(present.cflag, 0);
    EXPECT_EQ(present.edx, 0x20494350u);  // "PCI "
    EXPECT_EQ(return_code(present), 0);
}

struct DiscoveryCase {
    const char* name;
    std::vector<std::pair<const char*, uint16_t>> devices;  // slot, vendor (device 0x0001)
    // Whether sys/bus/pci/devices exists at all. Without it the door reports no PCI BIOS, which is
    // a different failure from a tree that lacks the board.
    bool pci_tree;
    // Points into a string the test keeps alive, or to a literal; the case does not own it.
    const char* output;
};

TEST_F(LinuxDoorTest, DiscoveryWithoutTheBoard) {
    const std::string not_found =
        "FIND_PCI_DEVICE failed for deviceID = 0x0001, VendorID = 0x1163\nFIND_PCI_DEVICE ah = 0x86\n";
    const DiscoveryCase cases[] = {
        {"NoDevices", {}, true, not_found.c_str()},
        {"OtherVendor", {{"0000:01:00.0", 0x10DE}, {"0000:02:00.0", 0x1002}}, true, not_found.c_str()},
        {"NoPciTree", {}, false, "PCI bios not present, cflag=-1, ah=0x81, edx=0x00000000\n"},
    };
    for (const DiscoveryCase& c : cases) {
        // Each case starts from an empty sys folder, so devices of the case before cannot be
        // found.
        std::filesystem::remove_all(tree.root() / "sys");
        if (c.pci_tree)
            std::filesystem::create_directories(tree.root() / "sys/bus/pci/devices");
        for (const auto& [slot, vendor] : c.devices)
            tree.add_device(slot, vendor, 0x0001, std::vector<uint8_t>(256, 0xEE));
        DoorRun r = run({"card.rom"});  // (-h is answered before discovery on Linux)
        EXPECT_EQ(r.output, c.output) << c.name;
        // The run is in this process, so the status is the door's own -1 and not the 255 a child
        // would show.
        EXPECT_EQ(r.status, -1) << c.name;
    }
}

TEST_F(LinuxDoorTest, FindBoardReadsTheFirstBoardsRegisters) {
    // Bus 4 is added first and bus 2 second, with different ROM registers, so the value read tells
    // which board was picked. The lower bus wins. Its register 0x000C0000 has bit 0, the enable
    // bit, clear, so rom_enabled is 0.
    tree.add_kestrel("0000:04:00.0", 0xC0000001);
    tree.add_kestrel("0000:02:00.0", 0x000C0000);
    ASSERT_EQ(find_board(&board_info), 0);
    EXPECT_EQ(board_info.io_base, FAKE_IO_BASE);
    EXPECT_EQ(board_info.mem_base, ROM_BASE);
    EXPECT_EQ(board_info.rom_address, 0x000C0000u);  // the board at bus 2
    EXPECT_EQ(board_info.rom_enabled, 0u);
}

// ---- configuration space -----------------------------------------------------------

TEST_F(LinuxDoorTest, ConfigurationReadsAndWritesOfEachWidth) {
    std::vector<uint8_t> config = pattern_bytes(256, 1);
    tree.add_device(KESTREL_SLOT, 0x1163, 0x0001, config);
    // Read back because add_device put the IDs over the first four bytes of the pattern.
    config = tree.config();
    reset_door({"card.rom"});

    struct Read {
        uint16_t ax, reg;
        uint32_t ecx_after;  // ECX was 0x11223344 before
    };
    // A read replaces only the part of ECX that its width covers: a byte changes CL, a word CX and
    // a dword the whole register. From 0x11223344, a byte read keeps 0x112233 above the new byte.
    // 0xFE is the last place where a word still fits in the 256 bytes.
    const Read reads[] = {
        {0xB108, 0x31, 0x11223300u | config[0x31]},
        {0xB109, 0x02, 0x11220000u | config[2] | config[3] << 8},
        {0xB109, 0xFE, 0x11220000u | config[0xFE] | config[0xFF] << 8},
        {0xB10A, 0x30, little_dword(config.data() + 0x30)},
    };
    for (const Read& r : reads) {
        PciRegs out = bios(r.ax, 0x0100, r.reg, 0x11223344);
        EXPECT_EQ(out.cflag, 0) << std::hex << r.ax << " " << r.reg;
        EXPECT_EQ(out.ecx, r.ecx_after) << std::hex << r.ax << " " << r.reg;
    }
    // A word must start at an even register, a dword at a multiple of four, and no access may
    // start at 0x100 or beyond. 0x2E is even but not a multiple of four, so it fails for a dword
    // write. The writes among these must leave the file as it was.
    const std::pair<uint16_t, uint16_t> bad_registers[] = {{0xB109, 0x31},  {0xB10A, 0x32}, {0xB10A, 0x100},
                                                           {0xB108, 0x100}, {0xB10C, 0x03}, {0xB10D, 0x2E}};
    for (const auto& [ax, reg] : bad_registers) {
        PciRegs out = bios(ax, 0x0100, reg, 0);
        EXPECT_EQ(out.cflag, -1) << std::hex << ax << " " << reg;
        EXPECT_EQ(return_code(out), 0x87) << std::hex << ax << " " << reg;
    }
    EXPECT_EQ(return_code(bios(0xB10A, 0x0200, 0x00)), 0x86);  // no device at bus 2
    EXPECT_EQ(return_code(bios(0xB103)), 0x81);                // not a function of the door
    EXPECT_EQ(tree.config(), config);                          // nothing written yet
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup"));

    ::testing::internal::CaptureStdout();
    // The ones above the value must not be written: only the byte at 0x3C, the word at 0x06 and
    // the dword at 0x30 may change. A byte write that was too wide would show in the compare of
    // the whole file below.
    EXPECT_EQ(bios(0xB10B, 0x0100, 0x3C, 0xFFFFFF5A).cflag, 0);
    EXPECT_EQ(bios(0xB10C, 0x0100, 0x06, 0xFFFFA55A).cflag, 0);
    EXPECT_EQ(bios(0xB10D, 0x0100, 0x30, 0xC0000001).cflag, 0);
    // One message for three writes: the header is saved before the first write only.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Configuration header saved to card.rom.cfg-backup\n");

    std::vector<uint8_t> expected = config;
    expected[0x3C] = 0x5A;
    expected[0x06] = 0x5A;
    expected[0x07] = 0xA5;
    put_dword(&expected, 0x30, 0xC0000001);
    EXPECT_EQ(tree.config(), expected);
    EXPECT_EQ(read_bytes(work / "card.rom.cfg-backup"), config);  // the header before the first write
}

TEST_F(LinuxDoorTest, ShortConfigurationSpaceReadsFail) {
    // Without root the kernel shows only the first 64 bytes.
    tree.add_device(KESTREL_SLOT, 0x1163, 0x0001, pattern_bytes(64, 2));
    // A dword at 0x3C uses the bytes 0x3C to 0x3F, the last of the 64, and succeeds. The next one
    // starts at 0x40, past the end, and must fail instead of returning zeros.
    EXPECT_EQ(bios(0xB10A, 0x0100, 0x3C).cflag, 0);
    PciRegs out = bios(0xB10A, 0x0100, 0x40);
    EXPECT_EQ(out.cflag, -1);
    EXPECT_EQ(return_code(out), 0x87);
}

// ---- ports, DOS check, window ---------------------------------------------------------

TEST_F(LinuxDoorTest, PortsAreBytesOfThePortFile) {
    // The offset in the file is the port number, and a dword covers four ports with the lowest
    // byte first. That is why port 0xE086 reads 0xF0, the third byte of 0x80F0A010 written at
    // 0xE084.
    std::vector<uint8_t> ports = tree.ports();
    put_dword(&ports, 0xE084, 0x80F0A010);
    ports[0xE072] = 0x1C;
    write_bytes(tree.port_path(), ports);

    EXPECT_EQ(port_read_dword(0xE084), 0x80F0A010u);
    EXPECT_EQ(port_read_byte(0xE072), 0x1C);
    EXPECT_EQ(port_read_byte(0xE086), 0xF0);
    port_write_byte(0xE072, 0x00);
    port_write_dword(0xE080, 0x12345678);
    // The highest dword there is: it covers ports 0xFFFC to 0xFFFF, and the compare of the whole
    // file also shows that it did not grow.
    port_write_dword(0xFFFC, 0xCAFEF00D);

    put_dword(&ports, 0xE080, 0x12345678);
    ports[0xE072] = 0x00;
    put_dword(&ports, 0xFFFC, 0xCAFEF00D);
    EXPECT_EQ(tree.ports(), ports);
}

TEST_F(LinuxDoorTest, NoWindowsAndAWindowOverTheMemFile) {
    EXPECT_EQ(windows_is_running(), 0);
    tree.add_kestrel();
    ASSERT_EQ(find_board(&board_info), 0);  // the window is judged for the board found

    std::vector<uint8_t> rom = pattern_bytes(WINDOW, 3);
    tree.write_mem(ROM_BASE + 0x123, rom);
    // A file can only be mapped from a page boundary, so the door has to map from below this
    // address and return a pointer 0x123 into the page. The pattern read back shows whether that
    // offset is right.
    uint8_t* window = map_rom_window(ROM_BASE + 0x123, WINDOW);  // not page-aligned
    ASSERT_NE(window, nullptr);
    // The end of the window must fit in 32 bits, so an ordinary high mapping of a 64-bit process
    // would fail here.
    EXPECT_LE(reinterpret_cast<uintptr_t>(window) + WINDOW, uintptr_t(UINT32_MAX));
    std::vector<uint8_t> seen(WINDOW);
    for (uint32_t i = 0; i < WINDOW; i++)
        seen[i] = window_read_byte(window + i);
    EXPECT_EQ(seen, rom);
    // The first store saves the board's header and the window first.
    ::testing::internal::CaptureStdout();
    window_write_byte(window + 5, 0x77);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Configuration header saved to kestrel.rom.cfg-backup\nROM contents saved to kestrel.rom.rom-backup\n");
    // The backup still holds the old byte at offset 5, which shows it was taken before the store
    // went through.
    EXPECT_EQ(read_bytes(work / "kestrel.rom.rom-backup"), rom);
    rom[5] = 0x77;
    EXPECT_EQ(tree.read_mem(ROM_BASE + 0x123, WINDOW), rom);
}

// ---- whole runs --------------------------------------------------------------------------

TEST_F(LinuxDoorTest, ProgramsAndVerifiesThroughTheDoor) {
    if (!mapped_part_supported())
        GTEST_SKIP() << "the mapped part needs x86";
    // The board goes into the tree first; its configuration and ports are then noted as found, to
    // show after the run that all was put back.
    tree.add_kestrel();
    const std::vector<uint8_t> config = tree.config();
    const std::vector<uint8_t> ports = tree.ports();
    const std::vector<uint8_t> image = pattern_bytes(1000, 4);
    program_card_rom(image);
    std::vector<uint8_t> expected = image;
    // 1000 bytes need eight pages of 128, so the last page is filled up to 1024. The rest of the
    // ROM was not written and keeps the byte of a fresh part.
    expected.resize(1024, PAGE_FILL_BYTE);
    expected.resize(WINDOW, SIM_FRESH_BYTE);
    EXPECT_EQ(sim_flash(WINDOW), expected);
    EXPECT_EQ(tree.config(), config);  // ROM register and BAR0 back as found
    EXPECT_EQ(tree.ports(), ports);    // + 72h and + 84h back as found
    EXPECT_EQ(read_bytes(work / "card.rom.cfg-backup"), config);
    EXPECT_EQ(read_bytes(work / "card.rom.rom-backup"), std::vector<uint8_t>(WINDOW, SIM_FRESH_BYTE));

    // Every store went to a board set up for the run: ROM decoding at BAR0's
    // base, BAR0 moved 16 MB up, write enable (+ 72h, + 84h) at 0.
    ASSERT_FALSE(served.registers_at_store.empty());
    // The entries are ROM register, BAR0, + 72h and + 84h. The ROM register is the base with
    // enable bit 0 set, 0xD0000001, and BAR0 went from 0xD0000008 to 0xD1000008, so the two ranges
    // no longer overlap.
    for (const auto& registers : served.registers_at_store)
        ASSERT_EQ(registers, (std::array<uint32_t, 4>{ROM_BASE | 1, FAKE_BAR0 + 0x1000000, 0, 0}));

    // Forgets the accesses of the programming run, so that the loop below judges the compare run
    // alone.
    clear_mapped_accesses();
    DoorRun verified = run({"-v", "card.rom"});
    EXPECT_EQ(verified.output, "Verify Complete. No Errors\n");
    EXPECT_EQ(verified.status, 0);
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup.1"));  // a compare saves no backup
    EXPECT_EQ(tree.config(), config);
    EXPECT_EQ(tree.ports(), ports);
    for (const MappedAccess& a : mapped_accesses())
        ASSERT_FALSE(a.store) << "a compare run stored into the ROM";

    // Changes one byte in the part behind the door's back. XOR with 0xFF makes it differ whatever
    // the pattern holds there, and 0x1F0 lies within the 1000 bytes of the image, so the compare
    // must stop at that offset.
    sim_machine().flash[0x1F0] = static_cast<uint8_t>(image[0x1F0] ^ 0xFF);
    DoorRun differs = run({"-v", "card.rom"});
    char message[160];
    std::snprintf(message, sizeof message,
                  "Error: input & output data are different!!! offset: 0x1F0\n file: 0x%X prom: 0x%X\n",
                  unsigned(image[0x1F0]), unsigned(image[0x1F0] ^ 0xFF));
    EXPECT_EQ(differs.output, message);
    // A compare that ends in an error also has to put the registers back.
    EXPECT_EQ(tree.config(), config);
}

TEST_F(LinuxDoorTest, PageLoadIsTheCommandThenTheBytesInOrder) {
    if (!mapped_part_supported())
        GTEST_SKIP() << "the mapped part needs x86";
    tree.add_kestrel();
    const std::vector<uint8_t> image = pattern_bytes(300, 5);  // three pages, the last one filled
    write_bytes(work / "card.rom", image);
    serve_simulated_part();
    ASSERT_EQ(run({"card.rom"}).status, 0);

    // The complete list of accesses, in order: 32768 loads for the backup, then for each of three
    // pages 3 command stores, 128 data stores and 128 loads, then 384 loads for the final compare.
    // That makes 32768 + 777 + 384 = 33929.
    std::vector<MappedAccess> expected;
    for (uint32_t i = 0; i < WINDOW; i++)  // the ROM backup, before the first store
        expected.push_back({false, ROM_BASE + i, SIM_FRESH_BYTE});
    for (uint32_t page = 0; page < 3; page++) {
        // These three stores are the command that opens a page load. They must come directly
        // before the data bytes, with no load in between.
        expected.push_back({true, ROM_BASE + 0x5555, 0xAA});
        expected.push_back({true, ROM_BASE + 0x2AAA, 0x55});
        expected.push_back({true, ROM_BASE + 0x5555, 0xA0});
        for (uint32_t i = page * 128; i < page * 128 + 128; i++)
            expected.push_back({true, ROM_BASE + i, i < image.size() ? image[i] : PAGE_FILL_BYTE});
        for (uint32_t i = page * 128; i < page * 128 + 128; i++)  // read back after the wait
            expected.push_back({false, ROM_BASE + i, i < image.size() ? image[i] : PAGE_FILL_BYTE});
    }
    for (uint32_t i = 0; i < 384; i++)  // the compare pass
        expected.push_back({false, ROM_BASE + i, i < image.size() ? image[i] : PAGE_FILL_BYTE});
    const std::vector<MappedAccess>& seen = mapped_accesses();
    // The common part is compared first, so a failure names the first access that went wrong. The
    // sizes are compared last and catch a list that is merely too short or too long.
    for (size_t i = 0; i < std::min(seen.size(), expected.size()); i++)
        ASSERT_EQ(seen[i], expected[i]) << "access " << i << (seen[i].store ? " store " : " load ") << std::hex
                                        << seen[i].physical;
    EXPECT_EQ(seen.size(), expected.size());
}

TEST_F(LinuxDoorTest, RomAlreadyDecodingIsProgrammedWhereItIs) {
    if (!mapped_part_supported())
        GTEST_SKIP() << "the mapped part needs x86";
    // The ROM decodes at 0xC0000000 already: the run writes no configuration
    // register, and still saves the header before its first write.
    tree.add_kestrel(KESTREL_SLOT, 0xC0000001);
    const std::vector<uint8_t> config = tree.config();
    const std::vector<uint8_t> ports = tree.ports();
    // 256 bytes are exactly two pages, so nothing is filled up and the flash can be compared with
    // the image itself.
    const std::vector<uint8_t> image = pattern_bytes(256, 9);
    program_card_rom(image);
    EXPECT_EQ(sim_flash(256), image);
    EXPECT_EQ(tree.config(), config);
    EXPECT_EQ(tree.ports(), ports);
    EXPECT_EQ(read_bytes(work / "card.rom.cfg-backup"), config);
    ASSERT_FALSE(mapped_accesses().empty());
    // The window runs from 0xC0000000 to 0xC0007FFF, so its accesses agree in the upper 16 bits.
    // An access at BAR0's base would show as 0xD0000000.
    for (const MappedAccess& a : mapped_accesses())
        ASSERT_EQ(a.physical & 0xFFFF0000u, 0xC0000000u) << std::hex << a.physical;
}

TEST_F(LinuxDoorTest, Bar0MovesByTheSizeTheKernelShows) {
    if (!mapped_part_supported())
        GTEST_SKIP() << "the mapped part needs x86";
    // 32 MB: a ROM base 20 MB above BAR0's base is still inside it.
    tree.add_kestrel();
    // Must follow add_kestrel, which writes the resource file with the default 16 MB.
    tree.write_resource(KESTREL_SLOT, 0x2000000, FAKE_ROM_SIZE);
    std::string iomem = FAKE_IOMEM;
    const std::string claim = "d0000000-d0ffffff : 0000:01:00.0";
    // The memory map has to agree with the resource file: BAR0 now ends at d1ffffff, 32 MB above
    // its start. The new line has the same indentation, so it stays below the board's bus.
    iomem.replace(iomem.find(claim), claim.size(), "d0000000-d1ffffff : 0000:01:00.0");
    tree.set_kernel_file("proc/iomem", iomem);
    const std::vector<uint8_t> config = tree.config();
    const std::vector<uint8_t> image = pattern_bytes(512, 10);
    write_bytes(work / "card.rom", image);
    serve_simulated_part();
    // Set after serve_simulated_part, whose reset would undo it. The simulated board must decode
    // the same 32 MB that the kernel files show.
    sim_machine().bar0_size = 0x2000000;
    // 0xD1400000 is 0x1400000, 20 MB, above BAR0's base and so inside its 32 MB. Moved by 16 MB,
    // BAR0 would cover 0xD1000000 to 0xD2FFFFFF and still lie over the ROM. Moved by its own size
    // it starts at 0xD2000000, clear of the window.
    DoorRun r = run({"-r=D1400000", "card.rom"});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(sim_flash(512), image);  // in the flash, not in board memory
    ASSERT_FALSE(served.registers_at_store.empty());
    for (const auto& registers : served.registers_at_store)
        ASSERT_EQ(registers, (std::array<uint32_t, 4>{0xD1400001, FAKE_BAR0 + 0x2000000, 0, 0}));
    EXPECT_EQ(tree.config(), config);
}

TEST_F(LinuxDoorTest, SizesOfTheKernelStopARunBeforeAnyWrite) {
    // Each case makes one size unknown or unfit. The last ROM has 0x4000 bytes and ends below the
    // command address 0x5555, so the part could not be given its commands. The image of the third
    // case is a single byte too large.
    const struct {
        const char* name;
        bool resource;  // the resource file exists
        uint32_t rom_size;
        size_t image_size;
        std::string expected;
    } cases[] = {
        {"NoResourceFile", false, FAKE_ROM_SIZE, 1000,
         "Couldn't read the sizes of BAR0 and the ROM from " +
             (tree.device_folder(KESTREL_SLOT) / "resource").string() + ": No such file or directory\n"},
        {"NoRom", true, 0, 1000, "The board has no expansion ROM to program (its ROM BAR decodes nothing)\n"},
        {"ImageLargerThanTheRom", true, FAKE_ROM_SIZE, FAKE_ROM_SIZE + 1,
         "Image of 32769 bytes is larger than the ROM (32768 bytes)\n"},
        {"RomTooSmallForTheCommands", true, 0x4000, 1000,
         "The ROM of 16384 bytes does not reach the flash's command address 0x5555\n"},
    };
    for (const auto& c : cases) {
        // The folder is made anew for each case, so that a resource file removed or changed by the
        // case before does not carry over.
        std::filesystem::remove_all(tree.device_folder(KESTREL_SLOT));
        tree.add_kestrel();
        if (c.resource)
            tree.write_resource(KESTREL_SLOT, FAKE_BAR0_SIZE, c.rom_size);
        else
            std::filesystem::remove(tree.device_folder(KESTREL_SLOT) / "resource");
        const std::vector<uint8_t> config = tree.config();
        const std::vector<uint8_t> ports = tree.ports();
        write_bytes(work / "card.rom", pattern_bytes(c.image_size, 11));
        // Run in a child, because on such a refusal the door ends its process itself.
        DoorRun r = run_in_child({"card.rom"});
        EXPECT_EQ(r.output, c.expected) << c.name;
        EXPECT_EQ(r.status, 255) << c.name;
        EXPECT_EQ(tree.config(), config) << c.name;
        EXPECT_EQ(tree.ports(), ports) << c.name;
        // No backup file means the run stopped before its first write, since the header is saved
        // ahead of that.
        EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup")) << c.name;
    }
}

TEST_F(LinuxDoorTest, AShadowedRomIsSizedAtItsRegister) {
    // The kernel shows the boot board's ROM as its shadow copy (128 KB at
    // C0000h, flag 2); the ROM register itself is sized then, enable bit 0.
    // A fake config file keeps all ones: 2 KB, too small for the commands.
    tree.add_kestrel();
    // 0xC0000 to 0xDFFFF is 0x20000 bytes, 128 KB. If the door took this for the size of the ROM,
    // the run would not end with the message expected below.
    tree.set_resource(6, 0xC0000, 0xDFFFF);
    std::vector<uint8_t> bytes = read_bytes(tree.device_folder(KESTREL_SLOT) / "resource");
    std::string resource(bytes.begin(), bytes.end());
    size_t rom_line = 0;
    // Skips six line ends, which leaves rom_line at the start of the seventh line, the ROM's.
    for (int i = 0; i < 6; i++)
        rom_line = resource.find('\n', rom_line) + 1;
    // The last three digits before the line end belong to the flags: set_resource wrote 0x40200,
    // and this makes it 0x40212, in which flag 2 is set.
    resource.replace(resource.find('\n', rom_line) - 3, 3, "212");
    write_bytes(tree.device_folder(KESTREL_SLOT) / "resource", std::vector<uint8_t>(resource.begin(), resource.end()));
    const std::vector<uint8_t> config = tree.config();
    write_bytes(work / "card.rom", pattern_bytes(1000, 15));
    DoorRun r = run_in_child({"-v", "card.rom"});
    // With all ones kept, the lowest address bit of the ROM register that is set is bit 11, and 1
    // << 11 is 2048 bytes.
    EXPECT_EQ(r.output, "The ROM of 2048 bytes does not reach the flash's command address 0x5555\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(tree.config(), config);  // the ROM register put back
}

TEST_F(LinuxDoorTest, DecodingOffAndA64BitBar0AreRefusedBeforeAnyWrite) {
    // The first value clears bit 1 of the command register, memory decoding, and leaves bit 0 on:
    // 7 becomes 5. The second sets bit 2 of BAR0, which marks a 64-bit range, so 8 becomes 0xC in
    // the low digit.
    const struct {
        uint16_t reg;
        uint32_t value;
        const char* expected;
    } cases[] = {
        {0x04, 0x02000005,
         "Board decoding off, command register=0x0005: I/O (bit 0) and memory (bit 1) decoding "
         "must be on\n"},
        {0x10, 0xD000000C,
         "BAR0 is a 64-bit memory range, BAR0=0xd000000c: not supported (14h holds its upper half, not BAR1)\n"},
    };
    for (const auto& c : cases) {
        // Starts each case from an unchanged board; the value spoiled by the case before is gone
        // with the folder.
        std::filesystem::remove_all(tree.device_folder(KESTREL_SLOT));
        tree.add_kestrel();
        std::vector<uint8_t> config = tree.config();
        put_dword(&config, c.reg, c.value);
        write_bytes(tree.device_folder(KESTREL_SLOT) / "config", config);
        const std::vector<uint8_t> ports = tree.ports();
        write_bytes(work / "card.rom", pattern_bytes(1000, 12));
        DoorRun r = run_in_child({"card.rom"});
        EXPECT_EQ(r.output, c.expected);
        EXPECT_EQ(r.status, 255);
        EXPECT_EQ(tree.config(), config);
        EXPECT_EQ(tree.ports(), ports);
        EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup"));
    }
}

// Four runs on the same tree, each failing at a different point. They depend on one another: the
// first leaves card.rom.cfg-backup behind, so a backup of a later run would get a number, and each
// later part first repairs what the one before it broke.
TEST_F(LinuxDoorTest, StopsPutTheBoardBack) {
    tree.add_kestrel();
    const std::vector<uint8_t> config = tree.config();
    const std::vector<uint8_t> ports = tree.ports();
    write_bytes(work / "card.rom", pattern_bytes(1000, 6));
    tree.write_mem(ROM_BASE, std::vector<uint8_t>(WINDOW, 0x5A));  // a plain mem file reaches the window

    // The ROM backup cannot be written: stop with the configuration
    // registers that the set-up wrote put back, before any port write.
    DoorRun no_room = run_in_child({"card.rom"}, 4096);
    EXPECT_EQ(no_room.output,
              "Configuration header saved to card.rom.cfg-backup\n"
              "Couldn't save the ROM contents to card.rom.rom-backup: File too large\n");
    EXPECT_EQ(no_room.status, 255);
    EXPECT_EQ(tree.config(), config);
    EXPECT_EQ(tree.ports(), ports);
    // The part of the backup that did fit must be gone too, so that nobody takes it for a whole
    // one.
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.rom-backup"));

    // A header too short to back up: stop before the first write.
    std::vector<uint8_t> short_config(config.begin(), config.begin() + 0x38);
    write_bytes(tree.device_folder(KESTREL_SLOT) / "config", short_config);
    DoorRun short_header = run_in_child({"card.rom"});
    EXPECT_EQ(short_header.output,
              "Couldn't read the configuration header of the board for card.rom.cfg-backup: too short\n");
    EXPECT_EQ(short_header.status, 255);
    EXPECT_EQ(tree.config(), short_config);
    EXPECT_EQ(tree.ports(), ports);

    // No mem file: the mapping fails before anything is written or saved.
    write_bytes(tree.device_folder(KESTREL_SLOT) / "config", config);
    std::filesystem::remove(tree.mem_path());
    DoorRun no_mem = run_in_child({"card.rom"});
    EXPECT_EQ(no_mem.output, "Couldn't open " + tree.mem_path().string() +
                                 " for ROMBASE: No such file or directory\n"
                                 "DPMI call to map physical -> virtual for ROMBASE failed\n");
    EXPECT_EQ(no_mem.status, 255);
    EXPECT_EQ(tree.config(), config);
    // The first run's file already has the plain name, so a new backup would be called .1.
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup.1"));

    // No port file: stop at the first port access, before any write.
    tree.write_mem(ROM_BASE, std::vector<uint8_t>(WINDOW, 0x5A));
    std::filesystem::remove(tree.port_path());
    DoorRun no_ports = run_in_child({"card.rom"});
    EXPECT_EQ(no_ports.output,
              "Couldn't open " + tree.port_path().string() + " for port access: No such file or directory\n");
    EXPECT_EQ(no_ports.status, 255);
    EXPECT_EQ(tree.config(), config);
}

TEST_F(LinuxDoorTest, EachStopSignalFinishesThePageAndPutsTheBoardBack) {
    // A plain mem file takes every page at once: a run of the whole ROM lasts
    // seconds.
    tree.add_kestrel();
    const std::vector<uint8_t> config = tree.config();
    const std::vector<uint8_t> ports = tree.ports();
    std::vector<uint8_t> image(FAKE_ROM_SIZE);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i % 251);  // never 0xFF, the erased byte
    write_bytes(work / "card.rom", image);
    const struct {
        int number;
        const char* name;
    } signals[] = {
        {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}, {SIGTSTP, "SIGTSTP"}};
    for (const auto& sig : signals) {
        // With the old files gone, each run uses the plain names again and the expected output is
        // the same for every signal.
        for (const char* backup : {"card.rom.cfg-backup", "card.rom.rom-backup"})
            std::filesystem::remove(work / backup);
        // Back to an erased ROM, so that bytes equal to the image can only come from this run.
        tree.write_mem(ROM_BASE, std::vector<uint8_t>(image.size(), 0xFF));
        pid_t child = start_in_child({"card.rom"});
        // Programming has begun once the write enable at + 72h is 0.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Ends as soon as the door clears the byte that held FAKE_REG72. The run before put that
        // byte back, so the wait does not end early for the second signal and later ones. The
        // deadline keeps a door that never gets so far from hanging the test.
        while (tree.ports()[FAKE_IO_BASE + 0x72] != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(child, sig.number);
        DoorRun r = finish_child(child);
        // This holds for SIGTSTP too: finish_child would report -1000 if the signal had stopped
        // the child instead of ending the run in order.
        EXPECT_EQ(r.status, 255) << sig.name;
        EXPECT_EQ(r.output, std::string("Configuration header saved to card.rom.cfg-backup\n"
                                        "ROM contents saved to card.rom.rom-backup\n"
                                        "Stopped by ") +
                                sig.name +
                                ": the board's registers are back as they were; the ROM may hold part "
                                "of the image\n");
        EXPECT_EQ(tree.config(), config) << sig.name;
        EXPECT_EQ(tree.ports(), ports) << sig.name;
        // Whole pages of the image, then erased bytes (but the command bytes,
        // which a plain file keeps): the page in hand was finished, no later
        // one begun.
        std::vector<uint8_t> rom = tree.read_mem(ROM_BASE, image.size());
        // Every page's command stores leave their bytes in the plain file at these two offsets,
        // even over image bytes already written. Taking the image's bytes there keeps the compare
        // below from breaking off at them.
        rom[FLASH_COMMAND_ADDRESS_1] = image[FLASH_COMMAND_ADDRESS_1];
        rom[FLASH_COMMAND_ADDRESS_2] = image[FLASH_COMMAND_ADDRESS_2];
        // The number of leading bytes that agree with the image. Since the image holds no 0xFF,
        // the count ends exactly at the first byte not written.
        size_t written = std::mismatch(rom.begin(), rom.end(), image.begin()).first - rom.begin();
        EXPECT_EQ(written % FLASH_PAGE_SIZE, 0u) << sig.name;
        // Were the whole image there, the signal would have come too late to test anything.
        EXPECT_LT(written, image.size()) << sig.name;
        for (size_t i = written; i < rom.size(); i++) {
            if (i != FLASH_COMMAND_ADDRESS_1 && i != FLASH_COMMAND_ADDRESS_2) {
                ASSERT_EQ(rom[i], 0xFF) << sig.name << " offset " << i;
            }
        }
    }
}

TEST_F(LinuxDoorTest, AHundredEarlierBackupsLeaveRoomForTheNext) {
    tree.add_kestrel();
    write_bytes(work / "card.rom", pattern_bytes(200, 13));
    tree.write_mem(ROM_BASE, pattern_bytes(WINDOW, 14));
    for (const char* suffix : {".cfg-backup", ".rom-backup"}) {
        // The plain name and the numbers 1 to 99 make a hundred files of each kind, so the next
        // free number is the first with three digits.
        write_bytes(work / (std::string("card.rom") + suffix), {1});
        for (int n = 1; n < 100; n++)
            write_bytes(work / ("card.rom" + std::string(suffix) + "." + std::to_string(n)), {1});
    }
    DoorRun r = run_in_child({"card.rom"});
    EXPECT_EQ(r.output,
              "Configuration header saved to card.rom.cfg-backup.100\n"
              "ROM contents saved to card.rom.rom-backup.100\n"
              "PROM programmed successfully...\n");
    EXPECT_EQ(r.status, 0);
}

TEST_F(LinuxDoorTest, BackupsNeverReplaceEarlierOnes) {
    tree.add_kestrel();
    write_bytes(work / "card.rom", pattern_bytes(200, 7));
    // The plain name and .1 are taken, with contents that cannot be mistaken for a header, so a
    // file that was overwritten would show.
    write_bytes(work / "card.rom.cfg-backup", {1, 2, 3});
    write_bytes(work / "card.rom.cfg-backup.1", {4, 5, 6});
    tree.write_mem(ROM_BASE, pattern_bytes(WINDOW, 8));
    DoorRun r = run({"card.rom"});
    // Only the first line matters here: it names the configuration backup and its number.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n') + 1), "Configuration header saved to card.rom.cfg-backup.2\n");
    EXPECT_EQ(read_bytes(work / "card.rom.cfg-backup"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(read_bytes(work / "card.rom.cfg-backup.1"), (std::vector<uint8_t>{4, 5, 6}));
    // Comparing with the configuration after the run works because the run puts the registers back
    // to the state that was saved.
    EXPECT_EQ(read_bytes(work / "card.rom.cfg-backup.2"), tree.config());
}

// ---- what the kernel knows, before the first write --------------------------------

// FAKE_IOMEM with `line` put in after the line that ends with `after`.
std::string iomem_with(const std::string& after, const std::string& line) {
    std::string map = FAKE_IOMEM;
    size_t at = map.find(after + "\n");
    if (at == std::string::npos)
        throw std::runtime_error("no line " + after);
    return map.insert(at + after.size() + 1, line + "\n");
}

// FAKE_IOMEM with `line` replaced by `by` ("" removes it).
std::string iomem_replacing(const std::string& line, const std::string& by) {
    std::string map = FAKE_IOMEM;
    size_t at = map.find(line + "\n");
    if (at == std::string::npos)
        throw std::runtime_error("no line " + line);
    return map.replace(at, line.size() + 1, by.empty() ? by : by + "\n");
}

// One state of the kernel's files and what the door makes of it. All the files are written anew
// for each case, so an empty string stands for an empty file, or for the default map in the case
// of `iomem`.
struct KernelViewCase {
    const char* name;
    std::vector<std::string> arguments;  // before the image, card.rom
    std::string iomem;                   // "" FAKE_IOMEM
    std::string mtrr;
    std::string pat;
    const char* driver;  // the board's driver link names it, nullptr none
    std::string output;  // "" a run that verifies
    AddressRange rom{};  // the ROM's resource as the kernel shows it
};

// The common end of the refusals that advise another base. It names the bus window of FAKE_IOMEM,
// so a case that changes that window has to spell out its own text.
const std::string CHOOSE_R =
    "; choose -r inside the board's bus window (PCI Bus 0000:01: c0000000-dfffffff) where /proc/iomem shows "
    "nothing else\n";
const std::string FRAMEBUFFER_HINT =
    "the console draws on the board: boot without vga= or video= (or with nomodeset) so that no framebuffer "
    "takes it\n";

TEST_F(LinuxDoorTest, RefusesWhatTheKernelShowsInTheWay) {
    // The leading spaces belong to the line: the cases put lines with six spaces after it to place
    // them inside BAR0, and lines with four to place them beside it.
    const std::string board = "    d0000000-d0ffffff : 0000:01:00.0";
    // Every case is a compare, so an accepted one changes nothing either. Several sit right at a
    // limit: BAR0 would move to d1000000-d1ffffff, which a bus window ending at d0ffffff shuts out
    // and a device at d1800000 blocks. Write-combining from d0004000 touches the ROM window
    // d0000000-d0007fff and is refused, while from d0008000 it starts just behind the window and
    // is accepted.
    const KernelViewCase cases[] = {
        {"DriverBound",
         {"-v"},
         "",
         "",
         "",
         "kestrelfb",
         "The board at 0000:01:00.0 is in use by the driver kestrelfb: unbind it first (echo 0000:01:00.0 > "
         "/sys/bus/pci/drivers/kestrelfb/unbind)\n"},
        {"VesaFramebufferInBar0",
         {"-v", "-r=C8000000"},
         iomem_with(board, "      d0000000-d02fffff : vesafb"),
         "",
         "",
         nullptr,
         "The board at 0000:01:00.0 is in use: vesafb d0000000-d02fffff lies in its BAR0; " + FRAMEBUFFER_HINT},
        {"BootFramebufferInTheWindow",
         {"-v", "-r=C0000000"},
         iomem_with("  c0000000-dfffffff : PCI Bus 0000:01",
                    "    c0000000-c001ffff : 0000:01:00.0\n      c0000000-c001ffff : BOOTFB"),
         "",
         "",
         nullptr,
         "The board at 0000:01:00.0 is in use: BOOTFB c0000000-c001ffff lies in the ROM window; " + FRAMEBUFFER_HINT},
        {"DriversRegionInBar0",
         {"-v"},
         iomem_with(board, "      d0800000-d0800fff : kestrel-regs"),
         "",
         "",
         nullptr,
         "The board at 0000:01:00.0 is in use: kestrel-regs d0800000-d0800fff lies in its BAR0; stop or "
         "unload what holds it first\n"},
        {"MoveBeyondTheBusWindow",
         {"-v"},
         iomem_replacing("  c0000000-dfffffff : PCI Bus 0000:01", "  c0000000-d0ffffff : PCI Bus 0000:01"),
         "",
         "",
         nullptr,
         "BAR0 cannot move off the ROM window to d1000000-d1ffffff: it lies outside the board's bus window (PCI "
         "Bus 0000:01: c0000000-d0ffffff); choose -r inside the board's bus window (PCI Bus 0000:01: "
         "c0000000-d0ffffff) where /proc/iomem shows nothing else\n"},
        {"MoveOntoAnotherDevice",
         {"-v"},
         iomem_with(board, "    d1800000-d180ffff : 0000:01:00.1"),
         "",
         "",
         nullptr,
         "BAR0 cannot move off the ROM window to d1000000-d1ffffff: it overlaps 0000:01:00.1 "
         "d1800000-d180ffff" +
             CHOOSE_R},
        {"RomBaseInRam",
         {"-v", "-r=0E000000"},
         "",
         "",
         "",
         nullptr,
         "ROMBASE 0x0E000000 (window 0e000000-0e007fff) lies outside the board's bus window (PCI Bus 0000:01: "
         "c0000000-dfffffff), over System RAM 00100000-bfffffff" +
             CHOOSE_R},
        {"RomBaseOnTheFirmware",
         {"-v", "-r=FF000000"},
         "",
         "",
         "",
         nullptr,
         "ROMBASE 0xFF000000 (window ff000000-ff007fff) lies outside the board's bus window (PCI Bus 0000:01: "
         "c0000000-dfffffff), over Reserved ff000000-ffffffff" +
             CHOOSE_R},
        {"RomBaseOnTheIoApic",
         {"-v", "-r=FEC00000"},
         "",
         "",
         "",
         nullptr,
         "ROMBASE 0xFEC00000 (window fec00000-fec07fff) lies outside the board's bus window (PCI Bus 0000:01: "
         "c0000000-dfffffff), over IOAPIC 0 fec00000-fec003ff" +
             CHOOSE_R},
        {"RomBaseOnAnotherBus",
         {"-v", "-r=E0000000"},
         "",
         "",
         "",
         nullptr,
         "ROMBASE 0xE0000000 (window e0000000-e0007fff) lies outside the board's bus window (PCI Bus 0000:01: "
         "c0000000-dfffffff), over 0000:00:19.0 e0000000-e001ffff" +
             CHOOSE_R},
        {"RomBaseOnASibling",
         {"-v", "-r=C0000000"},
         iomem_with("  c0000000-dfffffff : PCI Bus 0000:01", "    c0000000-c0003fff : 0000:01:00.1"),
         "",
         "",
         nullptr,
         "ROMBASE 0xC0000000 (window c0000000-c0007fff) overlaps 0000:01:00.1 c0000000-c0003fff" + CHOOSE_R},
        {"Bar0NotClaimed",
         {"-v"},
         iomem_replacing(board, ""),
         "",
         "",
         nullptr,
         "Cannot check where the ROM will decode: /proc/iomem shows no claim for BAR0 (d0000000-d0ffffff) of "
         "0000:01:00.0, so what else lives near it is unknown; let the kernel assign the board's resources "
         "first\n"},
        {"WriteCombiningRegister",
         {"-v"},
         "",
         "reg00: base=0x000000000 (    0MB), size= 2048MB, count=1: write-back\n"
         "reg01: base=0x0d0000000 ( 3328MB), size=   16MB, count=1: write-combining\n",
         "",
         nullptr,
         "The ROM window d0000000-d0007fff is write-combining (/proc/mtrr reg01: base=0x0d0000000 ( 3328MB), "
         "size=   16MB, count=1: write-combining); the command stores could merge there, which the part does not "
         "take: remove that register first (echo disable=1 > /proc/mtrr)\n"},
        {"WriteCombiningMapping",
         {"-v"},
         "",
         "",
         "PAT memtype list:\nPAT: [mem 0x00000000d0004000-0x00000000d0005000] write-combining\n",
         nullptr,
         "The ROM window d0000000-d0007fff is mapped write-combining (PAT: [mem "
         "0x00000000d0004000-0x00000000d0005000] write-combining); the command stores could merge there, which "
         "the part does not take: stop the driver or program that mapped it first\n"},
        // What may lie there: the ROM over BAR0 (which moves) or over its own
        // claim, memory types other than write-combining, write-combining
        // elsewhere, a framebuffer of another board.
        {"DefaultPlacement",
         {"-v"},
         "",
         "reg00: base=0x0c0000000 ( 3072MB), size= 1024MB, count=1: uncachable\n"
         "reg01: base=0x0d1000000 ( 3344MB), size=   16MB, count=1: write-combining\n",
         "PAT: [mem 0x00000000d0000000-0x00000000d0008000] uncached-minus\n"
         "PAT: [mem 0x00000000d0008000-0x00000000d0009000] write-combining\n",
         nullptr,
         ""},
        {"RomBaseOverItsOwnRomClaim",
         {"-v", "-r=C0000000"},
         iomem_with("  c0000000-dfffffff : PCI Bus 0000:01", "    c0000000-c0005fff : 0000:01:00.0"),
         "",
         "",
         nullptr,
         "",
         {0xC0000000, 0xC0005FFF}},
        {"AnotherBoardsFramebuffer",
         {"-v", "-r=C8000000"},
         iomem_with("  e0000000-e001ffff : 0000:00:19.0",
                    "  f0000000-f0ffffff : 0000:00:02.0\n"
                    "    f0000000-f02fffff : vesafb"),
         "",
         "",
         nullptr,
         ""},
    };
    tree.add_kestrel();
    const std::vector<uint8_t> config = tree.config();
    const std::vector<uint8_t> ports = tree.ports();
    const std::vector<uint8_t> rom = pattern_bytes(0x5000, 10);
    write_bytes(work / "card.rom", rom);
    // The bases at which the accepted cases compare: the default one and those given with -r. Each
    // needs the contents of card.rom, or the compare would report a difference.
    for (uint32_t at : {ROM_BASE, 0xC0000000u, 0xC8000000u})
        tree.write_mem(at, rom);
    for (const KernelViewCase& c : cases) {
        // All three files are written for every case, so nothing of the case before stays in
        // force.
        tree.set_kernel_file("proc/iomem", c.iomem.empty() ? FAKE_IOMEM : c.iomem);
        tree.set_kernel_file("proc/mtrr", c.mtrr);
        tree.set_kernel_file("sys/kernel/debug/x86/pat_memtype_list", c.pat);
        // The kernel shows the ROM's size even where it assigned no range.
        tree.set_resource(6, c.rom.start, c.rom.end != 0 ? c.rom.end : FAKE_ROM_SIZE - 1);
        std::filesystem::path driver = tree.device_folder(KESTREL_SLOT) / "driver";
        // Removes the link itself, not what it points to, and does nothing when there is none. The
        // target need not exist: the case needs only the driver's name at the end of the link.
        std::filesystem::remove(driver);
        if (c.driver != nullptr)
            std::filesystem::create_directory_symlink(std::string("../../../bus/pci/drivers/") + c.driver, driver);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back("card.rom");
        // Counted because the accepted cases share the folder; a refused run must add nothing to
        // it, whatever is there already.
        auto files_before = std::distance(std::filesystem::directory_iterator(work), {});
        DoorRun r = run_in_child(arguments);
        if (c.output.empty()) {
            EXPECT_EQ(r.status, 0) << c.name;
            EXPECT_NE(r.output.find("Verify Complete. No Errors\n"), std::string::npos) << c.name << ": " << r.output;
        } else {
            EXPECT_EQ(r.output, c.output) << c.name;
            EXPECT_EQ(r.status, 255) << c.name;
            // Refused before the first write, so before any backup.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work), {}), files_before) << c.name;
        }
        EXPECT_EQ(tree.config(), config) << c.name;
        EXPECT_EQ(tree.ports(), ports) << c.name;
    }
}

TEST_F(LinuxDoorTest, NoMemoryMapNoRun) {
    tree.add_kestrel();
    write_bytes(work / "card.rom", pattern_bytes(100, 11));
    const std::filesystem::path iomem = tree.root() / "proc/iomem";
    // First without the file, then with an empty one. Both leave the door unable to tell what lies
    // near the board, and the message has to say which it was. Even a compare is refused then.
    for (bool exists : {false, true}) {
        std::filesystem::remove(iomem);
        if (exists)
            tree.set_kernel_file("proc/iomem", "");
        DoorRun r = run_in_child({"-v", "card.rom"});
        EXPECT_EQ(r.output, "Couldn't read " + iomem.string() + ", which tells what else lives near the board: " +
                                (exists ? "empty" : "No such file or directory") + "\n");
        EXPECT_EQ(r.status, 255);
    }
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup"));
}

// Why the kernel refused /dev/mem, from what it shows.
TEST(PermissionHint, NamesTheCause) {
    // The framebuffer covers d0000000-d02fffff, the first 3 MB of BAR0, so the ranges below can
    // lie inside it or past it.
    const std::vector<IomemEntry> iomem =
        parse_iomem(iomem_with("    d0000000-d0ffffff : 0000:01:00.0", "      d0000000-d02fffff : vesafb"));
    // The square brackets mark the lockdown mode in force. The first range also lies in the
    // framebuffer, yet the lockdown is named, so that cause comes first. The last range starts at
    // d0400000, past the framebuffer, and has no driver on it, which leaves the general
    // restriction of /dev/mem.
    struct Case {
        const char* lockdown;
        AddressRange range;
        std::string hint;
    } cases[] = {
        {"none integrity [confidentiality]\n",
         {0xD0000000, 0xD0005FFF},
         "The kernel is locked down ([confidentiality]): it lets no program map device memory or write PCI "
         "registers; boot it without lockdown (no lockdown= on its command line, secure boot off)"},
        {"[none] integrity confidentiality\n",
         {0x0E000000, 0x0E005FFF},
         "0e000000-0e005fff is RAM (System RAM 00100000-bfffffff), which /dev/mem does not map; choose -r inside "
         "the board's bus window"},
        {"",
         {0xD0001000, 0xD0006FFF},
         "vesafb d0000000-d02fffff holds that range and the kernel maps no range a driver holds: let it go first, "
         "or boot with iomem=relaxed"},
        {"[none] integrity\n",
         {0xD0400000, 0xD0405FFF},
         "The kernel restricts /dev/mem (CONFIG_STRICT_DEVMEM): boot with iomem=relaxed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(permission_hint(iomem, c.lockdown, c.range), c.hint) << c.lockdown << std::hex << c.range.start;
}

// The kernel's map as a tree: depth by indentation, each line under the one
// it is indented below.
TEST(ParseIomem, ReadsTheTree) {
    // Adds three lines to the map: one that is no entry, one indented too deeply to have a parent,
    // and one above 4 GB. The first two are dropped, so 15 + 1 = 16 entries are left.
    std::vector<IomemEntry> map = parse_iomem(std::string(FAKE_IOMEM) +
                                              "not a line\n"
                                              "        f0000000-f0000fff : deeper than any line before\n"
                                              "100000000-17fffffff : PCI Bus 0000:00\n");
    std::vector<int> parents;
    for (const IomemEntry& e : map)
        parents.push_back(e.parent);
    // Each number is the index of the line above it in the tree, -1 at the top level. Entry 8, the
    // board, lies under 7, its bus, and entry 9 goes back one level and lies under 6 again.
    EXPECT_EQ(parents, (std::vector<int>{-1, -1, -1, 2, -1, 4, -1, 6, 7, 6, 9, -1, -1, -1, -1, -1}));
    ASSERT_EQ(map.size(), 16u);
    EXPECT_EQ(map[8].name, "0000:01:00.0");
    EXPECT_EQ(map[8].range.start, 0xD0000000u);
    EXPECT_EQ(map[8].range.end, 0xD0FFFFFFu);
    EXPECT_EQ(map[13].name, "Local APIC");
    EXPECT_EQ(map[15].name, "PCI Bus 0000:00");
    // This start needs 33 bits, so a range kept in 32 bits would turn it into 0.
    EXPECT_EQ(map[15].range.start, 0x100000000u);
    EXPECT_EQ(map[15].range.end, 0x17FFFFFFFu);
}

}  // namespace
