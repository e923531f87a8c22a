// An archive executable read the ZIP64 way, written independently of
// mksfx: the end record, the ZIP64 locator and end record behind the
// directory when they are there, and each entry's values from its
// classic fields or its ZIP64 extra field.
#pragma once

#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {

struct Zip64Entry {
    std::string name;
    uint16_t needed = 0, madeBy = 0, method = 0;
    uint32_t classicSize = 0, classicCompressed = 0, classicOffset = 0;  // as the fields hold them
    uint64_t size = 0, compressed = 0, offset = 0;                       // the values meant
    bool localZip64 = false;                                             // the local header has the extra field
    uint64_t localSize = 0, localCompressed = 0;                         // its values
};

struct Zip64Archive {
    std::string error;  // empty when the file parsed
    uint16_t classicCount = 0;
    uint32_t classicCentralOffset = 0;
    bool hasZip64End = false;
    uint64_t zip64End = 0;  // where the ZIP64 end record starts
    uint64_t count = 0, centralOffset = 0, centralSize = 0;
    std::vector<Zip64Entry> entries;
};

// The archive must end with its end record (no comment).
Zip64Archive ReadZip64Archive(const Bytes& file);

uint64_t Get64(const Bytes& b, size_t at);

}  // namespace mksfxtest
