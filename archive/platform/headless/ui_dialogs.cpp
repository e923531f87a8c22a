// Modal dialogs of the headless platform: DialogBox from the templates of
// the resource script (read by ui_resources.cpp) with its nested message
// loop and dialog keyboard handling, EndDialog and MessageBox.
#include <algorithm>
#include <cstdlib>

#include "archive/platform/headless/ui_internal.h"
#include "archive/platform/headless/ui_resources.h"

// Builds dialogs and message boxes out of ordinary windows in the shared UiState() and runs a
// nested message loop for each until it is ended. DialogBoxParam and MessageBox both create a
// "#32770" window with its controls, disable the owner or other windows, call RunModal, then
// restore enabling and focus and destroy the window. RunModal offers each message to DialogKey
// before dispatching it, and DialogWindowProc turns commands into calls of the dialog procedure
// or, in a message box, into EndDialog. Windows are remembered by number and looked up again after
// messages are sent, because program code run by a message may have destroyed them.
extern const char ArchiveResourceScript[];
extern const char ArchiveResourceIds[];

namespace headless_ui {

namespace {

// Reads the script afresh at each call, so an override set between two dialogs takes effect on the
// next one. The ids header is supplied from memory under the name the script includes.
Resources CurrentResources() {
    const char* text = UiState().resourceOverride ? UiState().resourceOverride : ArchiveResourceScript;
    return ReadResources(text, {{"resource_ids.h", ArchiveResourceIds}});
}

// A horizontal unit is a quarter of the base width, a vertical one an eighth of the base height.
// Multiplying before dividing keeps the precision: with a base of 7, 5 units give 35 / 4 = 8
// pixels, whereas dividing first would give 5.
int DialogUnitsX(int units) { return units * DialogBaseX() / 4; }
int DialogUnitsY(int units) { return units * DialogBaseY() / 8; }

// Uses the same integer division as MessageBox does when it places its box, so an odd difference
// in size rounds the same way on both sides. A window one pixel off counts as not centred.
bool Centred(const Window* w) {
    return w->x == (ScreenWidth() - w->width) / 2 && w->y == (ScreenHeight() - w->height) / 2;
}

std::string Geometry(const Window* w) {
    return "at=" + std::to_string(w->x) + "," + std::to_string(w->y) + " size=" + std::to_string(w->width) + "x" +
           std::to_string(w->height);
}

// The low four bits of a button's style hold its type. Check boxes, radio buttons and group boxes
// are buttons too but fail this test, so Enter on one of them goes to the default button.
bool IsPushButton(const Window* w) {
    if (w->kind != KIND_BUTTON) return false;
    DWORD type = w->style & 0xF;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Takes the first match in the order of the children list, skipping hidden and disabled controls.
// Null means that the dialog has nothing to focus; DialogBoxParam then leaves the focus alone.
Window* FirstTabStop(Window* dialog) {
    for (uintptr_t c : dialog->children) {
        Window* w = FindNumber(c);
        if (w && (w->style & WS_TABSTOP) && w->visible && w->enabled) return w;
    }
    return nullptr;
}

// Enter and Escape in a dialog, as the dialog manager handles them: Enter
// chooses the focused push button, else the default push button, else
// IDOK; Escape sends IDCANCEL.
bool DialogKey(uintptr_t dialog, const MSG& m) {
    if (m.message != WM_KEYDOWN && m.message != WM_CHAR && m.message != WM_KEYUP) return false;
    Window* target = Find(m.hwnd);
    // Keys for windows outside this dialog are left to normal dispatch.
    if (!target || (target->number != dialog && !IsDescendant(dialog, target->number))) return false;
    // The WM_CHAR and WM_KEYUP that belong to Enter or Escape are swallowed without a command, so
    // one key press gives one command and no control sees a stray part of it.
    if (m.message != WM_KEYDOWN) return m.wParam == VK_RETURN || m.wParam == VK_ESCAPE || m.wParam == '\r';
    Window* d = FindNumber(dialog);
    if (m.wParam == VK_RETURN) {
        Window* button = nullptr;
        Window* focus = FindNumber(UiState().focus);
        if (focus && focus->parent == dialog && IsPushButton(focus)) button = focus;
        if (!button) {
            for (uintptr_t c : d->children) {
                Window* w = FindNumber(c);
                if (w && w->kind == KIND_BUTTON && (w->style & 0xF) == BS_DEFPUSHBUTTON) {
                    button = w;
                    break;
                }
            }
        }
        int id = button ? button->id : IDOK;
        Log("dialog-key " + WindowFields(d) + " key=enter command=" + std::to_string(id));
        SendMessage(Handle(d), WM_COMMAND, MAKELONG(id, BN_CLICKED), reinterpret_cast<LPARAM>(Handle(button)));
        return true;
    }
    if (m.wParam == VK_ESCAPE) {
        Log("dialog-key " + WindowFields(d) + " key=escape command=" + std::to_string(IDCANCEL));
        SendMessage(Handle(d), WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(Handle(d), IDCANCEL)));
        return true;
    }
    return false;
}

void LogItems(Window* d) {
    for (uintptr_t c : d->children) {
        Window* w = FindNumber(c);
        if (!w) continue;
        Log("dialog-item " + WindowFields(w) + " class=" + Quote(w->className) + " text=" + Quote(w->text) + " " +
            Geometry(w) + " style=" + Hex(w->style));
    }
}

// Gives the log its words both for the buttons offered and for the answer. An answer of 0, from a
// box that ended without a choice, becomes "none".
const char* AnswerWord(INT_PTR result) {
    switch (result) {
        case IDOK: return "ok";
        case IDCANCEL: return "cancel";
        case IDABORT: return "abort";
        case IDRETRY: return "retry";
        case IDIGNORE: return "ignore";
        case IDYES: return "yes";
        case IDNO: return "no";
    }
    return "none";
}

// Ends the box only for an id in the range IDOK to IDNO that one of its children carries. In a
// Yes/No box, Escape therefore does nothing: it sends IDCANCEL, no child has that id, and the box
// stays open.
LRESULT MessageBoxCommand(Window* w, WPARAM wParam) {
    int id = LOWORD(wParam);
    HWND self = Handle(w);
    if (GetDlgItem(self, id) && id >= IDOK && id <= IDNO) {
        EndDialog(self, id);
    } else if (id == IDCANCEL && (w->msgboxStyle & 0xF) == MB_OK) {
        EndDialog(self, IDOK);  // Escape in a box with only OK
    }
    return TRUE;
}

// Disables every enabled top-level window for a task-modal box; returns
// the windows to enable again.
std::vector<uintptr_t> DisableOthers(uintptr_t except) {
    std::vector<uintptr_t> disabled;
    // Walks a copy of the z-order, so the loop does not depend on the list staying unchanged while
    // windows are being disabled. Windows that were already disabled are not recorded and so stay
    // disabled after the box closes.
    for (uintptr_t n : std::vector<uintptr_t>(UiState().zorder)) {
        Window* w = FindNumber(n);
        if (w && n != except && w->enabled) {
            SetEnabled(w, false);
            disabled.push_back(n);
        }
    }
    return disabled;
}

void EnableAgain(const std::vector<uintptr_t>& windows) {
    for (uintptr_t n : windows)
        if (Window* w = FindNumber(n)) SetEnabled(w, true);
}

// Collects characters into a line and, once it exceeds width, cuts at its last space and carries
// the rest over. With width 5, "ab cdef" grows to "ab cde", is cut at index 2 into "ab", and goes
// on from "cde" to end as "cdef".
std::vector<std::string> WrapLines(const std::string& text, size_t width) {
    std::vector<std::string> out;
    std::string line;
    auto flush = [&]() {
        out.push_back(line);
        line.clear();
    };
    size_t i = 0;
    // The index runs one past the last character so that the end of the text flushes like a
    // newline. Empty text thus gives one empty line, and "a\n" gives "a" and an empty line.
    while (i <= text.size()) {
        if (i == text.size() || text[i] == '\n') {
            flush();
            i++;
            if (i > text.size()) break;
            continue;
        }
        if (text[i] == '\r') {
            i++;
            continue;
        }
        line += text[i++];
        if (line.size() > width) {
            // As on Windows, a word is not broken: one longer than the line
            // makes the line (and the box) wider.
            size_t cut = line.rfind(' ');
            // A space at position 0 is no place to cut, since that would put out an empty line.
            if (cut != std::string::npos && cut != 0) {
                std::string rest = line.substr(cut + 1);
                line.resize(cut);
                flush();
                line = rest;
            }
        }
    }
    if (out.empty()) out.push_back("");
    return out;
}

}  // namespace

bool ResourceIconExists(int id) {
    Resources res = CurrentResources();
    return std::find(res.icons.begin(), res.icons.end(), id) != res.icons.end();
}

// Must agree with MessageBoxCommand: a box with only OK has no Cancel button but still accepts the
// cancel command, answering IDOK.
bool MessageBoxAllowsCancel(const Window* w) {
    return GetDlgItem(Handle(w), IDCANCEL) != nullptr || (w->msgboxStyle & 0xF) == MB_OK;
}

// Returns the result given to EndDialog, or -1 when the window was destroyed, WM_QUIT arrived or
// the platform stopped. The ended mark is tested before a message is fetched, so a dialog ended
// during WM_INITDIALOG returns without waiting for input.
INT_PTR RunModal(Window* dialog) {
    uintptr_t n = dialog->number;
    bool idleTold = false;
    for (;;) {
        Window* w = FindNumber(n);
        if (!w) return -1;
        if (w->modalEnded) return w->modalResult;
        MSG m;
        // Each time its queue runs empty, a dialog tells its owner that it
        // waits for the user, as Windows' dialog manager does.
        if (!idleTold && !NextMessage(&m, nullptr, 0, 0, false, false) && m.message != WM_QUIT) {
            // Set before sending so that the owner is told once per idle period; fetching the next
            // message clears it.
            idleTold = true;
            if (w->owner)
                SendMessage(HandleOf(w->owner), WM_ENTERIDLE, MSGF_DIALOGBOX, reinterpret_cast<LPARAM>(Handle(w)));
            // Starts over because the owner's handler may have ended or destroyed the dialog, or
            // posted messages.
            continue;
        }
        idleTold = false;
        if (!NextMessage(&m, nullptr, 0, 0, true, true)) {
            // NextMessage fails both for a stopped platform and for WM_QUIT, but only the latter
            // has an exit code in wParam to pass on.
            if (UiState().stopping) return -1;
            // WM_QUIT ends the dialog and stays pending for the outer loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            return -1;
        }
        // Comes before TranslateMessage and DispatchMessage, so a key that chose a command does
        // not also reach the focused control.
        if (DialogKey(n, m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

// For a dialog the program's procedure goes first, and a nonzero result ends the handling. The
// result of WM_INITDIALOG is returned even when it is zero, because DialogBoxParam uses it to
// decide about the focus.
LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    if (w->kind == KIND_MSGBOX) {
        if (message == WM_COMMAND) return MessageBoxCommand(w, wParam);
    } else if (w->dlgProc) {
        INT_PTR r = w->dlgProc(window, message, wParam, lParam);
        if (message == WM_INITDIALOG || r) return r;
        // The procedure may have destroyed its own window, which would leave the earlier pointer
        // stale.
        w = Find(window);
        if (!w) return 0;
    }
    switch (message) {
        case WM_CLOSE:
            // A dialog is not destroyed by Close; it is asked to cancel.
            SendMessage(window, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
            return 0;
        case WM_ERASEBKGND: EraseBackground(w, reinterpret_cast<HDC>(wParam)); return 1;
        case WM_COMMAND: return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace headless_ui

using namespace headless_ui;

// Finds the template, creates the hidden dialog and its controls, sends WM_INITDIALOG, disables
// the owner, shows the dialog and runs it. A refused template, a bad owner or a failed creation is
// logged with its reason and gives -1.
INT_PTR DialogBoxParam(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure, LPARAM initParam) {
    State& s = UiState();
    std::string which;
    int wantedId = 0;
    std::string wantedName;
    if (IS_INTRESOURCE(templateName)) {
        wantedId = LOWORD(reinterpret_cast<UINT_PTR>(templateName));
        which = std::to_string(wantedId);
    } else if (templateName) {
        wantedName = templateName;
        // A name such as "#101" stands for the number 101; the name itself is kept and passed to
        // the lookup as well.
        if (wantedName.size() > 1 && wantedName[0] == '#') wantedId = atoi(wantedName.c_str() + 1);
        which = Quote(templateName);
    }
    if (s.stopping) return -1;
    Resources res = CurrentResources();
    const DialogTemplate* t = FindDialogTemplate(res, wantedId, wantedName);
    // The order matters: an error in the whole script comes before a missing template, and t is
    // dereferenced only once it is known not to be null.
    std::string refusal = !res.error.empty() ? res.error : !t ? "no such dialog template" : t->error;
    if (!refusal.empty()) {
        Log("dialog-error template=" + which + " reason=" + Quote(refusal));
        return -1;
    }
    Window* ownerWindow = owner ? Find(owner) : nullptr;
    if (owner && !ownerWindow) {
        Log("dialog-error template=" + which + " reason=" + Quote("the owner is not a window"));
        return -1;
    }
    // A child given as owner is replaced by its top-level window, which is the one that gets
    // disabled and whose client area the template position counts from.
    Window* top = ownerWindow ? TopLevelOf(ownerWindow) : nullptr;
    uintptr_t topNumber = top ? top->number : 0;

    // The template gives the client area; the frame comes around it.
    DWORD style = t->style & ~(WS_VISIBLE | WS_CHILD);
    // A scratch window with just kind and style, because the frame sizes are needed to compute the
    // outer size before the real window exists.
    Window probe{};
    probe.kind = KIND_DIALOG;
    probe.style = style;
    int l, tp, r, b;
    FrameSizes(&probe, &l, &tp, &r, &b);
    POINT origin = top ? ClientOrigin(top) : POINT{0, 0};
    int x = origin.x + DialogUnitsX(t->x), y = origin.y + DialogUnitsY(t->y);
    int width = DialogUnitsX(t->width) + l + r, height = DialogUnitsY(t->height) + tp + b;
    HWND dialog =
        CreateWindow("#32770", t->caption.c_str(), style, x, y, width, height, Handle(top), nullptr, instance, nullptr);
    Window* d = Find(dialog);
    if (!d) {
        Log("dialog-error template=" + which + " reason=" + Quote("the dialog window cannot be created"));
        return -1;
    }
    uintptr_t number = d->number;
    d->templateId = t->id;
    for (const ControlTemplate& c : t->controls) {
        HWND control = CreateWindow(c.className.c_str(), c.text.c_str(), c.style, DialogUnitsX(c.x), DialogUnitsY(c.y),
                                    DialogUnitsX(c.width), DialogUnitsY(c.height), dialog,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(c.id)), instance, nullptr);
        // One failed control gives up the whole dialog. The procedure has not been called and the
        // owner not disabled yet, so destroying the window is all the cleanup needed.
        if (!control) {
            DestroyWindow(dialog);
            Log("dialog-error template=" + which + " reason=" + Quote("control class " + c.className));
            return -1;
        }
    }
    // Saved before WM_INITDIALOG, whose handler may move the focus.
    uintptr_t previousFocus = s.focus;
    d = FindNumber(number);
    // Set after the controls exist, so the procedure does not receive messages sent while the
    // window is being built and WM_INITDIALOG finds the controls in place.
    d->dlgProc = procedure;
    Window* first = FirstTabStop(d);
    uintptr_t firstNumber = first ? first->number : 0;
    LRESULT init = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(Handle(first)), initParam);
    d = FindNumber(number);
    if (!d) return -1;
    // A nonzero answer asks for the default focus; zero means that the procedure has dealt with
    // the focus itself. The control is checked again because the handler may have destroyed it.
    if (init && FindNumber(firstNumber)) SetFocusTo(firstNumber);
    bool ownerWasEnabled = false;
    if (Window* o = FindNumber(topNumber)) {
        // An owner that was disabled beforehand must still be disabled after the dialog.
        ownerWasEnabled = o->enabled;
        SetEnabled(o, false);
    }
    d = FindNumber(number);
    // A modal dialog is shown whether or not its template says WS_VISIBLE.
    if (d && !d->modalEnded) ShowWindow(dialog, SW_SHOW);
    INT_PTR result = -1;
    // A dialog ended during WM_INITDIALOG is not shown but still passes through here, so its open
    // and end lines both appear in the log.
    if ((d = FindNumber(number))) {
        Log("dialog-open " + WindowFields(d) + " template=" + which + " caption=" + Quote(d->text) + " " + Geometry(d) +
            " client=" + std::to_string(DialogUnitsX(t->width)) + "x" + std::to_string(DialogUnitsY(t->height)) +
            " centred=" + (Centred(d) ? "1" : "0") + " topmost=" + (d->topmost ? "1" : "0") +
            " owner=" + std::to_string(topNumber));
        LogItems(d);
        result = RunModal(d);
    }
    // The owner is enabled before the dialog is destroyed, so that it can become the active window
    // again.
    if (Window* o = FindNumber(topNumber))
        if (ownerWasEnabled) SetEnabled(o, true);
    if (FindNumber(previousFocus) || previousFocus == 0) s.focus = previousFocus;
    if (FindNumber(number)) DestroyWindow(dialog);
    Log("dialog-end template=" + which + " result=" + std::to_string(static_cast<long long>(result)));
    return result;
}

// Only marks the window. It lives on until the current message is done and RunModal sees the mark,
// so a procedure may go on using its dialog after this call. A second call before then replaces
// the result.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    Window* w = Find(dialog);
    if (!w || (w->kind != KIND_DIALOG && w->kind != KIND_MSGBOX)) return FALSE;
    w->modalEnded = true;
    w->modalResult = result;
    return TRUE;
}

// Lays out and runs a box without a template. Returns the id of the chosen button, or 0 when the
// session has stopped, the box cannot be created or it ends without an answer.
int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    State& s = UiState();
    if (s.stopping) return 0;
    struct BoxButton {
        int id;
        const char* text;
    };
    static const BoxButton kOk{IDOK, "OK"}, kCancel{IDCANCEL, "Cancel"}, kAbort{IDABORT, "&Abort"},
        kRetry{IDRETRY, "&Retry"}, kIgnore{IDIGNORE, "&Ignore"}, kYes{IDYES, "&Yes"}, kNo{IDNO, "&No"};
    std::vector<BoxButton> buttons;
    switch (style & 0xF) {
        case MB_OKCANCEL: buttons = {kOk, kCancel}; break;
        case 2: buttons = {kAbort, kRetry, kIgnore}; break;  // MB_ABORTRETRYIGNORE
        case MB_YESNOCANCEL: buttons = {kYes, kNo, kCancel}; break;
        case MB_YESNO: buttons = {kYes, kNo}; break;
        case 5: buttons = {kRetry, kCancel}; break;  // MB_RETRYCANCEL
        default:
            // An unknown type becomes a plain OK box. Clearing the type bits makes the later
            // comparisons with MB_OK hold, so Escape works in it.
            buttons = {kOk};
            style &= ~0xFu;
            break;
    }
    // Bits 8 and 9 hold the index of the default button, so MB_DEFBUTTON2 (0x100) gives 1. An
    // index beyond the buttons, such as 2 in a Yes/No box, falls back to the first.
    size_t defaultIndex = (style >> 8) & 3;
    if (defaultIndex >= buttons.size()) defaultIndex = 0;
    std::string body = text ? text : "";
    std::string title = caption ? caption : "Error";
    int iconId = 0;
    switch (style & 0xF0) {
        case MB_ICONHAND: iconId = 32513; break;
        case MB_ICONQUESTION: iconId = 32514; break;
        case MB_ICONEXCLAMATION: iconId = 32515; break;
        case 0x40: iconId = 32516; break;  // MB_ICONASTERISK
    }
    // Layout in pixels: text lines of at most 50 system-font characters,
    // an icon of 32 x 32 on the left, buttons of 80 x 24 centred below.
    std::vector<std::string> lines = WrapLines(body, 50);
    size_t longest = 0;
    for (const std::string& line : lines) longest = std::max(longest, line.size());
    const int margin = 16, buttonWidth = 80, buttonHeight = 24, gap = 8;
    int iconSpace = iconId ? 32 + margin : 0;
    int textWidth = static_cast<int>(longest) * SYSTEM_CELL_WIDTH;
    int textHeight = static_cast<int>(lines.size()) * SYSTEM_CELL_HEIGHT;
    int buttonsWidth = static_cast<int>(buttons.size()) * buttonWidth + static_cast<int>(buttons.size() - 1) * gap;
    // The wider of text and button row decides. Two buttons take 2 * 80 + 8 = 168 pixels, so such
    // a box has a client area at least 200 wide.
    int clientWidth = std::max(margin + iconSpace + textWidth + margin, buttonsWidth + 2 * margin);
    // The icon sets a minimum height: with an icon and text no taller than 32 pixels this is 48,
    // the buttons start at 64 and the client area is 100 high.
    int contentBottom = margin + std::max(textHeight, iconId ? 32 : 0);
    int buttonY = contentBottom + margin;
    int clientHeight = buttonY + buttonHeight + 12;
    DWORD boxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    Window probe{};
    probe.kind = KIND_MSGBOX;
    probe.style = boxStyle;
    int l, t, r, b;
    FrameSizes(&probe, &l, &t, &r, &b);
    int width = clientWidth + l + r, height = clientHeight + t + b;
    Window* ownerWindow = owner ? Find(owner) : nullptr;
    Window* top = ownerWindow ? TopLevelOf(ownerWindow) : nullptr;
    uintptr_t topNumber = top ? top->number : 0;
    HWND box = CreateWindow("#32770", title.c_str(), boxStyle, (ScreenWidth() - width) / 2,
                            (ScreenHeight() - height) / 2, width, height, Handle(top), nullptr, nullptr, nullptr);
    Window* w = Find(box);
    if (!w) return 0;
    uintptr_t number = w->number;
    // The window was created through the common dialog class; this kind makes DialogWindowProc
    // treat its commands as answers instead of looking for a dialog procedure.
    w->kind = KIND_MSGBOX;
    w->msgboxStyle = style;
    if (iconId)
        CreateWindow("STATIC", ("#" + std::to_string(iconId)).c_str(), WS_CHILD | WS_VISIBLE | SS_ICON, margin, margin,
                     32, 32, box, reinterpret_cast<HMENU>(static_cast<intptr_t>(-1)), nullptr, nullptr);
    CreateWindow("STATIC", body.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | 0x80 /* SS_NOPREFIX */, margin + iconSpace,
                 margin, textWidth, textHeight, box, reinterpret_cast<HMENU>(static_cast<intptr_t>(0xFFFF)), nullptr,
                 nullptr);
    int bx = (clientWidth - buttonsWidth) / 2;
    uintptr_t defaultButton = 0;
    for (size_t i = 0; i < buttons.size(); i++) {
        DWORD bs = WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == defaultIndex ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        HWND button = CreateWindow("BUTTON", buttons[i].text, bs, bx, buttonY, buttonWidth, buttonHeight, box,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(buttons[i].id)), nullptr, nullptr);
        if (i == defaultIndex && Find(button)) defaultButton = Find(button)->number;
        bx += buttonWidth + gap;
    }
    uintptr_t previousFocus = s.focus;
    if (defaultButton) SetFocusTo(defaultButton);
    std::vector<uintptr_t> disabled;
    // A task-modal box blocks all other top-level windows, any other box just its owner. Either
    // way only windows that were enabled are recorded for EnableAgain.
    if (style & MB_TASKMODAL) {
        disabled = DisableOthers(number);
    } else if (Window* o = FindNumber(topNumber); o && o->enabled) {
        SetEnabled(o, false);
        disabled.push_back(topNumber);
    }
    ShowWindow(box, SW_SHOW);
    std::string names;
    for (const BoxButton& button : buttons) names += (names.empty() ? "" : ",") + std::string(AnswerWord(button.id));
    if ((w = FindNumber(number)))
        Log("msgbox-open " + WindowFields(w) + " caption=" + Quote(title) + " text=" + Quote(body) +
            " style=" + Hex(style) + " buttons=" + names + " " + Geometry(w) + " centred=" + (Centred(w) ? "1" : "0") +
            " owner=" + std::to_string(topNumber));
    INT_PTR result = w ? RunModal(w) : -1;
    EnableAgain(disabled);
    if (FindNumber(previousFocus) || previousFocus == 0) s.focus = previousFocus;
    if (FindNumber(number)) DestroyWindow(box);
    // RunModal's -1 becomes 0, which callers can tell from any button id.
    int answer = result < 0 ? 0 : static_cast<int>(result);
    Log("msgbox-end hwnd=" + std::to_string(number) + " result=" + std::to_string(answer) +
        " answer=" + AnswerWord(answer));
    return answer;
}
