// Program entry and the main window: drawing resources and measurements, the
// window class, the set-up block, the one top-level window, the initial
// destination and the message loop. WNDPROC handles the window-level messages
// itself and hands the wizard's messages on.
#include <cstring>

#include "archive/extract/extract.h"
#include "archive/ui/ui.h"

int16_t BaseUnitX;
int16_t BaseUnitY;
HBRUSH FaceBrush;
HPEN RulePen;
HFONT TitleFont;
HFONT PageFont;
uint16_t TitleTextHeight;
uint16_t PageTextHeight;

#define MAIN_WINDOW_STYLE (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME)

// Windows 3.0 to 3.11 have no long-name services; 3.95 and later do.
static uint16_t VersionSupportsLongNames(DWORD version) {
    BYTE major = LOBYTE(LOWORD(version));
    BYTE minor = HIBYTE(LOWORD(version));
    return (major != 3 || minor > 11) ? 1 : 0;
}

// A font of POINTS at the screen's dpi: a negative POINTS is the character
// height, a positive one the cell's.
static HFONT MakeFont(HDC dc, int16_t points, int weight, LPCSTR face) {
    int16_t height = (int16_t)((int16_t)(GetDeviceCaps(dc, LOGPIXELSY) * points) / 72);
    return CreateFont(height, 0, 0, 0, weight, 0, 0, 0, 0, 0, 0, 0, 0, face);
}

// The title font, 16 points of character height, and the page font for the
// pages' texts and controls, a cell of 12 points (16 pixels at 96 dpi, the
// system font's). The stock system font keeps its 96-dpi size at any dpi
// while the dialog base units grow with it, so the pages make their own to
// grow with the window. The heights of "Xj" in each are measured on a
// memory context like the screen.
static void MeasureFonts() {
    HDC dc = CreateCompatibleDC(0);
    TitleFont = MakeFont(dc, -16, FW_BOLD, "Arial");
    PageFont = MakeFont(dc, 12, FW_NORMAL, "MS Shell Dlg");
    SelectObject(dc, TitleFont);
    TitleTextHeight = HIWORD(GetTextExtent(dc, "Xj", 2));
    SelectObject(dc, PageFont);
    PageTextHeight = HIWORD(GetTextExtent(dc, "Xj", 2));
    DeleteDC(dc);
}

// A path that does not fit DestinationPath is passed over for the next
// choice rather than cut into a different folder.
static int FitsDestination(const char* path) {
    return path && path[0] != '\0' && strlen(path) < sizeof DestinationPath;
}

const char* SwitchFolder;
int16_t SwitchReplace;

int16_t ReadSwitches(char* commandLine) {
    int16_t silent = 0;
    // A switch begins a word: at the line's start or after a space.
    for (char* p = commandLine; p && *p; ++p) {
        if (*p != '/' || (p > commandLine && p[-1] != ' ')) continue;
        if (p[1] == 'D' && p[2] == '=') {
            SwitchFolder = p + 3;
            break;
        }
        if (p[2] == ' ' || p[2] == '\0') {
            silent |= p[1] == 'S';
            SwitchReplace |= p[1] == 'Y';
        }
    }
    return silent;
}

void ChooseInitialDestination() {
    const char* temp = RtGetEnv("TEMP");
    // The set-up block's texts and the command line are Windows text;
    // DestinationPath is a DOS path (TEMP is one already). A folder the
    // command line names is that folder or none.
    const char* folder = SwitchFolder ? SwitchFolder : Setup.DefaultFolder;
    if (FitsDestination(folder))
        AnsiToOem(folder, DestinationPath);
    else if (SwitchFolder)
        DestinationPath[0] = '\0';
    else if (FitsDestination(temp))
        strcpy(DestinationPath, temp);
    else
        strcpy(DestinationPath, "C:\\");
}

// What the wizard and the silent run both start with.
static void StartProgram(HINSTANCE instance) {
    AppInstance = instance;
    LongNamesSupported = VersionSupportsLongNames(GetVersion());
    GetModuleFileName(AppInstance, ModulePath, sizeof ModulePath);
    ModulePath[sizeof ModulePath - 1] = '\0';
}

int RunSilently(HINSTANCE instance) {
    // No window: the run's notifications go nowhere and its questions are
    // not asked (an entry that fails is skipped, an existing file is kept
    // where the archive would ask, unless /Y says replace).
    StartProgram(instance);
    LoadSetupBlock();
    int status = SILENT_NOT_STARTED;
    if (!ArchiveUnreadable) {
        ChooseInitialDestination();
        if (SwitchReplace) ConfirmOverwrite = 0;
        CreateDestinationFolder(DestinationPath);
        RtFileStatus folder;
        if (RtStat(DestinationPath, &folder) == 0 && folder.isDirectory) {
            ExtractionRun();
            status = EntriesNotExtracted ? SILENT_NOT_ALL_EXTRACTED : SILENT_ALL_EXTRACTED;
        }
    }
    EndWizard();
    return status;
}

int StartWizard(HINSTANCE instance) {
    StartProgram(instance);
    OverwriteQuestion = AskOverwrite;

    FaceBrush = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    RulePen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNTEXT));

    LONG units = GetDialogBaseUnits();
    BaseUnitX = (int16_t)LOWORD(units);
    BaseUnitY = (int16_t)HIWORD(units);

    WNDCLASS windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = WNDPROC;
    windowClass.hInstance = AppInstance;
    windowClass.hIcon = LoadIcon(AppInstance, MAKEINTRESOURCE(IDI_ARCHIVE));
    windowClass.hCursor = LoadCursor(0, IDC_ARROW);
    windowClass.hbrBackground = FaceBrush;
    windowClass.lpszClassName = MAIN_WINDOW_CLASS;
    if (!RegisterClass(&windowClass)) {
        DeleteObject(FaceBrush);
        DeleteObject(RulePen);
        FaceBrush = 0;
        RulePen = 0;
        return 0;
    }

    LoadSetupBlock();
    if (ArchiveUnreadable) {
        // Better said at once than read as garbage: nothing is extracted.
        char text[200];
        wsprintf(text, ARCHIVE_UNREADABLE_FORMAT, (LPCSTR)ArchiveUnreadable);
        MessageBox(0, text, MAIN_WINDOW_CLASS, MB_OK | MB_ICONSTOP | MB_TASKMODAL);
        EndWizard();
        return 0;
    }
    MeasureFonts();

    // WM_CREATE gives the window its real size, centres and shows it.
    MainWindow =
        CreateWindow(MAIN_WINDOW_CLASS, MAIN_WINDOW_CLASS, MAIN_WINDOW_STYLE, 0, 0, 10, 10, 0, 0, AppInstance, 0);
    if (!MainWindow) {
        // Without its window the program could only wait for ever in the
        // message loop: end at once, as when the class cannot be registered.
        EndWizard();
        return 0;
    }
    CurrentPage = PAGE_WELCOME;
    CreateWelcomePage();
    ChooseInitialDestination();
    return 1;
}

void RunMessageLoop() {
    // No accelerators and no dialog keyboard handling: Tab does not move
    // between the page's controls. A failing GetMessage (-1) ends the loop.
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void EndWizard() {
    DeleteObject(TitleFont);
    DeleteObject(PageFont);
    DeleteObject(FaceBrush);
    DeleteObject(RulePen);
    TitleFont = 0;
    PageFont = 0;
    FaceBrush = 0;
    RulePen = 0;
    if (ArchiveHandle >= 0) {
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    // A previous instance and the show command do not change anything; the
    // command line may ask for the silent mode or name the folder.
    if (ReadSwitches(commandLine)) return RunSilently(instance);
    if (!StartWizard(instance)) return 0;
    RunMessageLoop();
    EndWizard();
    return 1;
}

// Gives the new window a client area of 240 x 150 dialog units, whatever the
// platform's frame and caption measure, centres and shows it.
static LRESULT OnCreate(HWND window) {
    int clientWidth = BaseUnitX * 60;
    int clientHeight = (int16_t)(BaseUnitY * 150) / 8;
    // The placeholder size can be smaller than caption and frame, and then
    // the client area measures 0 rather than negative, so the frame is
    // measured again once the window has a real size.
    for (int pass = 0; pass < 2; ++pass) {
        RECT frame, client;
        GetWindowRect(window, &frame);
        GetClientRect(window, &client);
        if (pass > 0 && client.right - client.left == clientWidth && client.bottom - client.top == clientHeight) break;
        int extraWidth = (frame.right - frame.left) - (client.right - client.left);
        int extraHeight = (frame.bottom - frame.top) - (client.bottom - client.top);
        MoveWindow(window, 0, 0, clientWidth + extraWidth, clientHeight + extraHeight, FALSE);
    }
    CenterWindow(window);
    ShowWindow(window, SW_SHOW);
    return 1;
}

static LRESULT OnDestroy() {
    // Closed from the system menu while the run is going on: the run must
    // stop at its next entry as after a confirmed cancel, and nothing may
    // touch the window any more.
    if (RunActive) {
        CancelRequested = 1;
        WindowGone = true;
    }
    // A handle of a destroyed window may come to name another one: whatever
    // is still to say (the run's last notifications, its boxes) goes nowhere.
    MainWindow = 0;
    PostQuitMessage(0);
    return 0;
}

// The frame looks sizeable but must not be dragged to a new size.
static LRESULT OnHitTest(HWND window, WPARAM wParam, LPARAM lParam) {
    LRESULT hit = DefWindowProc(window, WM_NCHITTEST, wParam, lParam);
    if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) return HTNOWHERE;
    return hit;
}

LRESULT CALLBACK WNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: return OnCreate(window);
        case WM_DESTROY: return OnDestroy();
        case WM_NCHITTEST: return OnHitTest(window, wParam, lParam);
        case WM_SYSCOLORCHANGE: return 1;
        case WM_PAINT: return WizardPaint(window);
        case WM_KEYDOWN: return WizardKey(wParam);
        case WM_COMMAND: return WizardCommand(wParam, lParam);
        case WM_SFX_PROGRESS: return WizardProgress(wParam, lParam);
        case WM_SFX_DONE: return WizardDone(wParam);
        case WM_ENTERIDLE: return WizardIdle();
    }
    return DefWindowProc(window, message, wParam, lParam);
}
