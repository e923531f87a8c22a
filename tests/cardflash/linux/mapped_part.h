// A part behind the Linux door's ROM window, for tests without the board.
//
// A plain file cannot act as a flash part: it keeps the last byte stored at
// an offset, where the part reacts to every store in order. So every load
// and store through the window the door maps from the fake tree's mem file
// faults. The file starts empty, so the window's first access faults past
// its end; the serving then gives the file the window's span and makes the
// window's pages inaccessible, and every access after faults on that. The
// fault handler hands the access to the part: a load gets the part's byte
// written into the file at that offset; the page is opened, the one
// instruction runs, single-stepped, and the trap after it closes the page
// again and passes a stored byte to the part. The door's code runs as it
// does on /dev/mem: byte moves through a mapped pointer.
#ifndef TESTS_CARDFLASH_LINUX_MAPPED_PART_H
#define TESTS_CARDFLASH_LINUX_MAPPED_PART_H

#include <cstdint>
#include <string>
#include <vector>

struct MappedAccess {
    bool store;
    uint32_t physical;
    uint8_t value;
    bool operator==(const MappedAccess&) const = default;
};

struct MappedPart {
    uint8_t (*load)(uint32_t physical);
    void (*store)(uint32_t physical, uint8_t value);
};

// The processor lets the fault handler see whether an access was a store and
// single-step one instruction (x86).
bool mapped_part_supported();

// Empties `mem_path` and serves the window of linux_door() from `part` until
// stop_serving. Every access is recorded in order.
void serve_mapped_part(const std::string& mem_path, MappedPart part);
// Before each run: empties the file again, so that the window the run maps
// faults at its first access, which is when the serving takes it over.
void restart_serving();
void stop_serving();
// The door's own time before the access being served, from the end of the
// serving of the access before to this access's fault: the time that passed
// when the door slept or waited in between, else the processor time it used
// (what else this machine ran meanwhile does not count, as the door's page
// loads run at real-time priority on the real machine). The serving's own
// system calls are not in it.
struct DoorGap {
    uint64_t nanoseconds;
    bool slept;
};
DoorGap door_gap();

const std::vector<MappedAccess>& mapped_accesses();
void clear_mapped_accesses();

#endif
