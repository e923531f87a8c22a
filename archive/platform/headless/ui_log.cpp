// The event log of the headless windowing platform, with the state it
// records, the start from the environment and the reset for in-process
// tests.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "archive/platform/headless/dos_drives.h"
#include "archive/platform/headless/ui_internal.h"

namespace headless_ui {

State& UiState() {
    // Built on first use, so that no order of static construction matters.
    static State* state = new State();
    return *state;
}

int ScaledByDpi(int pixels) { return (pixels * UiState().dpi + 48) / 96; }
int ScreenWidth() { return ScaledByDpi(SCREEN_WIDTH_96); }
int ScreenHeight() { return ScaledByDpi(SCREEN_HEIGHT_96); }
int DialogBaseX() { return ScaledByDpi(BASE_UNIT_X_96); }
int DialogBaseY() { return ScaledByDpi(BASE_UNIT_Y_96); }

void Log(const std::string& line) {
    State& s = UiState();
    if (s.keepLog) s.log.push_back(line);
    if (s.logFile) {
        fputs(line.c_str(), s.logFile);
        fputc('\n', s.logFile);
    }
}

namespace {

// The first line of the log: the screen the session has.
std::string StartFields() {
    return "start screen=" + std::to_string(ScreenWidth()) + "x" + std::to_string(ScreenHeight()) +
           " dpi=" + std::to_string(UiState().dpi) + " units=" + std::to_string(DialogBaseX()) + "x" +
           std::to_string(DialogBaseY());
}

// The characters of the Windows code page's bytes 80h .. 9Fh (0: none).
const uint16_t WINDOWS_80_9F[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The character a Windows text's byte shows (0: none), from 80h up.
uint16_t WindowsCharacter(unsigned char c) { return c < 0xA0 ? WINDOWS_80_9F[c - 0x80] : c; }

void PutUtf8(std::string& out, uint16_t u) {
    if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (u & 0x3F));
}

}  // namespace

std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        // A text is logged as Windows shows it: the bytes from 80h up as
        // the characters of the Windows code page, in UTF-8.
        if (c >= 0x80 && WindowsCharacter(c)) {
            PutUtf8(out, WindowsCharacter(c));
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c >= 0x7F) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
    return out;
}

std::string Hex(uint32_t value) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%08X", value);
    return buf;
}

std::string Rgb(COLORREF color) {
    char buf[32];
    snprintf(buf, sizeof buf, "%u,%u,%u", GetRValue(color), GetGValue(color), GetBValue(color));
    return buf;
}

std::string RectText(const RECT& r) {
    char buf[64];
    snprintf(buf, sizeof buf, "%d,%d,%d,%d", (int)r.left, (int)r.top, (int)r.right, (int)r.bottom);
    return buf;
}

std::string WindowFields(const Window* w) {
    if (!w) return "hwnd=0 id=0";
    return "hwnd=" + std::to_string(w->number) + " id=" + std::to_string(w->id);
}

}  // namespace headless_ui

using namespace headless_ui;

void HeadlessUiReset() {
    State& s = UiState();
    ResetWindows();
    ResetGdi();
    ResetScript();
    s.classes.clear();
    s.queue.clear();
    s.quitPending = false;
    s.quitCode = 0;
    s.focus = 0;
    s.nextWindow = 1;
    s.nextGdi = 1;
    s.nextAtom = 0xC000;
    s.clock = 0;
    s.fixedTicks = -1;
    s.status.clear();
    s.dpi = 96;
    s.failRegister = false;
    s.failTopLevelCreate = false;
    s.resourceOverride = nullptr;
    if (s.logFile) {
        fclose(s.logFile);
        s.logFile = nullptr;
    }
    s.keepLog = true;
    s.log.clear();
    s.renderStream = nullptr;
    s.lastRender.clear();
    s.exitOnStop = false;
    s.stopping = false;
    s.stopStatus = 0;
    s.stopReason.clear();
}

int HeadlessUiStartFromEnvironment() {
    State& s = UiState();
    s.exitOnStop = true;
    s.keepLog = false;  // a long run would only grow it; the file has every line
    s.renderStream = stdout;
    if (const char* path = getenv("ARCHIVE_LOG"); path && *path) {
        s.logFile = fopen(path, "w");
        if (!s.logFile) fprintf(stderr, "archive: cannot write the log %s\n", path);
        // Buffered: a long extraction writes many lines; the log is flushed
        // at every wait for input and at the end.
        if (s.logFile) setvbuf(s.logFile, nullptr, _IOFBF, 1 << 16);
    }
    if (const char* dpi = getenv("ARCHIVE_DPI"); dpi && *dpi) {
        int value = atoi(dpi);
        if (value >= 48 && value <= 480) s.dpi = value;
    }
    if (const char* fail = getenv("ARCHIVE_REGISTER_FAIL"); fail && strcmp(fail, "1") == 0) s.failRegister = true;
    if (const char* fail = getenv("ARCHIVE_CREATE_FAIL"); fail && strcmp(fail, "1") == 0) s.failTopLevelCreate = true;
    Script& script = s.script;
    script.given = true;
    const char* user = getenv("ARCHIVE_USER");
    std::string source = "stdin";
    if (user && *user) {
        script.file = fopen(user, "r");
        source = user;
        if (!script.file) {
            fprintf(stderr, "archive: cannot read the script %s\n", user);
            Log(StartFields() + " script=" + Quote(user));
            Log("script-error reason=" + Quote("cannot read the script file"));
            Log("exit code=" + std::to_string(HEADLESS_EXIT_NO_SCRIPT));
            return HEADLESS_EXIT_NO_SCRIPT;
        }
    } else {
        script.file = stdin;
        script.fromStdin = true;
        // Unbuffered, so that what poll() sees is all there is to read.
        setvbuf(stdin, nullptr, _IONBF, 0);
        script.interactive = isatty(0);
    }
    Log(StartFields() + " script=" + (script.fromStdin ? std::string("stdin") : Quote(source)));
    return 0;
}

namespace headless_ui {

// What reached a port or the printer, logged on every way out: a run must
// never write to one.
void LogDevicesWritten() {
    for (int i = 0; i < dos::DEVICE_COUNT; i++)
        if (dos::DeviceBytes[i] != 0)
            Log(std::string("device-written name=") + dos::DeviceName(i) +
                " bytes=" + std::to_string(dos::DeviceBytes[i]));
}

}  // namespace headless_ui

void HeadlessUiLogExit(int code) {
    State& s = UiState();
    int live = HeadlessUiLiveGdiObjects();
    LogDevicesWritten();
    Log("gdi-objects live=" + std::to_string(live));
    Log("exit code=" + std::to_string(code));
    if (s.logFile) fflush(s.logFile);
    fflush(stdout);
}

const std::vector<std::string>& HeadlessUiLog() { return UiState().log; }

std::vector<std::string> HeadlessUiLogEvents(const std::string& word) {
    std::vector<std::string> out;
    for (const std::string& line : UiState().log) {
        if (line.size() >= word.size() && line.compare(0, word.size(), word) == 0 &&
            (line.size() == word.size() || line[word.size()] == ' '))
            out.push_back(line);
    }
    return out;
}

void HeadlessUiClearLog() { UiState().log.clear(); }
int HeadlessUiExitStatus() { return UiState().stopStatus; }
std::string HeadlessUiStopReason() { return UiState().stopReason; }
void HeadlessUiSetRenderStream(FILE* stream) { UiState().renderStream = stream; }
std::string HeadlessUiLastRender() { return UiState().lastRender; }
void HeadlessUiSetResourceScript(const char* text) { UiState().resourceOverride = text; }
void HeadlessUiSetDpi(int dpi) { UiState().dpi = dpi; }
void HeadlessUiFailRegisterClass(bool fail) { UiState().failRegister = fail; }
std::string HeadlessUiStatusText() { return UiState().status; }
int HeadlessUiQueueLength() { return static_cast<int>(UiState().queue.size()); }
