// The reader of the resource script on its own: what it reads from a
// template, what it skips, the names #define gives to numbers, and clear
// refusals (never a crash) for scripts it cannot use.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive/platform/headless/ui_resources.h"
#include "archive/resources/resource_ids.h"

// Feeds resource scripts as plain strings to ReadResources and checks the tables it returns; no
// window is made. A fault is reported in one of two places: in the result's error when the script
// as a whole cannot be used, or in the error of a single template. Most checks look a template up
// by number and compare its error or a one-line-per-control description of it. The final checks
// use the program's own script and its header, which these arrays hold, and a null script.
extern const char ArchiveResourceScript[];
extern const char ArchiveResourceIds[];

namespace {

using headless_ui::ControlTemplate;
using headless_ui::DialogTemplate;
using headless_ui::FindDialogTemplate;
using headless_ui::IncludedText;
using headless_ui::ReadResources;
using headless_ui::Resources;

// The error of the template, or "<missing>" when the script has none of
// that number.
std::string ErrorOf(const Resources& res, int id) {
    const DialogTemplate* d = FindDialogTemplate(res, id, "");
    // A usable template gives the empty string, so one that was not found needs a text of its own;
    // otherwise a check for "no error" would pass on a template that was never read.
    return d ? d->error : "<missing>";
}

std::string Hex(DWORD value) {
    char buf[16];
    // The result takes ten characters and a terminator, so 16 are enough. The cast makes the
    // argument the type that %X expects, whatever DWORD is defined as.
    snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(value));
    return buf;
}

// The style is printed in hex with all eight digits, so a failed comparison shows which bit
// differs.
std::string Describe(const ControlTemplate& c) {
    return c.className + " " + std::to_string(c.id) + " \"" + c.text + "\" " + std::to_string(c.x) + "," +
           std::to_string(c.y) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) + " " + Hex(c.style);
}

// Number and name stand side by side without a space; a numbered template has an empty name and
// begins "201 ". The error is not part of the text, so callers have to check it separately.
std::string Describe(const DialogTemplate& d) {
    std::string out = std::to_string(d.id) + d.name + " \"" + d.caption + "\" " + std::to_string(d.x) + "," +
                      std::to_string(d.y) + " " + std::to_string(d.width) + "x" + std::to_string(d.height) + " " +
                      Hex(d.style) + " " + d.fontFace + " " + std::to_string(d.fontSize) + "\n";
    for (const ControlTemplate& c : d.controls) out += "  " + Describe(c) + "\n";
    return out;
}

TEST(ResourceReaderTest, ReadsTemplatesAndSkipsWhatItDoesNotKnow) {
    static const char script[] =
        "#include <windows.h>\n"
        "/* a comment\n   over two lines with 300 DIALOG 0, 0, 1, 1 inside */\n"
        "1 VERSIONINFO\n"
        " FILEVERSION 1,0,0,0\n"
        "BEGIN\n"
        "  BLOCK \"StringFileInfo\"\n"
        "  BEGIN\n"
        "    VALUE \"FileDescription\", \"x\"\n"
        "  END\n"
        "END\n"
        "STRINGTABLE\n"
        "{\n"
        "  1, \"one\"\n"
        "}\n"
        "5 ICON \"x.ico\"\n"
        "201 DIALOG 0, 0, 100, 50 // trailing comment\n"
        "STYLE WS_POPUP | WS_CAPTION | NOT WS_BORDER | (DS_MODALFRAME)\n"
        "CAPTION \"Say \"\"hi\"\" \\\"now\\\"\"\n"
        "FONT 8, \"MS Sans Serif\"\n"
        "EXSTYLE 8\n"
        "BEGIN\n"
        "  PUSHBUTTON \"&Go\", 1, 4, 30, 40, 14\n"
        "  EDITTEXT 9, 4, 4, 80, 12, ES_AUTOHSCROLL\n"
        "  ICON 5, -1, 60, 4\n"
        "  CONTROL \"A\", 0x10, \"BUTTON\", NOT WS_VISIBLE | BS_DEFPUSHBUTTON, -1, 2, 3, 4\n"
        "  LTEXT \"x // not a comment\", 7, 4, 4, 40, 8\n"
        "END\n"
        "named DIALOG 1, 2, 3, 4\n"
        "BEGIN\n"
        "END\n";
    Resources res = ReadResources(script);
    // No text is supplied for <windows.h>, yet that is no error: a name in angle brackets is
    // passed over, unlike a quoted one. The version block holds a BEGIN and END of its own, so
    // skipping it has to match the pairs and not stop at the first END.
    EXPECT_EQ(res.error, "");
    // The ICON statement inside the dialog names 5 as well, but it makes a control; only the ICON
    // resource enters this list.
    EXPECT_EQ(res.icons, std::vector<int>{5});
    EXPECT_EQ(ErrorOf(res, 300), "<missing>");  // only in a comment
    const DialogTemplate* d = FindDialogTemplate(res, 201, "");
    ASSERT_NE(d, nullptr);
    // The dialog style adds up as follows: popup, caption and modal frame give 0x80C00080, NOT
    // WS_BORDER takes 0x00800000 away, and the FONT line adds DS_SETFONT, 0x40, giving 0x804000C0.
    // Each control starts from the defaults of its statement, so PUSHBUTTON has child, visible and
    // tab stop, 0x50010000, without naming a style.
    EXPECT_EQ(Describe(*d),
              "201 \"Say \"hi\" \"now\"\" 0,0 100x50 0x804000C0 MS Sans Serif 8\n"
              "  BUTTON 1 \"&Go\" 4,30 40x14 0x50010000\n"
              "  EDIT 9 \"\" 4,4 80x12 0x50810080\n"
              "  STATIC -1 \"#5\" 60,4 0x0 0x50000003\n"
              "  BUTTON 16 \"A\" -1,2 3x4 0x40000001\n"  // NOT WS_VISIBLE takes off what the statement gives
              "  STATIC 7 \"x // not a comment\" 4,4 40x8 0x50020000\n");
    // By name, in any case; a template without STYLE is a popup with a
    // border and a system menu.
    const DialogTemplate* named = FindDialogTemplate(res, 0, "Named");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->style, static_cast<DWORD>(WS_POPUP | WS_BORDER | WS_SYSMENU));
    // With the number 0 the name decides, so another name must not find the named template.
    EXPECT_EQ(FindDialogTemplate(res, 0, "other"), nullptr);
}

TEST(ResourceReaderTest, DefinedNamesStandForTheirNumbers) {
    // IDC_ALSO reaches its number through a second name, IDC_YES. TITLE stands for a string, which
    // must do no harm as long as nobody uses it as a number.
    static const char ids[] =
        "#pragma once\n"
        "#define IDD_ASK 300\n"
        "#define IDC_YES 0x71 // a comment\n"
        "#define IDC_ALSO IDC_YES\n"
        "#define TITLE \"not a number\"\n"
        "#define IDI_LOGO 100\n";
    static const char outer[] = "#include \"ids.h\"\n#define IDC_NO 72\n";
    static const char script[] =
        "#include \"outer.h\"\n"
        "IDI_LOGO ICON \"logo.ico\"\n"
        "IDD_ASK DIALOG 0, 0, 10, 10\n"
        "BEGIN\n"
        "  ICON IDI_LOGO, -1, 1, 1\n"
        "  PUSHBUTTON \"Y\", IDC_ALSO, 0, 0, 1, 1\n"
        "  PUSHBUTTON \"N\", IDC_NO, 0, 0, 1, 1\n"
        "END\n"
        "#undef IDC_NO\n"
        "301 DIALOG 0, 0, 10, 10\n"
        "BEGIN\n"
        "  PUSHBUTTON \"N\", IDC_NO, 0, 0, 1, 1\n"
        "END\n";
    // The script names only outer.h, and outer.h in turn names ids.h; both are looked up by name
    // in this one list, so nested includes need no entry of another kind.
    Resources res = ReadResources(script, {{"ids.h", ids}, {"outer.h", outer}});
    EXPECT_EQ(res.error, "");
    EXPECT_EQ(res.icons, std::vector<int>{100});
    const DialogTemplate* d = FindDialogTemplate(res, 300, "");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->error, "");
    ASSERT_EQ(d->controls.size(), 3u);
    // An icon control keeps its icon as text, "#" and the number, after the name has been
    // resolved.
    EXPECT_EQ(d->controls[0].text, "#100");
    EXPECT_EQ(d->controls[1].id, 0x71);
    EXPECT_EQ(d->controls[2].id, 72);
    EXPECT_EQ(ErrorOf(res, 301), "line 12: PUSHBUTTON needs an id, x, y, width, height");
}

TEST(ResourceReaderTest, ScriptsThatCannotBeReadAtAllSayWhy) {
    struct Case {
        const char* script;
        const char* error;
    };
    // This text includes itself, so only the limit on depth ends the reading.
    static const char loop[] = "#include \"loop.h\"\n";
    const Case cases[] = {
        {"\n#include \"missing.h\"\n1 DIALOG 0, 0, 1, 1\nBEGIN\nEND\n", "line 2: cannot include \"missing.h\""},
        {"#include \"loop.h\"\n", "loop.h line 1: includes nested more than 8 deep"},
        {"#include missing.h\n", "line 1: #include needs a \"name\""},
        {"#include \"open\n", "line 1: #include needs a \"name\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Resources res = ReadResources(c.script, {{"loop.h", loop}});
        EXPECT_EQ(res.error, c.error);
        // The first case holds a complete dialog after the bad include. It must not be offered
        // either, since names it relies on may be undefined.
        EXPECT_TRUE(res.dialogs.empty());
    }
}

TEST(ResourceReaderTest, TemplatesThatCannotBeUsedSayWhereAndWhy) {
    struct Case {
        const char* script;
        const char* error;
    };
    // Each script numbers its faulty template 220, which is how the loop below finds it. Even a
    // bad DIALOG line has to leave a template behind to carry the error, or the lookup would give
    // "<missing>".
    const Case cases[] = {
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n CONTROL \"open, 1, \"BUTTON\", 0, 1, 1, 1, 1\nEND\n",
         "line 3: unterminated string"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n CONTROL \"A\", 1, \"BUTTON\", 0, 1, 1\nEND\n",
         "line 3: CONTROL needs text, id, class, style, x, y, width, height"},
        {"220 DIALOG 0, 0, 10\nBEGIN\nEND\n", "line 1: DIALOG needs x, y, width, height"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n LISTBOX 1, 0, 0, 5, 5\nEND\n", "line 3: unknown control statement LISTBOX"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n", "line 1: no END"},
        {"220 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP\n", "line 1: no BEGIN"},
        {"220 DIALOG 0, 0, 10, 10\n221 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "line 1: no BEGIN"},
        {"220 DIALOG 0, 0, 10, 10\nCAPTION 5\nBEGIN\nEND\n", "line 2: CAPTION needs a string"},
        {"220 DIALOG 0, 0, 10, 10\nFONT \"MS Sans Serif\"\nBEGIN\nEND\n", "line 2: FONT needs a size and a face"},
        {"220 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_SHINY\nBEGIN\nEND\n", "line 2: unknown style WS_SHINY"},
        {"220 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP WS_CAPTION\nBEGIN\nEND\n",
         "line 2: style terms must be joined by '|'"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n  BEGIN\n  END\nEND\n", "line 3: a block inside the dialog"},
        // Once refused silently or read as something else:
        {"220 DIALOG 0, 0, 10, 10\nCAPTION \"open\nBEGIN\nEND\n", "line 2: unterminated string"},
        {"220 DIALOG 0, 0, 10, 10\nSTYLE\nBEGIN\nEND\n", "line 2: STYLE needs a style"},
        {"220 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP |\nBEGIN\nEND\n", "line 2: a style ends with '|' or NOT"},
        {"220 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | NOT\nBEGIN\nEND\n", "line 2: a style ends with '|' or NOT"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n CONTROL \"A\", 1, \"BUTTON\", , 1, 1, 1, 1\nEND\n",
         "line 3: a style is empty"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n PUSHBUTTON \"A\", 1, 1, 1, 1, 1, ()\nEND\n", "line 3: a style is empty"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n a ~ b\nEND\n", "line 3: unexpected character '~'"},
        // Numbers that a compiled template cannot hold, and that would
        // overflow when dialog units become pixels.
        {"220 DIALOG 0, 0, 2147483647, 10\nBEGIN\nEND\n", "line 1: x, y, width and height must lie in -32768 .. 32767"},
        {"220 DIALOG 0, -32769, 10, 10\nBEGIN\nEND\n", "line 1: x, y, width and height must lie in -32768 .. 32767"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n LTEXT \"A\", 1, 0, 0, 0xFFFFFFF, 8\nEND\n",
         "line 3: x, y, width and height must lie in -32768 .. 32767"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n ICON 1, 2, 40000, 0\nEND\n",
         "line 3: x, y, width and height must lie in -32768 .. 32767"},
        // The first fault is the one reported.
        {"220 DIALOG 0, 0, 10, 10\nSTYLE WS_SHINY\nCAPTION 5\nBEGIN\n LISTBOX\nEND\n",
         "line 2: unknown style WS_SHINY"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Resources res = ReadResources(c.script);
        // A fault inside a template belongs to that template and must not make the whole script
        // unusable.
        EXPECT_EQ(res.error, "");
        EXPECT_EQ(ErrorOf(res, 220), c.error);
    }
    // The numbers at the edge of the range are taken.
    Resources edge = ReadResources("220 DIALOG -32768, 0, 32767, 10\nBEGIN\nEND\n");
    // An empty error also proves that the template was found, as a missing one would give
    // "<missing>".
    EXPECT_EQ(ErrorOf(edge, 220), "");
}

// Every prefix of the program's own script (a script cut anywhere) is read
// without a crash, and a template read from it without an error is the
// whole template: a cut never passes for a smaller dialog.
TEST(ResourceReaderTest, ACutScriptNeverGivesAPartialTemplate) {
    std::vector<IncludedText> includes = {{"resource_ids.h", ArchiveResourceIds}};
    const std::string whole = ArchiveResourceScript;
    Resources full = ReadResources(whole.c_str(), includes);
    // The full reading is the reference for every cut below, so these checks are assertions: with
    // a faulty or empty reference the comparisons would prove nothing.
    ASSERT_EQ(full.error, "");
    ASSERT_NE(FindDialogTemplate(full, IDD_ABORT, ""), nullptr);
    ASSERT_NE(FindDialogTemplate(full, IDD_OVERWRITE, ""), nullptr);
    EXPECT_EQ(full.icons, std::vector<int>{IDI_ARCHIVE});
    for (const DialogTemplate& d : full.dialogs) {
        ASSERT_EQ(d.error, "") << Describe(d);
        ASSERT_FALSE(d.controls.empty());
    }
    // Length 0 is the empty script. The full length is left out because it was read above as the
    // reference.
    for (size_t length = 0; length < whole.size(); length++) {
        std::string cut = whole.substr(0, length);
        Resources res = ReadResources(cut.c_str(), includes);
        for (const DialogTemplate& d : res.dialogs) {
            // An error is the right outcome for a template that the cut has damaged, for instance
            // "no END" when the cut falls between its controls. Only templates that claim to be
            // whole are compared.
            if (!d.error.empty()) continue;
            const DialogTemplate* same = FindDialogTemplate(full, d.id, d.name);
            ASSERT_NE(same, nullptr) << "cut at " << length;
            ASSERT_EQ(Describe(d), Describe(*same)) << "cut at " << length;
        }
    }
}

TEST(ResourceReaderTest, NoScriptHasNothing) {
    // A null pointer is accepted as a script without content, which is not an error.
    Resources res = ReadResources(nullptr);
    EXPECT_EQ(res.error, "");
    EXPECT_TRUE(res.dialogs.empty());
    EXPECT_TRUE(res.icons.empty());
}

}  // namespace
