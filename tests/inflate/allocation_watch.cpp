// Allocation watch: linked with -Wl,--wrap=malloc,--wrap=free, so that every
// malloc and free of the objects in the binary (the decoder's above all) comes
// through here first.
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "tests/inflate/memory_door.h"

AllocationWatch Allocations;

extern "C" void* __real_malloc(size_t size);
extern "C" void __real_free(void* p);

// Sizes of the blocks handed out while watching, to keep the live byte count.
static std::unordered_map<void*, size_t>* WatchedBlocks;

void AllocationsStart(long failAt) {
    if (!WatchedBlocks) WatchedBlocks = new std::unordered_map<void*, size_t>();
    WatchedBlocks->clear();
    WatchedBlocks->reserve(4096);
    Allocations.calls = 0;
    Allocations.failAt = failAt;
    Allocations.live = 0;
    Allocations.liveBytes = 0;
    Allocations.peakBytes = 0;
    Allocations.active = true;
}

void AllocationsStop() { Allocations.active = false; }

extern "C" void* __wrap_malloc(size_t size) {
    if (!Allocations.active) return __real_malloc(size);
    Allocations.active = false;  // the bookkeeping below allocates
    long call = Allocations.calls++;
    void* p = nullptr;
    if (call != Allocations.failAt) {
        p = __real_malloc(size);
        if (p) {
            memset(p, Allocations.fill, size);
            (*WatchedBlocks)[p] = size;
            Allocations.live++;
            Allocations.liveBytes += size;
            if (Allocations.liveBytes > Allocations.peakBytes) Allocations.peakBytes = Allocations.liveBytes;
        }
    }
    Allocations.active = true;
    return p;
}

extern "C" void __wrap_free(void* p) {
    if (Allocations.active && p) {
        Allocations.active = false;
        auto it = WatchedBlocks->find(p);
        if (it != WatchedBlocks->end()) {
            Allocations.live--;
            Allocations.liveBytes -= it->second;
            WatchedBlocks->erase(it);
        }
        Allocations.active = true;
    }
    __real_free(p);
}
