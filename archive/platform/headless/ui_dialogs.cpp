// Modal dialogs of the headless platform: the reader of the resource script
// (the same archive.rc that windres compiles for Windows), DialogBox with
// its nested message loop and dialog keyboard handling, EndDialog and
// MessageBox.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "archive/platform/headless/ui_internal.h"

extern const char ArchiveResourceScript[];

namespace hui {

namespace {

// ---------------------------------------------------------------------------
// The resource script
// ---------------------------------------------------------------------------

struct ControlTemplate {
    std::string text;
    int id;
    std::string className;
    DWORD style;
    int x, y, width, height;
};

struct DialogTemplate {
    int id = 0;           // numeric name, or 0
    std::string name;     // textual name, upper case
    int x = 0, y = 0, width = 0, height = 0;
    DWORD style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    std::string caption;
    std::string fontFace;
    int fontSize = 0;
    std::vector<ControlTemplate> controls;
    std::string error;  // why the template cannot be used
};

struct Resources {
    std::vector<DialogTemplate> dialogs;
    std::vector<int> icons;
};

enum TokenType { TOK_STRING, TOK_NUMBER, TOK_IDENT, TOK_PUNCT };
struct Token {
    TokenType type;
    std::string text;
    long value;
};

struct StyleName {
    const char* name;
    DWORD value;
};
const StyleName STYLE_NAMES[] = {
    {"WS_OVERLAPPED", 0},           {"WS_POPUP", 0x80000000},      {"WS_CHILD", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},    {"WS_VISIBLE", 0x10000000},    {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000}, {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},     {"WS_BORDER", 0x00800000},     {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},     {"WS_HSCROLL", 0x00100000},    {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},  {"WS_GROUP", 0x00020000},      {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000}, {"WS_MAXIMIZEBOX", 0x00010000},
    {"BS_PUSHBUTTON", 0},           {"BS_DEFPUSHBUTTON", 1},       {"BS_CHECKBOX", 2},
    {"BS_AUTOCHECKBOX", 3},         {"BS_RADIOBUTTON", 4},         {"BS_3STATE", 5},
    {"BS_AUTO3STATE", 6},           {"BS_GROUPBOX", 7},            {"BS_AUTORADIOBUTTON", 9},
    {"ES_LEFT", 0},                 {"ES_CENTER", 1},              {"ES_RIGHT", 2},
    {"ES_MULTILINE", 4},            {"ES_UPPERCASE", 8},           {"ES_LOWERCASE", 0x10},
    {"ES_PASSWORD", 0x20},          {"ES_AUTOVSCROLL", 0x40},      {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100},        {"ES_READONLY", 0x800},        {"ES_WANTRETURN", 0x1000},
    {"SS_LEFT", 0},                 {"SS_CENTER", 1},              {"SS_RIGHT", 2},
    {"SS_ICON", 3},                 {"SS_BLACKRECT", 4},           {"SS_GRAYRECT", 5},
    {"SS_WHITERECT", 6},            {"SS_BLACKFRAME", 7},          {"SS_GRAYFRAME", 8},
    {"SS_WHITEFRAME", 9},           {"SS_SIMPLE", 0xB},            {"SS_LEFTNOWORDWRAP", 0xC},
    {"SS_NOPREFIX", 0x80},
    {"DS_ABSALIGN", 1},             {"DS_SYSMODAL", 2},            {"DS_LOCALEDIT", 0x20},
    {"DS_SETFONT", 0x40},           {"DS_MODALFRAME", 0x80},       {"DS_NOIDLEMSG", 0x100},
};

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Removes /* */ and // comments outside strings; keeps the line breaks.
std::string StripComments(const char* text) {
    std::string out;
    bool inString = false;
    for (const char* p = text; *p;) {
        if (inString) {
            if (*p == '"' && p[1] == '"') {
                out += "\"\"";
                p += 2;
                continue;
            }
            if (*p == '\\' && p[1]) {
                out += p[0];
                out += p[1];
                p += 2;
                continue;
            }
            if (*p == '"' || *p == '\n') inString = false;
            out += *p++;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) {
                if (*p == '\n') out += '\n';
                p++;
            }
            if (*p) p += 2;
            continue;
        }
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') p++;
            continue;
        }
        if (*p == '"') inString = true;
        out += *p++;
    }
    return out;
}

bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
    tokens->clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '"') {
            std::string s;
            i++;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i];
                if (d == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        s += '"';
                        i += 2;
                        continue;
                    }
                    i++;
                    closed = true;
                    break;
                }
                if (d == '\\' && i + 1 < line.size()) {
                    char e = line[i + 1];
                    s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                    i += 2;
                    continue;
                }
                s += d;
                i++;
            }
            if (!closed) {
                *error = "unterminated string";
                return false;
            }
            tokens->push_back(Token{TOK_STRING, s, 0});
        } else if (isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < line.size() && isdigit(static_cast<unsigned char>(line[i + 1])))) {
            size_t start = i;
            bool negative = c == '-';
            if (negative) i++;
            long value = 0;
            if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                i += 2;
                while (i < line.size() && isxdigit(static_cast<unsigned char>(line[i]))) {
                    char d = static_cast<char>(tolower(static_cast<unsigned char>(line[i])));
                    value = (value * 16 + (d <= '9' ? d - '0' : d - 'a' + 10)) & 0xFFFFFFFFL;
                    i++;
                }
            } else {
                while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) {
                    value = (value * 10 + (line[i] - '0')) & 0xFFFFFFFFL;
                    i++;
                }
            }
            while (i < line.size() && (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) i++;
            tokens->push_back(Token{TOK_NUMBER, line.substr(start, i - start), negative ? -value : value});
        } else if (isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
            size_t start = i;
            while (i < line.size() &&
                   (isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == '#'))
                i++;
            tokens->push_back(Token{TOK_IDENT, line.substr(start, i - start), 0});
        } else if (strchr(",|(){}+", c)) {
            tokens->push_back(Token{TOK_PUNCT, std::string(1, c), 0});
            i++;
        } else {
            *error = std::string("unexpected character '") + c + "'";
            return false;
        }
    }
    return true;
}

bool IsWord(const Token& t, const char* word) { return t.type == TOK_IDENT && Upper(t.text) == word; }
bool IsBegin(const std::vector<Token>& t) { return t.size() == 1 && (IsWord(t[0], "BEGIN") || t[0].text == "{"); }
bool IsEnd(const std::vector<Token>& t) { return t.size() == 1 && (IsWord(t[0], "END") || t[0].text == "}"); }

// Splits the tokens after the first one at commas.
std::vector<std::vector<Token>> Arguments(const std::vector<Token>& tokens, size_t from) {
    std::vector<std::vector<Token>> args(1);
    for (size_t i = from; i < tokens.size(); i++) {
        if (tokens[i].type == TOK_PUNCT && tokens[i].text == ",")
            args.emplace_back();
        else
            args.back().push_back(tokens[i]);
    }
    if (args.size() == 1 && args[0].empty()) args.clear();
    return args;
}

bool Number(const std::vector<Token>& arg, int* out) {
    if (arg.size() != 1 || arg[0].type != TOK_NUMBER) return false;
    *out = static_cast<int>(arg[0].value);
    return true;
}

// A style: terms joined by '|', each a number or a known name, NOT clearing.
bool Style(const std::vector<Token>& arg, DWORD start, DWORD* out, std::string* error) {
    DWORD value = start;
    bool negate = false;
    bool expectTerm = true;
    for (const Token& t : arg) {
        if (t.type == TOK_PUNCT && (t.text == "(" || t.text == ")")) continue;
        if (t.type == TOK_PUNCT && t.text == "|") {
            expectTerm = true;
            continue;
        }
        if (IsWord(t, "NOT")) {
            negate = true;
            continue;
        }
        if (!expectTerm) {
            *error = "style terms must be joined by '|'";
            return false;
        }
        DWORD term;
        if (t.type == TOK_NUMBER) {
            term = static_cast<DWORD>(t.value);
        } else if (t.type == TOK_IDENT) {
            bool found = false;
            for (const StyleName& n : STYLE_NAMES) {
                if (Upper(t.text) == n.name) {
                    term = n.value;
                    found = true;
                    break;
                }
            }
            if (!found) {
                *error = "unknown style " + t.text;
                return false;
            }
        } else {
            *error = "bad style";
            return false;
        }
        value = negate ? (value & ~term) : (value | term);
        negate = false;
        expectTerm = false;
    }
    *out = value;
    return true;
}

bool TextArgument(const std::vector<Token>& arg, std::string* text) {
    if (arg.size() != 1) return false;
    if (arg[0].type == TOK_STRING) {
        *text = arg[0].text;
        return true;
    }
    if (arg[0].type == TOK_NUMBER) {  // an icon resource by number
        *text = "#" + std::to_string(arg[0].value);
        return true;
    }
    return false;
}

bool Geometry(const std::vector<std::vector<Token>>& args, size_t at, ControlTemplate* c) {
    return args.size() >= at + 4 && Number(args[at], &c->x) && Number(args[at + 1], &c->y) &&
           Number(args[at + 2], &c->width) && Number(args[at + 3], &c->height);
}

// One control statement of a dialog. Returns false with *error set when the
// statement is not understood.
bool ControlLine(const std::vector<Token>& t, ControlTemplate* c, std::string* error) {
    std::string word = Upper(t[0].text);
    auto args = Arguments(t, 1);
    const DWORD child = WS_CHILD | WS_VISIBLE;
    if (word == "CONTROL") {
        if (args.size() < 8 || !TextArgument(args[0], &c->text) || !Number(args[1], &c->id) || args[2].size() != 1 ||
            (args[2][0].type != TOK_STRING && args[2][0].type != TOK_IDENT) || !Geometry(args, 4, c)) {
            *error = "CONTROL needs text, id, class, style, x, y, width, height";
            return false;
        }
        c->className = Upper(args[2][0].text);
        return Style(args[3], child, &c->style, error);
    }
    if (word == "ICON") {
        if (args.size() < 4 || !TextArgument(args[0], &c->text) || !Number(args[1], &c->id)) {
            *error = "ICON needs an icon, id, x, y";
            return false;
        }
        c->className = "STATIC";
        c->width = c->height = 0;
        if (!Number(args[2], &c->x) || !Number(args[3], &c->y) ||
            (args.size() >= 6 && (!Number(args[4], &c->width) || !Number(args[5], &c->height)))) {
            *error = "ICON has a bad position";
            return false;
        }
        c->style = SS_ICON | child;
        if (args.size() >= 7) return Style(args[6], c->style, &c->style, error);
        return true;
    }
    struct Simple {
        const char* word;
        const char* className;
        DWORD style;
        bool hasText;
    };
    static const Simple simple[] = {
        {"LTEXT", "STATIC", SS_LEFT | WS_GROUP | child, true},
        {"RTEXT", "STATIC", 2 | WS_GROUP | child, true},
        {"CTEXT", "STATIC", 1 | WS_GROUP | child, true},
        {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | child, true},
        {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | child, true},
        {"GROUPBOX", "BUTTON", 7 | child, true},
        {"EDITTEXT", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP | child, false},
    };
    for (const Simple& s : simple) {
        if (word != s.word) continue;
        size_t at = 0;
        c->className = s.className;
        if (s.hasText) {
            if (args.empty() || !TextArgument(args[0], &c->text)) {
                *error = word + " needs a text";
                return false;
            }
            at = 1;
        }
        if (args.size() < at + 5 || !Number(args[at], &c->id) || !Geometry(args, at + 1, c)) {
            *error = word + " needs an id, x, y, width, height";
            return false;
        }
        c->style = s.style;
        if (args.size() > at + 5) return Style(args[at + 5], s.style, &c->style, error);
        return true;
    }
    *error = "unknown control statement " + t[0].text;
    return false;
}

Resources ReadResources(const char* script) {
    Resources res;
    std::string text = StripComments(script ? script : "");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    size_t i = 0;
    std::vector<Token> t;
    auto next = [&](std::vector<Token>* out) -> bool {
        // The next line with tokens; a line that cannot be read counts as
        // an unknown statement.
        while (i < lines.size()) {
            const std::string& line = lines[i++];
            size_t first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line[first] == '#') continue;
            std::string e;
            if (!Tokenize(line, out, &e)) {
                out->clear();
                out->push_back(Token{TOK_IDENT, "(unreadable line: " + e + ")", 0});
                return true;
            }
            if (!out->empty()) return true;
        }
        return false;
    };
    auto skipBlock = [&]() {
        int depth = 1;
        std::vector<Token> b;
        while (depth > 0 && next(&b)) {
            if (IsBegin(b)) depth++;
            else if (IsEnd(b)) depth--;
        }
    };
    while (next(&t)) {
        if (IsBegin(t)) {
            skipBlock();  // the block of a statement we do not know
            continue;
        }
        if (t.size() >= 2 && t[1].type == TOK_IDENT && (IsWord(t[1], "ICON")) && t[0].type == TOK_NUMBER) {
            res.icons.push_back(static_cast<int>(t[0].value));
            continue;
        }
        if (t.size() < 2 || !(IsWord(t[1], "DIALOG") || IsWord(t[1], "DIALOGEX"))) continue;
        DialogTemplate d;
        if (t[0].type == TOK_NUMBER)
            d.id = static_cast<int>(t[0].value);
        else
            d.name = Upper(t[0].text);
        auto args = Arguments(t, 2);
        if (args.size() < 4 || !Number(args[0], &d.x) || !Number(args[1], &d.y) || !Number(args[2], &d.width) ||
            !Number(args[3], &d.height))
            d.error = "DIALOG needs x, y, width, height";
        // Options up to BEGIN.
        bool begun = false;
        while (next(&t)) {
            if (IsBegin(t)) {
                begun = true;
                break;
            }
            std::string word = Upper(t[0].text);
            if (word == "STYLE") {
                std::string e;
                if (!Style(Arguments(t, 1).empty() ? std::vector<Token>{} : Arguments(t, 1)[0], 0, &d.style, &e) &&
                    d.error.empty())
                    d.error = e;
            } else if (word == "CAPTION") {
                if (t.size() == 2 && t[1].type == TOK_STRING)
                    d.caption = t[1].text;
                else if (d.error.empty())
                    d.error = "CAPTION needs a string";
            } else if (word == "FONT") {
                auto f = Arguments(t, 1);
                if (f.size() >= 2 && Number(f[0], &d.fontSize) && f[1].size() == 1 && f[1][0].type == TOK_STRING) {
                    d.fontFace = f[1][0].text;
                    d.style |= DS_SETFONT;
                } else if (d.error.empty()) {
                    d.error = "FONT needs a size and a face";
                }
            } else if (t.size() >= 2 && (IsWord(t[1], "DIALOG") || IsWord(t[1], "DIALOGEX"))) {
                i--;  // the next template starts before this one had controls
                break;
            }
            // EXSTYLE, MENU, CLASS, LANGUAGE, ...: not used here.
        }
        if (!begun) {
            if (d.error.empty()) d.error = "no BEGIN";
            res.dialogs.push_back(d);
            continue;
        }
        bool ended = false;
        while (next(&t)) {
            if (IsEnd(t)) {
                ended = true;
                break;
            }
            if (IsBegin(t)) {
                if (d.error.empty()) d.error = "a block inside the dialog";
                skipBlock();
                continue;
            }
            ControlTemplate c{};
            std::string e;
            if (!ControlLine(t, &c, &e)) {
                if (d.error.empty()) d.error = e;
                continue;
            }
            d.controls.push_back(c);
        }
        if (!ended && d.error.empty()) d.error = "no END";
        res.dialogs.push_back(d);
    }
    return res;
}

Resources CurrentResources() {
    const char* text = S().resourceOverride ? S().resourceOverride : ArchiveResourceScript;
    return ReadResources(text);
}

// ---------------------------------------------------------------------------
// Modal windows
// ---------------------------------------------------------------------------

int DialogUnitsX(int units) { return units * BASE_UNIT_X / 4; }
int DialogUnitsY(int units) { return units * BASE_UNIT_Y / 8; }

bool Centred(const Window* w) {
    return w->x == (SCREEN_WIDTH - w->width) / 2 && w->y == (SCREEN_HEIGHT - w->height) / 2;
}

std::string Geometry(const Window* w) {
    return "at=" + std::to_string(w->x) + "," + std::to_string(w->y) + " size=" + std::to_string(w->width) + "x" +
           std::to_string(w->height);
}

bool IsPushButton(const Window* w) {
    if (w->kind != KIND_BUTTON) return false;
    DWORD type = w->style & 0xF;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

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
    if (!target || (target->number != dialog && !IsDescendant(dialog, target->number))) return false;
    if (m.message != WM_KEYDOWN) return m.wParam == VK_RETURN || m.wParam == VK_ESCAPE || m.wParam == '\r';
    Window* d = FindNumber(dialog);
    if (m.wParam == VK_RETURN) {
        Window* button = nullptr;
        Window* focus = FindNumber(S().focus);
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
    for (uintptr_t n : std::vector<uintptr_t>(S().zorder)) {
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

std::vector<std::string> WrapLines(const std::string& text, size_t width) {
    std::vector<std::string> out;
    std::string line;
    auto flush = [&]() {
        out.push_back(line);
        line.clear();
    };
    size_t i = 0;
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

bool MessageBoxAllowsCancel(const Window* w) {
    return GetDlgItem(Handle(w), IDCANCEL) != nullptr || (w->msgboxStyle & 0xF) == MB_OK;
}

INT_PTR RunModal(Window* dialog) {
    uintptr_t n = dialog->number;
    for (;;) {
        Window* w = FindNumber(n);
        if (!w) return -1;
        if (w->modalEnded) return w->modalResult;
        MSG m;
        if (!NextMessage(&m, nullptr, 0, 0, true, true)) {
            if (S().stopping) return -1;
            // WM_QUIT ends the dialog and stays pending for the outer loop.
            PostQuitMessage(static_cast<int>(m.wParam));
            return -1;
        }
        if (DialogKey(n, m)) continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
}

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(window);
    if (!w) return 0;
    if (w->kind == KIND_MSGBOX) {
        if (message == WM_COMMAND) return MessageBoxCommand(w, wParam);
    } else if (w->dlgProc) {
        INT_PTR r = w->dlgProc(window, message, wParam, lParam);
        if (message == WM_INITDIALOG || r) return r;
        w = Find(window);
        if (!w) return 0;
    }
    switch (message) {
        case WM_CLOSE:
            // A dialog is not destroyed by Close; it is asked to cancel.
            SendMessage(window, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(window, IDCANCEL)));
            return 0;
        case WM_ERASEBKGND:
            EraseBackground(w, reinterpret_cast<HDC>(wParam));
            return 1;
        case WM_COMMAND:
            return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

}  // namespace hui

using namespace hui;

INT_PTR DialogBox(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC procedure) {
    State& s = S();
    std::string which;
    int wantedId = 0;
    std::string wantedName;
    if (IS_INTRESOURCE(templateName)) {
        wantedId = LOWORD(reinterpret_cast<UINT_PTR>(templateName));
        which = std::to_string(wantedId);
    } else if (templateName) {
        wantedName = Upper(templateName);
        if (wantedName.size() > 1 && wantedName[0] == '#') wantedId = atoi(wantedName.c_str() + 1);
        which = Quote(templateName);
    }
    if (s.stopping) return -1;
    Resources res = CurrentResources();
    const DialogTemplate* t = nullptr;
    for (const DialogTemplate& d : res.dialogs) {
        if ((wantedId && d.id == wantedId) || (!wantedName.empty() && d.name == wantedName)) {
            t = &d;
            break;
        }
    }
    if (!t) {
        Log("dialog-error template=" + which + " reason=" + Quote("no such dialog template"));
        return -1;
    }
    if (!t->error.empty()) {
        Log("dialog-error template=" + which + " reason=" + Quote(t->error));
        return -1;
    }
    Window* ownerWindow = owner ? Find(owner) : nullptr;
    if (owner && !ownerWindow) {
        Log("dialog-error template=" + which + " reason=" + Quote("the owner is not a window"));
        return -1;
    }
    Window* top = ownerWindow ? TopLevelOf(ownerWindow) : nullptr;
    uintptr_t topNumber = top ? top->number : 0;

    // The template gives the client area; the frame comes around it.
    DWORD style = t->style & ~(WS_VISIBLE | WS_CHILD);
    Window probe{};
    probe.kind = KIND_DIALOG;
    probe.style = style;
    int l, tp, r, b;
    FrameSizes(&probe, &l, &tp, &r, &b);
    POINT origin = top ? ClientOrigin(top) : POINT{0, 0};
    int x = origin.x + DialogUnitsX(t->x), y = origin.y + DialogUnitsY(t->y);
    int width = DialogUnitsX(t->width) + l + r, height = DialogUnitsY(t->height) + tp + b;
    HWND dialog = CreateWindow("#32770", t->caption.c_str(), style, x, y, width, height, Handle(top), nullptr,
                               instance, nullptr);
    Window* d = Find(dialog);
    if (!d) {
        Log("dialog-error template=" + which + " reason=" + Quote("the dialog window cannot be created"));
        return -1;
    }
    uintptr_t number = d->number;
    d->templateId = t->id;
    for (const ControlTemplate& c : t->controls) {
        HWND control = CreateWindow(c.className.c_str(), c.text.c_str(), c.style, DialogUnitsX(c.x),
                                    DialogUnitsY(c.y), DialogUnitsX(c.width), DialogUnitsY(c.height), dialog,
                                    reinterpret_cast<HMENU>(static_cast<intptr_t>(c.id)), instance, nullptr);
        if (!control) {
            DestroyWindow(dialog);
            Log("dialog-error template=" + which + " reason=" + Quote("control class " + c.className));
            return -1;
        }
    }
    uintptr_t previousFocus = s.focus;
    d = FindNumber(number);
    d->dlgProc = procedure;
    Window* first = FirstTabStop(d);
    uintptr_t firstNumber = first ? first->number : 0;
    LRESULT init = SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(Handle(first)), 0);
    d = FindNumber(number);
    if (!d) return -1;
    if (init && FindNumber(firstNumber)) SetFocusTo(firstNumber);
    bool ownerWasEnabled = false;
    if (Window* o = FindNumber(topNumber)) {
        ownerWasEnabled = o->enabled;
        SetEnabled(o, false);
    }
    d = FindNumber(number);
    // A modal dialog is shown whether or not its template says WS_VISIBLE.
    if (d && !d->modalEnded) ShowWindow(dialog, SW_SHOW);
    INT_PTR result = -1;
    if ((d = FindNumber(number))) {
        Log("dialog-open " + WindowFields(d) + " template=" + which + " caption=" + Quote(d->text) + " " +
            Geometry(d) + " client=" + std::to_string(DialogUnitsX(t->width)) + "x" +
            std::to_string(DialogUnitsY(t->height)) + " centred=" + (Centred(d) ? "1" : "0") +
            " topmost=" + (d->topmost ? "1" : "0") + " owner=" + std::to_string(topNumber));
        LogItems(d);
        result = RunModal(d);
    }
    if (Window* o = FindNumber(topNumber))
        if (ownerWasEnabled) SetEnabled(o, true);
    if (FindNumber(previousFocus) || previousFocus == 0) s.focus = previousFocus;
    if (FindNumber(number)) DestroyWindow(dialog);
    Log("dialog-end template=" + which + " result=" + std::to_string(static_cast<long long>(result)));
    return result;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    Window* w = Find(dialog);
    if (!w || (w->kind != KIND_DIALOG && w->kind != KIND_MSGBOX)) return FALSE;
    w->modalEnded = true;
    w->modalResult = result;
    return TRUE;
}

int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style) {
    State& s = S();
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
        default: buttons = {kOk}; style &= ~0xFu; break;
    }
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
    int clientWidth = std::max(margin + iconSpace + textWidth + margin, buttonsWidth + 2 * margin);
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
    HWND box = CreateWindow("#32770", title.c_str(), boxStyle, (SCREEN_WIDTH - width) / 2,
                            (SCREEN_HEIGHT - height) / 2, width, height, Handle(top), nullptr, nullptr, nullptr);
    Window* w = Find(box);
    if (!w) return 0;
    uintptr_t number = w->number;
    w->kind = KIND_MSGBOX;
    w->msgboxStyle = style;
    if (iconId)
        CreateWindow("STATIC", ("#" + std::to_string(iconId)).c_str(), WS_CHILD | WS_VISIBLE | SS_ICON, margin,
                     margin, 32, 32, box, reinterpret_cast<HMENU>(static_cast<intptr_t>(-1)), nullptr, nullptr);
    CreateWindow("STATIC", body.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | 0x80 /* SS_NOPREFIX */, margin + iconSpace, margin, textWidth,
                 textHeight, box, reinterpret_cast<HMENU>(static_cast<intptr_t>(0xFFFF)), nullptr, nullptr);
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
            " style=" + Hex(style) + " buttons=" + names + " " + Geometry(w) +
            " centred=" + (Centred(w) ? "1" : "0") + " owner=" + std::to_string(topNumber));
    INT_PTR result = w ? RunModal(w) : -1;
    EnableAgain(disabled);
    if (FindNumber(previousFocus) || previousFocus == 0) s.focus = previousFocus;
    if (FindNumber(number)) DestroyWindow(box);
    int answer = result < 0 ? 0 : static_cast<int>(result);
    Log("msgbox-end hwnd=" + std::to_string(number) + " result=" + std::to_string(answer) +
        " answer=" + AnswerWord(answer));
    return answer;
}
