// libFuzzer target: mksfx's ZIP reader on arbitrary bytes.
//
// The input is taken as an input ZIP: RelocateZipData either refuses it or
// returns a payload. A payload must then read back, behind a stub and a
// set-up block, as an archive executable whose every entry tests whole (the
// relocation checked each entry's data), with the same number of entries
// and the offsets moved by exactly the stub and block; only bytes behind the
// end record's comment are left out. The input is also
// read as an archive executable itself.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/extract/extract.h"
#include "tools/mksfx/mksfx.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "mksfx zip fuzz: %s\n", what);
        std::abort();
    }
}

// A stub of 64 bytes whose recorded set-up offset is its length, and an
// empty set-up block.
mksfx::Bytes StubAndBlock() {
    mksfx::Bytes front(64, 0);
    std::memcpy(&front[8], SETUP_OFFSET_MARKER, sizeof(SETUP_OFFSET_MARKER) - 1);
    mksfx::Put32(&front[8 + sizeof(SETUP_OFFSET_MARKER) - 1], 64);
    front.insert(front.end(), {1, 0, 0, 0, 0});
    return front;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const mksfx::Bytes input(data, data + size);
    try {
        mksfx::ArchiveFile archive = mksfx::ReadArchiveData(input, "input");
        for (const mksfx::ZipItem& item : archive.directory.items) mksfx::CheckItemData(archive.bytes, item);
    } catch (const mksfx::Refusal&) {
    }

    mksfx::Payload payload;
    const mksfx::Bytes front = StubAndBlock();
    try {
        payload = mksfx::RelocateZipData(input, "input.zip", "C:\\DEST", front.size());
    } catch (const mksfx::Refusal&) {
        return 0;
    }
    // Only bytes behind the end record's comment may go.
    const size_t zipEnd = mksfx::ReadZipDirectory(input, "input.zip", 0).zipEnd;
    Check(payload.zip.size() == zipEnd && zipEnd <= size, "the relocated ZIP changed its length");
    mksfx::Bytes exe = front;
    exe.insert(exe.end(), payload.zip.begin(), payload.zip.end());
    try {
        const mksfx::ArchiveFile archive = mksfx::ReadArchiveData(exe, "setup.exe");
        Check(archive.zipStart == front.size(), "the set-up block read back with another length");
        Check(archive.directory.items.size() == payload.stats.entries, "another number of entries read back");
        for (const mksfx::ZipItem& item : archive.directory.items)
            Check(mksfx::CheckItemData(archive.bytes, item).empty(), "an accepted entry does not test whole");
    } catch (const mksfx::Refusal& refusal) {
        std::fprintf(stderr, "%s\n", refusal.what());
        Check(false, "an accepted ZIP does not read back as an archive executable");
    }
    return 0;
}
