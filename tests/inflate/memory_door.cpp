/*
 * Serves the decoder's reads from one byte vector and gathers its writes in another, all held in
 * the global MemoryDoor. MemoryDoorStart must run before each entry: it rewinds both positions,
 * clears the logs and starts the EntryIo with two fixed handles. RtRead, _llseek and _lwrite
 * refuse any other handle with -1.
 */
#include "tests/inflate/memory_door.h"

#include <cstdlib>
#include <cstring>

MemoryDoorState MemoryDoor;

namespace {
const int16_t ArchiveHandle = 5;
const HFILE OutputHandle = 6;
}  // namespace

void MemoryDoorStart(const uint8_t* data, size_t size, int32_t compressedSize, size_t readChunk) {
    MemoryDoor.archive.assign(data, data + size);
    MemoryDoor.readPos = 0;
    MemoryDoor.readChunk = readChunk;
    MemoryDoor.failReadsAfter = -1;
    MemoryDoor.reads = 0;
    MemoryDoor.readRequests.clear();
    MemoryDoor.output.clear();
    MemoryDoor.outputPos = 0;
    MemoryDoor.writes.clear();
    StartEntryIo(&MemoryDoor.io, ArchiveHandle, compressedSize, OutputHandle, nullptr);
}

void MemoryDoorStart(const std::vector<uint8_t>& archive, size_t readChunk) {
    MemoryDoorStart(archive.data(), archive.size(), (int32_t)archive.size(), readChunk);
}

int RtRead(int handle, void* buffer, unsigned count) {
    if (handle != ArchiveHandle) return -1;
    // Refused calls do not raise reads, so once the limit is reached the door keeps failing until
    // failReadsAfter changes. A limit of 0 fails the first read.
    if (MemoryDoor.failReadsAfter >= 0 && MemoryDoor.reads >= MemoryDoor.failReadsAfter) return -1;
    MemoryDoor.reads++;
    MemoryDoor.readRequests.push_back(count);
    size_t left = MemoryDoor.archive.size() - MemoryDoor.readPos;
    size_t n = count;
    if (n > MemoryDoor.readChunk) n = MemoryDoor.readChunk;
    if (n > left) n = left;
    if (n) memcpy(buffer, MemoryDoor.archive.data() + MemoryDoor.readPos, n);
    MemoryDoor.readPos += n;
    return (int)n;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
    if (file != OutputHandle || origin != 0 || offset < 0) return -1;
    MemoryDoor.outputPos = offset;
    return offset;
}

UINT _lwrite(HFILE file, const char* buffer, UINT count) {
    if (file != OutputHandle) return (UINT)-1;
    if (MemoryDoor.logWrites) MemoryDoor.writes.push_back({MemoryDoor.outputPos, count});
    size_t end = (size_t)MemoryDoor.outputPos + count;
    // The file grows only when a write ends past it; a gap left by a seek beyond the end becomes
    // zeros.
    if (MemoryDoor.output.size() < end) MemoryDoor.output.resize(end);
    if (count) memcpy(MemoryDoor.output.data() + MemoryDoor.outputPos, buffer, count);
    MemoryDoor.outputPos += (int32_t)count;
    return count;
}
