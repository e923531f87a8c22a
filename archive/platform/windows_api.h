// The only door between the archive program and its platform.
//
// The program is written against the subset of the Windows API, the DOS
// services and the run-time library's file services declared here, and
// nothing else besides the C++ standard library.
//
// Under MinGW-w64 this header includes <windows.h> and adds what Win32 renamed
// or dropped (MoveTo, GetTextExtent) and the DOS and run-time services, which
// the win32 implementation maps onto Win32 calls. Everywhere else it declares
// the same names itself, and the headless implementation provides them.
#pragma once

#include <cstdint>

// ---------------------------------------------------------------------------
// Windows types, constants and calls
// ---------------------------------------------------------------------------
#if defined(_WIN32)

// <windows.h> names the window-procedure pointer type WNDPROC, which is the
// name of the program's exported main window procedure. Rename the type while
// the system header is read.
#define WNDPROC WNDPROCTYPE
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#undef WNDPROC

#else  // the headless platform

#define CALLBACK
#define WINAPI
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef unsigned int UINT;
typedef int INT;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef void* HANDLE;
typedef HANDLE HGDIOBJ;
typedef int HFILE;

#define DECLARE_HEADLESS_HANDLE(name) \
    struct name##__ {                 \
        int unused;                   \
    };                                \
    typedef struct name##__* name
DECLARE_HEADLESS_HANDLE(HWND);
DECLARE_HEADLESS_HANDLE(HINSTANCE);
DECLARE_HEADLESS_HANDLE(HDC);
DECLARE_HEADLESS_HANDLE(HFONT);
DECLARE_HEADLESS_HANDLE(HBRUSH);
DECLARE_HEADLESS_HANDLE(HPEN);
DECLARE_HEADLESS_HANDLE(HICON);
DECLARE_HEADLESS_HANDLE(HMENU);
#undef DECLARE_HEADLESS_HANDLE
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

typedef LRESULT(CALLBACK* WNDPROCTYPE)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    LONG left, top, right, bottom;
};
struct POINT {
    LONG x, y;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
struct WNDCLASS {
    UINT style;
    WNDPROCTYPE lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};

#define TRUE 1
#define FALSE 0

#define LOWORD(l) ((WORD)(((UINT_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((UINT_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((UINT_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((UINT_PTR)(w)) >> 8) & 0xff))
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
#define MAKEINTRESOURCE(i) ((LPSTR)((UINT_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((UINT_PTR)(r)) >> 16) == 0)
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

// Messages.
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_SHOWWINDOW 0x0018
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCHITTEST 0x0084
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_ENTERIDLE 0x0121
#define MSGF_DIALOGBOX 0
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_USER 0x0400

#define SC_CLOSE 0xF060
#define BN_CLICKED 0

// Virtual keys.
#define VK_RETURN 0x0D
#define VK_ESCAPE 0x1B

// Dialog and message box results.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Message box styles.
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_ICONHAND 0x00000010
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_TASKMODAL 0x00002000

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L

#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L

#define ES_LEFT 0x0000L
#define ES_MULTILINE 0x0004L
#define ES_AUTOVSCROLL 0x0040L
#define ES_AUTOHSCROLL 0x0080L
#define ES_READONLY 0x0800L

#define SS_LEFT 0x00000000L
#define SS_ICON 0x00000003L
#define SS_BLACKFRAME 0x00000007L
#define SS_LEFTNOWORDWRAP 0x0000000CL

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L

// SetWindowPos.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define HWND_TOP ((HWND)0)
#define HWND_TOPMOST ((HWND)(INT_PTR)-1)

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

// System metrics, colours, GDI.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18
#define PS_SOLID 0
#define SYSTEM_FONT 13
#define LOGPIXELSY 90
#define FW_NORMAL 400
#define FW_BOLD 700

// Message queue.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// Hit-test codes.
#define HTERROR (-2)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17

// Resources.
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDI_APPLICATION MAKEINTRESOURCE(32512)

// _lopen modes and _llseek origins.
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
#define HFILE_ERROR ((HFILE)-1)

// KERNEL
HFILE _lcreat(LPCSTR path, int attribute);
HFILE _lopen(LPCSTR path, int mode);
HFILE _lclose(HFILE file);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, const char* buffer, UINT count);
LONG _llseek(HFILE file, LONG offset, int origin);
DWORD GetVersion();
// Milliseconds since the system started (the headless platform: since the
// host's steady clock did), wrapping at 2^32.
DWORD GetTickCount();
DWORD GetModuleFileName(HMODULE module, LPSTR path, DWORD size);
// The debugging channel; the headless platform logs the text.
void OutputDebugString(LPCSTR text);

// USER: classes, windows, messages
ATOM RegisterClass(const WNDCLASS* windowClass);
HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menuOrId, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
BOOL GetWindowRect(HWND window, RECT* rect);
BOOL GetClientRect(HWND window, RECT* rect);
int GetWindowText(HWND window, LPSTR text, int size);
BOOL SetWindowText(HWND window, LPCSTR text);
HWND GetDlgItem(HWND dialog, int id);
int GetSystemMetrics(int index);
LONG GetDialogBaseUnits();
DWORD GetSysColor(int index);
HICON LoadIcon(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name);

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// initParam reaches the procedure as WM_INITDIALOG's lParam; DialogBox gives 0,
// as the Windows headers make it.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM initParam);
inline INT_PTR DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure) {
    return DialogBoxParam(instance, templateName, owner, procedure, 0);
}
BOOL EndDialog(HWND dialog, INT_PTR result);
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
int wsprintf(LPSTR out, LPCSTR format, ...);

// USER: painting
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);

// GDI
HBRUSH CreateSolidBrush(COLORREF color);
HPEN CreatePen(int style, int width, COLORREF color);
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR face);
HDC CreateCompatibleDC(HDC dc);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
BOOL DeleteObject(HGDIOBJ object);
BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length);
BOOL LineTo(HDC dc, int x, int y);
COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);

// KEYBOARD and SHELL
BOOL OemToAnsi(LPCSTR oem, LPSTR ansi);
BOOL AnsiToOem(LPCSTR ansi, LPSTR oem);
HINSTANCE ShellExecute(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show);

// The program's entry, which the platform calls.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

#endif  // the headless platform

// ---------------------------------------------------------------------------
// Calls of 16-bit Windows that Win32 renamed or dropped; the same on both
// platforms.
// ---------------------------------------------------------------------------

// Moves the current position; returns the previous one (x in the low word,
// y in the high word).
DWORD MoveTo(HDC dc, int x, int y);
// Width of the text in the low word and height in the high word.
DWORD GetTextExtent(HDC dc, LPCSTR text, int length);

// ---------------------------------------------------------------------------
// DOS function calls (interrupt 21h)
// ---------------------------------------------------------------------------
// A far pointer is a segment and a 16-bit offset. Here a segment register
// holds the base address of the object the call refers to, and the offset
// register (DX, SI or DI) the offset from it, normally 0. Only the registers
// a function names are meaningful; the others are passed along as they are.
struct DosRegisters {
    WORD ax, bx, cx, dx, si, di;
    WORD cflag;  // after the call: non-zero when the carry flag is set
};
struct DosSegments {
    const void* es;
    const void* cs;
    const void* ss;
    const void* ds;
};

// Issues interrupt 21h with AX .. DI from regs and ES, DS from segs, writes the
// registers and the carry back into regs, and returns the carry (0: success;
// on failure AX holds the DOS error code). The functions served are those the
// program issues: 3Dh (open, AL = access), 3Eh (close, BX = handle),
// 4301h (set attributes of DS:DX to CX), 5701h (set date DX and time CX of
// handle BX), 7139h (make folder DS:DX, long name), 7141h (delete file DS:DX,
// long name; CL, CH attribute masks, SI = 0: no wildcards) and 7160h with
// CL = 1 (short path name of DS:SI into ES:DI). Anything else fails with
// error 1 (invalid function).
WORD DosCall(DosRegisters* regs, DosSegments* segs);

// DOS error codes the platform reports.
#define DOS_ERROR_INVALID_FUNCTION 1
#define DOS_ERROR_FILE_NOT_FOUND 2
#define DOS_ERROR_PATH_NOT_FOUND 3
#define DOS_ERROR_TOO_MANY_FILES 4
#define DOS_ERROR_ACCESS_DENIED 5
#define DOS_ERROR_INVALID_HANDLE 6
#define DOS_ERROR_FILE_EXISTS 80

// DOS file attributes.
#define DOS_ATTR_READONLY 0x01
#define DOS_ATTR_HIDDEN 0x02
#define DOS_ATTR_SYSTEM 0x04
#define DOS_ATTR_DIRECTORY 0x10
#define DOS_ATTR_ARCHIVE 0x20

// ---------------------------------------------------------------------------
// Run-time library file services (all paths are DOS paths)
// ---------------------------------------------------------------------------
#define RT_SEEK_SET 0
#define RT_SEEK_CUR 1
#define RT_SEEK_END 2

struct RtFileStatus {
    int isDirectory;  // non-zero for a folder
    int32_t size;     // bytes, for a file
    WORD attributes;  // DOS attributes
    WORD dosDate;     // DOS date of the last change
    WORD dosTime;     // DOS time of the last change
};

// open(path, read-only | binary): a handle >= 0, or -1.
int RtOpen(const char* path);
// read: bytes read, 0 at the end of the file, -1 on error.
int RtRead(int handle, void* buffer, unsigned count);
// lseek: the new position, or -1. Positions are 64-bit: an archive may be
// larger than 4 GB.
int64_t RtSeek(int handle, int64_t offset, int origin);
int RtClose(int handle);
// The largest file, in bytes, that the file system of path's drive ("C:\..."
// only; path holds at least one character) can hold: 4 GB less one byte on FAT, whose sizes are 32-bit; all
// ones elsewhere and where the file system cannot be told.
uint64_t RtLargestFile(const char* path);
// stat: 0 when the path exists (and fills status), -1 otherwise.
int RtStat(const char* path, RtFileStatus* status);
// mkdir and remove on the path as given (classic DOS 39h and 41h): 0 or -1.
int RtMakeDir(const char* path);
int RtRemove(const char* path);
// getenv: the value, or a null pointer.
const char* RtGetEnv(const char* name);
// Current drive, 1 for A:, 2 for B:, 3 for C:, ...
int RtGetDrive();
// 0 on success, -1 when there is no such drive.
int RtSetDrive(int drive);
// Current directory of the current drive, with its drive ("C:\LUMORA");
// 0 on success, -1 when it does not fit.
int RtGetCurrentDir(char* buffer, int size);
// chdir: 0 or -1 (a drive in the path does not change the current drive).
int RtChangeDir(const char* path);
