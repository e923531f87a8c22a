// A small program on the headless platform for program_test.cpp: a window
// with "Next >" and "Cancel"; Next asks a Yes/No question and, on Yes,
// shows the overwrite dialog of archive.rc. Its caption carries the
// command line.
#include <cstring>

#include "archive/platform/windows_api.h"

namespace {

// Fills in the message when the dialog opens and ends it with the id of the button pressed, which
// DialogBox returns to ProbeProc. IDCANCEL from Escape lies outside 113 to 115, so it is left
// unhandled and the dialog stays open.
INT_PTR CALLBACK OverwriteProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        SendDlgItemMessage(dialog, 112, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("The file \"X\" already exists."));
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) >= 113 && LOWORD(wParam) <= 115) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Next leads through the question and the dialog to a text in the static control 106, where the
// outcome can be read. Cancel destroys the window, WM_DESTROY posts the quit message, and that
// ends the loop in WinMain.
LRESULT CALLBACK ProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(wParam) == 101) {
                if (MessageBox(window, "Proceed?", "Probe", MB_YESNO) == IDYES) {
                    // Large enough for the fixed 17 characters, a number of up to 11 and the
                    // closing NUL.
                    char text[64];
                    wsprintf(text, "overwrite answer %d",
                             static_cast<int>(DialogBox(nullptr, MAKEINTRESOURCE(108), window, OverwriteProc)));
                    SetWindowText(GetDlgItem(window, 106), text);
                }
            } else if (LOWORD(wParam) == 102) {
                DestroyWindow(window);
            }
            return 0;
        // Without this the message loop would wait on after the window is gone.
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int show) {
    WNDCLASS wc;
    // Clears the fields that are not set below, which would otherwise hold random values.
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = ProbeProc;
    wc.hInstance = instance;
    wc.lpszClassName = "Probe";
    if (!RegisterClass(&wc)) return 0;
    char caption[300];
    wsprintf(caption, "Probe %s", commandLine);
    // Created without WS_VISIBLE and shown by ShowWindow once its controls exist.
    HWND w = CreateWindow("Probe", caption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 100, 100, 300, 200, nullptr, nullptr,
                          instance, nullptr);
    CreateWindow("BUTTON", "Next >", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 10, 140, 100, 28, w,
                 reinterpret_cast<HMENU>(101), instance, nullptr);
    CreateWindow("BUTTON", "Cancel", WS_CHILD | WS_VISIBLE, 120, 140, 100, 28, w, reinterpret_cast<HMENU>(102),
                 instance, nullptr);
    CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 280, 20, w, reinterpret_cast<HMENU>(106), instance,
                 nullptr);
    ShowWindow(w, show);
    MSG m;
    // GetMessage returns 0 for the quit message, which ends the loop.
    while (GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    // Differs from the 0 returned when the class cannot be registered, so the exit code tells a
    // full run from a failed start.
    return 1;
}
