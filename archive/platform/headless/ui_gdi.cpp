// Drawing on the headless platform: brushes, pens, fonts and device
// contexts as plain records, every drawing call written to the log with
// fixed metrics, and the painted texts kept per window for the text
// rendering of the window.
#include <algorithm>
#include <cstring>

#include "archive/platform/headless/ui_internal.h"

namespace headless_ui {

namespace {

// GDI objects are plain GdiObject records in one map of the session's State, keyed by a running
// number; a handle is that number plus GDI_BASE, and no pixels exist. A context keeps the numbers
// of its window, font, pen and brush instead of pointers, so whatever was deleted meanwhile is
// simply not found at the next lookup. A drawing call resolves its context, writes a log line and,
// if the context's window still exists, adds to that window's texts or fills, which
// EraseBackground empties. BeginPaint makes the context that EndPaint frees, and GetDC pairs with
// ReleaseDC.
constexpr size_t MAX_TEXTS_KEPT = 128;
constexpr size_t MAX_FILLS_KEPT = 16;

// The counter only rises until the session is reset, so a stale handle cannot come to name a newer
// object.
uintptr_t NewObject(const GdiObject& object) {
    State& s = UiState();
    uintptr_t n = s.nextGdi++;
    s.gdi[n] = object;
    return n;
}

GdiObject Blank(GdiType type) {
    GdiObject o{};
    o.type = type;
    return o;
}

// The pointer stays good while other objects are added, since a std::map does not move its
// elements, but not after this one is erased.
GdiObject* FindObject(uintptr_t n) {
    auto it = UiState().gdi.find(n);
    return it == UiState().gdi.end() ? nullptr : &it->second;
}

// Undoes HandleOfObject: 0x20005 gives 5. Null and small values such as a COLOR_x + 1 brush give
// 0, which no object has because numbering starts at 1. Whether the object still exists is left to
// FindObject.
uintptr_t NumberOf(const void* handle) {
    uintptr_t v = reinterpret_cast<uintptr_t>(handle);
    return v > GDI_BASE ? v - GDI_BASE : 0;
}

void* HandleOfObject(uintptr_t n) { return n ? reinterpret_cast<void*>(GDI_BASE + n) : nullptr; }

GdiObject* FindHandle(const void* handle) {
    uintptr_t n = NumberOf(handle);
    return n ? FindObject(n) : nullptr;
}

// Stock objects exist once per session and are never freed.
uintptr_t Stock(int key) {
    State& s = UiState();
    auto it = s.stock.find(key);
    if (it != s.stock.end()) return it->second;
    GdiObject o{};
    o.stock = true;
    // The key selects the kind: 0 to 5 brushes, 6 to 8 pens, 10 to 14 and 16 fonts, then icons
    // from 0x10000 and cursors from 0x20000, each plus the resource id. The gaps 9 and 15 give 0,
    // which becomes a null handle.
    if (key >= 0 && key <= 5) {
        static const COLORREF brushes[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                           RGB(64, 64, 64),    RGB(0, 0, 0),       RGB(255, 255, 255)};
        o.type = GDI_BRUSH;
        o.color = brushes[key];
    } else if (key >= 6 && key <= 8) {
        o.type = GDI_PEN;
        // Width 0 marks the pen that draws nothing; LineTo keeps no rule for it.
        o.penWidth = key == 8 ? 0 : 1;
        o.color = key == 6 ? RGB(255, 255, 255) : RGB(0, 0, 0);
    } else if ((key >= 10 && key <= 14) || key == 16) {
        o.type = GDI_FONT;
        o.face = "System";
        o.height = SYSTEM_CELL_HEIGHT;
        o.weight = FW_NORMAL;
        o.cellHeight = SYSTEM_CELL_HEIGHT;
        o.charWidth = SYSTEM_CELL_WIDTH;
    } else if (key >= 0x10000 && key < 0x20000) {
        o.type = GDI_ICON;
    } else if (key >= 0x20000) {
        o.type = GDI_CURSOR;
    } else {
        return 0;
    }
    uintptr_t n = NewObject(o);
    s.stock[key] = n;
    return n;
}

GdiObject* DcOf(HDC dc) {
    GdiObject* o = FindHandle(dc);
    return (o && o->type == GDI_DC) ? o : nullptr;
}

// Null for screen and memory contexts, and also once the window is destroyed; drawing is then
// still logged, as hwnd=0, but kept nowhere.
Window* WindowOfDc(const GdiObject* dc) { return dc->window ? FindNumber(dc->window) : nullptr; }

std::string DcFields(const GdiObject* dc) {
    Window* w = WindowOfDc(dc);
    return w ? WindowFields(w) : "hwnd=0 id=0";
}

// A brush argument is either a system colour index plus one or a real handle: the value 6 means
// GetSysColor(5). The 0 returned on failure is also black, so callers have to look at ok.
COLORREF BrushColor(HBRUSH brush, bool* ok) {
    *ok = true;
    uintptr_t v = reinterpret_cast<uintptr_t>(brush);
    if (v >= 1 && v <= 32) return GetSysColor(static_cast<int>(v - 1));  // COLOR_x + 1
    GdiObject* o = FindHandle(brush);
    if (o && o->type == GDI_BRUSH) return o->color;
    *ok = false;
    return 0;
}

// The font may have been deleted while selected, so its number is checked at each use and the
// system font steps in. The reference points into the object map and ends with that object.
const GdiObject& FontOf(const GdiObject* dc) {
    GdiObject* f = FindObject(dc->font);
    if (f && f->type == GDI_FONT) return *f;
    return *FindObject(Stock(SYSTEM_FONT));
}

}  // namespace

uintptr_t NumberOfFont(HFONT font) {
    GdiObject* f = FindHandle(font);
    return f && f->type == GDI_FONT ? NumberOf(font) : 0;
}

const GdiObject& ControlFont(const Window* w) {
    GdiObject* f = w->font ? FindObject(w->font) : nullptr;
    if (f && f->type == GDI_FONT) return *f;
    return *FindObject(Stock(SYSTEM_FONT));
}

std::string FontFields(const GdiObject& f) {
    return "font=" + Quote(f.face) + " height=" + std::to_string(f.height) + " weight=" + std::to_string(f.weight);
}

void ResetGdi() {
    State& s = UiState();
    s.gdi.clear();
    // Has to go together with the objects: a stock number left behind would lead to no object, and
    // FontOf and ControlFont dereference what they find for the system font without a check.
    s.stock.clear();
}

// The stock objects are made on demand before the context gets its own number. In a fresh session
// the font is 1, the pen 2, the brush 3 and the first context 4, which is what the log's gdi
// numbers build on.
HDC MakeDc(uintptr_t window, bool paint) {
    GdiObject dc = Blank(GDI_DC);
    dc.window = window;
    dc.paint = paint;
    dc.font = Stock(SYSTEM_FONT);
    dc.pen = Stock(7);    // black pen
    dc.brush = Stock(0);  // white brush
    dc.textColor = RGB(0, 0, 0);
    dc.bkColor = RGB(255, 255, 255);
    return static_cast<HDC>(HandleOfObject(NewObject(dc)));
}

void ReleaseDcObject(HDC dc) {
    uintptr_t n = NumberOf(dc);
    GdiObject* o = n ? FindObject(n) : nullptr;
    if (o && o->type == GDI_DC) UiState().gdi.erase(n);
}

void EraseBackground(Window* w, HDC) {
    bool ok;
    COLORREF color = BrushColor(w->background, &ok);
    // The kept texts and fills go even when the class has no usable brush; only the log line
    // depends on the colour.
    w->texts.clear();
    w->fills.clear();
    if (ok) Log("erase " + WindowFields(w) + " rgb=" + Rgb(color));
}

}  // namespace headless_ui

using namespace headless_ui;

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    Window* w = Find(window);
    if (!w || !paint) return nullptr;
    // The number outlives the Window: the WM_ERASEBKGND handler may destroy it, so w is looked up
    // again after the send.
    uintptr_t number = w->number;
    memset(paint, 0, sizeof *paint);
    HDC dc = MakeDc(number, true);
    paint->hdc = dc;
    if (w->erasePending) {
        // Cleared before sending, so that a BeginPaint inside the handler does not ask for the
        // erase a second time.
        w->erasePending = false;
        LRESULT erased = SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        // A zero answer means the procedure did not erase, and fErase passes that duty on to the
        // painter.
        paint->fErase = erased ? FALSE : TRUE;
        w = FindNumber(number);
        if (!w) return dc;
    }
    RECT client;
    GetClientRect(window, &client);
    RECT r = w->update;
    // An empty update rectangle on an invalid window stands for the whole client area: with a
    // 200x100 client, rcPaint becomes 0,0,200,100. A window that is not invalid gets an empty
    // rectangle.
    if (r.right <= r.left || r.bottom <= r.top) r = w->invalid ? client : RECT{0, 0, 0, 0};
    paint->rcPaint = r;
    // WM_PAINT is made from this flag whenever the queue has nothing else, so it has to fall here
    // or the message would come again.
    w->invalid = false;
    w->update = RECT{0, 0, 0, 0};
    Log("paint " + WindowFields(w) + " rect=" + RectText(r));
    return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    ReleaseDcObject(paint->hdc);
    return TRUE;
}

HDC GetDC(HWND window) {
    if (!window) return MakeDc(0, false);
    Window* w = Find(window);
    if (!w) return nullptr;
    return MakeDc(w->number, false);
}

int ReleaseDC(HWND, HDC dc) {
    GdiObject* o = DcOf(dc);
    // Memory contexts are refused and stay alive for DeleteDC.
    if (!o || o->memory) return 0;
    ReleaseDcObject(dc);
    return 1;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    GdiObject* d = DcOf(dc);
    bool ok;
    COLORREF color = BrushColor(brush, &ok);
    // Nothing is logged unless the context, rectangle and brush are all usable.
    if (!d || !rect || !ok) return 0;
    Log("fill " + DcFields(d) + " rect=" + RectText(*rect) + " rgb=" + Rgb(color));
    if (Window* w = WindowOfDc(d)) {
        w->fills.push_back(Fill{*rect, color});
        // Drops the oldest fill, so a window that repaints without erasing keeps just its latest
        // ones.
        if (w->fills.size() > MAX_FILLS_KEPT) w->fills.erase(w->fills.begin());
    }
    return 1;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    GdiObject o = Blank(GDI_BRUSH);
    // Keeps the three colour bytes and drops the flag byte above them.
    o.color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(HandleOfObject(NewObject(o)));
}

HPEN CreatePen(int style, int width, COLORREF color) {
    GdiObject o = Blank(GDI_PEN);
    o.color = color & 0xFFFFFF;
    // Other styles are at least one pixel wide, so a width of 0 becomes 1 and stays distinct from
    // the null pen.
    o.penWidth = style == 5 ? 0 : std::max(1, width);  // PS_NULL draws nothing
    return static_cast<HPEN>(HandleOfObject(NewObject(o)));
}

HFONT CreateFont(int height, int width, int, int, int weight, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD,
                 LPCSTR face) {
    GdiObject o = Blank(GDI_FONT);
    o.face = face ? face : "";
    o.height = height;
    o.weight = weight <= 0 ? FW_NORMAL : weight;
    // A negative height is the character height; the cell adds a quarter of
    // it as internal leading. Characters are two fifths of the cell wide,
    // one pixel more in bold, unless the width is given.
    int magnitude = height < 0 ? -height : height;
    // The cap limits the computed cell only; the height stored and logged stays as requested.
    if (magnitude > 1000) magnitude = 1000;
    if (height == 0)
        o.cellHeight = SYSTEM_CELL_HEIGHT;
    else if (height < 0)
        o.cellHeight = magnitude * 5 / 4;
    else
        o.cellHeight = magnitude;
    if (o.cellHeight < 1) o.cellHeight = 1;
    int w = width < 0 ? -width : width;
    if (w > 1000) w = 1000;
    // Height -16 in bold gives a cell 16 * 5 / 4 = 20 high and 20 * 2 / 5 + 1 = 9 wide. The
    // minimum of 1 matters for tiny fonts: a cell 2 high would otherwise round to width 0.
    o.charWidth = w ? w : std::max(1, o.cellHeight * 2 / 5 + (o.weight >= FW_BOLD ? 1 : 0));
    uintptr_t n = NewObject(o);
    Log("font gdi=" + std::to_string(n) + " face=" + Quote(o.face) + " height=" + std::to_string(height) + " weight=" +
        std::to_string(o.weight) + " cell=" + std::to_string(o.charWidth) + "x" + std::to_string(o.cellHeight));
    return static_cast<HFONT>(HandleOfObject(n));
}

HDC CreateCompatibleDC(HDC) {
    HDC dc = MakeDc(0, false);
    // The flag is what tells this context from a screen one, as both have window 0.
    DcOf(dc)->memory = true;
    return dc;
}

BOOL DeleteDC(HDC dc) {
    if (!DcOf(dc)) return FALSE;
    ReleaseDcObject(dc);
    return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
    if (!DcOf(dc)) return 0;
    // Screen sizes follow the dpi: at 144 dpi HORZRES is 960 and VERTRES 720. An index not listed
    // gives 0.
    switch (index) {
        case 88:  // LOGPIXELSX
        case LOGPIXELSY: return UiState().dpi;
        case 8: return ScreenWidth();    // HORZRES
        case 10: return ScreenHeight();  // VERTRES
        case 12: return 4;               // BITSPIXEL
        case 14: return 1;               // PLANES
        case 24: return 16;              // NUMCOLORS
    }
    return 0;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    GdiObject* d = DcOf(dc);
    uintptr_t n = NumberOf(object);
    GdiObject* o = n ? FindObject(n) : nullptr;
    if (!d || !o) return nullptr;
    uintptr_t* slot = nullptr;
    switch (o->type) {
        case GDI_FONT: slot = &d->font; break;
        case GDI_PEN: slot = &d->pen; break;
        case GDI_BRUSH: slot = &d->brush; break;
        // Contexts, icons and cursors cannot be selected, and the context stays as it was.
        default: return nullptr;
    }
    // The old object is returned for the caller to restore. Its handle may already be dead if it
    // was deleted while selected.
    uintptr_t old = *slot;
    *slot = n;
    return HandleOfObject(old);
}

HGDIOBJ GetStockObject(int index) {
    if (index < 0 || index > 16) return nullptr;
    return HandleOfObject(Stock(index));
}

BOOL DeleteObject(HGDIOBJ object) {
    uintptr_t n = NumberOf(object);
    GdiObject* o = n ? FindObject(n) : nullptr;
    if (!o || o->type == GDI_DC) return FALSE;
    // Reports success but keeps the object, since the stock map and contexts go on using its
    // number.
    if (o->stock) return TRUE;
    // No check is made for contexts that still have it selected: they fall back to the system
    // font, or to a black pen of width 1.
    UiState().gdi.erase(n);
    return TRUE;
}

BOOL TextOut(HDC dc, int x, int y, LPCSTR text, int length) {
    GdiObject* d = DcOf(dc);
    if (!d || !text || length < 0) return FALSE;
    // Stops at a NUL before length: "abc" with length 10 logs three characters.
    std::string t(text, strnlen(text, static_cast<size_t>(length)));
    const GdiObject& f = FontOf(d);
    Log("text " + DcFields(d) + " at=" + std::to_string(x) + "," + std::to_string(y) + " " + FontFields(f) +
        " rgb=" + Rgb(d->textColor) + " bk=" + Rgb(d->bkColor) + " text=" + Quote(t));
    if (Window* w = WindowOfDc(d)) {
        auto& texts = w->texts;
        // Text painted again at the same point replaces the earlier one, so a changing label does
        // not pile up. Rules are spared, as a line may start where a text does.
        texts.erase(std::remove_if(texts.begin(), texts.end(),
                                   [&](const PaintedText& p) { return !p.rule && p.x == x && p.y == y; }),
                    texts.end());
        texts.push_back(PaintedText{x, y, t, f.charWidth, false});
        if (texts.size() > MAX_TEXTS_KEPT) texts.erase(texts.begin());
    }
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    GdiObject* d = DcOf(dc);
    if (!d) return FALSE;
    GdiObject* pen = FindObject(d->pen);
    int width = pen ? pen->penWidth : 1;
    COLORREF color = pen ? pen->color : 0;
    Log("line " + DcFields(d) + " from=" + std::to_string(d->curX) + "," + std::to_string(d->curY) + " to=" +
        std::to_string(x) + "," + std::to_string(y) + " width=" + std::to_string(width) + " rgb=" + Rgb(color));
    if (Window* w = WindowOfDc(d)) {
        // Only horizontal lines with a visible pen become rules for the text rendering. At 96 dpi
        // a line from x 10 to 90 gives 80 / 8 = 10 dashes, the same when drawn from right to left;
        // a shorter one than a base unit still gives one.
        if (y == d->curY && x != d->curX && width > 0) {
            int from = std::min(x, d->curX), to = std::max(x, d->curX);
            int dashes = std::max(1, (to - from) / DialogBaseX());
            w->texts.push_back(
                PaintedText{from, y, std::string(static_cast<size_t>(dashes), '-'), DialogBaseX(), true});
            if (w->texts.size() > MAX_TEXTS_KEPT) w->texts.erase(w->texts.begin());
        }
    }
    // The position moves even when the pen draws nothing, so the next line starts here.
    d->curX = x;
    d->curY = y;
    return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    GdiObject* d = DcOf(dc);
    // No stored colour can equal this failure value, because the setters mask to 24 bits.
    if (!d) return 0xFFFFFFFF;
    COLORREF old = d->textColor;
    d->textColor = color & 0xFFFFFF;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    GdiObject* d = DcOf(dc);
    if (!d) return 0xFFFFFFFF;
    COLORREF old = d->bkColor;
    d->bkColor = color & 0xFFFFFF;
    return old;
}

DWORD MoveTo(HDC dc, int x, int y) {
    GdiObject* d = DcOf(dc);
    if (!d) return 0;
    // Packs x low and y high, 16 bits each: 10,20 gives 0x0014000A. An old position of 0,0 looks
    // the same as the failure result.
    DWORD old = static_cast<DWORD>(MAKELONG(d->curX, d->curY));
    d->curX = x;
    d->curY = y;
    return old;
}

DWORD GetTextExtent(HDC dc, LPCSTR text, int length) {
    GdiObject* d = DcOf(dc);
    if (!d) return 0;
    const GdiObject& f = FontOf(d);
    int n = 0;
    if (text && length > 0) n = static_cast<int>(strnlen(text, static_cast<size_t>(length)));
    long width = static_cast<long>(n) * f.charWidth;
    // Keeps the width positive when the caller reads the low word as signed 16 bits. Five
    // characters in the system font give 40 wide and 16 high, packed as 0x00100028.
    if (width > 0x7FFF) width = 0x7FFF;
    return static_cast<DWORD>(MAKELONG(width, f.cellHeight));
}

HICON LoadIcon(HINSTANCE instance, LPCSTR name) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    int id = LOWORD(reinterpret_cast<UINT_PTR>(name));
    if (!instance) {
        if (id < 32512 || id > 32516) return nullptr;  // IDI_APPLICATION .. IDI_ASTERISK
        return static_cast<HICON>(HandleOfObject(Stock(0x10000 + id)));
    }
    if (!ResourceIconExists(id)) return nullptr;
    // Loading an icon again returns the same handle. The id fits in 16 bits, so its key stays
    // below 0x20000, where the cursors begin.
    return static_cast<HICON>(HandleOfObject(Stock(0x10000 + id)));
}

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    if (instance || !IS_INTRESOURCE(name)) return nullptr;  // the program has no cursor resources
    int id = LOWORD(reinterpret_cast<UINT_PTR>(name));
    if (id < 32512 || id > 32650) return nullptr;
    return static_cast<HCURSOR>(HandleOfObject(Stock(0x20000 + id)));
}

// Stock objects are left out because they last for the session. Contexts count, so a GetDC without
// its ReleaseDC shows up in the number logged at exit.
int HeadlessUiLiveGdiObjects() {
    int live = 0;
    for (auto& [n, o] : UiState().gdi)
        if (!o.stock) live++;
    return live;
}
