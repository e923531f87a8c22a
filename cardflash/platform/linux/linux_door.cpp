// The platform services on Linux (see linux.h for the mapping).
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>

#if defined(__i386__) || defined(__x86_64__)
#include <sys/io.h>
#define CARDFLASH_HAVE_PORT_INSTRUCTIONS 1
#endif

#include "cardflash/cardflash.h"
#include "cardflash/platform/linux/board_checks.h"
#include "cardflash/platform/linux/linux.h"
#include "cardflash/platform/pci_bios.h"
#include "cardflash/platform/platform.h"

namespace {

LinuxDoor the_door;

constexpr uint32_t PCI_SIGNATURE = 0x20494350;  // "PCI "
constexpr uint32_t PCI_CONFIG_SPACE = 256;      // registers a BIOS call reaches
constexpr uint32_t IO_BLOCK = 256;              // ports granted by one ioperm

std::string in_root(const char* path) {
    return the_door.root + path;
}

// ---- the sysfs PCI tree ----------------------------------------------------

struct PciFunction {
    unsigned domain, bus, device, function;
    std::string name;  // "0000:01:00.0"
};

bool read_id(const std::string& path, uint16_t* id) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return false;
    unsigned value = 0;
    bool ok = std::fscanf(file, "%x", &value) == 1 && value <= 0xFFFF;
    std::fclose(file);
    *id = static_cast<uint16_t>(value);
    return ok;
}

std::string devices_folder() {
    return in_root("/sys/bus/pci/devices");
}

// The functions of PCI domain 0 (the only one BH and BL can name), in bus
// order: the order in which a BIOS's device search counts them.
bool list_functions(std::vector<PciFunction>* functions) {
    DIR* folder = opendir(devices_folder().c_str());
    if (folder == nullptr)
        return false;
    while (const dirent* entry = readdir(folder)) {
        PciFunction f{};
        char end = 0;
        if (std::sscanf(entry->d_name, "%x:%x:%x.%x%c", &f.domain, &f.bus, &f.device, &f.function, &end) != 4 ||
            f.domain != 0 || f.bus > 0xFF || f.device > 0x1F || f.function > 7)
            continue;
        f.name = entry->d_name;
        functions->push_back(f);
    }
    closedir(folder);
    std::sort(functions->begin(), functions->end(), [](const PciFunction& a, const PciFunction& b) {
        return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
    });
    return true;
}

std::string config_path(uint16_t bus_devfn) {
    char name[32];
    std::snprintf(name, sizeof name, "/0000:%02x:%02x.%x/config", bus_devfn >> 8, (bus_devfn >> 3) & 0x1F,
                  bus_devfn & 7);
    return devices_folder() + name;
}

// Index `index` among the functions with the vendor and device ID.
uint8_t find_device(uint16_t vendor, uint16_t device, uint16_t index, uint16_t* bus_devfn) {
    std::vector<PciFunction> functions;
    if (!list_functions(&functions))
        return PCI_DEVICE_NOT_FOUND;
    for (const PciFunction& f : functions) {
        uint16_t v = 0;
        uint16_t d = 0;
        std::string folder = devices_folder() + "/" + f.name;
        if (!read_id(folder + "/vendor", &v) || !read_id(folder + "/device", &d) || v != vendor || d != device)
            continue;
        if (index-- == 0) {
            *bus_devfn = static_cast<uint16_t>(f.bus << 8 | f.device << 3 | f.function);
            return PCI_SUCCESSFUL;
        }
    }
    return PCI_DEVICE_NOT_FOUND;
}

uint8_t check_register(uint16_t reg, uint32_t width) {
    return reg % width != 0 || reg + width > PCI_CONFIG_SPACE ? PCI_BAD_REGISTER_NUMBER : PCI_SUCCESSFUL;
}

// Configuration space is little-endian whatever the processor.
uint8_t read_config(uint16_t bus_devfn, uint16_t reg, uint32_t width, uint32_t* value) {
    if (uint8_t bad = check_register(reg, width))
        return bad;
    int fd = open(config_path(bus_devfn).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return PCI_DEVICE_NOT_FOUND;
    uint8_t bytes[4] = {};
    ssize_t got = pread(fd, bytes, width, reg);
    close(fd);
    if (got != static_cast<ssize_t>(width))
        return PCI_BAD_REGISTER_NUMBER;  // beyond what the kernel shows this user
    *value = 0;
    for (uint32_t i = 0; i < width; i++)
        *value |= uint32_t(bytes[i]) << (8 * i);
    return PCI_SUCCESSFUL;
}

[[noreturn]] void stop_run();

uint8_t linux_window_read_byte(const uint8_t* address) {
    return *reinterpret_cast<const volatile uint8_t*>(address);
}

// A new backup file: NAME, or NAME.1, NAME.2 ... when NAME exists, so that
// no earlier backup (perhaps the only copy of a board's original ROM) is
// replaced. The name used, or "" with errno set.
std::string save_backup(const std::string& name, const uint8_t* bytes, size_t size) {
    for (int n = 0; n < BACKUP_NAMES; n++) {
        std::string path = n == 0 ? name : name + "." + std::to_string(n);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return "";
        }
        size_t done = 0;
        while (done < size) {
            ssize_t put = write(fd, bytes + done, size - done);
            if (put <= 0)
                break;
            done += static_cast<size_t>(put);
        }
        int saved_errno = done == size ? 0 : (errno != 0 ? errno : EIO);
        if (fsync(fd) != 0 && saved_errno == 0)
            saved_errno = errno;
        if (close(fd) != 0 && saved_errno == 0)
            saved_errno = errno;
        if (saved_errno == 0)
            return path;
        unlink(path.c_str());
        errno = saved_errno;
        return "";
    }
    errno = EEXIST;
    return "";
}

// ---- stop signals --------------------------------------------------------------

// From the run's first change to the board until it ends, these signals ask
// for a stop instead of ending the process at once: the run finishes the page
// in hand, puts the board back and says so (stop_requested). During a page
// load they are blocked, so that the handler cannot come between its stores.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

volatile sig_atomic_t caught_signal = 0;

void on_stop_signal(int number) {
    if (caught_signal == 0)
        caught_signal = number;
}

sigset_t stop_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int number : STOP_SIGNALS)
        sigaddset(&set, number);
    return set;
}

// Before the first change to the board.
void catch_stop_signals() {
    LinuxDoor& d = the_door;
    if (d.catching_signals)
        return;
    d.catching_signals = true;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    action.sa_mask = stop_signal_set();
    for (int number : STOP_SIGNALS)
        sigaction(number, &action, nullptr);
}

void release_stop_signals() {
    LinuxDoor& d = the_door;
    if (!d.catching_signals)
        return;
    d.catching_signals = false;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : STOP_SIGNALS)
        sigaction(number, &action, nullptr);
    sigset_t set = stop_signal_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void block_stop_signals(bool blocked) {
    if (!the_door.catching_signals)
        return;
    sigset_t set = stop_signal_set();
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &set, nullptr);
}

const char* signal_name(int number) {
    switch (number) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        case SIGTSTP:
            return "SIGTSTP";
        default:
            return "a signal";
    }
}

// ---- backups -------------------------------------------------------------------

// Before the first configuration write: the board's header as it is now.
void save_config_backup(uint16_t bus_devfn) {
    LinuxDoor& d = the_door;
    std::vector<uint8_t> header(CONFIG_BACKUP_SIZE);
    int fd = open(config_path(bus_devfn).c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? pread(fd, header.data(), header.size(), 0) : -1;
    int read_errno = errno;
    if (fd >= 0)
        close(fd);
    std::string name = d.image_path + CONFIG_BACKUP_SUFFIX;
    if (got < static_cast<ssize_t>(CONFIG_HEADER_SIZE)) {
        std::printf("Couldn't read the configuration header of the board for %s: %s\n", name.c_str(),
                    got < 0 ? std::strerror(read_errno) : "too short");
        stop_run();
    }
    header.resize(static_cast<size_t>(got));
    std::string saved = save_backup(name, header.data(), header.size());
    if (saved.empty()) {
        std::printf("Couldn't save the configuration header to %s: %s\n", name.c_str(), std::strerror(errno));
        stop_run();
    }
    d.config_backup = saved;
    std::printf("Configuration header saved to %s\n", saved.c_str());
}

void report_refused_config_write(uint16_t reg);

uint8_t write_config(uint16_t bus_devfn, uint16_t reg, uint32_t width, uint32_t value) {
    LinuxDoor& d = the_door;
    if (uint8_t bad = check_register(reg, width))
        return bad;
    // A compare run changes nothing that its undo list does not put back:
    // it needs no header backup of its own.
    if (d.config_backup.empty() && !d.compare_only && !d.stopping)
        save_config_backup(bus_devfn);
    catch_stop_signals();
    int fd = open(config_path(bus_devfn).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return PCI_DEVICE_NOT_FOUND;
    uint8_t bytes[4];
    for (uint32_t i = 0; i < width; i++)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    ssize_t put = pwrite(fd, bytes, width, reg);
    int error = errno;
    close(fd);
    if (put == static_cast<ssize_t>(width))
        return PCI_SUCCESSFUL;
    if (put < 0 && error == EPERM)
        report_refused_config_write(reg);
    return PCI_SET_FAILED;
}

// A stop from inside a platform call: nothing after it may touch the board
// but the run's own undo list, which puts back every change made so far.
[[noreturn]] void stop_run() {
    LinuxDoor& d = the_door;
    if (!d.stopping) {
        d.stopping = true;
        undo_board_changes();
    }
    std::fflush(stdout);
    std::exit(LINUX_DOOR_STOP);
}

// Before the first write that can change the flash: the ROM as the window
// shows it, every byte a run can reach.
void save_rom_backup_once() {
    LinuxDoor& d = the_door;
    if (!d.rom_backup.empty() || d.window == nullptr || d.stopping)
        return;
    // A run that found the ROM decoding already writes no configuration
    // register; its board's header is saved here all the same.
    if (d.config_backup.empty() && d.board_found)
        save_config_backup(d.found_device);
    std::vector<uint8_t> rom(d.window_length);
    for (uint32_t i = 0; i < d.window_length; i++)
        rom[i] = linux_window_read_byte(d.window + i);
    std::string name = d.image_path + ROM_BACKUP_SUFFIX;
    std::string saved = save_backup(name, rom.data(), rom.size());
    if (saved.empty()) {
        std::printf("Couldn't save the ROM contents to %s: %s\n", name.c_str(), std::strerror(errno));
        stop_run();
    }
    d.rom_backup = saved;
    std::printf("ROM contents saved to %s\n", saved.c_str());
}

// ---- ports -------------------------------------------------------------------

// A fake tree's port file, a byte per port.
void open_port_file() {
    LinuxDoor& d = the_door;
    if (d.port_fd >= 0)
        return;
    std::string path = in_root("/dev/port");
    d.port_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (d.port_fd < 0) {
        std::printf("Couldn't open %s for port access: %s\n", path.c_str(), std::strerror(errno));
        stop_run();
    }
}

// The real machine: the 256-port block of `port` opened with ioperm at its
// first use. The first port access of a run comes before any write.
void grant_ports(uint16_t port, uint32_t width) {
    LinuxDoor& d = the_door;
    for (uint32_t p = port; p < uint32_t(port) + width; p++) {
        uint16_t block = static_cast<uint16_t>(p / IO_BLOCK);
        if (std::find(d.port_blocks.begin(), d.port_blocks.end(), block) != d.port_blocks.end())
            continue;
#ifdef CARDFLASH_HAVE_PORT_INSTRUCTIONS
        if (ioperm(block * IO_BLOCK, IO_BLOCK, 1) != 0) {
            std::printf("ioperm for ports %04X-%04X failed: %s\n", static_cast<unsigned>(block * IO_BLOCK),
                        static_cast<unsigned>(block * IO_BLOCK + IO_BLOCK - 1), std::strerror(errno));
            stop_run();
        }
#else
        std::printf("Port access is not available on this processor\n");
        stop_run();
#endif
        d.port_blocks.push_back(block);
    }
}

uint32_t port_in(uint16_t port, uint32_t width) {
    if (!the_door.root.empty()) {
        open_port_file();
        uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};  // a port nothing answers
        if (pread(the_door.port_fd, bytes, width, port) < 0)
            std::memset(bytes, 0xFF, sizeof bytes);
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; i++)
            value |= uint32_t(bytes[i]) << (8 * i);
        return value;
    }
    grant_ports(port, width);
#ifdef CARDFLASH_HAVE_PORT_INSTRUCTIONS
    return width == 1 ? inb(port) : inl(port);
#else
    return 0;
#endif
}

void port_out(uint16_t port, uint32_t width, uint32_t value) {
    save_rom_backup_once();
    catch_stop_signals();
    if (!the_door.root.empty()) {
        open_port_file();
        uint8_t bytes[4];
        for (uint32_t i = 0; i < width; i++)
            bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        if (pwrite(the_door.port_fd, bytes, width, port) != static_cast<ssize_t>(width))
            std::printf("Port write to %04X failed\n", static_cast<unsigned>(port));
        return;
    }
    grant_ports(port, width);
#ifdef CARDFLASH_HAVE_PORT_INSTRUCTIONS
    if (width == 1)
        outb(static_cast<uint8_t>(value), port);
    else
        outl(value, port);
#endif
}

// ---- the page load's priority --------------------------------------------------

int saved_policy = SCHED_OTHER;
sched_param saved_priority{};

void note_no_realtime(const char* what) {
    if (the_door.realtime_note_printed)
        return;
    the_door.realtime_note_printed = true;
    std::printf("Note: page loads run without %s (%s); an interrupted load is rewritten\n", what, std::strerror(errno));
}

}  // namespace

// ---- the door's state ------------------------------------------------------------

LinuxDoor& linux_door() {
    return the_door;
}

std::string image_named(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (argv[i][0] != '-' && argv[i][0] != '/')
            return argv[i];
    return DEFAULT_IMAGE_PATH;
}

bool compares_only(int argc, char** argv) {
    bool verify = false;
    for (int i = 1; i < argc; i++)
        if ((argv[i][0] == '-' || argv[i][0] == '/') && argv[i][1] == 'v')
            verify = !verify;  // as the command line takes it: -v twice programs
    return verify;
}

void linux_door_reset(const std::string& root, int argc, char** argv) {
    LinuxDoor& d = the_door;
    if (d.window != nullptr) {
        uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        uintptr_t start = reinterpret_cast<uintptr_t>(d.window) & ~(page - 1);
        uintptr_t end = reinterpret_cast<uintptr_t>(d.window) + d.window_length;
        munmap(reinterpret_cast<void*>(start), end - start);
    }
    if (d.mem_fd >= 0)
        close(d.mem_fd);
    if (d.port_fd >= 0)
        close(d.port_fd);
    release_stop_signals();
    caught_signal = 0;
    d = LinuxDoor{};
    d.root = root;
    d.image_path = image_named(argc, argv);
    d.compare_only = compares_only(argc, argv);
}

// ---- platform.h ---------------------------------------------------------------------

namespace {

void linux_pci_bios_interrupt(uint8_t interrupt_number, const PciRegs* in, PciRegs* out) {
    *out = *in;
    out->cflag = 0;
    if (interrupt_number != PCI_BIOS_INTERRUPT)
        return;
    uint16_t ax = static_cast<uint16_t>(in->eax);
    uint16_t bus_devfn = static_cast<uint16_t>(in->ebx);
    uint16_t reg = static_cast<uint16_t>(in->edi);
    uint32_t value = 0;
    uint8_t ah = PCI_SUCCESSFUL;
    switch (ax) {
        case 0xB101: {
            DIR* folder = opendir(devices_folder().c_str());
            if (folder == nullptr) {
                ah = PCI_FUNC_NOT_SUPPORTED;
                break;
            }
            closedir(folder);
            answer_pci_presence(out, PCI_SIGNATURE);
            break;
        }
        case 0xB102: {
            uint16_t found = 0;
            ah = find_device(static_cast<uint16_t>(in->edx), static_cast<uint16_t>(in->ecx),
                             static_cast<uint16_t>(in->esi), &found);
            if (ah == PCI_SUCCESSFUL) {
                out->ebx = (out->ebx & 0xFFFF0000u) | found;
                the_door.board_found = true;
                the_door.found_device = found;
            }
            break;
        }
        case 0xB108:
        case 0xB109:
        case 0xB10A: {
            uint32_t width = ax == 0xB108 ? 1 : ax == 0xB109 ? 2 : 4;
            ah = read_config(bus_devfn, reg, width, &value);
            if (ah == PCI_SUCCESSFUL) {
                uint32_t keep = width == 4 ? 0 : width == 2 ? 0xFFFF0000u : 0xFFFFFF00u;
                out->ecx = (out->ecx & keep) | value;
            }
            break;
        }
        case 0xB10B:
        case 0xB10C:
        case 0xB10D: {
            uint32_t width = ax == 0xB10B ? 1 : ax == 0xB10C ? 2 : 4;
            uint32_t mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
            ah = write_config(bus_devfn, reg, width, in->ecx & mask);
            break;
        }
        default:
            ah = PCI_FUNC_NOT_SUPPORTED;
            break;
    }
    finish_pci_call(out, ah);
}

// No Windows underneath: AX = 1600h comes back with AL = 00h.
void linux_multiplex_interrupt(DosRegs* regs) {
    regs->cflag = 0;
}

// ---- what the kernel knows, judged before the first write -------------------------

// A whole small file of the kernel's, "" when it is not there (errno says
// why) or empty.
std::string read_text(const std::string& path) {
    std::string text;
    errno = 0;
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return text;
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, got);
    std::fclose(file);
    return text;
}

std::string slot_name(uint16_t bus_devfn) {
    char name[16];
    std::snprintf(name, sizeof name, "0000:%02x:%02x.%x", bus_devfn >> 8, (bus_devfn >> 3) & 0x1F, bus_devfn & 7);
    return name;
}

std::string slot_folder(uint16_t bus_devfn) {
    return devices_folder() + "/" + slot_name(bus_devfn);
}

// Line `index` of the device's resource file (0 BAR0 ... 6 the ROM), as the
// kernel assigned it; false when the kernel shows none.
bool kernel_resource(uint16_t bus_devfn, int index, AddressRange* range) {
    std::string text = read_text(slot_folder(bus_devfn) + "/resource");
    const char* line = text.c_str();
    for (int i = 0; i < index && line != nullptr; i++) {
        line = std::strchr(line, '\n');
        line = line != nullptr ? line + 1 : nullptr;
    }
    unsigned long long start = 0;
    unsigned long long end = 0;
    if (line == nullptr || std::sscanf(line, "%llx %llx", &start, &end) != 2 || end <= start)
        return false;
    *range = {start, end};
    return true;
}

// BAR0 as the kernel has it, else as the register holds it with the size
// the run measured.
AddressRange board_bar0(uint16_t bus_devfn) {
    AddressRange bar0;
    if (kernel_resource(bus_devfn, 0, &bar0))
        return bar0;
    uint32_t value = 0;
    read_config(bus_devfn, 0x10, 4, &value);
    uint64_t base = value & ~0xFu;
    return {base, base + board_info.bar0_size - 1};
}

std::vector<IomemEntry> kernel_memory_map() {
    std::string path = in_root("/proc/iomem");
    std::string text = read_text(path);
    if (text.empty()) {
        std::printf("Couldn't read %s, which tells what else lives near the board: %s\n", path.c_str(),
                    errno != 0 ? std::strerror(errno) : "empty");
        stop_run();
    }
    return parse_iomem(text);
}

[[noreturn]] void refuse(const std::string& why) {
    std::printf("%s\n", why.c_str());
    stop_run();
}

// Before the window is mapped, and so before any write: the board must be
// free, and the ROM window and BAR0's place for the run must be addresses
// only the board answers.
void check_board_before_mapping(uint32_t physical, uint32_t length) {
    LinuxDoor& d = the_door;
    if (!d.board_found)
        refuse("The board was not found before its window was mapped");
    std::string slot = slot_name(d.found_device);
    std::string driver_link = slot_folder(d.found_device) + "/driver";
    char driver[256] = {};
    ssize_t got = readlink(driver_link.c_str(), driver, sizeof driver - 1);
    if (got > 0) {
        std::string name = driver;
        name = name.substr(name.rfind('/') + 1);
        refuse("The board at " + slot + " is in use by the driver " + name + ": unbind it first (echo " + slot +
               " > /sys/bus/pci/drivers/" + name + "/unbind)");
    }

    BoardPlan plan;
    plan.slot = slot;
    plan.bar0 = board_bar0(d.found_device);
    kernel_resource(d.found_device, 6, &plan.rom);
    plan.window = {physical, uint64_t(physical) + length - 1};
    // The run moves BAR0 off a window that shares its addresses, by its own
    // size, to the range just above it.
    uint64_t bar0_size = plan.bar0.end - plan.bar0.start + 1;
    plan.bar0_moves = plan.window.start <= plan.bar0.end && plan.bar0.start <= plan.window.end;
    plan.bar0_target = {plan.bar0.start + bar0_size, plan.bar0.end + bar0_size};

    std::vector<IomemEntry> iomem = kernel_memory_map();
    for (const std::string& why : {judge_board_in_use(iomem, plan), judge_placement(iomem, plan)})
        if (!why.empty())
            refuse(why);
    std::string why = judge_write_combining(read_text(in_root("/proc/mtrr")),
                                            read_text(in_root("/sys/kernel/debug/x86/pat_memtype_list")), plan.window);
    if (!why.empty())
        refuse(why);
}

// A configuration write the kernel refused: a locked-down kernel refuses
// them all, which says more than the write's failure alone.
void report_refused_config_write(uint16_t reg) {
    std::printf("Couldn't write configuration register %02Xh: %s\n", static_cast<unsigned>(reg), std::strerror(EPERM));
    std::string lockdown = read_text(in_root("/sys/kernel/security/lockdown"));
    if (lockdown.find('[') != std::string::npos && lockdown.find("[none]") == std::string::npos)
        std::printf("%s\n", permission_hint({}, lockdown, {}).c_str());
}

void print_permission_hint(uint32_t physical, uint32_t length) {
    std::string lockdown = read_text(in_root("/sys/kernel/security/lockdown"));
    std::vector<IomemEntry> iomem = parse_iomem(read_text(in_root("/proc/iomem")));
    std::printf("%s\n", permission_hint(iomem, lockdown, {physical, uint64_t(physical) + length - 1}).c_str());
}

// DPMI 0800h: /dev/mem mapped at the physical address. The program keeps
// window addresses in 32 bits, so the mapping is placed below 4 GB.
void linux_dpmi_interrupt(DosRegs* regs) {
    LinuxDoor& d = the_door;
    uint32_t physical = (uint32_t(regs->bx) << 16) | regs->cx;
    uint32_t length = (uint32_t(regs->si) << 16) | regs->di;
    regs->cflag = -1;
    if (regs->ax != 0x0800 || length == 0)
        return;
    check_board_before_mapping(physical, length);
    std::string path = in_root("/dev/mem");
    if (d.mem_fd < 0)
        d.mem_fd = open(path.c_str(), O_RDWR | O_SYNC | O_CLOEXEC);
    if (d.mem_fd < 0) {
        int error = errno;
        std::printf("Couldn't open %s for ROMBASE: %s\n", path.c_str(), std::strerror(error));
        if (error == EPERM)
            print_permission_hint(physical, length);
        return;
    }
    uint32_t page = static_cast<uint32_t>(sysconf(_SC_PAGESIZE));
    uint32_t start = physical & ~(page - 1);
    uint64_t span = (uint64_t(physical - start) + length + page - 1) & ~uint64_t(page - 1);
    int flags = MAP_SHARED;
#ifdef MAP_32BIT
    flags |= MAP_32BIT;
#endif
    void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, flags, d.mem_fd, static_cast<off_t>(start));
    if (mapped == MAP_FAILED) {
        int error = errno;
        std::printf("mmap of %s at 0x%08X for ROMBASE failed: %s\n", path.c_str(), static_cast<unsigned>(physical),
                    std::strerror(error));
        if (error == EPERM)
            print_permission_hint(physical, length);
        return;
    }
    uintptr_t linear = reinterpret_cast<uintptr_t>(mapped) + (physical - start);
    if (linear + length - 1 > UINT32_MAX) {
        munmap(mapped, span);
        std::printf("mmap of %s for ROMBASE failed: no room below 4 GB\n", path.c_str());
        return;
    }
    d.window = reinterpret_cast<uint8_t*>(linear);
    d.window_physical = physical;
    d.window_length = length;
    regs->bx = static_cast<uint16_t>(linear >> 16);
    regs->cx = static_cast<uint16_t>(linear);
    regs->cflag = 0;
}

uint8_t linux_port_read_byte(uint16_t port) {
    return static_cast<uint8_t>(port_in(port, 1));
}
uint32_t linux_port_read_dword(uint16_t port) {
    return port_in(port, 4);
}
void linux_port_write_byte(uint16_t port, uint8_t value) {
    port_out(port, 1, value);
}
void linux_port_write_dword(uint16_t port, uint32_t value) {
    port_out(port, 4, value);
}

// No CLI in user space: the page load runs at the highest real-time priority
// with memory locked, so that no other task and no page fault comes between
// its stores. A load that is interrupted anyway (by a device interrupt longer
// than the part's byte-load window) makes the part write a partial page,
// which the read-back and the compare pass catch and rewrite.
void linux_disable_interrupts() {
    LinuxDoor& d = the_door;
    save_rom_backup_once();
    block_stop_signals(true);
    if (!d.root.empty())
        return;  // a fake tree: the test's process keeps its priority
    if (!d.memory_locked) {
        d.memory_locked = true;
        if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0)
            note_no_realtime("locked memory");
    }
    saved_policy = sched_getscheduler(0);
    sched_getparam(0, &saved_priority);
    sched_param highest{};
    highest.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO, &highest) != 0)
        note_no_realtime("real-time priority");
}

void linux_enable_interrupts() {
    if (the_door.root.empty() && saved_policy >= 0)
        sched_setscheduler(0, saved_policy, &saved_priority);
    block_stop_signals(false);
}

void linux_wait_milliseconds(uint32_t milliseconds) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += milliseconds / 1000;
    until.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec++;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void linux_window_write_byte(uint8_t* address, uint8_t value) {
    save_rom_backup_once();
    *reinterpret_cast<volatile uint8_t*>(address) = value;
}

// The sizes of BAR0 and the ROM as the kernel's resource file gives them (an
// unassigned region still shows its size, from 0). For the board the firmware
// booted from, the kernel shows the shadow copy of its ROM (C0000h, flagged
// IORESOURCE_ROM_SHADOW) instead of the register: the program then sizes the
// ROM register itself, which with its enable bit 0 decodes nowhere. BAR0 is
// never written to learn its size.
int linux_range_sizes(uint32_t* bar0_size, uint32_t* rom_size) {
    constexpr unsigned long long ROM_SHADOW = 0x2;
    LinuxDoor& d = the_door;
    std::string path = slot_folder(d.found_device) + "/resource";
    errno = 0;
    std::string text = read_text(path);
    if (text.empty()) {
        std::printf("Couldn't read the sizes of BAR0 and the ROM from %s: %s\n", path.c_str(),
                    std::strerror(errno != 0 ? errno : ENODATA));
        return RANGE_SIZES_UNAVAILABLE;
    }
    AddressRange bar0, rom;
    auto size = [](bool shown, const AddressRange& range) {
        uint64_t bytes = shown ? range.end - range.start + 1 : 0;
        return bytes <= UINT32_MAX ? static_cast<uint32_t>(bytes) : 0u;  // past 4 GB: not a range to use
    };
    *bar0_size = size(kernel_resource(d.found_device, 0, &bar0), bar0);
    *rom_size = size(kernel_resource(d.found_device, 6, &rom), rom);
    const char* rom_line = text.c_str();
    for (int i = 0; i < 6 && rom_line != nullptr; i++)
        rom_line = (rom_line = std::strchr(rom_line, '\n')) != nullptr ? rom_line + 1 : nullptr;
    unsigned long long start = 0, end = 0, flags = 0;
    if (rom_line != nullptr && std::sscanf(rom_line, "%llx %llx %llx", &start, &end, &flags) == 3 &&
        (flags & ROM_SHADOW) != 0)
        return RANGE_SIZES_PROBE_ROM;
    return RANGE_SIZES_KNOWN;
}

const char* linux_stop_requested() {
    return caught_signal != 0 ? signal_name(caught_signal) : nullptr;
}

bool linux_progress_wanted() {
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace

const PlatformDoor linux_platform_door = {
    .pci_bios_interrupt = linux_pci_bios_interrupt,
    .multiplex_interrupt = linux_multiplex_interrupt,
    .dpmi_interrupt = linux_dpmi_interrupt,
    .port_read_byte = linux_port_read_byte,
    .port_read_dword = linux_port_read_dword,
    .port_write_byte = linux_port_write_byte,
    .port_write_dword = linux_port_write_dword,
    .disable_interrupts = linux_disable_interrupts,
    .enable_interrupts = linux_enable_interrupts,
    .wait_milliseconds = linux_wait_milliseconds,
    .window_read_byte = linux_window_read_byte,
    .window_write_byte = linux_window_write_byte,
    .stop_requested = linux_stop_requested,
    .progress_wanted = linux_progress_wanted,
    .range_sizes = linux_range_sizes,
};
