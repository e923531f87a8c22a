// The process entry of the archive program on the headless platform: read
// the environment, run the program's WinMain as Windows would start it, log
// and return its exit code.
#include <string>

#include "archive/platform/headless/headless_ui.h"
#include "archive/platform/windows_api.h"

int main(int argc, char** argv) {
    int status = HeadlessUiStartFromEnvironment();
    if (status != 0) return status;
    // The command line as Windows passes it: the arguments after the
    // program name, separated by single spaces.
    std::string commandLine;
    for (int i = 1; i < argc; i++) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(0x0400));
    int code = WinMain(instance, nullptr, commandLine.data(), SW_SHOW);
    HeadlessUiLogExit(code);
    return code;
}
