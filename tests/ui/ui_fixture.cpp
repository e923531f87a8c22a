#include "tests/ui/ui_fixture.h"

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/program_state.h"

namespace fs = std::filesystem;

void ResetWizardState() {
    ResetExtractState();
    CurrentPage = PAGE_WELCOME;
    ProgressPermille = 0;
    BaseUnitX = BaseUnitY = 0;
    FaceBrush = 0;
    RulePen = 0;
    TitleFont = PageFont = 0;
    TitleTextHeight = PageTextHeight = 0;
    BackButton = NextButton = CancelButton = TextControl = EditControl = ProgressFrame = 0;
    RunActive = false;
    WindowGone = false;
    SwitchFolder = nullptr;
    SwitchReplace = 0;
}

void WizardTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "archive-ui-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    ASSERT_NE(mkdtemp(buffer.data()), nullptr);
    root_ = buffer.data();
    driveC_ = root_ / "C";
    driveD_ = root_ / "D";
    fs::create_directories(driveC_);
    fs::create_directories(driveD_);

    unsetenv("TEMP");
    // The platform maps its drives from the environment when it is reset;
    // name ours there, so that no default drive folder is made.
    setenv("ARCHIVE_DRIVE_C", driveC_.c_str(), 1);
    setenv("ARCHIVE_DRIVE_D", driveD_.c_str(), 1);
    HeadlessUiReset();
    HeadlessUiSetRenderStream(nullptr);
    HeadlessFsReset();
    ASSERT_TRUE(HeadlessFsMapDrive('C', driveC_.c_str()));
    ASSERT_TRUE(HeadlessFsMapDrive('D', driveD_.c_str()));
    ASSERT_EQ(HeadlessFsSetCurrent('C', "C:\\"), 0);
    InstallEmptyArchive();
    ResetWizardState();
}

void WizardTest::InstallEmptyArchive() {
    // The program reads its own executable at start-up and refuses one
    // without an archive; the wizard's tests start it on an archive of no
    // entries with an empty set-up block, on a drive of its own.
    fs::path driveE = root_ / "E";
    fs::create_directories(driveE);
    std::string exe(SETUP_BLOCK_OFFSET, 'S');
    exe.append(5, '\0');  // the flag and four empty fields
    std::string end(ZIP_END_RECORD_SIZE, '\0');
    const uint32_t at = (uint32_t)exe.size();
    for (int i = 0; i < 4; ++i) {
        end[i] = (char)(ZIP_END_SIGNATURE >> (8 * i));
        end[ZIP_END_DIRECTORY_OFFSET + i] = (char)(at >> (8 * i));
    }
    exe += end;
    std::ofstream(driveE / "SETUP.EXE", std::ios::binary).write(exe.data(), (std::streamsize)exe.size());
    ASSERT_TRUE(HeadlessFsMapDrive('E', driveE.c_str(), true));
    HeadlessFsSetModulePath("E:\\SETUP.EXE");
}

void WizardTest::TearDown() {
    if (started_) EndWizard();
    ResetWizardState();
    HeadlessUiReset();
    unsetenv("ARCHIVE_DRIVE_C");
    unsetenv("ARCHIVE_DRIVE_D");
    HeadlessFsReset();
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

void WizardTest::Start() {
    started_ = true;
    ASSERT_EQ(StartWizard((HINSTANCE)1), 1) << LogText();
    ASSERT_NE(MainWindow, nullptr);
}

void WizardTest::UseSetup(const char* title, const char* description, int32_t entries, int32_t bytes) {
    memset(&::Setup, 0, sizeof ::Setup);
    strncpy(::Setup.Title, title, sizeof ::Setup.Title - 1);
    strncpy(::Setup.Description, description, sizeof ::Setup.Description - 1);
    Summary.EntryCount = entries;
    Summary.TotalBytes = bytes;
    Summary.CentralDirOffset = 0;
    ShowPage(PAGE_WELCOME);
    HeadlessUiClearLog();
}

bool WizardTest::Pair(const std::string& line, const std::string& key, int* a, int* b) {
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return false;
    return sscanf(line.c_str() + at + key.size() + 2, "%d%*[,x]%d", a, b) == 2;
}

bool WizardTest::Quad(const std::string& line, const std::string& key, RECT* rect) {
    size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return false;
    int l, t, r, b;
    if (sscanf(line.c_str() + at + key.size() + 2, "%d,%d,%d,%d", &l, &t, &r, &b) != 4) return false;
    *rect = RECT{l, t, r, b};
    return true;
}

std::string WizardTest::Hwnd(HWND window) {
    HeadlessWindowInfo info;
    if (!HeadlessUiWindowInfo(window, &info)) return "hwnd=?";
    // Handles are small numbers moved into a range of their own; the log
    // shows the small number.
    return "hwnd=" + std::to_string((uintptr_t)window & 0xFFFF) + " ";
}

HeadlessWindowInfo WizardTest::Info(HWND window) {
    HeadlessWindowInfo info{};
    EXPECT_TRUE(HeadlessUiWindowInfo(window, &info));
    return info;
}

void WizardTest::Paint() { SendMessage(MainWindow, WM_PAINT, 0, 0); }
