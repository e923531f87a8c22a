#include "tests/cardflash/linux/mapped_part.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "cardflash/platform/linux/linux.h"

namespace {

int mem_fd = -1;
MappedPart served{};
std::vector<MappedAccess> accesses;
bool pending = false;
MappedAccess pending_access{};
uintptr_t pending_page = 0;
bool armed = false;  // the door's current window is protected page by page
struct sigaction previous_bus {};
struct sigaction previous_trap {};
struct sigaction previous_fault {};

// When the serving of the last access ended: the clock, this thread's
// processor time and its voluntary context switches then.
timespec served_at{};
timespec cpu_at{};
long sleeps_at = 0;
DoorGap gap{0, false};

long voluntary_switches() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

uint64_t nanoseconds_between(const timespec& from, const timespec& to) {
    return uint64_t(to.tv_sec - from.tv_sec) * 1000000000u + uint64_t(to.tv_nsec) - uint64_t(from.tv_nsec);
}

void note_serving_done() {
    sleeps_at = voluntary_switches();
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu_at);
    clock_gettime(CLOCK_MONOTONIC, &served_at);
}

// A door that slept or waited in the gap (a voluntary switch) spent the
// whole of it; otherwise it spent the processor time it used, whatever else
// this machine ran meanwhile.
void measure_door_gap() {
    timespec now{};
    timespec cpu{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    gap.slept = voluntary_switches() != sleeps_at;
    gap.nanoseconds = gap.slept ? nanoseconds_between(served_at, now) : nanoseconds_between(cpu_at, cpu);
}

#if defined(__x86_64__) || defined(__i386__)
constexpr unsigned long TRAP_FLAG = 0x100;
constexpr unsigned long PAGE_FAULT_WRITE = 0x2;
greg_t& flags_of(ucontext_t* context) {
    return context->uc_mcontext.gregs[REG_EFL];
}
bool was_store(const ucontext_t* context) {
    return (context->uc_mcontext.gregs[REG_ERR] & PAGE_FAULT_WRITE) != 0;
}
#endif

void give_up(const char* why) {
    // The status says it all if even the message cannot be written.
    if (write(2, why, __builtin_strlen(why)) < 0)
        _exit(99);
    _exit(99);
}

bool in_window(const LinuxDoor& door, uintptr_t address) {
    uintptr_t window = reinterpret_cast<uintptr_t>(door.window);
    return door.window != nullptr && address >= window && address - window < door.window_length;
}

uintptr_t page_of(uintptr_t address) {
    return address & ~(uintptr_t(sysconf(_SC_PAGESIZE)) - 1);
}

void protect_page(uintptr_t page, int protection) {
    if (mprotect(reinterpret_cast<void*>(page), size_t(sysconf(_SC_PAGESIZE)), protection) != 0)
        give_up("mapped part: cannot protect a window page\n");
}

// The first access through a window the door has just mapped faults beyond
// the end of the empty file. From then on the file holds the window's span
// and the window's pages are kept inaccessible, so that each access faults
// again without the file's pages being thrown away and made anew.
void on_bus_error(int, siginfo_t* info, void*) {
    const LinuxDoor& door = linux_door();
    if (armed || pending || !in_window(door, reinterpret_cast<uintptr_t>(info->si_addr)))
        give_up("mapped part: a bus error outside the ROM window\n");
    uintptr_t start = page_of(reinterpret_cast<uintptr_t>(door.window));
    uintptr_t end =
        page_of(reinterpret_cast<uintptr_t>(door.window) + door.window_length - 1) + uintptr_t(sysconf(_SC_PAGESIZE));
    uint64_t file_start = door.window_physical - (reinterpret_cast<uintptr_t>(door.window) - start);
    if (ftruncate(mem_fd, off_t(file_start + (end - start))) != 0)
        give_up("mapped part: cannot grow the mem file\n");
    if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE) != 0)
        give_up("mapped part: cannot protect the window\n");
    armed = true;  // the access runs again and faults as every later one does
}

void on_fault(int, siginfo_t* info, void* raw_context) {
#if defined(__x86_64__) || defined(__i386__)
    measure_door_gap();
    auto* context = static_cast<ucontext_t*>(raw_context);
    const LinuxDoor& door = linux_door();
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    if (!armed || pending || !in_window(door, address))
        give_up("mapped part: a fault outside the ROM window\n");
    uintptr_t window = reinterpret_cast<uintptr_t>(door.window);
    MappedAccess access{was_store(context), door.window_physical + static_cast<uint32_t>(address - window), 0};
    if (!access.store) {
        access.value = served.load(access.physical);
        if (pwrite(mem_fd, &access.value, 1, access.physical) != 1)
            give_up("mapped part: cannot write the mem file\n");
        accesses.push_back(access);
    }
    protect_page(page_of(address), PROT_READ | PROT_WRITE);
    pending = true;
    pending_access = access;
    pending_page = page_of(address);
    flags_of(context) |= TRAP_FLAG;
#else
    (void)info;
    (void)raw_context;
    give_up("mapped part: not supported here\n");
#endif
}

void on_trap(int, siginfo_t*, void* raw_context) {
#if defined(__x86_64__) || defined(__i386__)
    auto* context = static_cast<ucontext_t*>(raw_context);
    if (!pending)
        give_up("mapped part: a trap without an access\n");
    flags_of(context) &= ~static_cast<greg_t>(TRAP_FLAG);
    pending = false;
    protect_page(pending_page, PROT_NONE);
    if (pending_access.store) {
        if (pread(mem_fd, &pending_access.value, 1, pending_access.physical) != 1)
            give_up("mapped part: cannot read the mem file\n");
        accesses.push_back(pending_access);
        served.store(pending_access.physical, pending_access.value);
    }
    note_serving_done();
#else
    (void)raw_context;
#endif
}

}  // namespace

bool mapped_part_supported() {
#if defined(__x86_64__) || defined(__i386__)
    return true;
#else
    return false;
#endif
}

void serve_mapped_part(const std::string& mem_path, MappedPart part) {
    served = part;
    accesses.clear();
    pending = false;
    mem_fd = open(mem_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (mem_fd < 0)
        give_up("mapped part: cannot open the mem file\n");
    struct sigaction action {};
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = on_bus_error;
    sigaction(SIGBUS, &action, &previous_bus);
    action.sa_sigaction = on_fault;
    sigaction(SIGSEGV, &action, &previous_fault);
    action.sa_sigaction = on_trap;
    sigaction(SIGTRAP, &action, &previous_trap);
    restart_serving();
}

void restart_serving() {
    if (ftruncate(mem_fd, 0) != 0)
        give_up("mapped part: cannot empty the mem file\n");
    armed = false;
    pending = false;
    note_serving_done();
}

void stop_serving() {
    sigaction(SIGBUS, &previous_bus, nullptr);
    sigaction(SIGSEGV, &previous_fault, nullptr);
    sigaction(SIGTRAP, &previous_trap, nullptr);
    if (mem_fd >= 0)
        close(mem_fd);
    mem_fd = -1;
}

DoorGap door_gap() {
    return gap;
}

const std::vector<MappedAccess>& mapped_accesses() {
    return accesses;
}
void clear_mapped_accesses() {
    accesses.clear();
}
