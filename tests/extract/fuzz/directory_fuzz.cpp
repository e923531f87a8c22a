// libFuzzer target: LoadSetupBlock and ScanArchiveDirectory on arbitrary
// bytes behind the program image, through the headless DOS layer.
//
// The input is the whole of what follows the image: the set-up block and
// whatever ZIP (or anything else) comes after it. Checked besides the
// sanitizers: every field ends within its capacity, the counts stay in
// their ranges, and the executable stays open for the run.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/extract/extract.h"
#include "tests/extract/fuzz/fuzz_world.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "directory fuzz: %s\n", what);
        abort();
    }
}

bool Ends(const char* field, size_t capacity) { return memchr(field, 0, capacity) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzWorldStart(data, size);
    LoadSetupBlock();
    Check(ArchiveHandle >= 0, "the executable is not open");
    Check(Ends(Setup.DefaultFolder, sizeof Setup.DefaultFolder) && Ends(Setup.FinishFile, sizeof Setup.FinishFile) &&
              Ends(Setup.Title, sizeof Setup.Title) && Ends(Setup.Description, sizeof Setup.Description),
          "a field runs past its capacity");
    Check(Summary.EntryCount >= 0 && Summary.EntryCount <= 65535, "entry count out of range");
    Check(Summary.TotalBytes >= 0 && Summary.TotalBytes <= 65535LL * 0xFFFFFFFFLL, "total out of range");
    Check(!ArchiveUnreadable || Summary.EntryCount == 0, "an unreadable archive with entries");
    char text[BYTE_COUNT_TEXT_SIZE];
    FormatByteCount(Summary.TotalBytes, text);
    Check(strlen(text) < sizeof text, "byte count text too long");
    FuzzWorldEnd();
    return 0;
}
