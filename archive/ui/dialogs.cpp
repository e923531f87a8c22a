// The two modal questions: "Abort Extraction" while a run is going on, and
// "Confirm Overwrite" before the run replaces an existing file. Both are left
// only through one of their buttons; Escape's cancel command is ignored.
#include <cstring>

#include "archive/extract/extract.h"
#include "archive/ui/ui.h"

// The overwrite answer travels here, not through EndDialog, so that a dialog
// that cannot be shown leaves the safe answer behind.
static uint16_t OverwriteAnswer;

// The overwrite question's text is 210 dialog units wide (some 52 average
// characters) and three lines high; the quoted path gets one line.
#define OVERWRITE_PATH_CHARS 48

void CenterWindow(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    int16_t width = (int16_t)(rect.right - rect.left);
    int16_t height = (int16_t)(rect.bottom - rect.top);
    int16_t x = (int16_t)((int16_t)(GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    int16_t y = (int16_t)((int16_t)(GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    SetWindowPos(window, (HWND)0, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK CANCELDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            CenterWindow(dialog);
            // The run is suspended while this is open; keep it where the user
            // sees it, above other applications' windows.
            SetWindowPos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            return 1;
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_ABORT_CANCEL: EndDialog(dialog, IDC_ABORT_CANCEL); break;
                case IDC_ABORT_CONTINUE: EndDialog(dialog, IDC_ABORT_CONTINUE); break;
            }
            return 0;
    }
    return 0;
}

bool AskAbortExtraction() {
    INT_PTR result = DialogBox(AppInstance, MAKEINTRESOURCE(IDD_ABORT), MainWindow, CANCELDLGPROC);
    ++AbortAnswers;
    // -1 (no dialog) and Continue both let the extraction go on.
    return result == IDC_ABORT_CANCEL;
}

INT_PTR CALLBACK OVERWRITEDLGPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            // lParam is the path asked about. The text has three lines of
            // some 52 characters: a path of at most a line keeps the file's
            // name and the question in sight.
            char path[OVERWRITE_PATH_CHARS + 1];
            ShortenPath((const char*)lParam, OVERWRITE_PATH_CHARS, path);
            OemToAnsi(path, path);  // a DOS path, shown as Windows text
            char text[400];
            wsprintf(text, "The file \"%s\" already exists.  Overwrite it?", path);
            SendDlgItemMessage(dialog, IDC_OVERWRITE_TEXT, WM_SETTEXT, 0, (LPARAM)text);
            CenterWindow(dialog);
            return 1;
        }
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDC_OVERWRITE_YES:
                    OverwriteAnswer = OVERWRITE_YES;
                    EndDialog(dialog, 0);
                    break;
                case IDC_OVERWRITE_ALL:
                    OverwriteAnswer = OVERWRITE_ALL;
                    EndDialog(dialog, 0);
                    break;
                case IDC_OVERWRITE_NO:
                    OverwriteAnswer = OVERWRITE_NO;
                    EndDialog(dialog, 0);
                    break;
            }
            return 0;
    }
    return 0;
}

uint16_t AskOverwrite(const char* path) {
    OverwriteAnswer = OVERWRITE_NO;
    DialogBoxParam(AppInstance, MAKEINTRESOURCE(IDD_OVERWRITE), MainWindow, OVERWRITEDLGPROC, (LPARAM)path);
    return OverwriteAnswer;
}
