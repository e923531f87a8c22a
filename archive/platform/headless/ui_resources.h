// The reader of the resource script: the dialog templates and icon numbers
// of the same archive.rc that windres compiles for Windows, read as text.
// Used by the headless platform's DialogBox and LoadIcon; a unit of its own
// so that its handling of any script can be tested without windows.
#pragma once

#include <string>
#include <vector>

#include "archive/platform/windows_api.h"

namespace headless_ui {

struct ControlTemplate {
    std::string text;
    int id;
    std::string className;
    DWORD style;
    int x, y, width, height;
};

struct DialogTemplate {
    int id = 0;        // numeric name, or 0
    std::string name;  // textual name, upper case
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
    std::string error;  // why the script as a whole cannot be read (then it has nothing)
};

// A text that `#include "name"` in the script reads in place.
struct IncludedText {
    const char* name;
    const char* text;
};

// Reads every DIALOG template and numbered ICON of the script, with the
// numbers that `#define` gives names to (in the script or in the included
// texts). A template that cannot be used is kept with its error, which
// names the line, so that DialogBox can say why.
Resources ReadResources(const char* script, const std::vector<IncludedText>& includes = {});

// The template named by number (id != 0) or by name (case-insensitive).
const DialogTemplate* FindDialogTemplate(const Resources& resources, int id, const std::string& name);

}  // namespace headless_ui
