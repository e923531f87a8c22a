/*
 * Builds the surroundings of each test on a real temporary folder and gives tests the means to
 * fill and inspect it. SetUp maps that folder as drive C:, resets the program's globals and
 * creates MainWindow, whose procedure records notifications and calls the test's hooks. A test
 * then loads an executable through LoadArchive or LoadExecutable before ExtractToDest runs it, and
 * ArchiveHandle stays open between these steps until TearDown closes it. The host helpers join
 * paths to root_ themselves, while the DOS helpers let the headless file system resolve them.
 */
#include "tests/extract/test_world.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/inflate/inflate.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/support/program_state.h"

std::vector<Notification> Notifications;
std::function<void(const Notification&)> OnNotification;
int PumpedMessages;
std::function<void()> OnPumpedMessage;

namespace {

LRESULT CALLBACK RecordingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SFX_PROGRESS || message == WM_SFX_DONE) {
        // A non-zero lParam is read as a C string for both messages and copied, so the record does
        // not depend on the sender's buffer afterwards.
        Notification n{message, wParam, lParam != 0, lParam ? (const char*)lParam : ""};
        Notifications.push_back(n);
        // Called after the push, so the hook already finds this notification at the back of
        // Notifications.
        if (OnNotification) OnNotification(n);
        return 0;
    }
    if (message == WM_USER + 1) {
        ++PumpedMessages;
        if (OnPumpedMessage) OnPumpedMessage();
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

void ExtractWorld::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "extract-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    ASSERT_NE(nullptr, mkdtemp(name.data()));
    root_ = name.data();

    HeadlessUiReset();
    HeadlessUiSetRenderStream(nullptr);
    HeadlessFsReset();
    ASSERT_TRUE(HeadlessFsMapDrive('C', root_.c_str()));
    HeadlessFsSetCurrent('C', "\\");

    ResetExtractState();
    Notifications.clear();
    OnNotification = nullptr;
    PumpedMessages = 0;
    OnPumpedMessage = nullptr;
    // Follows ResetExtractState, so each test starts with long names on whatever the reset leaves
    // in the flag.
    UseLongNames(true);

    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingWindowProc;
    wc.lpszClassName = "ExtractTestWindow";
    ASSERT_NE(0, RegisterClass(&wc));
    MainWindow = CreateWindow("ExtractTestWindow", "Recorder", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
    ASSERT_NE(nullptr, MainWindow);
}

void ExtractWorld::TearDown() {
    // The archive may still be open when a test ends; closing it first means the count below shows
    // only handles that something else left open.
    if (ArchiveHandle >= 0) RtClose(ArchiveHandle);
    ArchiveHandle = -1;
    EXPECT_EQ(0, HeadlessFsOpenHandleCount()) << "handles left open";
    // The hooks may capture locals of the test body, which has already returned here.
    OnNotification = nullptr;
    OnPumpedMessage = nullptr;
    OverwriteQuestion = nullptr;
    HeadlessFsReset();
    HeadlessUiReset();
    std::error_code ignored;
    // Read-only files must become writable again before they can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(root_, ignored))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
}

void ExtractWorld::UseLongNames(bool supported) {
    HeadlessFsSetVersion(supported ? 0x5F03 : 0x0A03);
    LongNamesSupported = supported ? 1 : 0;
}

std::string ExtractWorld::HostPath(const std::string& relative) const { return root_ + "/" + relative; }

void ExtractWorld::WriteHostFile(const std::string& relative, const std::string& bytes) const {
    std::filesystem::path path = HostPath(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// A missing file reads as "", just like an empty one; HostExists tells them apart.
std::string ExtractWorld::ReadHostFile(const std::string& relative) const {
    std::ifstream in(HostPath(relative), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ExtractWorld::HostExists(const std::string& relative) const { return std::filesystem::exists(HostPath(relative)); }

bool ExtractWorld::HostIsFolder(const std::string& relative) const {
    return std::filesystem::is_directory(HostPath(relative));
}

// A folder that cannot be opened gives an empty list. Sorting is needed because directory
// iteration has no specified order.
std::vector<std::string> ExtractWorld::HostList(const std::string& relative) const {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto& entry : std::filesystem::directory_iterator(HostPath(relative), ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

void ExtractWorld::InstallExecutable(const std::string& bytes) {
    WriteHostFile("ARCHIVE.EXE", bytes);
    strcpy(ModulePath, "C:\\ARCHIVE.EXE");
}

FixtureArchive ExtractWorld::LoadArchive(const std::vector<FixtureEntry>& entries, uint8_t confirm) {
    FixtureArchive archive = BuildArchive(entries, SetupBlockBytes(confirm, "C:\\DEST", "", "Test", "Test archive"));
    InstallExecutable(archive.bytes);
    LoadSetupBlock();
    // EXPECT, since ASSERT macros return without a value and cannot be used in a function that
    // returns one.
    EXPECT_GE(ArchiveHandle, 0);
    CreateDestinationFolder("C:\\DEST");
    strcpy(DestinationPath, "C:\\DEST");
    return archive;
}

void ExtractWorld::LoadExecutable(const std::string& bytes) {
    if (ArchiveHandle >= 0) RtClose(ArchiveHandle);
    // With the old handle cleared, the final assertion cannot pass on an earlier load's value;
    // zeroing Summary likewise drops the earlier counts.
    ArchiveHandle = -1;
    memset(&Summary, 0, sizeof Summary);
    InstallExecutable(bytes);
    LoadSetupBlock();
    ASSERT_GE(ArchiveHandle, 0);
}

// Needs a loaded archive. The folder steps repeat those of LoadArchive because LoadExecutable does
// not do them.
void ExtractWorld::ExtractToDest() {
    CreateDestinationFolder("C:\\DEST");
    strcpy(DestinationPath, "C:\\DEST");
    ExtractionRun();
}

void ExtractWorld::WriteDosFile(const char* dosPath, const std::string& bytes) const {
    std::string host = HeadlessFsHostPath(dosPath);
    ASSERT_FALSE(host.empty()) << dosPath;
    std::ofstream out(host, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ExtractWorld::ReadDosFile(const char* dosPath) const {
    std::string host = HeadlessFsHostPath(dosPath);
    // A folder also counts as missing; an empty file gives "" instead.
    if (host.empty() || !std::filesystem::is_regular_file(host)) return "<missing>";
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> ExtractWorld::DosList(const char* dosPath) const {
    std::vector<std::string> names;
    std::string host = HeadlessFsHostPath(dosPath);
    if (host.empty()) return names;
    std::error_code ignored;
    for (auto& entry : std::filesystem::directory_iterator(host, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
