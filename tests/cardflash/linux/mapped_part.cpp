#include "tests/cardflash/linux/mapped_part.h"

#include <fcntl.h>
#include <signal.h>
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
struct sigaction previous_bus{};
struct sigaction previous_trap{};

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
greg_t& flags_of(ucontext_t* context) { return context->uc_mcontext.gregs[REG_EFL]; }
bool was_store(const ucontext_t* context) { return (context->uc_mcontext.gregs[REG_ERR] & PAGE_FAULT_WRITE) != 0; }
#endif

void give_up(const char* why) {
    // The status says it all if even the message cannot be written.
    if (write(2, why, __builtin_strlen(why)) < 0) _exit(99);
    _exit(99);
}

void on_bus_error(int, siginfo_t* info, void* raw_context) {
#if defined(__x86_64__) || defined(__i386__)
    measure_door_gap();
    auto* context = static_cast<ucontext_t*>(raw_context);
    const LinuxDoor& door = linux_door();
    uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
    uintptr_t window = reinterpret_cast<uintptr_t>(door.window);
    if (pending || door.window == nullptr || address < window || address - window >= door.window_length)
        give_up("mapped part: a bus error outside the ROM window\n");
    MappedAccess access{was_store(context), door.window_physical + static_cast<uint32_t>(address - window), 0};
    if (access.store) {
        if (ftruncate(mem_fd, off_t(access.physical) + 1) != 0)
            give_up("mapped part: cannot grow the mem file\n");
    } else {
        access.value = served.load(access.physical);
        if (pwrite(mem_fd, &access.value, 1, access.physical) != 1)
            give_up("mapped part: cannot write the mem file\n");
        accesses.push_back(access);
    }
    pending = true;
    pending_access = access;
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
    if (pending_access.store) {
        if (pread(mem_fd, &pending_access.value, 1, pending_access.physical) != 1)
            give_up("mapped part: cannot read the mem file\n");
        accesses.push_back(pending_access);
        served.store(pending_access.physical, pending_access.value);
    }
    if (ftruncate(mem_fd, 0) != 0)
        give_up("mapped part: cannot empty the mem file\n");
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
    struct sigaction action{};
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    action.sa_sigaction = on_bus_error;
    sigaction(SIGBUS, &action, &previous_bus);
    action.sa_sigaction = on_trap;
    sigaction(SIGTRAP, &action, &previous_trap);
    note_serving_done();
}

void stop_serving() {
    sigaction(SIGBUS, &previous_bus, nullptr);
    sigaction(SIGTRAP, &previous_trap, nullptr);
    if (mem_fd >= 0)
        close(mem_fd);
    mem_fd = -1;
}

DoorGap door_gap() { return gap; }

const std::vector<MappedAccess>& mapped_accesses() { return accesses; }
void clear_mapped_accesses() { accesses.clear(); }
