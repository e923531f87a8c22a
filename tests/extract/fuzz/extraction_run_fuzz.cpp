// libFuzzer target: the whole ExtractionRun on a mutated archive over a
// headless drive, with the questions answered by a fixed policy.
//
// The input is what follows the program image (set-up block and ZIP). The
// first byte of the input also picks the world: bit 0 the 3.10 world of 8.3
// names, bit 1 the overwrite question (answered Yes, then Yes to All),
// bits 2-3 a full drive after 0, 1000 or 20000 bytes. Every message box is
// answered 0 (the platform's answer once its script cannot go on), which the
// run takes as No: it goes through every entry. Checked besides the sanitizers and the time limit: nothing
// is made outside C:\DEST (the executable aside), DestinationPath is as it
// was, no handle stays open, and the count of entries not extracted stays
// within the entry count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/fuzz/fuzz_world.h"

namespace fs = std::filesystem;

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "extraction run fuzz: %s\n", what);
        abort();
    }
}

int Asked;
uint16_t AnswerYesThenAll(const char*) { return ++Asked == 1 ? OVERWRITE_YES : OVERWRITE_ALL; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint8_t world = size ? data[0] : 0;
    FuzzWorldStart(data, size);
    LoadSetupBlock();
    LongNamesSupported = (world & 1) ? 0 : 1;
    HeadlessFsSetVersion((world & 1) ? 0x0A03 : 0x5F03);
    ConfirmOverwrite = (world & 2) ? 1 : 0;
    Asked = 0;
    OverwriteQuestion = AnswerYesThenAll;
    static const long long rooms[4] = {-1, 0, 1000, 20000};
    HeadlessFsSetDriveRoom('C', rooms[(world >> 2) & 3]);
    HeadlessUiSetScript("no-such-action\n");

    // A window for the run's notifications and message boxes.
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "FuzzMain";
    RegisterClass(&wc);
    MainWindow = CreateWindow("FuzzMain", "Fuzz", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);

    ExtractionRun();
    Check(strcmp(DestinationPath, "C:\\DEST") == 0, "DestinationPath not restored");
    Check(EntriesNotExtracted >= 0 && EntriesNotExtracted <= Summary.EntryCount,
          "more entries not extracted than the archive has");

    std::error_code ignored;
    for (auto& entry : fs::directory_iterator(FuzzDriveFolder(), ignored)) {
        std::string name = entry.path().filename().string();
        Check(name == "ARCHIVE.EXE" || name == "DEST", "something was made outside the destination");
    }
    FuzzWorldEnd();
    return 0;
}
