// The window tree, classes, geometry, texts, the message queue, painting
// messages and default processing.
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

// What TracingProc received, in order of arrival. It outlives a single test, so SetUp empties it,
// and tests empty it again after creating windows to keep creation messages out of what they
// compare.
std::vector<std::string> trace;

// The window's text as the platform keeps it, or "?" when the platform has no window for the
// handle, so that a trace line can be built in either case.
std::string Name(HWND window) {
    HeadlessWindowInfo info;
    if (!HeadlessUiWindowInfo(window, &info)) return "?";
    return info.text;
}

// Most cases only record and then break to DefWindowProc, so default behaviour stays under test:
// WM_CLOSE, for one, still destroys the window. WM_COMMAND, WM_PAINT and WM_USER end here with
// results of their own.
LRESULT CALLBACK TracingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: trace.push_back("nccreate " + Name(window)); break;
        case WM_CREATE: {
            RECT r;
            // The suffix shows whether the handle already works while CreateWindow is still
            // running: " rect" means GetWindowRect succeeded inside WM_CREATE.
            trace.push_back("create " + Name(window) + (GetWindowRect(window, &r) ? " rect" : " norect"));
            // A result of -1 from WM_CREATE makes CreateWindow fail; a test asks for this by
            // giving the window the text "refuse".
            if (Name(window) == "refuse") return -1;
            break;
        }
        case WM_DESTROY: trace.push_back("destroy " + Name(window)); break;
        case WM_CLOSE: trace.push_back("close " + Name(window)); break;
        case WM_COMMAND:
            // wParam packs the control's id in the low word and the notification code in the high
            // word, and lParam is the control's handle. A click on button 101 gives "command 101 0
            // Next >".
            trace.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)) + " " +
                            Name(reinterpret_cast<HWND>(lParam)));
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint validates the window, which is what ends the request to paint; EndPaint
            // must follow it on every path.
            BeginPaint(window, &ps);
            trace.push_back("paint " + Name(window));
            EndPaint(window, &ps);
            return 0;
        }
        // The 7 is a mark: a caller that gets it back knows that the result came from this
        // procedure and not from default processing.
        case WM_USER: trace.push_back("user " + std::to_string(wParam)); return 7;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class WindowsTest : public HeadlessUiTest {
  protected:
    void SetUp() override {
        // The reset comes first, since the class registered below has to belong to the fresh
        // platform state.
        HeadlessUiTest::SetUp();
        trace.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = TracingProc;
        wc.lpszClassName = "Tracing";
        // Win32 takes a system colour as a class brush when it is given as the colour's index plus
        // one. With a background brush the window has something to erase, which the painting test
        // counts.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    HWND Top(const char* text, DWORD style = WS_POPUP | WS_VISIBLE, int x = 10, int y = 20, int w = 200, int h = 100) {
        return CreateWindow("Tracing", text, style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
    }
    HWND Child(HWND parent, const char* cls, const char* text, int id, DWORD style = WS_CHILD | WS_VISIBLE) {
        return CreateWindow(cls, text, style, 5, 6, 50, 20, parent, reinterpret_cast<HMENU>(static_cast<intptr_t>(id)),
                            nullptr, nullptr);
    }
    // Runs until PeekMessage finds nothing more, paint messages included. Sent messages do not
    // need it, as they reach the window procedure directly.
    void Pump() {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
};

TEST_F(WindowsTest, RegisterClassRefusesDuplicatesAndBuiltIns) {
    WNDCLASS wc{};
    wc.lpfnWndProc = TracingProc;
    wc.lpszClassName = "TRACING";  // names compare without case
    EXPECT_EQ(RegisterClass(&wc), 0);
    wc.lpszClassName = "Button";
    EXPECT_EQ(RegisterClass(&wc), 0);
    // The same name is refused twice, first for its null procedure and then by the forced failure,
    // and accepted at the end; so a refused attempt must not leave the name taken.
    wc.lpszClassName = "Fresh";
    wc.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClass(&wc), 0);
    wc.lpfnWndProc = TracingProc;
    HeadlessUiFailRegisterClass(true);
    EXPECT_EQ(RegisterClass(&wc), 0);
    HeadlessUiFailRegisterClass(false);
    EXPECT_NE(RegisterClass(&wc), 0);
    EXPECT_EQ(CreateWindow("Nothing", "x", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(HeadlessUiLogEvents("create-failed").size(), 1u);
}

TEST_F(WindowsTest, CreateSendsNcCreateAndCreateBeforeReturning) {
    HWND w = Top("main");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"nccreate main", "create main rect"}));
    EXPECT_EQ(Top("refuse"), nullptr);
    EXPECT_EQ(HeadlessUiFindWindow("Tracing", "refuse"), nullptr);
    // The refused window is logged as created as well, hence two lines here and one "destroy" line
    // below. Handles count from 1 after the reset. Style 0x94000000 is WS_POPUP (0x80000000),
    // WS_VISIBLE (0x10000000) and WS_CLIPSIBLINGS (0x04000000).
    std::vector<std::string> created = HeadlessUiLogEvents("create");
    ASSERT_EQ(created.size(), 2u);
    // A top-level window clips its siblings (WS_CLIPSIBLINGS), asked or not.
    EXPECT_EQ(created[0],
              "create hwnd=1 id=0 class=\"Tracing\" text=\"main\" at=10,20 size=200x100 style=0x94000000 parent=0");
    EXPECT_EQ(HeadlessUiLogEvents("destroy").size(), 1u);
    // A child needs a parent.
    EXPECT_EQ(CreateWindow("BUTTON", "b", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

// Two orders are checked. WM_DESTROY travels from parent to child (top, a, b), while the log's
// "destroy" lines run from child to parent (b, a, top). The popup is finished before either
// begins.
TEST_F(WindowsTest, DestroyGoesToTheWindowBeforeItsChildrenAndFreesChildrenFirst) {
    HWND top = Top("top");
    HWND a = CreateWindow("Tracing", "a", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, reinterpret_cast<HMENU>(1), nullptr,
                          nullptr);
    HWND b = CreateWindow("Tracing", "b", WS_CHILD, 0, 0, 10, 10, a, reinterpret_cast<HMENU>(2), nullptr, nullptr);
    // Created without a parent, so it has to survive the destruction of top.
    HWND owned = Top("owned");
    ASSERT_TRUE(b && owned);
    // An owned popup: created with the top window as parent but no WS_CHILD.
    HWND popup = CreateWindow("Tracing", "popup", WS_POPUP, 0, 0, 10, 10, a, nullptr, nullptr, nullptr);
    trace.clear();
    HeadlessUiClearLog();
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_EQ(trace, (std::vector<std::string>{"destroy popup", "destroy top", "destroy a", "destroy b"}));
    std::vector<std::string> gone;
    for (const std::string& line : HeadlessUiLogEvents("destroy")) gone.push_back(Field(line, "text"));
    EXPECT_EQ(gone, (std::vector<std::string>{"popup", "b", "a", "top"}));
    EXPECT_FALSE(HeadlessUiIsWindow(a));
    EXPECT_FALSE(HeadlessUiIsWindow(popup));
    EXPECT_TRUE(HeadlessUiIsWindow(owned));
    // A handle that is already destroyed is refused, and a search for its child 1 finds nothing.
    EXPECT_FALSE(DestroyWindow(top));
    EXPECT_EQ(GetDlgItem(top, 1), nullptr);
}

// A window style and the client size it must leave of a window of 200 x 100.
struct FrameCase {
    DWORD style;
    int clientWidth, clientHeight;
};

// A thin border takes 1 pixel a side (200 - 2 = 198), a dialog or thick frame 4 (200 - 8 = 192),
// and a caption 18 more in height. With thick frame and caption the height is 100 - 8 - 18 = 74.
TEST_F(WindowsTest, ClientAreaIsTheWindowLessItsDocumentedFrame) {
    const FrameCase cases[] = {
        {WS_POPUP, 200, 100},
        {WS_POPUP | WS_BORDER, 198, 98},
        {WS_POPUP | WS_CAPTION, 198, 80},
        {WS_POPUP | WS_DLGFRAME, 192, 92},
        {WS_POPUP | WS_THICKFRAME, 192, 92},
        {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 192, 74},
        {WS_POPUP | DS_MODALFRAME, 200, 100},  // only dialogs have a modal frame
    };
    for (const FrameCase& c : cases) {
        HWND w = Top("f", c.style);
        RECT r;
        ASSERT_TRUE(GetClientRect(w, &r));
        EXPECT_EQ(r.left, 0);
        EXPECT_EQ(r.top, 0);
        EXPECT_EQ(r.right, c.clientWidth) << std::hex << c.style;
        EXPECT_EQ(r.bottom, c.clientHeight) << std::hex << c.style;
        DestroyWindow(w);
    }
}

TEST_F(WindowsTest, MainWindowSizingGivesTheClientArea) {
    // What the program's WM_CREATE does: placeholder 10 x 10, then sized from
    // the difference between window and client sizes.
    HWND w = Top("main", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, 0, 0, 10, 10);
    RECT wr, cr;
    GetWindowRect(w, &wr);
    GetClientRect(w, &cr);
    // Adding the difference between the two rectangles turns a wanted client size into a window
    // size. The client is to be 480 x 300; the frame adds 8 in width and 4 + 18 + 4 = 26 in
    // height, so the window becomes 488 x 326. That must hold although the placeholder is lower
    // than its own frame.
    int width = 8 * 60 + (wr.right - wr.left) - cr.right;
    int height = 16 * 150 / 8 + (wr.bottom - wr.top) - cr.bottom;
    MoveWindow(w, 0, 0, width, height, FALSE);
    GetClientRect(w, &cr);
    EXPECT_EQ(cr.right, 480);
    EXPECT_EQ(cr.bottom, 300);
    GetWindowRect(w, &wr);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (wr.right - wr.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (wr.bottom - wr.top)) / 2;
    // SWP_NOSIZE makes the two zeros count for nothing, and SWP_NOZORDER does the same for
    // HWND_TOP. The position is (640 - 488) / 2 = 76 and (480 - 326) / 2 = 77.
    SetWindowPos(w, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    GetWindowRect(w, &wr);
    EXPECT_EQ(wr.left, 76);
    EXPECT_EQ(wr.top, 77);
    EXPECT_EQ(wr.right, 564);
    EXPECT_EQ(wr.bottom, 403);
    std::vector<std::string> moves = HeadlessUiLogEvents("move");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(Field(moves.back(), "client"), "480x300");
    // A child's window rectangle is on the screen, from the client origin.
    HWND c = Child(w, "BUTTON", "b", 5);
    GetWindowRect(c, &wr);
    // Window position, plus the frame of 4, plus the child's own 5; the line below adds the
    // caption's 18 as well.
    EXPECT_EQ(wr.left, 76 + 4 + 5);
    EXPECT_EQ(wr.top, 77 + 4 + 18 + 6);
    // Only the topmost state may change: with SWP_NOMOVE and SWP_NOSIZE the zeros are ignored, so
    // the left edge stays at 76.
    SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    HeadlessWindowInfo info;
    HeadlessUiWindowInfo(w, &info);
    EXPECT_TRUE(info.topmost);
    EXPECT_EQ(info.screenRect.left, 76);
}

TEST_F(WindowsTest, TextsThroughCallsAndMessages) {
    HWND w = Top("main");
    HWND edit = Child(w, "EDIT", "first", 103, WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL);
    // Room for 7 characters and the NUL, so "first" fits and the longer text below is cut.
    char buf[8];
    EXPECT_EQ(GetWindowText(edit, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    EXPECT_TRUE(SetWindowText(edit, "a longer text"));
    EXPECT_EQ(GetWindowText(edit, buf, sizeof buf), 7);  // cut to the buffer, with its NUL
    EXPECT_STREQ(buf, "a longe");
    EXPECT_EQ(GetWindowText(edit, buf, 0), 0);
    // The length is that of the whole text, not of the 7 characters that fitted the buffer.
    EXPECT_EQ(SendMessage(edit, WM_GETTEXTLENGTH, 0, 0), 13);
    EXPECT_TRUE(SendDlgItemMessage(w, 103, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("via dialog item")));
    EXPECT_EQ(GetDlgItem(w, 103), edit);
    EXPECT_EQ(GetDlgItem(w, 104), nullptr);
    EXPECT_EQ(SendDlgItemMessage(w, 104, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("x")), 0);
    HeadlessWindowInfo info;
    HeadlessUiWindowInfo(edit, &info);
    EXPECT_EQ(info.text, "via dialog item");
    // Typing into an edit field, and not into a read-only one.
    SendMessage(edit, WM_CHAR, 'X', 0);
    HeadlessUiWindowInfo(edit, &info);
    EXPECT_EQ(info.text, "via dialog itemX");
    // Without ES_AUTOHSCROLL a one-line edit takes no character beyond its
    // width: 50 pixels hold 5 characters of 8 inside the margins.
    HWND narrow = Child(w, "EDIT", "", 106);
    // The cast through unsigned char keeps a character above 127 from being sign-extended into a
    // large wParam.
    for (char c : std::string("abcdefgh")) SendMessage(narrow, WM_CHAR, (WPARAM)(unsigned char)c, 0);
    HeadlessUiWindowInfo(narrow, &info);
    EXPECT_EQ(info.text, "abcde");
    HWND readOnly = Child(w, "EDIT", "fixed", 105, WS_CHILD | WS_VISIBLE | ES_READONLY);
    SendMessage(readOnly, WM_CHAR, 'X', 0);
    HeadlessUiWindowInfo(readOnly, &info);
    EXPECT_EQ(info.text, "fixed");
}

TEST_F(WindowsTest, StatusLineIsTheLatestStaticTextOutsideDialogs) {
    HWND w = Top("main");
    HWND status = Child(w, "STATIC", "", 106);
    EXPECT_EQ(HeadlessUiStatusText(), "");
    SendMessage(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(" Copying: C:\\X\\A.TXT"));
    EXPECT_EQ(HeadlessUiStatusText(), " Copying: C:\\X\\A.TXT");
    // Creating the control accounts for the first line, WM_SETTEXT for the second. The log escapes
    // backslashes, so each one in the path appears doubled there.
    std::vector<std::string> lines = HeadlessUiLogEvents("status");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "status hwnd=2 id=106 text=\" Copying: C:\\\\X\\\\A.TXT\"");
    // Text set on a control that is not a STATIC is logged as "settext" and leaves the status line
    // alone.
    HWND button = Child(w, "BUTTON", "b", 1);
    SetWindowText(button, "other");
    EXPECT_EQ(HeadlessUiStatusText(), " Copying: C:\\X\\A.TXT");
    EXPECT_EQ(HeadlessUiLogEvents("settext").size(), 1u);
}

TEST_F(WindowsTest, ProgressMessagesAreLogged) {
    HWND w = Top("main");
    EXPECT_EQ(SendMessage(w, WM_USER + 500, 500, reinterpret_cast<LPARAM>(" Copying: A")), 0);
    // Only the low word is the value: 0x10000 + 250 is logged as 250. TracingProc has no case for
    // this message, so default processing logs it and returns 0.
    SendMessage(w, WM_USER + 500, 0x10000 + 250, 0);
    std::vector<std::string> lines = HeadlessUiLogEvents("progress");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "progress hwnd=1 id=0 value=500 text=\" Copying: A\"");
    EXPECT_EQ(lines[1], "progress hwnd=1 id=0 value=250 text=null");
    EXPECT_EQ(SendMessage(w, WM_USER, 3, 0), 7);
    // Sending to a null window returns 0 and not TracingProc's 7.
    EXPECT_EQ(SendMessage(nullptr, WM_USER, 3, 0), 0);
}

TEST_F(WindowsTest, ButtonClickNotifiesTheParentUnlessDisabled) {
    HWND w = Top("main");
    Pump();
    HWND b = Child(w, "BUTTON", "Next >", 101);
    trace.clear();
    SendMessage(b, WM_LBUTTONDOWN, 1, 0);
    SendMessage(b, WM_LBUTTONUP, 0, 0);
    // The notification is sent, not posted: it is in the trace without a call of Pump. Button down
    // and up together give a single command, with code 0 for a click.
    EXPECT_EQ(trace, (std::vector<std::string>{"command 101 0 Next >"}));
    trace.clear();
    HWND off = Child(w, "BUTTON", "Off", 102, WS_CHILD | WS_VISIBLE | WS_DISABLED);
    SendMessage(off, WM_LBUTTONUP, 0, 0);
    EXPECT_TRUE(trace.empty());
}

TEST_F(WindowsTest, QueueOrderPeekAndQuit) {
    HWND w = Top("main", WS_POPUP);  // hidden: nothing to paint
    PostMessage(w, WM_USER, 1, 0);
    PostMessage(w, WM_USER, 2, 0);
    // A handle that names no window is refused, so the queue still holds two messages below.
    EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(0x12345), WM_USER, 3, 0));
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(HeadlessUiQueueLength(), 2);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, 1u);
    // Quit waits behind posted messages: the message with wParam 2 still arrives first, then
    // GetMessage returns FALSE with the exit code 5. It is delivered once, so the next PeekMessage
    // finds nothing.
    PostQuitMessage(5);
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_EQ(DispatchMessage(&m), 7);
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 5u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // Messages for a window that is destroyed are dropped with it.
    PostMessage(w, WM_USER, 9, 0);
    DestroyWindow(w);
    EXPECT_EQ(HeadlessUiQueueLength(), 0);
}

TEST_F(WindowsTest, PaintComesWhenTheQueueIsEmptyAndOnlyOnce) {
    HWND w = Top("main");
    // The window has needed painting since it was created, yet the posted message must come out
    // first.
    PostMessage(w, WM_USER, 1, 0);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    RECT r;
    // Taking WM_PAINT out of the queue does not validate the window; the whole client area stays
    // due until the dispatched message reaches BeginPaint.
    EXPECT_TRUE(GetUpdateRect(w, &r, FALSE));
    EXPECT_EQ(r.right, 200);
    DispatchMessage(&m);
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    RECT part{10, 10, 20, 20};
    InvalidateRect(w, &part, TRUE);
    ASSERT_TRUE(GetUpdateRect(w, &r, FALSE));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 20);
    // The background is erased once, by GetUpdateRect or by BeginPaint.
    HeadlessUiClearLog();
    // TRUE asks for the erasing at once. The count must still be 1 after Pump, which shows that
    // BeginPaint did not erase again.
    EXPECT_TRUE(GetUpdateRect(w, nullptr, TRUE));
    EXPECT_EQ(HeadlessUiLogEvents("erase").size(), 1u);
    Pump();
    EXPECT_EQ(HeadlessUiLogEvents("erase").size(), 1u);
    EXPECT_EQ(HeadlessUiLogEvents("paint").size(), 1u);
    // A hidden window is not invalidated.
    ShowWindow(w, SW_HIDE);
    InvalidateRect(w, nullptr, TRUE);
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

LRESULT CALLBACK LazyPaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) return 0;  // never validates
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(WindowsTest, PaintWithoutBeginPaintDoesNotRepeatForEver) {
    WNDCLASS wc{};
    wc.lpfnWndProc = LazyPaintProc;
    wc.lpszClassName = "Lazy";
    RegisterClass(&wc);
    CreateWindow("Lazy", "lazy", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    int paints = 0;
    MSG m;
    // The limit of 10 lets the test fail instead of hanging if the paint message keeps coming
    // back.
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && paints < 10) {
        paints++;
        DispatchMessage(&m);
    }
    EXPECT_EQ(paints, 1);
}

TEST_F(WindowsTest, DefaultCloseAndSystemCloseDestroy) {
    HWND w = Top("main");
    trace.clear();
    // Default processing carries the whole chain: SC_CLOSE leads to WM_CLOSE, whose default
    // destroys the window.
    SendMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(trace, (std::vector<std::string>{"close main", "destroy main"}));
    EXPECT_FALSE(HeadlessUiIsWindow(w));
}

// A point on the screen and the part of the window that must be reported there.
struct HitCase {
    int x, y;
    LRESULT code;
};

TEST_F(WindowsTest, HitTestingOfAThickFramedCaptionWindow) {
    // Covers x from 100 to 299 and y from 100 to 249, so 299 is the last column inside and 300 is
    // already outside. The frame takes 4 pixels and the caption the next 18, rows 104 to 121; a
    // point at 110,110 falls on the system menu at its left end.
    HWND w = Top("main", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, 100, 100, 200, 150);
    const HitCase cases[] = {
        {99, 150, HTNOWHERE},      {100, 150, HTLEFT},    {299, 150, HTRIGHT},    {200, 100, HTTOP},
        {200, 249, HTBOTTOM},      {100, 100, HTTOPLEFT}, {299, 100, HTTOPRIGHT}, {100, 249, HTBOTTOMLEFT},
        {299, 249, HTBOTTOMRIGHT}, {110, 110, HTSYSMENU}, {200, 110, HTCAPTION},  {200, 200, HTCLIENT},
        {300, 150, HTNOWHERE},
    };
    for (const HitCase& c : cases)
        EXPECT_EQ(SendMessage(w, WM_NCHITTEST, 0, MAKELONG(c.x, c.y)), c.code) << c.x << "," << c.y;
    HWND thin = Top("thin", WS_POPUP | WS_BORDER | WS_VISIBLE, 0, 0, 50, 50);
    EXPECT_EQ(SendMessage(thin, WM_NCHITTEST, 0, MAKELONG(0, 20)), 18);  // HTBORDER
    EXPECT_EQ(SendMessage(thin, WM_NCHITTEST, 0, MAKELONG(20, 20)), HTCLIENT);
}

TEST_F(WindowsTest, ActiveWindowIsTheLastShownEnabledTopLevel) {
    HWND a = Top("a");
    HWND b = Top("b");
    EXPECT_EQ(HeadlessUiActiveWindow(), b);
    ShowWindow(b, SW_HIDE);
    EXPECT_EQ(HeadlessUiActiveWindow(), a);
    // Showing a hidden window again puts it back in front of a, which was active in the meantime.
    ShowWindow(b, SW_SHOW);
    EXPECT_EQ(HeadlessUiActiveWindow(), b);
    DestroyWindow(b);
    EXPECT_EQ(HeadlessUiActiveWindow(), a);
}

TEST_F(WindowsTest, SystemMetricsAndColours) {
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 480);
    EXPECT_EQ(GetDialogBaseUnits(), MAKELONG(8, 16));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
    EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    // An unknown colour index gives 0, which is also black.
    EXPECT_EQ(GetSysColor(99), 0u);
    EXPECT_NE(LoadIcon(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(100)), nullptr);
    // The platform has an icon 100 for an instance but none 101, so loading can fail.
    EXPECT_EQ(LoadIcon(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(101)), nullptr);
    EXPECT_NE(LoadIcon(nullptr, IDI_APPLICATION), nullptr);
    EXPECT_NE(LoadCursor(nullptr, IDC_ARROW), nullptr);
    // Icons and cursors loaded above do not count as live GDI objects, so a test for leaks need
    // not release them.
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), 0);
}

}  // namespace
