// ShellExecute and OutputDebugString of the headless platform: what the
// program hands to the system outside its windows, recorded in the log.
#include <string>
#include <vector>

#include "archive/platform/headless/ui_internal.h"

using namespace headless_ui;

HINSTANCE ShellExecute(HWND owner, LPCSTR operation, LPCSTR file, LPCSTR parameters, LPCSTR directory, int show) {
    std::string op = operation ? operation : "";
    std::string f = file ? file : "";
    std::string params = parameters ? parameters : "";
    std::string dir = directory ? directory : "";
    // The current directory is a DOS path; the log has Windows text.
    char cwd[260] = "";
    if (RtGetCurrentDir(cwd, sizeof cwd) != 0) cwd[0] = 0;
    OemToAnsi(cwd, cwd);
    int drive = RtGetDrive();
    std::string driveText =
        (drive >= 1 && drive <= 26) ? std::string(1, static_cast<char>('A' + drive - 1)) + ":" : "?";
    // The file as the shell finds it: a path with a drive or from the root
    // as it is, anything else relative to the directory given (or to the
    // current directory when none is given).
    std::string path = f;
    bool absolute = (f.size() >= 2 && f[1] == ':') || (!f.empty() && f[0] == '\\');
    if (!absolute && !dir.empty()) path = dir + (dir.back() == '\\' ? "" : "\\") + f;
    // The shell takes Windows text: the file is found by the DOS path that
    // the text names (an OEM path given here names another one).
    std::vector<char> dosPath(path.size() + 1);
    AnsiToOem(path.c_str(), dosPath.data());
    RtFileStatus status;
    bool found = !f.empty() && RtStat(dosPath.data(), &status) == 0;  // a folder opens too
    int result = found ? 33 : 2;                                      // above 32: success; 2: file not found
    Window* w = Find(owner);
    Log("shell " + WindowFields(w) + " op=" + Quote(op) + " file=" + Quote(f) + " params=" + Quote(params) +
        " dir=" + Quote(dir) + " show=" + std::to_string(show) + " drive=" + driveText + " cwd=" + Quote(cwd) +
        " path=" + Quote(path) + " result=" + std::to_string(result));
    return reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(result));
}

void OutputDebugString(LPCSTR text) { Log("debug text=" + Quote(text ? text : "")); }
