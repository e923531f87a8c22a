// The headless windowing platform as seen by tests: reset the window and
// queue state, give the scripted user a script, read the event log, find
// windows and look at them.
//
// The platform has two ways of ending a session it cannot continue (a script
// action that does not fit, a `when` that can no longer be met, the end of
// the script while the program still waits). The program executable
// (main.cpp) ends the process with status HEADLESS_EXIT_SCRIPT. In-process,
// after HeadlessUiReset, the platform instead stops: it records the status,
// GetMessage returns FALSE, PeekMessage finds nothing, a running DialogBox
// returns -1 and MessageBox returns 0, so the code under test unwinds and
// the test can look at HeadlessUiExitStatus() and the log.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "archive/platform/windows_api.h"

// Exit statuses of the platform itself (the program's own are 0 and 1).
#define HEADLESS_EXIT_SCRIPT 3     // the script cannot go on (see docs/headless.md)
#define HEADLESS_EXIT_NO_SCRIPT 4  // ARCHIVE_USER names a file that cannot be read

// Forgets every window, class, queued message, GDI object, log line and the
// script; sets the in-process stopping mode. The resource text is the
// embedded archive.rc again, the dots per inch 96.
void HeadlessUiReset();

// Fixes what GetTickCount reads at ms, for a test of what waits for time; a
// negative value lets it follow the host's steady clock again.
void HeadlessUiSetTickCount(int64_t ms);

// The scripted user: one action per line (the words of docs/headless.md).
void HeadlessUiSetScript(const std::string& script);

// Reads the environment as the program executable does (ARCHIVE_LOG,
// ARCHIVE_USER, ARCHIVE_DPI, ARCHIVE_REGISTER_FAIL, ARCHIVE_CREATE_FAIL) and
// sets the exiting mode. Called by main(); returns 0, or
// HEADLESS_EXIT_NO_SCRIPT. The DOS side reads the rest of the environment
// (ARCHIVE_DRIVE_A .. ARCHIVE_DRIVE_Z, ARCHIVE_FULL_A .. ARCHIVE_FULL_Z, ARCHIVE_FAT_A .. ARCHIVE_FAT_Z,
// ARCHIVE_WINVER; see headless_fs.h) at its first use.
int HeadlessUiStartFromEnvironment();

// Writes the final `exit` line of the log (main() calls it with WinMain's
// result) and flushes the log.
void HeadlessUiLogExit(int code);

// The log, one event per line, as written to ARCHIVE_LOG.
const std::vector<std::string>& HeadlessUiLog();
// The log lines that begin with the given event word ("create", "text", ...).
std::vector<std::string> HeadlessUiLogEvents(const std::string& word);
void HeadlessUiClearLog();

// 0 while the session goes on; otherwise the platform's exit status.
int HeadlessUiExitStatus();
// Why the session stopped (empty while it goes on).
std::string HeadlessUiStopReason();

// Where the text rendering of the window at each wait for input goes: the
// executable prints it to standard output; in-process it is only kept
// (HeadlessUiLastRender) unless a stream is given here (nullptr: none).
void HeadlessUiSetRenderStream(FILE* stream);
std::string HeadlessUiLastRender();
// The rendering of the active window as it would be printed now.
std::string HeadlessUiRender();

// Replaces the resource text that DialogBox reads (for tests of the
// template reader); nullptr goes back to the embedded archive.rc.
void HeadlessUiSetResourceScript(const char* text);
// What GetDeviceCaps(LOGPIXELSX/LOGPIXELSY) reports; 96 by default.
void HeadlessUiSetDpi(int dpi);
// Makes every later RegisterClass fail (as when the class cannot be
// registered), until the next reset.
void HeadlessUiFailRegisterClass(bool fail);

// Windows.
struct HeadlessWindowInfo {
    std::string className;
    std::string text;
    DWORD style;
    int id;
    RECT rect;        // relative to the parent's client area; screen for a top-level window
    RECT screenRect;  // GetWindowRect
    RECT clientRect;  // GetClientRect
    HWND parent;      // the parent of a child, the owner of a top-level window
    bool visible;
    bool enabled;
    bool topmost;
    bool focused;
    int dialogTemplate;  // the resource id of a DialogBox window, else 0
    bool messageBox;     // a MessageBox window
};
bool HeadlessUiWindowInfo(HWND window, HeadlessWindowInfo* info);
bool HeadlessUiIsWindow(HWND window);
// The number the log gives the window (hwnd=N), or 0.
int HeadlessUiWindowNumber(HWND window);
// Every window that exists, in creation order (top-level and children).
std::vector<HWND> HeadlessUiWindows();
// The first window with the class (case-insensitive; nullptr: any) and the
// text (nullptr: any), searched in creation order.
HWND HeadlessUiFindWindow(const char* className, const char* text);
// The active top-level window: the last activated one that is visible and
// enabled (a modal dialog or message box while one is open).
HWND HeadlessUiActiveWindow();
// The window with the keyboard focus, or nullptr.
HWND HeadlessUiFocus();
// The status line: the text most recently given to a STATIC child of a
// window that is not a dialog or message box.
std::string HeadlessUiStatusText();
// Messages waiting in the queue (posted, not yet retrieved).
int HeadlessUiQueueLength();
// GDI objects created and not yet deleted (brushes, pens, fonts, device
// contexts not released).
int HeadlessUiLiveGdiObjects();
