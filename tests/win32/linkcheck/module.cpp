// The symbols the stub's link needs, declared by the program's own header
// and defined unless the variant leaves one out.
#include "archive/ui/ui.h"

#ifndef LINKCHECK_NO_WNDPROC
LRESULT CALLBACK WNDPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}
#endif

#ifndef LINKCHECK_NO_CANCELDLGPROC
INT_PTR CALLBACK CANCELDLGPROC(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
#endif

#ifndef LINKCHECK_NO_ENTRY
extern "C" void WinMainCRTStartup() { ExitProcess(0); }
#endif
