// Wizard navigation: the page state, the three commands, Enter and Escape,
// the destination check, the extraction run and the Finish action.
#include <cstring>

#include "archive/extract/extract.h"
#include "archive/ui/ui.h"

uint16_t CurrentPage;
bool RunActive;
bool WindowGone;

void ShowPage(uint16_t page) {
    switch (CurrentPage) {
        case PAGE_WELCOME: DestroyWelcomePage(); break;
        case PAGE_DESTINATION: DestroyDestinationPage(); break;
        case PAGE_EXTRACTING: DestroyExtractingPage(); break;
    }
    // The complete page has nothing to destroy; its button goes with the window.
    CurrentPage = page;
    switch (page) {
        case PAGE_WELCOME: CreateWelcomePage(); break;
        case PAGE_DESTINATION: CreateDestinationPage(); break;
        case PAGE_EXTRACTING: CreateExtractingPage(); break;
        case PAGE_COMPLETE: CreateCompletePage(); break;
    }
    InvalidateRect(MainWindow, 0, TRUE);
}

static void EndProgram() { DestroyWindow(MainWindow); }

// Whether the archive's longest name fits behind the destination, as the run
// will judge it (a path, or without long names the path the 8.3 mapping
// takes); if not, and a shorter folder would leave room, says so at once
// rather than as one refusal per entry during the run.
static int DestinationHasRoom(const char* typed, char* text) {
    int32_t join = (int32_t)strlen(DestinationPath);
    if (join > 0 && DestinationPath[join - 1] != '\\') ++join;
    int32_t limit = LongNamesSupported ? PATH_CAPACITY - 1 : MAP_PATH_LIMIT;
    int32_t longest = LongestEntryName();
    // "C:\\" is the shortest folder there is.
    if (join + longest <= limit || 3 + longest > limit) return 1;
    wsprintf(text, "%s is too long for this archive.", typed);
    MessageBox(MainWindow, text, "Destination Folder", MB_ICONHAND);
    return 0;
}

// Checks the destination the user typed and, if asked, creates it. Returns 1
// when the folder exists afterwards; otherwise the user stays on the page.
static int AcceptDestination() {
    char text[400];
    RtFileStatus status;
    // The questions show the folder as it was typed, in the Windows code
    // page. A folder longer than a path can be is one that cannot be made.
    char typed[PATH_CAPACITY + 1];
    int16_t fits = TakeDestination(typed);
    // "\\.\" and "\\?\" name devices and paths that Windows takes as they
    // stand, without the name rules every entry's name is made for.
    if (DestinationPath[0] == '\\' && DestinationPath[1] == '\\' &&
        (DestinationPath[2] == '.' || DestinationPath[2] == '?') && DestinationPath[3] == '\\')
        fits = 0;
    if (fits && !DestinationHasRoom(typed, text)) return 0;

    if (fits && RtStat(DestinationPath, &status) != 0) {
        wsprintf(text, "The folder %s does not exist.  Would you like to create it?", typed);
        // Only a plain Yes creates anything.
        if (MessageBox(MainWindow, text, "Destination Folder", MB_YESNO) != IDYES) return 0;
    }
    if (fits && CreateDestinationFolder(DestinationPath)) return 1;
    // Not created: an existing folder (the root of a drive included) is
    // fine; an existing file of that name, or nothing at all, is not.
    if (fits && RtStat(DestinationPath, &status) == 0 && status.isDirectory) return 1;
    wsprintf(text,
             "The self-extractor was unable to create the folder %s.  Please enter another folder "
             "name.",
             typed);
    MessageBox(MainWindow, text, "Folder Creation Error", MB_ICONHAND);
    return 0;
}

static void ExtractToDestination() {
    if (!AcceptDestination()) return;
    ShowPage(PAGE_EXTRACTING);
    // From here the window's destruction means the run has to stop: WNDPROC
    // turns it into a cancel while RunActive is set.
    RunActive = true;
    PumpMessages();  // paint the page before any work starts
    ExtractionRun();
    RunActive = false;
    if (WindowGone) {
        // The window was closed during the run and the run's own pumps took
        // the quit message; post it again so that the message loop ends.
        PostQuitMessage(0);
        return;
    }
    // A completed run has already moved to the complete page.
    if (CancelRequested) EndProgram();
}

static void Finish() {
    if (Setup.FinishFile[0] != '\0') {
        char directory[PATH_CAPACITY];
        int drive = RtGetDrive();
        int haveDirectory = RtGetCurrentDir(directory, sizeof directory) == 0;

        // A drive is a letter and a colon: a relative destination ("Demo")
        // stays on the current drive.
        char letter = (char)(DestinationPath[0] | 0x20);
        if (DestinationPath[1] == ':' && letter >= 'a' && letter <= 'z') RtSetDrive(letter - 'a' + 1);
        // The shell gets the folder whole (a relative one would be taken from
        // the folder just entered), as Windows text: DestinationPath is a DOS
        // path.
        char folder[PATH_CAPACITY];
        if (RtChangeDir(DestinationPath) != 0 || RtGetCurrentDir(folder, sizeof folder) != 0)
            strcpy(folder, DestinationPath);
        OemToAnsi(folder, folder);
        ShellExecute(MainWindow, "open", Setup.FinishFile, "", folder, SW_SHOWNORMAL);

        RtSetDrive(drive);
        if (haveDirectory) RtChangeDir(directory);
    }
    EndProgram();
}

LRESULT WizardCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case IDC_BACK:
            if (CurrentPage == PAGE_DESTINATION) ShowPage(PAGE_WELCOME);
            return 0;
        case IDC_NEXT:
            if (CurrentPage == PAGE_WELCOME)
                ShowPage(PAGE_DESTINATION);
            else if (CurrentPage == PAGE_DESTINATION)
                ExtractToDestination();
            return 0;
        case IDC_CANCEL:
            switch (CurrentPage) {
                case PAGE_WELCOME:
                case PAGE_DESTINATION: EndProgram(); break;
                case PAGE_EXTRACTING:
                    if (AskAbortExtraction()) CancelRequested = 1;
                    break;
                case PAGE_COMPLETE: Finish(); break;
            }
            return 0;
    }
    return DefWindowProc(MainWindow, WM_COMMAND, wParam, lParam);
}

LRESULT WizardKey(WPARAM key) {
    switch (key) {
        case VK_RETURN:
            if (CurrentPage == PAGE_WELCOME || CurrentPage == PAGE_DESTINATION)
                return SendMessage(MainWindow, WM_COMMAND, IDC_NEXT, 0);
            if (CurrentPage == PAGE_COMPLETE) return SendMessage(MainWindow, WM_COMMAND, IDC_CANCEL, 0);
            return 0;
        case VK_ESCAPE:
            // On the extracting page this asks whether to cancel; on the complete
            // page it is Finish.
            return SendMessage(MainWindow, WM_COMMAND, IDC_CANCEL, 0);
    }
    return 0;
}

LRESULT WizardPaint(HWND window) {
    if (!GetUpdateRect(window, 0, TRUE)) return 0;
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    switch (CurrentPage) {
        case PAGE_WELCOME: PaintWelcomePage(dc); break;
        case PAGE_DESTINATION: PaintDestinationPage(dc); break;
        case PAGE_EXTRACTING: PaintExtractingPage(dc); break;
        case PAGE_COMPLETE: PaintCompletePage(dc); break;
    }
    EndPaint(window, &paint);
    return 0;
}

// The status line takes every entry's name as its text, but drawing it
// costs more than extracting a small file does (under Wine a fifth of a run
// of small files), and a name shown for a few milliseconds cannot be read:
// the control is given the text through its default procedure, which keeps
// it without drawing, and is redrawn (at the next pump) at most every
// STATUS_DRAW_INTERVAL milliseconds, once a notification comes after a text
// that has not been drawn. The decoder's notifications come every 32 KB, so
// the name of a large file is drawn while it is extracted; and a question
// the run asks draws the name it asks about (WizardIdle).
#define STATUS_DRAW_INTERVAL 50
static DWORD StatusDrawnAt;
static bool StatusBehind;

static void DrawStatusWhenDue() {
    DWORD now = GetTickCount();
    if (!StatusBehind || now - StatusDrawnAt < STATUS_DRAW_INTERVAL) return;
    InvalidateRect(TextControl, nullptr, TRUE);
    StatusDrawnAt = now;
    StatusBehind = false;
}

LRESULT WizardProgress(WPARAM wParam, LPARAM lParam) {
    // The value travels as a 16-bit word; widen it with a zero high word.
    int32_t value = (int32_t)(uint16_t)LOWORD(wParam);
    if (value != ProgressPermille) {
        ProgressPermille = value;
        PaintProgressBar();
    }
    // The run's status texts name DOS paths; the control shows Windows text.
    if (CurrentPage != PAGE_EXTRACTING || !TextControl) return 0;
    if (lParam) {
        char shown[RUN_TEXT_SIZE];
        OemToAnsi((LPCSTR)lParam, shown);
        DefWindowProc(TextControl, WM_SETTEXT, 0, (LPARAM)shown);
        StatusBehind = true;
    }
    DrawStatusWhenDue();
    return 0;
}

// A question of the run's (a message box or the overwrite question) waits
// for the user: the line behind it names the file it asks about, whatever
// the interval says.
LRESULT WizardIdle() {
    StatusDrawnAt = 0;  // as if it had never been drawn
    return WizardProgress((WPARAM)ProgressPermille, 0);
}

LRESULT WizardDone(WPARAM wParam) {
    if (wParam && CurrentPage == PAGE_EXTRACTING) ShowPage(PAGE_COMPLETE);
    return 0;
}
