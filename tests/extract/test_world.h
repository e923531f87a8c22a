// A fresh headless world per test: drive C: on a temporary host folder, the
// program-wide state back at its start values, and a main window that
// records the run's notifications.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "tests/extract/archive_fixture.h"

struct Notification {
    UINT message;  // WM_SFX_PROGRESS or WM_SFX_DONE
    WPARAM wParam;
    bool hasText;  // lParam was not null
    std::string text;
};

class ExtractWorld : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Both long-name worlds: the platform's version and the program's flag.
    void UseLongNames(bool supported);

    std::string HostPath(const std::string& relative) const;  // under the C: folder
    void WriteHostFile(const std::string& relative, const std::string& bytes) const;
    std::string ReadHostFile(const std::string& relative) const;
    bool HostExists(const std::string& relative) const;
    bool HostIsFolder(const std::string& relative) const;
    // Names in a host folder, sorted.
    std::vector<std::string> HostList(const std::string& relative) const;

    // Files by DOS path, resolved as the platform does (the folder above
    // must exist). ReadDosFile gives "<missing>" for a path that is not there.
    void WriteDosFile(const char* dosPath, const std::string& bytes) const;
    std::string ReadDosFile(const char* dosPath) const;
    // Names in a DOS folder as the host holds them, sorted.
    std::vector<std::string> DosList(const char* dosPath) const;

    // Writes the executable as C:\ARCHIVE.EXE and points ModulePath at it.
    void InstallExecutable(const std::string& bytes);
    // Builds an executable of entries (the set-up block's destination
    // C:\DEST), installs and loads it as the program does at start-up, makes
    // C:\DEST and puts it into DestinationPath.
    FixtureArchive LoadArchive(const std::vector<FixtureEntry>& entries, uint8_t confirm = 0);
    // Installs bytes as the executable and loads it as the program does at
    // start-up, closing what an earlier load left open.
    void LoadExecutable(const std::string& bytes);
    // Runs the whole archive into C:\DEST, which it makes first.
    void ExtractToDest();

    std::string root_;
};

// What the recording main window received, in order.
extern std::vector<Notification> Notifications;
// Called by the recording window for each notification it receives, inside
// the SendMessage (empty: nothing).
extern std::function<void(const Notification&)> OnNotification;
// Messages of WM_USER + 1 posted to the window and dispatched by a pump.
extern int PumpedMessages;
extern std::function<void()> OnPumpedMessage;
