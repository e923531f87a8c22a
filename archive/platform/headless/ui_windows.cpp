// The window tree of the headless platform: the window classes (the
// program's and the built-in "BUTTON", "EDIT", "STATIC" and the dialog
// class), creation and destruction, geometry, visibility, text and
// invalidation. The message queue and default processing are in
// ui_messages.cpp.
#include <algorithm>
#include <cstring>

#include "archive/platform/headless/ui_internal.h"

namespace headless_ui {

namespace {

// Keeps the table of windows, held in the shared UI state by number, and serves the Windows calls
// that create, move, show, name and destroy them. A handle is HWND_BASE plus the number, and
// number zero stands for no window. Parents, owners, children, focus and z-order are stored as
// numbers, not pointers, so looking up a destroyed window gives null. Geometry, visibility and
// enabling are changed and logged before SendMessage tells the window's procedure. That procedure
// may destroy the window, so code that still needs it after a message looks its number up again.
bool SameName(const std::string& a, const char* b) {
    if (a.size() != strlen(b)) return false;
    for (size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        // Only the letters a to z are folded, by the ASCII distance of 32, so the result does not
        // depend on the locale; bytes above 127 must match exactly.
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

// Sets *kind only on a match; on null it is left untouched and FindClass fills it in.
const WindowClass* BuiltInClass(const char* name, WindowKind* kind) {
    static const WindowClass classes[] = {
        {"BUTTON", ButtonProc, nullptr, 0xC001, true},
        {"EDIT", EditProc, nullptr, 0xC002, true},
        {"STATIC", StaticProc, nullptr, 0xC003, true},
        {"#32770", DialogWindowProc, nullptr, 0x8002, true},
    };
    // Runs parallel to the classes table: entry i is the kind of class i, so a class added to or
    // moved in one must be added or moved in the other.
    static const WindowKind kinds[] = {KIND_BUTTON, KIND_EDIT, KIND_STATIC, KIND_DIALOG};
    for (size_t i = 0; i < sizeof classes / sizeof classes[0]; i++) {
        if (SameName(classes[i].name, name)) {
            *kind = kinds[i];
            return &classes[i];
        }
    }
    return nullptr;
}

// Built-in names are tried before the registered ones. *kind is set in either case, and is
// KIND_PLAIN even when null is returned, so callers must test the pointer and not the kind.
const WindowClass* FindClass(const char* name, WindowKind* kind) {
    if (const WindowClass* c = BuiltInClass(name, kind)) return c;
    *kind = KIND_PLAIN;
    // The pointer returned leads into this container, so it should be used up before another class
    // is registered.
    for (const WindowClass& c : UiState().classes)
        if (SameName(c.name, name)) return &c;
    return nullptr;
}

// A top-level window with a caption or a sizing frame is never smaller
// than 112 x 27 pixels, nor than its frame and caption, as on Windows; so
// window size minus client size is always the frame.
void ApplyMinimumSize(const Window* w, int* width, int* height) {
    if (*width < 0) *width = 0;
    if (*height < 0) *height = 0;
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so it is compared whole; testing
    // for non-zero would take a merely bordered window for a captioned one. Child windows keep
    // whatever size they ask for, down to zero.
    if ((w->style & WS_CHILD) || !(((w->style & WS_CAPTION) == WS_CAPTION) || (w->style & WS_THICKFRAME))) return;
    int l, t, r, b;
    FrameSizes(w, &l, &t, &r, &b);
    *width = std::max(*width, std::max(MIN_TRACK_WIDTH, l + r));
    *height = std::max(*height, std::max(MIN_TRACK_HEIGHT, t + b));
}

// The client area in its own coordinates: the origin is always 0,0, so right and bottom are also
// its width and height. A window smaller than its frame gets an empty area, not a negative one.
RECT ClientRectOf(const Window* w) {
    int l, t, r, b;
    FrameSizes(w, &l, &t, &r, &b);
    RECT rc{0, 0, std::max(0, w->width - l - r), std::max(0, w->height - t - b)};
    return rc;
}

// Tells whether the text of a static control counts as the program's status text: it must be a
// text type and sit directly in a window that is neither a dialog nor a message box.
bool IsStatusLine(const Window* w) {
    if (w->kind != KIND_STATIC || !w->parent) return false;
    // The low five bits of a static control's style are its type, a number and not a set of flags.
    DWORD type = w->style & 0x1F;
    if (type == SS_ICON || (type >= 4 && type <= 9)) return false;  // icons, rectangles and frames show no text
    const Window* p = FindNumber(w->parent);
    return p && p->kind != KIND_DIALOG && p->kind != KIND_MSGBOX;
}

void LogGeometry(const Window* w) {
    RECT c = ClientRectOf(w);
    Log("move " + WindowFields(w) + " at=" + std::to_string(w->x) + "," + std::to_string(w->y) +
        " size=" + std::to_string(w->width) + "x" + std::to_string(w->height) + " client=" + std::to_string(c.right) +
        "x" + std::to_string(c.bottom));
}

// The common path of MoveWindow and SetWindowPos. The size is first raised to the minimum, so a
// request below it that ends at the present size counts as no change and causes no log line,
// message or repaint.
void SetGeometry(Window* w, int x, int y, int width, int height, bool repaint) {
    ApplyMinimumSize(w, &width, &height);
    bool moved = x != w->x || y != w->y;
    bool sized = width != w->width || height != w->height;
    if (!moved && !sized) return;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    LogGeometry(w);
    // Number, handle and client size are taken before the first message, because the WM_MOVE
    // handler may destroy the window and leave w dangling.
    uintptr_t n = w->number;
    HWND h = Handle(w);
    RECT c = ClientRectOf(w);
    if (moved) SendMessage(h, WM_MOVE, 0, MAKELONG(x, y));
    if (sized && FindNumber(n)) SendMessage(h, WM_SIZE, 0, MAKELONG(c.right, c.bottom));
    // w is assigned afresh here; the old pointer may be dead after the two messages.
    if (repaint && (w = FindNumber(n))) Invalidate(w, nullptr, true);
}

}  // namespace

// True if the window and each of its ancestors is visible. The walk follows parents and not
// owners, so a hidden owner does not count; a null window gives true.
bool VisibleChain(const Window* w) {
    while (w) {
        if (!w->visible) return false;
        w = w->parent ? FindNumber(w->parent) : nullptr;
    }
    return true;
}

// The same walk as VisibleChain for the enabled flag: a control in a disabled parent counts as
// disabled though its own flag is still set.
bool EnabledChain(const Window* w) {
    while (w) {
        if (!w->enabled) return false;
        w = w->parent ? FindNumber(w->parent) : nullptr;
    }
    return true;
}

// The pointer belongs to the table and is good until the window is destroyed, so it must not be
// kept across a SendMessage.
Window* FindNumber(uintptr_t number) {
    auto it = UiState().windows.find(number);
    return it == UiState().windows.end() ? nullptr : it->second.get();
}

Window* Find(HWND window) {
    uintptr_t v = reinterpret_cast<uintptr_t>(window);
    // Rejects null and other small values before the subtraction, which is unsigned and would wrap
    // round to a huge number.
    if (v <= HWND_BASE) return nullptr;
    return FindNumber(v - HWND_BASE);
}

HWND HandleOf(uintptr_t number) { return number ? reinterpret_cast<HWND>(HWND_BASE + number) : nullptr; }
HWND Handle(const Window* w) { return w ? HandleOf(w->number) : nullptr; }

// Widths of the non-client area on each side. The first matching style decides: a sizing frame,
// then a dialog's modal frame, then a dialog frame without WS_BORDER, then a plain border. A
// captioned window without a sizing or modal frame has both caption bits set, so it falls to the
// thin border.
void FrameSizes(const Window* w, int* left, int* top, int* right, int* bottom) {
    int border = 0;
    bool dialog = w->kind == KIND_DIALOG || w->kind == KIND_MSGBOX;
    if (w->style & WS_THICKFRAME)
        border = FRAME_THICK;
    else if (dialog && (w->style & DS_MODALFRAME))
        border = FRAME_THICK;
    else if ((w->style & WS_DLGFRAME) && !(w->style & WS_BORDER))
        border = FRAME_THICK;
    else if (w->style & WS_BORDER)
        border = FRAME_BORDER;
    int caption = ((w->style & WS_CAPTION) == WS_CAPTION) ? CAPTION_HEIGHT : 0;
    *left = *right = *bottom = border;
    *top = border + caption;
}

// Works together with ClientOrigin, the two calling each other up the parent chain, since a
// child's position counts from its parent's client area. With a top-level window at 100,50 whose
// frame is 4 left and 24 top, a child at 10,20 has its origin at 114,94.
POINT ScreenOrigin(const Window* w) {
    if (!w->parent) return POINT{w->x, w->y};
    const Window* p = FindNumber(w->parent);
    POINT o = p ? ClientOrigin(p) : POINT{0, 0};
    return POINT{o.x + w->x, o.y + w->y};
}

POINT ClientOrigin(const Window* w) {
    POINT o = ScreenOrigin(w);
    int l, t, r, b;
    FrameSizes(w, &l, &t, &r, &b);
    return POINT{o.x + l, o.y + t};
}

// A window is not its own descendant; callers that want it included, such as ShowWindow, compare
// the numbers themselves.
bool IsDescendant(uintptr_t ancestor, uintptr_t number) {
    const Window* w = FindNumber(number);
    while (w && w->parent) {
        if (w->parent == ancestor) return true;
        w = FindNumber(w->parent);
    }
    return false;
}

// Climbs parents and not owners, so an owned popup is its own top level.
Window* TopLevelOf(Window* w) {
    while (w && w->parent) w = FindNumber(w->parent);
    return w;
}

void SetEnabled(Window* w, bool enabled) {
    // WM_ENABLE is sent on a change only, so repeated calls stay silent.
    if (w->enabled == enabled) return;
    w->enabled = enabled;
    Log("enable " + WindowFields(w) + " enabled=" + (enabled ? "1" : "0"));
    SendMessage(Handle(w), WM_ENABLE, enabled ? TRUE : FALSE, 0);
}

// The z-order runs from bottom to top, the last entry being the topmost. CreateWindow lists
// top-level windows alone there, so for a child this does nothing.
void BringToTop(Window* w) {
    auto& z = UiState().zorder;
    auto it = std::find(z.begin(), z.end(), w->number);
    if (it == z.end()) return;
    z.erase(it);
    z.push_back(w->number);
}

void SetFocusTo(uintptr_t number) { UiState().focus = number; }

// Derived on each call and not stored: the topmost window that is visible, enabled and not being
// destroyed. Hiding or disabling the top window therefore makes the next suitable one active by
// itself.
Window* ActiveWindow() {
    auto& z = UiState().zorder;
    for (auto it = z.rbegin(); it != z.rend(); ++it) {
        Window* w = FindNumber(*it);
        if (w && w->visible && w->enabled && !w->destroying) return w;
    }
    return nullptr;
}

// Stores the text without sending a message. Null counts as empty, and text beyond MAX_TEXT bytes
// is cut.
void SetWindowTextDirect(Window* w, const char* text) {
    std::string t = text ? text : "";
    if (t.size() > static_cast<size_t>(MAX_TEXT)) t.resize(MAX_TEXT);
    w->text = t;
    if (IsStatusLine(w)) {
        UiState().status = t;
        Log("status " + WindowFields(w) + " text=" + Quote(t));
    } else {
        Log("settext " + WindowFields(w) + " class=" + Quote(w->className) + " text=" + Quote(t));
    }
}

// Adds an area to the window's pending update; nothing is painted here. A window that is hidden,
// or has a hidden ancestor, is passed over, which is why ShowWindow invalidates after making a
// window visible.
void Invalidate(Window* w, const RECT* rect, bool erase) {
    if (!VisibleChain(w)) return;
    RECT c = ClientRectOf(w);
    RECT r = rect ? *rect : c;
    // Clipped to the client area. A rectangle wholly outside comes out with right not above left,
    // or bottom not above top, which the tests below take as empty.
    r.left = std::max(r.left, c.left);
    r.top = std::max(r.top, c.top);
    r.right = std::min(r.right, c.right);
    r.bottom = std::min(r.bottom, c.bottom);
    if (w->invalid) {
        if (r.right > r.left && r.bottom > r.top) {
            // The update area is one bounding rectangle: 0,0,10,10 joined by 50,50,60,60 becomes
            // 0,0,60,60.
            w->update.left = std::min(w->update.left, r.left);
            w->update.top = std::min(w->update.top, r.top);
            w->update.right = std::max(w->update.right, r.right);
            w->update.bottom = std::max(w->update.bottom, r.bottom);
        }
    } else {
        // A window with an empty client area still gets its paint message.
        w->invalid = true;
        w->update = (r.right > r.left && r.bottom > r.top) ? r : RECT{0, 0, 0, 0};
    }
    // Only ever set here: a later call without erase must not cancel an erase already asked for.
    if (erase) w->erasePending = true;
}

// Frees all windows at once without WM_DESTROY or any log line. The z-order goes with them, as its
// numbers would otherwise name no window.
void ResetWindows() {
    State& s = UiState();
    s.windows.clear();
    s.zorder.clear();
}

}  // namespace headless_ui

using namespace headless_ui;

// ---------------------------------------------------------------------------
// Classes and windows
// ---------------------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* windowClass) {
    State& s = UiState();
    if (!windowClass || !windowClass->lpszClassName || !windowClass->lpfnWndProc) return 0;
    // IS_INTRESOURCE must come first: such a value is a small number in place of a string and must
    // not be dereferenced.
    if (IS_INTRESOURCE(windowClass->lpszClassName) || !*windowClass->lpszClassName) return 0;
    WindowKind kind;
    // A name already taken is refused whatever its case, built-in ones included, so "button"
    // cannot be registered. The kind is filled in but not needed.
    if (s.failRegister || FindClass(windowClass->lpszClassName, &kind)) {
        Log("class-failed name=" + Quote(windowClass->lpszClassName));
        return 0;
    }
    ATOM atom = s.nextAtom++;
    s.classes.push_back(
        WindowClass{windowClass->lpszClassName, windowClass->lpfnWndProc, windowClass->hbrBackground, atom, false});
    Log("class name=" + Quote(windowClass->lpszClassName) + " atom=" + std::to_string(atom));
    return atom;
}

namespace {
// The creation record passed with WM_CREATE, laid out as Windows lays out
// its CREATESTRUCT.
struct CreationRecord {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height comes before width and y before x; CreateWindow fills the record by position and must
    // keep this order.
    int cy, cx, y, x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
}  // namespace

// Builds the window hidden, enters it in the table, then sends WM_NCCREATE and WM_CREATE, and
// shows it last if WS_VISIBLE was asked for. Returns null if the class or parent is unknown, or if
// a handler refuses or destroys the window.
HWND CreateWindow(LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height, HWND parent,
                  HMENU menuOrId, HINSTANCE instance, LPVOID param) {
    State& s = UiState();
    if (!className || IS_INTRESOURCE(className)) return nullptr;
    WindowKind kind;
    const WindowClass* cls = FindClass(className, &kind);
    Window* p = parent ? Find(parent) : nullptr;
    // A parent that was given must exist, a child must have one, and failTopLevelCreate makes only
    // creations without a parent fail.
    if (!cls || (parent && !p) || ((style & WS_CHILD) && !p) || (!parent && s.failTopLevelCreate)) {
        Log("create-failed class=" + Quote(className) + " text=" + Quote(title ? title : ""));
        return nullptr;
    }
    auto owned = std::make_unique<Window>();
    Window* w = owned.get();
    w->number = s.nextWindow++;
    w->className = cls->name;
    w->kind = kind;
    w->proc = cls->proc;
    w->background = cls->background;
    w->text = title ? title : "";
    if (w->text.size() > static_cast<size_t>(MAX_TEXT)) w->text.resize(MAX_TEXT);
    // Windows clips every top-level window against its siblings, asked or
    // not, and reports the style so.
    if (!(style & WS_CHILD)) style |= WS_CLIPSIBLINGS;
    w->style = style;
    w->x = x;
    w->y = y;
    w->width = width;
    w->height = height;
    // Starts hidden even with WS_VISIBLE, so the window's procedure sees WM_CREATE before
    // WM_SHOWWINDOW unless it shows the window itself.
    w->visible = false;
    w->enabled = !(style & WS_DISABLED);
    w->topmost = false;
    w->destroying = false;
    w->invalid = false;
    w->erasePending = false;
    w->update = RECT{0, 0, 0, 0};
    w->dlgProc = nullptr;
    w->templateId = 0;
    w->modalEnded = false;
    w->modalResult = 0;
    w->msgboxStyle = 0;
    // Has to follow the style and kind, since the frame is worked out from them.
    ApplyMinimumSize(w, &w->width, &w->height);
    if (style & WS_CHILD) {
        w->parent = p->number;
        w->owner = 0;
        // For a child the menu argument carries the control's id, which GetDlgItem looks for.
        w->id = static_cast<int>(reinterpret_cast<intptr_t>(menuOrId));
        p->children.push_back(w->number);
    } else {
        w->parent = 0;
        // An owner is always a top-level window: if a control is passed as the parent, the window
        // that contains it becomes the owner.
        w->owner = p ? TopLevelOf(p)->number : 0;
        w->id = 0;
        s.zorder.push_back(w->number);
    }
    uintptr_t number = w->number;
    // The window must be in the table before the first message, or its handle would not resolve
    // inside the handlers. Moving the owning pointer leaves w valid.
    s.windows[number] = std::move(owned);
    HWND h = HandleOf(number);
    Log("create " + WindowFields(w) + " class=" + Quote(w->className) + " text=" + Quote(w->text) +
        " at=" + std::to_string(w->x) + "," + std::to_string(w->y) + " size=" + std::to_string(w->width) + "x" +
        std::to_string(w->height) + " style=" + Hex(style) +
        " parent=" + std::to_string(w->parent ? w->parent : w->owner));
    if (IsStatusLine(w)) {
        s.status = w->text;
        Log("status " + WindowFields(w) + " text=" + Quote(w->text));
    }
    // Lives on this stack frame, so a handler may read it during the two messages but must not
    // keep its address.
    CreationRecord record{param, instance,  menuOrId, parent, height, width, y, x, static_cast<LONG>(style),
                          title, className, 0};
    LPARAM lp = reinterpret_cast<LPARAM>(&record);
    // Zero from WM_NCCREATE or -1 from WM_CREATE refuses the window; it is then destroyed in the
    // normal way, with WM_DESTROY and WM_NCDESTROY.
    if (SendMessage(h, WM_NCCREATE, 0, lp) == 0) {
        DestroyWindow(h);
        return nullptr;
    }
    if (!FindNumber(number)) return nullptr;
    if (SendMessage(h, WM_CREATE, 0, lp) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    w = FindNumber(number);
    if (!w) return nullptr;
    // The handler of WM_CREATE may already have shown the window; a second ShowWindow would raise
    // it again.
    if ((style & WS_VISIBLE) && !w->visible) ShowWindow(h, SW_SHOW);
    return FindNumber(number) ? h : nullptr;
}

BOOL DestroyWindow(HWND window) {
    State& s = UiState();
    Window* w = Find(window);
    // The flag stops recursion: a handler that destroys the same window again during WM_DESTROY
    // gets FALSE.
    if (!w || w->destroying) return FALSE;
    uintptr_t number = w->number;
    w->destroying = true;
    // Owned windows go first, then the window gets WM_DESTROY before its
    // children get theirs; the children cease to exist before the window.
    std::vector<uintptr_t> ownedWindows;
    // Numbers are gathered first, because each nested DestroyWindow erases from the table being
    // walked.
    for (auto& [n, other] : s.windows)
        if (other->owner == number) ownedWindows.push_back(n);
    for (uintptr_t n : ownedWindows) DestroyWindow(HandleOf(n));
    if ((w = FindNumber(number))) w->visible = false;
    SendMessage(window, WM_DESTROY, 0, 0);
    if ((w = FindNumber(number))) {
        // A copy, since each child takes itself out of its parent's list as it goes.
        std::vector<uintptr_t> children = w->children;
        for (uintptr_t c : children) DestroyWindow(HandleOf(c));
    }
    SendMessage(window, WM_NCDESTROY, 0, 0);
    w = FindNumber(number);
    if (!w) return TRUE;
    if (w->parent) {
        if (Window* p = FindNumber(w->parent)) {
            auto& c = p->children;
            c.erase(std::remove(c.begin(), c.end(), number), c.end());
        }
    }
    s.zorder.erase(std::remove(s.zorder.begin(), s.zorder.end(), number), s.zorder.end());
    // Messages still queued for the window are dropped, so none is delivered to a handle that no
    // longer exists.
    s.queue.erase(std::remove_if(s.queue.begin(), s.queue.end(), [&](const MSG& m) { return m.hwnd == window; }),
                  s.queue.end());
    if (s.focus == number) s.focus = 0;
    // Logged before the erase, which frees the window and ends the life of w.
    Log("destroy " + WindowFields(w) + " class=" + Quote(w->className) + " text=" + Quote(w->text));
    s.windows.erase(number);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call worked. Any command but
// SW_HIDE shows it.
BOOL ShowWindow(HWND window, int command) {
    Window* w = Find(window);
    if (!w) return FALSE;
    bool was = w->visible;
    bool now = command != SW_HIDE;
    if (now == was) {
        // Showing a top-level window that is already visible still raises it, without a message or
        // repaint.
        if (now && !w->parent) BringToTop(w);
        return was ? TRUE : FALSE;
    }
    uintptr_t number = w->number;
    w->visible = now;
    Log("show " + WindowFields(w) + " visible=" + (now ? "1" : "0"));
    SendMessage(window, WM_SHOWWINDOW, now ? TRUE : FALSE, 0);
    if ((w = FindNumber(number)) && now) {
        if (!w->parent) BringToTop(w);
        Invalidate(w, nullptr, true);
    }
    // A hidden window cannot keep the focus, and neither can a control inside it.
    if (!now && (w = FindNumber(number)) && (UiState().focus == number || IsDescendant(number, UiState().focus)))
        UiState().focus = 0;
    return was ? TRUE : FALSE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    Window* w = Find(window);
    if (!w) return FALSE;
    SetGeometry(w, x, y, width, height, repaint != FALSE);
    return TRUE;
}

// Handles the z-order first, then passes position and size to SetGeometry, with the window's
// present values standing in for those the flags exclude.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags) {
    Window* w = Find(window);
    if (!w) return FALSE;
    uintptr_t number = w->number;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) {
            if (!w->topmost) {
                w->topmost = true;
                Log("topmost " + WindowFields(w));
            }
        }
        if (!w->parent && !(flags & SWP_NOACTIVATE)) BringToTop(w);
    }
    int nx = (flags & SWP_NOMOVE) ? w->x : x;
    int ny = (flags & SWP_NOMOVE) ? w->y : y;
    int nw = (flags & SWP_NOSIZE) ? w->width : width;
    int nh = (flags & SWP_NOSIZE) ? w->height : height;
    SetGeometry(w, nx, ny, nw, nh, !(flags & SWP_NOREDRAW));
    // The WM_MOVE or WM_SIZE handler may have destroyed the window, which is reported as failure.
    return FindNumber(number) ? TRUE : FALSE;
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    Window* w = Find(window);
    if (!w || !rect) return FALSE;
    POINT o = ScreenOrigin(w);
    *rect = RECT{o.x, o.y, o.x + w->width, o.y + w->height};
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    Window* w = Find(window);
    if (!w || !rect) return FALSE;
    *rect = ClientRectOf(w);
    return TRUE;
}

int GetWindowText(HWND window, LPSTR text, int size) {
    if (!text || size <= 0 || !Find(window)) return 0;
    // Leaves an empty string if the window's procedure answers WM_GETTEXT without writing
    // anything.
    text[0] = 0;
    return static_cast<int>(SendMessage(window, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text)));
}

BOOL SetWindowText(HWND window, LPCSTR text) {
    if (!Find(window)) return FALSE;
    return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// Looks at direct children only, in order of creation; if two share an id, the earlier one is
// found.
HWND GetDlgItem(HWND dialog, int id) {
    Window* w = Find(dialog);
    if (!w) return nullptr;
    for (uintptr_t c : w->children) {
        Window* child = FindNumber(c);
        if (child && child->id == id) return Handle(child);
    }
    return nullptr;
}

// An index not listed gives 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return ScreenWidth();
        case SM_CYSCREEN: return ScreenHeight();
        case 2:
        case 3: return 16;              // scroll bar arrows
        case 4: return CAPTION_HEIGHT;  // SM_CYCAPTION
        case 5:
        case 6: return FRAME_BORDER;  // SM_CXBORDER, SM_CYBORDER
        case 7:
        case 8: return FRAME_THICK;  // SM_CXDLGFRAME, SM_CYDLGFRAME
        case 11:
        case 12:
        case 13:
        case 14: return 32;                // icon and cursor
        case 28: return MIN_TRACK_WIDTH;   // SM_CXMIN
        case 29: return MIN_TRACK_HEIGHT;  // SM_CYMIN
        case 32:
        case 33: return FRAME_THICK;  // SM_CXFRAME, SM_CYFRAME
    }
    return 0;
}

// The horizontal unit is in the low word, the vertical one in the high word.
LONG GetDialogBaseUnits() { return MAKELONG(DialogBaseX(), DialogBaseY()); }

DWORD GetSysColor(int index) {
    static const COLORREF colors[] = {
        RGB(192, 192, 192),  // 0 scroll bar
        RGB(0, 128, 128),    // 1 desktop
        RGB(0, 0, 128),      // 2 active caption
        RGB(255, 255, 255),  // 3 inactive caption
        RGB(255, 255, 255),  // 4 menu
        RGB(255, 255, 255),  // 5 window
        RGB(0, 0, 0),        // 6 window frame
        RGB(0, 0, 0),        // 7 menu text
        RGB(0, 0, 0),        // 8 window text
        RGB(255, 255, 255),  // 9 caption text
        RGB(192, 192, 192),  // 10 active border
        RGB(192, 192, 192),  // 11 inactive border
        RGB(255, 255, 255),  // 12 application workspace
        RGB(0, 0, 128),      // 13 highlight
        RGB(255, 255, 255),  // 14 highlight text
        RGB(192, 192, 192),  // 15 button face
        RGB(128, 128, 128),  // 16 button shadow
        RGB(128, 128, 128),  // 17 grey text
        RGB(0, 0, 0),        // 18 button text
        RGB(0, 0, 0),        // 19 inactive caption text
        RGB(255, 255, 255),  // 20 button highlight
    };
    // An index outside the table gives 0, which is also the value of black.
    if (index < 0 || index >= static_cast<int>(sizeof colors / sizeof colors[0])) return 0;
    return colors[index];
}

// ---------------------------------------------------------------------------
// Painting: invalidation (the drawing itself is in ui_gdi.cpp)
// ---------------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!window) {
        // A null window means all top-level windows, each over its whole client area; rect is not
        // used then.
        for (uintptr_t n : UiState().zorder)
            if (Window* w = FindNumber(n)) Invalidate(w, nullptr, erase != FALSE);
        return TRUE;
    }
    Window* w = Find(window);
    if (!w) return FALSE;
    Invalidate(w, rect, erase != FALSE);
    return TRUE;
}

// Reports the pending area without clearing it, so the window stays invalid after the call.
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase) {
    Window* w = Find(window);
    if (!w) return FALSE;
    if (!w->invalid) {
        if (rect) *rect = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (rect) *rect = w->update;
    if (erase && w->erasePending) {
        // Cleared before the message, so that a handler calling GetUpdateRect itself does not
        // bring on a second erase.
        w->erasePending = false;
        uintptr_t number = w->number;
        HDC dc = MakeDc(number, false);
        SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseDcObject(dc);
    }
    return TRUE;
}

// ---------------------------------------------------------------------------
// Test-facing queries
// ---------------------------------------------------------------------------

bool HeadlessUiIsWindow(HWND window) { return Find(window) != nullptr; }

int HeadlessUiWindowNumber(HWND window) {
    Window* w = Find(window);
    return w ? static_cast<int>(w->number) : 0;
}

bool HeadlessUiWindowInfo(HWND window, HeadlessWindowInfo* info) {
    Window* w = Find(window);
    if (!w || !info) return false;
    info->className = w->className;
    info->text = w->text;
    info->style = w->style;
    info->id = w->id;
    // As stored: relative to the parent's client area for a child, to the screen for a top-level
    // window. The screen rectangle below has the parents' origins added.
    info->rect = RECT{w->x, w->y, w->x + w->width, w->y + w->height};
    GetWindowRect(window, &info->screenRect);
    info->clientRect = ClientRectOf(w);
    // One field serves both relations: the parent of a child, the owner of a top-level window, or
    // null.
    info->parent = HandleOf(w->parent ? w->parent : w->owner);
    info->visible = w->visible;
    info->enabled = w->enabled;
    info->topmost = w->topmost;
    info->focused = UiState().focus == w->number;
    info->dialogTemplate = w->templateId;
    info->messageBox = w->kind == KIND_MSGBOX;
    return true;
}

std::vector<HWND> HeadlessUiWindows() {
    std::vector<HWND> out;
    for (auto& [n, w] : UiState().windows) out.push_back(HandleOf(n));
    return out;
}

// A null argument matches anything. The class is compared without regard to case, the text
// exactly.
HWND HeadlessUiFindWindow(const char* className, const char* text) {
    for (auto& [n, w] : UiState().windows) {
        if (className && !SameName(w->className, className)) continue;
        if (text && w->text != text) continue;
        return HandleOf(n);
    }
    return nullptr;
}

HWND HeadlessUiActiveWindow() { return Handle(ActiveWindow()); }
HWND HeadlessUiFocus() { return HandleOf(UiState().focus); }
