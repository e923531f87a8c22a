// wininfo DESKTOP CAPTION: describes the visible top-level window with that
// caption (exact match) on the named desktop (Wine's virtual desktop, as
// "explorer /desktop=NAME" made it) and its child controls, one line each, so
// that the Wine test can check what the program shows and find where to click:
//
//   window "CAPTION" class "CLASS" style 0x... rect L T R B client W H units X Y
//   control ID "CLASS" "TEXT" style 0x... rect L T R B
//   lines ID COUNT SPACING
//
// the last for a multi-line edit: how many lines it shows its text in and
// how many pixels apart they are (0 for one line), which says how high its
// font is: a font handle does not cross processes, the edit's answers do.
//
// Rectangles are screen coordinates (the virtual desktop's). Exit code 1 and
// no output when no such window exists.
//
// wininfo file PATH: what Win32 reports of a file, the way DOS would see it:
//
//   file attributes 0x.. date 0x.... time 0x.... size N
//
// (exit code 1 when it does not exist). Linked without the C run-time
// library, like the stub.
#include <cstring>

#include "archive/platform/win32/handles.h"
#include "archive/platform/windows_api.h"

namespace {

HANDLE Out;

void Print(const char* text) {
    DWORD written;
    WriteFile(Out, text, (DWORD)strlen(text), &written, nullptr);
}

// Texts are printed between double quotes; line breaks become "\n".
void Quoted(char* out, const char* text) {
    *out++ = '"';
    for (; *text; ++text) {
        if (*text == '\r') continue;
        if (*text == '\n') {
            *out++ = '\\';
            *out++ = 'n';
        } else {
            *out++ = *text;
        }
    }
    *out++ = '"';
    *out = '\0';
}

struct Search {
    const char* caption;
    HWND found;
};

BOOL CALLBACK FindTopLevel(HWND window, LPARAM context) {
    Search* search = reinterpret_cast<Search*>(context);
    char text[300];
    GetWindowTextA(window, text, sizeof text);
    if (IsWindowVisible(window) && strcmp(text, search->caption) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A question to a control of another process; 0 when it does not answer
// within two seconds.
LRESULT Ask(HWND control, UINT message, WPARAM wParam) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutA(control, message, wParam, 0, SMTO_ABORTIFHUNG, 2000, &answer)) return 0;
    return (LRESULT)answer;
}

BOOL CALLBACK PrintControl(HWND control, LPARAM) {
    char text[1200], quoted[2500], className[100], line[3000];
    // Controls keep their text themselves (an edit's is not the window
    // name Win32 stores), so ask them; a busy program gets two seconds.
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                             &copied))
        GetWindowTextA(control, text, sizeof text);
    text[sizeof text - 1] = '\0';
    GetClassNameA(control, className, sizeof className);
    Quoted(quoted, text);
    RECT r;
    GetWindowRect(control, &r);
    wsprintfA(line, "control %d \"%s\" %s style 0x%08lX rect %ld %ld %ld %ld\r\n", GetDlgCtrlID(control), className,
              quoted, (unsigned long)GetWindowLongA(control, GWL_STYLE), r.left, r.top, r.right, r.bottom);
    Print(line);
    if (lstrcmpiA(className, "Edit") == 0 && (GetWindowLongA(control, GWL_STYLE) & ES_MULTILINE)) {
        const LRESULT count = Ask(control, EM_GETLINECOUNT, 0);
        long spacing = 0;
        if (count > 1)
            spacing = HIWORD(Ask(control, EM_POSFROMCHAR, Ask(control, EM_LINEINDEX, 1))) -
                      HIWORD(Ask(control, EM_POSFROMCHAR, 0));
        wsprintfA(line, "lines %d %ld %ld\r\n", GetDlgCtrlID(control), (long)count, spacing);
        Print(line);
    }
    return TRUE;
}

// The next argument of a command line: quoted (as Wine quotes an argument
// with spaces) or up to the next space. Returns where the rest starts.
const char* NextArgument(const char* line, char* out, int size) {
    while (*line == ' ') ++line;
    const char end = *line == '"' ? '"' : ' ';
    if (end == '"') ++line;
    int n = 0;
    for (; *line && *line != end; ++line)
        if (n < size - 1) out[n++] = *line;
    out[n] = '\0';
    return *line ? line + 1 : line;
}

int FileInfo(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return 1;
    WORD date = 0, time = 0;
    FileTimeToDosLocal(&data.ftLastWriteTime, &date, &time);
    char line[200];
    wsprintfA(line, "file attributes 0x%02X date 0x%04X time 0x%04X size %lu\r\n",
              (unsigned)(data.dwFileAttributes & 0x3F), date, time, data.nFileSizeLow);
    Print(line);
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    Out = GetStdHandle(STD_OUTPUT_HANDLE);
    char desktopName[100], caption[300];
    NextArgument(NextArgument(commandLine, desktopName, sizeof desktopName), caption, sizeof caption);
    if (strcmp(desktopName, "file") == 0 && caption[0]) return FileInfo(caption);
    if (!desktopName[0] || !caption[0]) {
        Print("usage: wininfo DESKTOP CAPTION | wininfo file PATH\r\n");
        return 2;
    }
    HDESK desktop = OpenDesktopA(desktopName, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
    // Visibility is judged on the calling thread's own desktop: move there.
    if (!desktop || !SetThreadDesktop(desktop)) return 1;

    Search search = {caption, nullptr};
    EnumDesktopWindows(desktop, FindTopLevel, reinterpret_cast<LPARAM>(&search));
    CloseDesktop(desktop);
    if (!search.found) return 1;

    char className[100], quoted[700], line[1200];
    GetClassNameA(search.found, className, sizeof className);
    Quoted(quoted, caption);
    RECT r, client;
    GetWindowRect(search.found, &r);
    GetClientRect(search.found, &client);
    const LONG units = GetDialogBaseUnits();
    wsprintfA(line, "window %s class \"%s\" style 0x%08lX rect %ld %ld %ld %ld client %ld %ld units %d %d\r\n", quoted,
              className, (unsigned long)GetWindowLongA(search.found, GWL_STYLE), r.left, r.top, r.right, r.bottom,
              client.right, client.bottom, LOWORD(units), HIWORD(units));
    Print(line);
    EnumChildWindows(search.found, PrintControl, 0);
    return 0;
}
