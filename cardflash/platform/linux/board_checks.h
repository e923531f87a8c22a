// What the kernel knows about the board and the addresses a run will use,
// judged before the run's first write: a bound driver, claims in BAR0 or in
// the ROM window (a firmware framebuffer, another device, RAM, firmware), the
// board's bus window, and a write-combined window.
//
// The judges are pure functions over the texts the kernel shows
// (/proc/iomem, /proc/mtrr, the PAT memory type list), so that each can be
// tried on any map; each answers "" when the run may go on, else the one
// line that says why not and what to do.
#ifndef CARDFLASH_PLATFORM_LINUX_BOARD_CHECKS_H
#define CARDFLASH_PLATFORM_LINUX_BOARD_CHECKS_H

#include <cstdint>
#include <string>
#include <vector>

// A physical range, both ends included (as /proc/iomem writes them).
struct AddressRange {
    uint64_t start = 0;
    uint64_t end = 0;
};

// One line of /proc/iomem: a range, its claimant, and its place in the tree
// (a line indented deeper than the one before lies inside it).
struct IomemEntry {
    AddressRange range;
    std::string name;
    int depth = 0;
    int parent = -1;  // index of the enclosing entry, -1 at the top
};

std::vector<IomemEntry> parse_iomem(const std::string& text);

// What a run will do on the board at `slot` ("0000:01:00.0"), whose BAR0 and
// ROM the kernel shows at `bar0` and `rom` (rom.end == 0: no ROM resource).
struct BoardPlan {
    std::string slot;
    AddressRange bar0;
    AddressRange rom;
    AddressRange window;       // where the ROM is to decode
    bool bar0_moves = false;   // BAR0 moves off the window for the run ...
    AddressRange bar0_target;  // ... to here
};

// A driver's or a framebuffer's claim inside the board's BAR0 or window.
std::string judge_board_in_use(const std::vector<IomemEntry>& iomem, const BoardPlan& plan);
// The window and BAR0's new place: inside the board's bus window, where no
// other claim lies.
std::string judge_placement(const std::vector<IomemEntry>& iomem, const BoardPlan& plan);
// A write-combining MTRR or PAT entry over the window, which would let the
// command stores merge. Either text may be empty (not shown by this kernel).
std::string judge_write_combining(const std::string& mtrr, const std::string& pat, AddressRange window);

// Why the kernel refused /dev/mem (EPERM) for `range`: a locked-down kernel
// (`lockdown` as /sys/kernel/security/lockdown shows it), RAM, a driver's
// claim, or else the strict /dev/mem of most kernels.
std::string permission_hint(const std::vector<IomemEntry>& iomem, const std::string& lockdown, AddressRange range);

#endif
