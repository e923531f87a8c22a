// The checks before a run's first write on Linux (see board_checks.h).
#include "cardflash/platform/linux/board_checks.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>

namespace {

bool overlaps(AddressRange a, AddressRange b) {
    return a.start <= b.end && b.start <= a.end;
}
bool inside(AddressRange inner, AddressRange outer) {
    return inner.start >= outer.start && inner.end <= outer.end;
}

std::string range_text(AddressRange r) {
    char text[48];
    std::snprintf(text, sizeof text, "%08" PRIx64 "-%08" PRIx64, r.start, r.end);
    return text;
}

std::string entry_text(const IomemEntry& e) {
    return e.name + " " + range_text(e.range);
}

bool is_bus_window(const IomemEntry& e) {
    return e.name.rfind("PCI Bus ", 0) == 0;
}

bool descends_from(const std::vector<IomemEntry>& iomem, int index, int ancestor) {
    for (int i = iomem[index].parent; i >= 0; i = iomem[i].parent)
        if (i == ancestor)
            return true;
    return false;
}

// The claims of the board itself: its BARs and its ROM, named by its slot.
bool is_board_claim(const IomemEntry& e, const BoardPlan& plan) {
    return e.name == plan.slot;
}

// Inside a claim of the board lies what uses the board: a driver's region or
// a framebuffer.
int board_claim_above(const std::vector<IomemEntry>& iomem, int index, const BoardPlan& plan) {
    for (int i = iomem[index].parent; i >= 0; i = iomem[i].parent)
        if (is_board_claim(iomem[i], plan))
            return i;
    return -1;
}

bool is_firmware_framebuffer(const std::string& name) {
    for (const char* fb : {"vesafb", "efifb", "simpledrm", "BOOTFB", "simple-framebuffer", "vga16fb"})
        if (name == fb)
            return true;
    return false;
}

// The board's bus: the bridge window that holds its BAR0 claim, and every
// other window of the same bus (a bridge forwards a memory and a
// prefetchable one).
struct BusWindows {
    int bar0_claim = -1;
    std::vector<int> windows;
    std::string why_not;  // when the map does not show them
};

BusWindows find_bus_windows(const std::vector<IomemEntry>& iomem, const BoardPlan& plan) {
    BusWindows bus;
    for (int i = 0; i < int(iomem.size()); i++)
        if (is_board_claim(iomem[i], plan) && iomem[i].range.start == plan.bar0.start &&
            iomem[i].range.end == plan.bar0.end)
            bus.bar0_claim = i;
    if (bus.bar0_claim < 0) {
        bus.why_not = "/proc/iomem shows no claim for BAR0 (" + range_text(plan.bar0) + ") of " + plan.slot +
                      ", so what else lives near it is unknown; let the kernel assign the board's resources first";
        return bus;
    }
    int parent = iomem[bus.bar0_claim].parent;
    if (parent < 0 || !is_bus_window(iomem[parent])) {
        bus.why_not = "/proc/iomem shows BAR0 of " + plan.slot + " outside any PCI bus window";
        return bus;
    }
    for (int i = 0; i < int(iomem.size()); i++)
        if (iomem[i].name == iomem[parent].name)
            bus.windows.push_back(i);
    return bus;
}

std::string bus_text(const std::vector<IomemEntry>& iomem, const BusWindows& bus) {
    std::string text = iomem[bus.windows.front()].name + ":";
    for (int w : bus.windows)
        text += " " + range_text(iomem[w].range);
    return text;
}

// Why `range` cannot be used: "" when it lies inside one of the bus's windows
// and nothing but the entries `allowed` accepts lies there.
template <typename Allowed>
std::string judge_range(const std::vector<IomemEntry>& iomem, const BusWindows& bus, AddressRange range,
                        Allowed allowed) {
    int window = -1;
    for (int w : bus.windows)
        if (inside(range, iomem[w].range))
            window = w;
    if (window < 0) {
        std::string text = "lies outside the board's bus window (" + bus_text(iomem, bus) + ")";
        for (int i = 0; i < int(iomem.size()); i++) {
            bool holds_the_bus = false;
            for (int w : bus.windows)
                holds_the_bus = holds_the_bus || w == i || descends_from(iomem, w, i);
            if (!holds_the_bus && overlaps(iomem[i].range, range))
                return text + ", over " + entry_text(iomem[i]);
        }
        return text;
    }
    for (int i = 0; i < int(iomem.size()); i++)
        if (descends_from(iomem, i, window) && overlaps(iomem[i].range, range) && !allowed(i))
            return "overlaps " + entry_text(iomem[i]);
    return "";
}

std::string choose_r(const std::vector<IomemEntry>& iomem, const BusWindows& bus) {
    return "; choose -r inside the board's bus window (" + bus_text(iomem, bus) +
           ") where /proc/iomem shows nothing else";
}

std::string hex32(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08" PRIX64, value);
    return text;
}

}  // namespace

std::vector<IomemEntry> parse_iomem(const std::string& text) {
    std::vector<IomemEntry> entries;
    std::vector<int> open;  // the entry at each depth on the path to the last line
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t indent = line.find_first_not_of(' ');
        unsigned long long start = 0;
        unsigned long long end = 0;
        int name_at = 0;
        if (indent == std::string::npos ||
            std::sscanf(line.c_str() + indent, "%llx-%llx : %n", &start, &end, &name_at) != 2 || name_at == 0)
            continue;
        IomemEntry e;
        e.range = {start, end};
        e.name = line.substr(indent + size_t(name_at));
        e.depth = int(indent / 2);
        if (int(open.size()) < e.depth)  // deeper than any line before: not a tree the kernel writes
            continue;
        open.resize(size_t(e.depth));
        e.parent = open.empty() ? -1 : open.back();
        entries.push_back(e);
        open.push_back(int(entries.size()) - 1);
    }
    return entries;
}

std::string judge_board_in_use(const std::vector<IomemEntry>& iomem, const BoardPlan& plan) {
    for (int i = 0; i < int(iomem.size()); i++) {
        int claim = board_claim_above(iomem, i, plan);
        if (claim < 0)
            continue;
        const char* where = overlaps(iomem[i].range, plan.bar0)     ? "its BAR0"
                            : overlaps(iomem[i].range, plan.window) ? "the ROM window"
                                                                    : nullptr;
        if (where == nullptr)
            continue;
        std::string text =
            "The board at " + plan.slot + " is in use: " + entry_text(iomem[i]) + " lies in " + where + "; ";
        if (is_firmware_framebuffer(iomem[i].name))
            return text +
                   "the console draws on the board: boot without vga= or video= (or with nomodeset) so "
                   "that no framebuffer takes it";
        return text + "stop or unload what holds it first";
    }
    return "";
}

std::string judge_placement(const std::vector<IomemEntry>& iomem, const BoardPlan& plan) {
    BusWindows bus = find_bus_windows(iomem, plan);
    if (!bus.why_not.empty())
        return "Cannot check where the ROM will decode: " + bus.why_not;
    // The ROM may decode over BAR0 (which moves off it) and over its own
    // claim; anything else there would answer the same addresses.
    std::string window = judge_range(iomem, bus, plan.window, [&](int i) {
        const AddressRange& r = iomem[i].range;
        return is_board_claim(iomem[i], plan) &&
               ((r.start == plan.bar0.start && r.end == plan.bar0.end) ||
                (plan.rom.end != 0 && r.start == plan.rom.start && r.end == plan.rom.end));
    });
    if (!window.empty())
        return "ROMBASE " + hex32(plan.window.start) + " (window " + range_text(plan.window) + ") " + window +
               choose_r(iomem, bus);
    if (!plan.bar0_moves)
        return "";
    std::string target = judge_range(iomem, bus, plan.bar0_target, [](int) { return false; });
    if (!target.empty())
        return "BAR0 cannot move off the ROM window to " + range_text(plan.bar0_target) + ": it " + target +
               choose_r(iomem, bus);
    return "";
}

std::string judge_write_combining(const std::string& mtrr, const std::string& pat, AddressRange window) {
    const std::string why = "; the command stores could merge there, which the part does not take";
    std::istringstream mtrr_lines(mtrr);
    std::string line;
    while (std::getline(mtrr_lines, line)) {
        unsigned long long base = 0;
        unsigned long long size = 0;
        char unit = 0;
        char type[32] = {};
        int reg = 0;
        if (std::sscanf(line.c_str(), "reg%d: base=0x%llx (%*[^)]), size=%llu%cB, count=%*d: %31s", &reg, &base, &size,
                        &unit, type) != 5 ||
            std::string(type) != "write-combining" || size == 0)
            continue;
        size <<= unit == 'G' ? 30 : unit == 'M' ? 20 : 10;
        if (overlaps(window, {base, base + size - 1}))
            return "The ROM window " + range_text(window) + " is write-combining (/proc/mtrr " + line + ")" + why +
                   ": remove that register first (echo disable=" + std::to_string(reg) + " > /proc/mtrr)";
    }
    std::istringstream pat_lines(pat);
    while (std::getline(pat_lines, line)) {
        unsigned long long start = 0;
        unsigned long long end = 0;
        char type[32] = {};
        if (std::sscanf(line.c_str(), "PAT: [mem 0x%llx-0x%llx] %31s", &start, &end, type) != 3 ||
            std::string(type) != "write-combining" || end <= start)
            continue;
        if (overlaps(window, {start, end - 1}))
            return "The ROM window " + range_text(window) + " is mapped write-combining (" + line + ")" + why +
                   ": stop the driver or program that mapped it first";
    }
    return "";
}

std::string permission_hint(const std::vector<IomemEntry>& iomem, const std::string& lockdown, AddressRange range) {
    size_t open = lockdown.find('[');
    size_t close = lockdown.find(']', open == std::string::npos ? 0 : open);
    if (open != std::string::npos && close != std::string::npos &&
        lockdown.compare(open, close - open + 1, "[none]") != 0)
        return "The kernel is locked down (" + lockdown.substr(open, close - open + 1) +
               "): it lets no program map device memory or write PCI registers; boot it without lockdown "
               "(no lockdown= on its command line, secure boot off)";
    for (const IomemEntry& e : iomem)
        if (e.name == "System RAM" && overlaps(e.range, range))
            return range_text(range) + " is RAM (" + entry_text(e) +
                   "), which /dev/mem does not map; choose -r "
                   "inside the board's bus window";
    for (const IomemEntry& e : iomem)
        if (!is_bus_window(e) && overlaps(e.range, range) && e.parent >= 0 && !is_bus_window(iomem[size_t(e.parent)]))
            return entry_text(e) +
                   " holds that range and the kernel maps no range a driver holds: let it go "
                   "first, or boot with iomem=relaxed";
    return "The kernel restricts /dev/mem (CONFIG_STRICT_DEVMEM): boot with iomem=relaxed";
}
