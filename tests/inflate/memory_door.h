// An in-memory stand-in for the three door calls the decoder makes: RtRead on
// the archive, _llseek and _lwrite on the output file. Linked instead of the
// headless platform into the tests that need to shape the input (short
// reads, read errors), to count every write and allocation, and into the
// fuzzer, which must run tens of thousands of entries a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive/inflate/inflate.h"

struct MemoryWrite {
    int32_t offset;
    uint32_t count;
};

struct MemoryDoorState {
    std::vector<uint8_t> archive;  // what RtRead delivers, from readPos on
    size_t readPos = 0;
    size_t readChunk = 5000;  // most bytes one RtRead returns
    int failReadsAfter = -1;  // >= 0: RtRead returns -1 after that many reads
    int reads = 0;
    std::vector<unsigned> readRequests;  // count asked by each RtRead
    std::vector<uint8_t> output;         // the output file
    int32_t outputPos = 0;               // its position
    std::vector<MemoryWrite> writes;
    bool logWrites = true;
    EntryIo io;  // the decoder's, reading and writing through this door
};

extern MemoryDoorState MemoryDoor;

// Resets the door and starts its EntryIo (no write hook) for one entry of the
// given bytes (the compressed size defaults to all of them).
void MemoryDoorStart(const std::vector<uint8_t>& archive, size_t readChunk = 5000);
void MemoryDoorStart(const uint8_t* data, size_t size, int32_t compressedSize, size_t readChunk);

// Allocation control of the test binaries that wrap malloc and free
// (-Wl,--wrap=malloc,--wrap=free): counts, a failure at the n-th call, and a
// fill pattern that makes any slot left unwritten stand out.
struct AllocationWatch {
    bool active = false;  // count and fail only while set
    long calls = 0;       // malloc calls while active
    long failAt = -1;     // this call (0-based) returns null
    long live = 0;        // blocks not yet freed
    size_t liveBytes = 0;
    size_t peakBytes = 0;
    unsigned char fill = 0xA5;
};
extern AllocationWatch Allocations;
void AllocationsStart(long failAt = -1);
void AllocationsStop();
