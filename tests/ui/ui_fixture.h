// In-process wizard tests: a fresh headless platform (windows, queue, log,
// script, DOS drives on a temporary folder) and fresh program state for
// every test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "archive/ui/ui.h"
#include "tests/support/log_query.h"

class WizardTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // StartWizard as WinMain calls it; the test fails when it returns 0.
    void Start();
    // Replaces what StartWizard read from the running executable (the test
    // program, which carries no payload) with known values, rebuilds the
    // welcome page and forgets the log so far.
    void UseSetup(const char* title, const char* description, int32_t entries, int32_t bytes);
    // The host folder of drive C: and D:.
    const std::filesystem::path& DriveC() const { return driveC_; }
    const std::filesystem::path& DriveD() const { return driveD_; }

    // The two numbers of "key=A,B" in line; false when the key is missing.
    static bool Pair(const std::string& line, const std::string& key, int* a, int* b);
    // The four numbers of "key=A,B,C,D".
    static bool Quad(const std::string& line, const std::string& key, RECT* rect);
    // "hwnd=N " of a window, as the log names it.
    static std::string Hwnd(HWND window);

    static HeadlessWindowInfo Info(HWND window);
    // Sends WM_PAINT to the main window as the message loop would.
    static void Paint();

  private:
    void InstallEmptyArchive();
    std::filesystem::path root_, driveC_, driveD_;
    bool started_ = false;
};

// Resets every program-wide variable of the run (ResetExtractState) and of
// the wizard.
void ResetWizardState();
