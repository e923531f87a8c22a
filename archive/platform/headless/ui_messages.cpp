// The message queue and default message processing of the headless
// platform: posted input, WM_QUIT and WM_PAINT as the queue makes them,
// GetMessage and PeekMessage (where the scripted user is asked for input),
// sending and dispatching, DefWindowProc with its hit test, and the
// procedures of the built-in control classes.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "archive/platform/headless/ui_internal.h"

namespace headless_ui {

namespace {

// Messages reach a window procedure in two ways: SendMessage calls it at once, while posted ones
// wait in the State's queue until NextMessage takes them and the program hands them to
// DispatchMessage. WM_QUIT and WM_PAINT are not queued by this code; Retrieve makes them from
// quitPending and the windows' invalid flags once no queued message matches. A blocking read that
// finds nothing lets the scripted user act through WaitForInput and then returns a WM_NULL. What
// the control procedures do not handle ends in DefWindowProc, which also validates, erases and
// keeps the text and font.
constexpr LRESULT HTBORDER_CODE = 18;  // HTBORDER: a frame that does not size

// Both fields go together: the flag stops further WM_PAINT messages, and a rectangle left behind
// would be taken by the next BeginPaint as its area.
void Validate(Window* w) {
    w->invalid = false;
    w->update = RECT{0, 0, 0, 0};
}

Window* FindPaintWindow(Window* w, uintptr_t filter) {
    // A hidden window hides its whole subtree, so invalid children wait until it is shown.
    if (!w->visible) return nullptr;
    // The parent comes before its children. A window outside the filter is not returned, but its
    // children are still searched, since the filter window may be among them.
    if (w->invalid && (filter == 0 || filter == w->number || IsDescendant(filter, w->number))) return w;
    for (uintptr_t c : w->children) {
        Window* child = FindNumber(c);
        if (child)
            if (Window* p = FindPaintWindow(child, filter)) return p;
    }
    return nullptr;
}

bool InRange(UINT message, UINT first, UINT last) {
    // Both limits zero mean no filter, as in GetMessage; otherwise both ends are included.
    if (first == 0 && last == 0) return true;
    return message >= first && message <= last;
}

enum Got { GOT_NONE, GOT_MESSAGE, GOT_QUIT };

// Serves queued messages first, then the quit, then painting, so the program finishes its posted
// work before it ends or repaints. A filter naming no existing window finds nothing, not even a
// quit.
Got Retrieve(MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
    State& s = UiState();
    uintptr_t f = 0;
    if (filter) {
        Window* fw = Find(filter);
        if (!fw) return GOT_NONE;
        f = fw->number;
    }
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!InRange(it->message, first, last)) continue;
        if (f) {
            Window* w = Find(it->hwnd);
            // Messages for other windows, or for one no longer found, are passed over and stay in
            // the queue.
            if (!w || (w->number != f && !IsDescendant(f, w->number))) continue;
        }
        *msg = *it;
        if (remove) s.queue.erase(it);
        return GOT_MESSAGE;
    }
    // The quit ignores the window filter but not the message range. Peeking without removal leaves
    // it pending, so the next read meets it again.
    if (s.quitPending && InRange(WM_QUIT, first, last)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(s.quitCode), 0, ++s.clock, {0, 0}};
        if (remove) s.quitPending = false;
        return GOT_QUIT;
    }
    if (InRange(WM_PAINT, first, last)) {
        // The z-order lists the bottom window first, so walking it backwards paints the topmost
        // first. Removal has no effect on WM_PAINT: it returns until the window is validated.
        for (auto it = s.zorder.rbegin(); it != s.zorder.rend(); ++it) {
            Window* top = FindNumber(*it);
            if (!top) continue;
            if (Window* p = FindPaintWindow(top, f)) {
                *msg = MSG{Handle(p), WM_PAINT, 0, 0, ++s.clock, {0, 0}};
                return GOT_MESSAGE;
            }
        }
    }
    return GOT_NONE;
}

LRESULT HitTest(Window* w, LPARAM lParam) {
    // The coordinates are signed 16-bit values: 0xFFFF is -1, a point left of or above the
    // screen's origin.
    int px = static_cast<int16_t>(LOWORD(lParam));
    int py = static_cast<int16_t>(HIWORD(lParam));
    POINT o = ScreenOrigin(w);
    int left = o.x, top = o.y, right = o.x + w->width, bottom = o.y + w->height;
    if (px < left || px >= right || py < top || py >= bottom) return HTNOWHERE;
    int l, t, r, b;
    FrameSizes(w, &l, &t, &r, &b);
    // WS_CAPTION consists of two bits, one of them WS_BORDER, so both are compared; a plain
    // bordered window has no caption.
    int caption = ((w->style & WS_CAPTION) == WS_CAPTION) ? CAPTION_HEIGHT : 0;
    // The left thickness serves for the top edge too, and the caption is added separately; t is
    // not used. With a thickness of 4 and a captioned window at y 100, the caption covers rows 104
    // to 121 and the client area starts at 122.
    int border = l;
    if (px < left + l || px >= right - r || py < top + border || py >= bottom - b) {
        if (!(w->style & WS_THICKFRAME)) return HTBORDER_CODE;
        const int corner = CAPTION_HEIGHT;
        // A corner reaches 18 pixels along each edge, far more than the frame's thickness, so
        // diagonal sizing is easy to hit. On a large window at 0,0 with a frame of 4, the point
        // 2,10 is the top left corner and 2,40 the left edge.
        bool nearTop = py < top + corner, nearBottom = py >= bottom - corner;
        bool nearLeft = px < left + corner, nearRight = px >= right - corner;
        if (px < left + l) return nearTop ? HTTOPLEFT : nearBottom ? HTBOTTOMLEFT : HTLEFT;
        if (px >= right - r) return nearTop ? HTTOPRIGHT : nearBottom ? HTBOTTOMRIGHT : HTRIGHT;
        if (py < top + border) return nearLeft ? HTTOPLEFT : nearRight ? HTTOPRIGHT : HTTOP;
        return nearLeft ? HTBOTTOMLEFT : nearRight ? HTBOTTOMRIGHT : HTBOTTOM;
    }
    if (caption && py < top + border + caption) {
        if ((w->style & WS_SYSMENU) && px < left + l + caption) return HTSYSMENU;
        return HTCAPTION;
    }
    return HTCLIENT;
}

}  // namespace

LRESULT CALLBACK ButtonProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    switch (message) {
        case WM_LBUTTONDOWN: return 0;
        case WM_LBUTTONUP:
            // The release alone counts as the click; no earlier press is required. A disabled
            // ancestor blocks it just as a disabled button does.
            if (EnabledChain(w) && w->parent) {
                HWND parent = HandleOf(w->parent);
                // Sent, not posted, so the parent has handled the command before this returns. The
                // handler may destroy the button, so w is not touched afterwards.
                SendMessage(parent, WM_COMMAND, MAKELONG(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(window));
            }
            return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    if (message == WM_CHAR) {
        if (w->style & ES_READONLY) return 0;
        std::string text = w->text;
        if (wParam == 8) {
            if (!text.empty()) text.pop_back();
        } else if (wParam >= 0x20 && wParam < 0x100) {
            // A one-line edit without ES_AUTOHSCROLL does not scroll: it
            // takes no character that would not fit in its client area
            // (2 pixels of margin each side) in its font.
            if (!(w->style & (ES_AUTOHSCROLL | ES_MULTILINE))) {
                int l, t, r, b;
                FrameSizes(w, &l, &t, &r, &b);
                int room = w->width - l - r - 4;
                // The system font is 8 wide: a control 100 wide with a border of 1 has room for 94
                // pixels, so 11 characters (88) fit and the twelfth (96) is refused.
                if (static_cast<int>(text.size() + 1) * ControlFont(w).charWidth > room) return 0;
            }
            text += static_cast<char>(wParam);
        } else {
            // Other control characters, Enter and Tab among them, leave the text alone.
            return 0;
        }
        SetWindowTextDirect(w, text.c_str());
        return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

LRESULT CALLBACK StaticProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

void PostInput(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The time is a counter that rises by one per message, not milliseconds, so logs and tests do
    // not depend on the machine's speed.
    UiState().queue.push_back(MSG{window, message, wParam, lParam, ++UiState().clock, {0, 0}});
}

bool NextMessage(MSG* msg, HWND filter, UINT first, UINT last, bool remove, bool wait) {
    for (;;) {
        // Once the session is stopping, each read gives a quit, so nested message loops all end,
        // one after the other.
        if (UiState().stopping) {
            *msg = MSG{nullptr, WM_QUIT, 0, 0, ++UiState().clock, {0, 0}};
            return false;
        }
        Got got = Retrieve(msg, filter, first, last, remove);
        if (got == GOT_MESSAGE) return true;
        if (got == GOT_QUIT) return false;
        // PeekMessage cannot tell an empty queue from a quit by the false result alone, so the
        // message is set to WM_NULL here.
        if (!wait) {
            *msg = MSG{nullptr, WM_NULL, 0, 0, UiState().clock, {0, 0}};
            return false;
        }
        // If the wait ends the session, the loop goes round and the check at its top returns the
        // quit.
        WaitForInput();
        // On Windows the user's click or key comes back from GetMessage as
        // its own input messages; here the action was delivered inside the
        // wait, so a WM_NULL stands for them: a caller that blocks for the
        // user's next action gets control back after it.
        if (!UiState().stopping) {
            *msg = MSG{nullptr, WM_NULL, 0, 0, ++UiState().clock, {0, 0}};
            return true;
        }
    }
}

}  // namespace headless_ui

using namespace headless_ui;

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    MSG local;
    MSG* m = msg ? msg : &local;
    return NextMessage(m, window, first, last, true, true) ? TRUE : FALSE;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (UiState().stopping) return FALSE;
    PumpHook();
    // The hook may itself stop the session, so the flag is read again before the queue is touched.
    if (UiState().stopping) return FALSE;
    MSG local;
    MSG* m = msg ? msg : &local;
    bool got = NextMessage(m, window, first, last, (remove & PM_REMOVE) != 0, false);
    // NextMessage returns false for a quit, but a peek has to report one as found.
    return (got || m->message == WM_QUIT) ? TRUE : FALSE;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || msg->message != WM_KEYDOWN) return FALSE;
    WPARAM ch;
    switch (msg->wParam) {
        case VK_RETURN: ch = '\r'; break;
        case VK_ESCAPE: ch = 0x1B; break;
        case 0x08: ch = 0x08; break;
        case 0x09: ch = 0x09; break;
        default: return FALSE;
    }
    // Goes to the front, so the character follows its key directly, ahead of input already queued.
    // Keys without a case above produce none.
    UiState().queue.push_front(MSG{msg->hwnd, WM_CHAR, ch, msg->lParam, msg->time, msg->pt});
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    Window* w = Find(msg->hwnd);
    if (!w) return 0;
    // The procedure may destroy its window, so only the number is used to find it afterwards.
    uintptr_t number = w->number;
    LRESULT r = w->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    // A window procedure that handles WM_PAINT without painting would get
    // the message again at once, for ever; validate it here instead.
    if (msg->message == WM_PAINT && (w = FindNumber(number)) && w->invalid) Validate(w);
    return r;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && !Find(window)) return FALSE;
    PostInput(window, message, wParam, lParam);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    // A flag rather than a queued message, so that the quit waits behind posted ones. A second
    // call before it is read just replaces the code.
    UiState().quitPending = true;
    UiState().quitCode = exitCode;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) {
        // On Windows a destroyed window's handle may name another window by
        // now: a program must not send to it, and the log shows it if it does.
        uintptr_t v = reinterpret_cast<uintptr_t>(window);
        // With nextWindow at 5, a send to the dead handle 0x10003 is logged as hwnd=3. Null and
        // values outside the numbered range are dropped without a line.
        if (v > HWND_BASE && v - HWND_BASE < UiState().nextWindow)
            Log("send-destroyed hwnd=" + std::to_string(v - HWND_BASE) + " message=" + std::to_string(message));
        return 0;
    }
    if (message == WM_USER + 500) {
        std::string text = "null";
        if (lParam) {
            const char* t = reinterpret_cast<const char*>(lParam);
            // Reads at most 1024 bytes, so a text without its NUL cannot run on. The message still
            // goes to the window's procedure after logging.
            text = Quote(std::string(t, strnlen(t, 1024)));
        }
        Log("progress " + WindowFields(w) + " value=" + std::to_string(static_cast<unsigned>(wParam & 0xFFFF)) +
            " text=" + text);
    }
    return w->proc(window, message, wParam, lParam);
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = GetDlgItem(dialog, id);
    if (!item) return 0;
    return SendMessage(item, message, wParam, lParam);
}

DWORD GetTickCount() {
    // Any value from 0 up holds the clock still; -1 returns to the real one.
    if (UiState().fixedTicks >= 0) return DWORD(UiState().fixedTicks);
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    // Cut to 32 bits, the count wraps after about 49.7 days, so callers should compare by unsigned
    // difference.
    return DWORD(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void HeadlessUiSetTickCount(int64_t ms) { UiState().fixedTicks = ms; }

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    switch (message) {
        case WM_NCCREATE: return TRUE;
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SYSCOMMAND:
            // The low four bits are masked off, as Windows uses them itself: 0xF063 closes like
            // 0xF060. Going through WM_CLOSE lets the window's own procedure refuse.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
            return 0;
        case WM_NCHITTEST: return HitTest(w, lParam);
        case WM_PAINT: Validate(w); return 0;
        // Answers 1 even when the class has no brush, so BeginPaint then reports nothing left to
        // erase.
        case WM_ERASEBKGND: EraseBackground(w, reinterpret_cast<HDC>(wParam)); return 1;
        case WM_SETTEXT: SetWindowTextDirect(w, reinterpret_cast<const char*>(lParam)); return TRUE;
        case WM_GETTEXT: {
            char* out = reinterpret_cast<char*>(lParam);
            if (!out || wParam == 0) return 0;
            // wParam counts the closing NUL: a buffer of 4 receives "Hel" of "Hello" and the
            // result is 3.
            size_t n = std::min(w->text.size(), static_cast<size_t>(wParam) - 1);
            memcpy(out, w->text.data(), n);
            out[n] = 0;
            return static_cast<LRESULT>(n);
        }
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
        // Buttons, edits and statics draw their text in the font they are
        // given; other windows keep none.
        case WM_SETFONT: {
            if (w->kind == KIND_PLAIN) return 0;
            // A null or non-font handle stores 0, and the log line then shows the system font that
            // ControlFont falls back to.
            w->font = NumberOfFont(reinterpret_cast<HFONT>(wParam));
            const GdiObject& font = ControlFont(w);
            Log("setfont " + WindowFields(w) + " " + FontFields(font) + " cell=" + std::to_string(font.charWidth) +
                "x" + std::to_string(font.cellHeight));
            return 0;
        }
        case WM_GETFONT: return w->font ? static_cast<LRESULT>(GDI_BASE + w->font) : 0;
    }
    return 0;
}
