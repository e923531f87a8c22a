/*
 * Gives each fuzz input a freshly emptied drive and checks afterwards that its files were closed.
 * FuzzWorldStart clears the host folder, writes the executable, maps the folder as C: and only
 * then sets the program's state. FuzzWorldEnd must follow the run, as it closes the handle the run
 * leaves in ArchiveHandle.
 */
#include "tests/extract/fuzz/fuzz_world.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/inflate/inflate.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/support/program_state.h"

namespace fs = std::filesystem;

namespace {

// The static's initializer runs on the first call only, so one process keeps one folder for all
// its inputs. mkdtemp rewrites the X's in place and therefore needs a writable, NUL-terminated
// copy.
std::string& Drive() {
    static std::string folder = [] {
        std::string pattern = (fs::temp_directory_path() / "archive-fuzz-XXXXXX").string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) abort();
        return std::string(name.data());
    }();
    return folder;
}

}  // namespace

const std::string& FuzzDriveFolder() { return Drive(); }

void FuzzWorldStart(const uint8_t* data, size_t size) {
    std::error_code ignored;
    // Files the last run made read-only must become writable to go.
    for (auto& entry : fs::recursive_directory_iterator(Drive(), ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto& entry : fs::directory_iterator(Drive(), ignored)) fs::remove_all(entry.path(), ignored);
    fs::create_directory(Drive() + "/DEST");
    {
        // The enclosing braces close the stream, flushing the file before the run opens it.
        std::ofstream out(Drive() + "/ARCHIVE.EXE", std::ios::binary);
        std::string image(SETUP_BLOCK_OFFSET, 'S');
        out.write(image.data(), (std::streamsize)image.size());
        out.write((const char*)data, (std::streamsize)size);
    }

    HeadlessUiReset();
    HeadlessUiSetRenderStream(nullptr);
    HeadlessFsReset();
    HeadlessFsMapDrive('C', Drive().c_str());
    HeadlessFsSetCurrent('C', "\\");

    ResetExtractState();
    strcpy(ModulePath, "C:\\ARCHIVE.EXE");
    strcpy(DestinationPath, "C:\\DEST");
    LongNamesSupported = 1;
}

void FuzzWorldEnd() {
    // Closed before the count below, which would otherwise include the executable's own handle.
    if (ArchiveHandle >= 0) RtClose(ArchiveHandle);
    ArchiveHandle = -1;
    if (HeadlessFsOpenHandleCount() != 0) {
        fprintf(stderr, "archive fuzz: %d handles left open\n", HeadlessFsOpenHandleCount());
        abort();
    }
}
