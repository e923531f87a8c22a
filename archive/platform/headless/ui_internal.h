// Inner state of the headless windowing platform, shared by its ui_*.cpp
// files. Nothing outside the platform includes this header: tests use
// headless_ui.h, the program windows_api.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/platform/headless/headless_ui.h"
#include "archive/platform/windows_api.h"

namespace headless_ui {

// Fixed metrics, documented in docs/headless.md. The screen and the dialog
// base units are these at 96 dpi and grow with the dpi (ScaledByDpi), as
// Windows gives them to a program that declares itself DPI aware; the
// system font keeps its 96-dpi cell at any dpi, as it does there.
constexpr int SCREEN_WIDTH_96 = 640;
constexpr int SCREEN_HEIGHT_96 = 480;
constexpr int CAPTION_HEIGHT = 18;
constexpr int FRAME_THICK = 4;   // WS_THICKFRAME, DS_MODALFRAME, WS_DLGFRAME alone
constexpr int FRAME_BORDER = 1;  // WS_BORDER (and WS_CAPTION without a thicker frame)
constexpr int MIN_TRACK_WIDTH = 112;
constexpr int MIN_TRACK_HEIGHT = 27;
constexpr int BASE_UNIT_X_96 = 8;
constexpr int BASE_UNIT_Y_96 = 16;
constexpr int SYSTEM_CELL_WIDTH = 8;
constexpr int SYSTEM_CELL_HEIGHT = 16;
constexpr int MAX_TEXT = 32767;  // longest window text kept

// Handle values: small numbers (the log's numbers) moved into ranges that
// no pointer of the program can have.
constexpr uintptr_t HWND_BASE = 0x10000;
constexpr uintptr_t GDI_BASE = 0x20000;

enum WindowKind { KIND_PLAIN, KIND_BUTTON, KIND_EDIT, KIND_STATIC, KIND_DIALOG, KIND_MSGBOX };

struct PaintedText {
    int x, y;
    std::string text;
    int charWidth;
    bool rule;  // a horizontal line, drawn as a row of '-'
};
struct Fill {
    RECT rect;
    COLORREF color;
};

struct WindowClass {
    std::string name;
    WNDPROCTYPE proc;
    HBRUSH background;
    ATOM atom;
    bool builtIn;
};

struct Window {
    uintptr_t number;
    std::string className;
    WindowKind kind;
    WNDPROCTYPE proc;
    HBRUSH background;
    std::string text;
    DWORD style;
    int id;
    int x, y, width, height;  // parent's client coordinates; screen for top-level
    uintptr_t parent;         // child windows
    uintptr_t owner;          // top-level windows
    std::vector<uintptr_t> children;
    bool visible;
    bool enabled;
    bool topmost;
    bool destroying;
    bool invalid;
    bool erasePending;
    RECT update;
    std::vector<PaintedText> texts;
    std::vector<Fill> fills;
    uintptr_t font;  // WM_SETFONT of a control; 0: the system font
    // DialogBox and MessageBox windows.
    DLGPROC dlgProc;
    int templateId;
    bool modalEnded;
    INT_PTR modalResult;
    UINT msgboxStyle;
};

enum GdiType { GDI_BRUSH, GDI_PEN, GDI_FONT, GDI_DC, GDI_ICON, GDI_CURSOR };

struct GdiObject {
    GdiType type;
    bool stock;
    COLORREF color;  // brush, pen
    int penWidth;
    std::string face;  // font
    int height;
    int weight;
    int cellHeight;
    int charWidth;
    // device contexts
    uintptr_t window;  // 0: screen or memory
    bool memory;
    bool paint;
    uintptr_t font, pen, brush;
    COLORREF textColor, bkColor;
    int curX, curY;
};

struct Script {
    bool fromStdin = false;
    bool interactive = false;
    FILE* file = nullptr;           // ARCHIVE_USER, or stdin
    std::deque<std::string> lines;  // HeadlessUiSetScript
    bool given = false;             // a script source exists
    int lineNumber = 0;
    bool ended = false;
    bool endCloseDone = false;
    bool whenPending = false;
    std::string whenText;
    bool hasPeeked = false;  // a line read ahead, not yet taken
    std::string peeked;
};

struct State {
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<uintptr_t> zorder;  // top-level windows, bottom first
    std::vector<WindowClass> classes;
    std::deque<MSG> queue;
    bool quitPending = false;
    int quitCode = 0;
    uintptr_t focus = 0;
    uintptr_t nextWindow = 1;
    uintptr_t nextGdi = 1;
    ATOM nextAtom = 0xC000;
    DWORD clock = 0;
    int64_t fixedTicks = -1;  // what GetTickCount reads when a test fixed it
    std::map<uintptr_t, GdiObject> gdi;
    std::map<int, uintptr_t> stock;
    std::string status;
    int dpi = 96;
    bool failRegister = false;
    bool failTopLevelCreate = false;
    const char* resourceOverride = nullptr;
    // log
    FILE* logFile = nullptr;
    bool keepLog = true;
    std::vector<std::string> log;
    // rendering
    FILE* renderStream = nullptr;
    std::string lastRender;
    // ending
    bool exitOnStop = false;
    bool stopping = false;
    int stopStatus = 0;
    std::string stopReason;
    Script script;
};

State& UiState();

// Pixels at 96 dpi to pixels at the session's dpi, rounded.
int ScaledByDpi(int pixels);
int ScreenWidth();
int ScreenHeight();
int DialogBaseX();
int DialogBaseY();

// Log (ui_log.cpp).
void Log(const std::string& line);
std::string Quote(const std::string& text);
std::string Hex(uint32_t value);
// The bytes written to each device, if any.
void LogDevicesWritten();
std::string Rgb(COLORREF color);
std::string RectText(const RECT& r);
std::string WindowFields(const Window* w);  // "hwnd=N id=M"

// Windows (ui_windows.cpp).
Window* Find(HWND window);
Window* FindNumber(uintptr_t number);
HWND Handle(const Window* w);
HWND HandleOf(uintptr_t number);
void FrameSizes(const Window* w, int* left, int* top, int* right, int* bottom);
POINT ScreenOrigin(const Window* w);
POINT ClientOrigin(const Window* w);
bool IsDescendant(uintptr_t ancestor, uintptr_t number);
Window* TopLevelOf(Window* w);
void SetEnabled(Window* w, bool enabled);
void BringToTop(Window* w);
void SetFocusTo(uintptr_t number);
Window* ActiveWindow();
void SetWindowTextDirect(Window* w, const char* text);
void ResetWindows();
void Invalidate(Window* w, const RECT* rect, bool erase);

// Messages (ui_messages.cpp).
bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool wait);
void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// GDI (ui_gdi.cpp).
void ResetGdi();
void EraseBackground(Window* w, HDC dc);
HDC MakeDc(uintptr_t window, bool paint);
void ReleaseDcObject(HDC dc);
// The font a control draws its text in: its WM_SETFONT one, else the
// system font.
const GdiObject& ControlFont(const Window* w);
// The number of a font handle, 0 for none or another object.
uintptr_t NumberOfFont(HFONT font);
// What the log says of a font: face="F" height=H weight=W.
std::string FontFields(const GdiObject& font);

// Dialogs (ui_dialogs.cpp).
INT_PTR RunModal(Window* dialog);
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool ResourceIconExists(int id);
bool MessageBoxAllowsCancel(const Window* w);
bool EnabledChain(const Window* w);
bool VisibleChain(const Window* w);

// The scripted user (ui_script.cpp).
void WaitForInput();
void PumpHook();
void Stop(int status, const std::string& reason);
void ResetScript();
// The text as shown: "&&" is '&', a single '&' marks the mnemonic.
std::string Shown(const std::string& text);
// "actions: ..." with the script words that fit the window now.
std::string ActionHints(Window* w);

// The text rendering (ui_render.cpp).
std::string RenderWindow(Window* w);

}  // namespace headless_ui
