// The scripted user of the headless platform: at every wait for input the
// active window is printed as text and the next action of the script is
// delivered as the input a person would give (button clicks, keys, typing,
// the system menu's Close). `when` holds an action until the status line
// shows a text and delivers it at a message pump. The rendering is in
// ui_render.cpp.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "archive/platform/headless/ui_internal.h"
#include "archive/resources/resource_ids.h"

namespace headless_ui {

namespace {

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// A word of the script and the button it presses.
struct Answer {
    const char* word;
    int id;
};

// The wizard's buttons, found by their text or else by their number.
const std::vector<Answer> WIZARD_BUTTONS = {
    {"back", IDC_BACK}, {"next", IDC_NEXT}, {"cancel", IDC_CANCEL}, {"finish", IDC_CANCEL}};

const std::vector<Answer> MESSAGE_BOX_ANSWERS = {{"yes", IDYES},      {"no", IDNO},       {"cancel", IDCANCEL},
                                                 {"ok", IDOK},        {"abort", IDABORT}, {"retry", IDRETRY},
                                                 {"ignore", IDIGNORE}};

// The program's two questions, each answered by a word of its own.
struct Question {
    const char* word;
    int templateId;
    std::vector<Answer> answers;
};
const Question QUESTIONS[] = {
    {"abort", IDD_ABORT, {{"continue", IDC_ABORT_CONTINUE}, {"cancel", IDC_ABORT_CANCEL}}},
    {"overwrite", IDD_OVERWRITE, {{"yes", IDC_OVERWRITE_YES}, {"all", IDC_OVERWRITE_ALL}, {"no", IDC_OVERWRITE_NO}}},
};

const Answer* FindAnswer(const std::vector<Answer>& answers, const std::string& word) {
    for (const Answer& a : answers)
        if (word == a.word) return &a;
    return nullptr;
}

// "continue|cancel" for a hint; "continue or cancel" for a refusal.
std::string Choices(const std::vector<Answer>& answers, bool spoken) {
    std::string out;
    for (size_t i = 0; i < answers.size(); i++) {
        if (i) out += !spoken ? "|" : i + 1 == answers.size() ? " or " : ", ";
        out += answers[i].word;
    }
    return out;
}

// A button's text as a script word: "Next >" is next, "< Back" back,
// "Ca&ncel" cancel.
std::string ButtonWord(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&' || c == '<' || c == '>' || c == ' ' || c == '.') continue;
        out += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool ReadLine(std::string* out, bool prompt) {
    State& s = UiState();
    Script& sc = s.script;
    for (;;) {
        std::string raw;
        if (!sc.lines.empty()) {
            raw = sc.lines.front();
            sc.lines.pop_front();
        } else if (sc.file) {
            if (prompt && sc.interactive && s.renderStream) {
                fputs("> ", s.renderStream);
                fflush(s.renderStream);
            }
            char* line = nullptr;
            size_t capacity = 0;
            ssize_t n = getline(&line, &capacity, sc.file);
            if (n < 0) {
                free(line);
                if (sc.file != stdin) fclose(sc.file);
                sc.file = nullptr;
                sc.ended = true;
                return false;
            }
            raw.assign(line, static_cast<size_t>(n));
            free(line);
        } else {
            sc.ended = true;
            return false;
        }
        sc.lineNumber++;
        std::string t = Trim(raw);
        if (t.empty() || t[0] == '#') continue;
        *out = t;
        return true;
    }
}

// The next action, without taking it.
bool PeekAction(std::string* out) {
    Script& sc = UiState().script;
    if (!sc.hasPeeked) {
        if (!ReadLine(&sc.peeked, false)) return false;
        sc.hasPeeked = true;
    }
    *out = sc.peeked;
    return true;
}

bool ReadAction(std::string* out) {
    State& s = UiState();
    Script& sc = s.script;
    if (sc.hasPeeked) {
        *out = sc.peeked;
        sc.hasPeeked = false;
    } else if (!ReadLine(out, true)) {
        return false;
    }
    if (!sc.interactive && s.renderStream) {
        fprintf(s.renderStream, "> %s\n", out->c_str());
        fflush(s.renderStream);
    }
    return true;
}

bool StatusMeets() { return UiState().status.find(UiState().script.whenText) != std::string::npos; }

void Click(Window* button) {
    Log("click " + WindowFields(button) + " text=" + Quote(button->text));
    HWND h = Handle(button);
    LPARAM centre = MAKELONG(button->width / 2, button->height / 2);
    PostInput(h, WM_LBUTTONDOWN, 1, centre);
    PostInput(h, WM_LBUTTONUP, 0, centre);
}

Window* ChildButton(Window* parent, int id) {
    for (uintptr_t c : parent->children) {
        Window* w = FindNumber(c);
        if (w && w->kind == KIND_BUTTON && w->id == id) return w;
    }
    return nullptr;
}

Window* ButtonForWord(Window* active, const std::string& word) {
    for (uintptr_t c : active->children) {
        Window* w = FindNumber(c);
        if (w && w->kind == KIND_BUTTON && w->visible && ButtonWord(w->text) == word) return w;
    }
    const Answer* button = FindAnswer(WIZARD_BUTTONS, word);
    Window* w = button ? ChildButton(active, button->id) : nullptr;
    return (w && w->visible) ? w : nullptr;
}

Window* EditableEdit(Window* active) {
    for (uintptr_t c : active->children) {
        Window* w = FindNumber(c);
        if (w && w->kind == KIND_EDIT && w->visible && !(w->style & ES_READONLY)) return w;
    }
    return nullptr;
}

std::string Describe(const Window* w) {
    if (w->kind == KIND_MSGBOX) return "the message box \"" + w->text + "\"";
    if (w->kind == KIND_DIALOG) return "the dialog \"" + w->text + "\"";
    return "the window \"" + w->text + "\"";
}

std::string ClickButton(Window* button) {
    if (!EnabledChain(button)) return "the button \"" + Shown(button->text) + "\" is disabled";
    Click(button);
    return "";
}

// The actions. Each gets its word, the rest of the line and the active
// window; it returns why the action does not fit, or "" when delivered.

std::string PressWizardButton(const std::string& word, const std::string& rest, Window* active) {
    if (!rest.empty()) return "'" + word + "' takes no argument";
    if (!active) return "no window is open";
    if (active->kind == KIND_MSGBOX) return "a message box is open (answer it)";
    Window* b = ButtonForWord(active, word);
    if (!b) return Describe(active) + " has no button for '" + word + "'";
    return ClickButton(b);
}

std::string PressKey(const std::string&, const std::string& rest, Window* active) {
    std::string key = Lower(rest);
    WPARAM vk;
    LPARAM scan;
    if (key == "enter") {
        vk = VK_RETURN;
        scan = 0x1C;
    } else if (key == "escape") {
        vk = VK_ESCAPE;
        scan = 0x01;
    } else {
        return "'key' takes enter or escape";
    }
    if (!active) return "no window is open";
    Window* target = FindNumber(UiState().focus);
    if (!target || TopLevelOf(target) != active) target = active;
    Log("key " + WindowFields(target) + " key=" + key + " vk=" + std::to_string(vk));
    PostInput(Handle(target), WM_KEYDOWN, vk, 1 | (scan << 16));
    PostInput(Handle(target), WM_KEYUP, vk, static_cast<LPARAM>(1 | (scan << 16) | 0xC0000000UL));
    return "";
}

std::string TypeDestination(const std::string&, const std::string& rest, Window* active) {
    if (!active) return "no window is open";
    if (active->kind == KIND_MSGBOX) return "a message box is open (answer it)";
    Window* edit = EditableEdit(active);
    if (!edit) return Describe(active) + " has no edit field to type into";
    if (!EnabledChain(edit)) return "the edit field is disabled";
    Log("type " + WindowFields(edit) + " text=" + Quote(rest));
    // The field is emptied and the text typed, one character at a time,
    // so that the edit takes what it would take from a keyboard.
    SendMessage(Handle(edit), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    for (unsigned char c : rest) SendMessage(Handle(edit), WM_CHAR, c, 0);
    return "";
}

std::string AnswerMessageBox(const std::string&, const std::string& rest, Window* active) {
    std::string a = Lower(rest);
    const Answer* answer = FindAnswer(MESSAGE_BOX_ANSWERS, a);
    if (!answer) return "'answer' takes yes, no, cancel or ok";
    if (!active || active->kind != KIND_MSGBOX)
        return "no message box is open" + (active ? " (" + Describe(active) + " is)" : std::string());
    Window* b = ChildButton(active, answer->id);
    if (!b) return Describe(active) + " has no '" + a + "' button";
    return ClickButton(b);
}

std::string AnswerQuestion(const std::string& word, const std::string& rest, Window* active) {
    const Question* q = nullptr;
    for (const Question& question : QUESTIONS)
        if (word == question.word) q = &question;
    const Answer* answer = FindAnswer(q->answers, Lower(rest));
    if (!answer) return "'" + word + "' takes " + Choices(q->answers, true);
    if (!active || active->kind != KIND_DIALOG || active->templateId != q->templateId)
        return std::string("dialog ") + std::to_string(q->templateId) + " is not open" +
               (active ? " (" + Describe(active) + " is)" : std::string());
    Window* b = ChildButton(active, answer->id);
    if (!b) return Describe(active) + " has no button " + std::to_string(answer->id);
    return ClickButton(b);
}

std::string CloseWindow(const std::string&, const std::string& rest, Window* active) {
    if (!rest.empty()) return "'close' takes no argument";
    if (!active) return "no window is open";
    if (!(active->style & WS_SYSMENU)) return Describe(active) + " has no system menu";
    if (active->kind == KIND_MSGBOX && !MessageBoxAllowsCancel(active))
        return Describe(active) + " cannot be closed (answer it)";
    Log("close " + WindowFields(active) + " text=" + Quote(active->text));
    PostInput(Handle(active), WM_SYSCOMMAND, SC_CLOSE, 0);
    return "";
}

struct Action {
    const char* word;
    std::string (*deliver)(const std::string& word, const std::string& rest, Window* active);
};
const Action ACTIONS[] = {
    {"next", PressWizardButton},   {"back", PressWizardButton}, {"cancel", PressWizardButton},
    {"finish", PressWizardButton}, {"key", PressKey},           {"destination", TypeDestination},
    {"answer", AnswerMessageBox},  {"abort", AnswerQuestion},   {"overwrite", AnswerQuestion},
    {"close", CloseWindow},
};

// Delivers one action; returns why it does not fit, or "" when delivered.
std::string Deliver(const std::string& line) {
    Log("action line=" + std::to_string(UiState().script.lineNumber) + " text=" + Quote(line));
    size_t space = line.find_first_of(" \t");
    std::string word = Lower(line.substr(0, space));
    std::string rest = space == std::string::npos ? "" : Trim(line.substr(space));
    for (const Action& action : ACTIONS)
        if (word == action.word) return action.deliver(word, rest, ActiveWindow());
    return "unknown action '" + word + "'";
}

void Mismatch(const std::string& line, const std::string& why) {
    fprintf(stderr, "archive: the action \"%s\" does not fit: %s\n", line.c_str(), why.c_str());
    Log("mismatch line=" + std::to_string(UiState().script.lineNumber) + " action=" + Quote(line) +
        " reason=" + Quote(why));
    Stop(HEADLESS_EXIT_SCRIPT, why);
}

void Stall(const std::string& why) {
    fprintf(stderr, "archive: %s\n", why.c_str());
    Log("stall reason=" + Quote(why));
    Stop(HEADLESS_EXIT_SCRIPT, why);
}

void EndOfScript() {
    Script& sc = UiState().script;
    if (sc.endCloseDone) {
        Stall("the script has ended and the program still waits for input");
        return;
    }
    sc.endCloseDone = true;
    Log("script-end line=" + std::to_string(sc.lineNumber));
    std::string why = Deliver("close");
    if (!why.empty()) Mismatch("close (end of script)", why);
}

bool IsWhen(const std::string& line, std::string* text) {
    size_t space = line.find_first_of(" \t");
    if (Lower(line.substr(0, space)) != "when") return false;
    *text = space == std::string::npos ? "" : Trim(line.substr(space));
    return true;
}

// A `when` right after the action just delivered (or at the start) holds
// from now on, not from the next wait: the program may pump messages for a
// long time before it waits again.
void TakePendingWhen() {
    Script& sc = UiState().script;
    if (sc.whenPending) return;
    if (!sc.hasPeeked && sc.lines.empty() && sc.fromStdin && sc.file) {
        // Standard input (unbuffered, see HeadlessUiStartFromEnvironment)
        // is read ahead only when a line is there: a driver that writes the
        // next line after it has seen the next window must not block us.
        pollfd p{0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) return;
    }
    std::string line, text;
    if (!PeekAction(&line) || !IsWhen(line, &text)) return;
    ReadAction(&line);
    sc.whenPending = true;
    sc.whenText = text;
    Log("when line=" + std::to_string(sc.lineNumber) + " text=" + Quote(text));
}

// Reads and delivers actions until one is delivered. Returns at once when
// the script stops; `atWait` tells whether the program is waiting for
// input (a `when` that is not met then can never be met).
void TakeActions(bool atWait) {
    State& s = UiState();
    Script& sc = s.script;
    for (;;) {
        if (s.stopping) return;
        if (sc.whenPending) {
            if (StatusMeets()) {
                sc.whenPending = false;
                Log("when-met text=" + Quote(sc.whenText) + " status=" + Quote(s.status));
                continue;
            }
            if (atWait && sc.interactive) {
                // A person gets the question again instead of the end.
                if (s.renderStream)
                    fprintf(s.renderStream, "The status line does not contain \"%s\"; the when is dropped.\n",
                            sc.whenText.c_str());
                Log("refused line=" + std::to_string(sc.lineNumber) + " action=" + Quote("when " + sc.whenText) +
                    " reason=" + Quote("the status line does not contain the text"));
                sc.whenPending = false;
                continue;
            }
            if (atWait)
                Stall("the program waits for input and the status line \"" + s.status + "\" does not contain \"" +
                      sc.whenText + "\"");
            return;
        }
        std::string line;
        if (!ReadAction(&line)) {
            EndOfScript();
            return;
        }
        std::string text;
        if (IsWhen(line, &text)) {
            sc.whenPending = true;
            sc.whenText = text;
            Log("when line=" + std::to_string(sc.lineNumber) + " text=" + Quote(text));
            continue;
        }
        std::string why = Deliver(line);
        if (why.empty()) {
            TakePendingWhen();
            return;
        }
        if (sc.interactive) {
            if (s.renderStream) fprintf(s.renderStream, "That does not fit: %s\n", why.c_str());
            Log("refused line=" + std::to_string(sc.lineNumber) + " action=" + Quote(line) + " reason=" + Quote(why));
            continue;
        }
        Mismatch(line, why);
        return;
    }
}

}  // namespace

// The text as shown: "&&" is '&', a single '&' marks the mnemonic.
std::string Shown(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&';
                i++;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string ActionHints(Window* w) {
    std::vector<std::string> hints;
    if (w->kind == KIND_MSGBOX) {
        std::string answers;
        for (uintptr_t c : w->children) {
            Window* b = FindNumber(c);
            if (b && b->kind == KIND_BUTTON) answers += (answers.empty() ? "" : "|") + ButtonWord(b->text);
        }
        hints.push_back("answer " + answers);
    } else {
        for (const Question& q : QUESTIONS)
            if (w->kind == KIND_DIALOG && w->templateId == q.templateId)
                hints.push_back(std::string(q.word) + " " + Choices(q.answers, false));
        for (const Answer& button : WIZARD_BUTTONS) {
            Window* b = ButtonForWord(w, button.word);
            if (b && EnabledChain(b) && ButtonWord(b->text) == button.word) hints.push_back(button.word);
        }
        if (EditableEdit(w)) hints.push_back("destination TEXT");
    }
    hints.push_back("key enter");
    hints.push_back("key escape");
    if ((w->style & WS_SYSMENU) && (w->kind != KIND_MSGBOX || MessageBoxAllowsCancel(w))) hints.push_back("close");
    std::string out = "actions:";
    for (size_t i = 0; i < hints.size(); i++) out += (i ? ", " : " ") + hints[i];
    return out;
}

void ResetScript() {
    Script& sc = UiState().script;
    if (sc.file && sc.file != stdin) fclose(sc.file);
    sc = Script();
}

void Stop(int status, const std::string& reason) {
    State& s = UiState();
    if (s.stopping) return;
    s.stopping = true;
    s.stopStatus = status;
    s.stopReason = reason;
    if (s.exitOnStop) {
        LogDevicesWritten();
        Log("exit code=" + std::to_string(status));
        if (s.logFile) fflush(s.logFile);
        fflush(stdout);
        fflush(stderr);
        // Leave at once: the program is in the middle of its work and its
        // clean-up would only run into the same dead end.
        _exit(status);
    }
}

void WaitForInput() {
    State& s = UiState();
    if (s.stopping) return;
    Window* active = ActiveWindow();
    std::string render = RenderWindow(active);
    s.lastRender = render;
    if (s.renderStream) {
        fputs(render.c_str(), s.renderStream);
        fflush(s.renderStream);
    }
    Log("wait " + WindowFields(active) + " text=" + Quote(active ? active->text : ""));
    if (s.logFile) fflush(s.logFile);
    TakeActions(true);
}

void PumpHook() {
    State& s = UiState();
    if (s.stopping) return;
    TakePendingWhen();
    if (!s.script.whenPending || !StatusMeets()) return;
    TakeActions(false);
}

}  // namespace headless_ui

using namespace headless_ui;

void HeadlessUiSetScript(const std::string& script) {
    Script& sc = UiState().script;
    if (sc.file && sc.file != stdin) fclose(sc.file);
    sc = Script();
    sc.given = true;
    size_t start = 0;
    while (start < script.size()) {
        size_t end = script.find('\n', start);
        if (end == std::string::npos) end = script.size();
        sc.lines.push_back(script.substr(start, end - start));
        start = end + 1;
    }
}
