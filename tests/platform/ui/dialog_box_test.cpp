// DialogBox from the templates of archive.rc, EndDialog, the dialog keyboard
// and MessageBox.
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

// Holds what RecordingProc saw while a dialog ran, so that a test can check it after DialogBox has
// returned and the dialog is gone. The procedure fills it during WM_INITDIALOG and WM_COMMAND; the
// tests set centre and, through MakeOwner, owner beforehand to steer what the procedure does. The
// defaults are values that a working run replaces, so a dialog that did not run shows up as a
// failed check.
struct DialogRecord {
    int inits = 0;
    HWND initFocus = nullptr;
    // -1 differs from the 0 that plain DialogBox passes, so a 0 found here really came with
    // WM_INITDIALOG.
    LPARAM initParam = -1;
    // The window number is taken during WM_INITDIALOG, while the control still exists; the log
    // names windows by this number and not by handle.
    int initFocusNumber = 0;
    // Command ids in order of arrival, including an IDCANCEL that did not end the dialog.
    std::vector<int> commands;
    // Starts as true so that expecting false fails unless a command arrived and the owner was
    // found disabled at that moment.
    bool ownerEnabledInside = true;
    // While this is null, RecordingProc skips the look at the owner's state.
    HWND owner = nullptr;
    bool centre = true;
};
// A dialog procedure is a plain callback without a test object, so the results go through this
// global. SetUp renews it for each test; a loop that needs fresh values per case must renew it
// itself.
DialogRecord record;

// Halves the space the window leaves on the screen. The 464 x 232 abort dialog on a 640 x 480
// screen goes to (640 - 464) / 2 = 88 and (480 - 232) / 2 = 124, the position
// AbortTemplateHasEveryControlInDialogUnitsTimesTwo expects.
void CentreOnScreen(HWND dialog) {
    RECT r;
    GetWindowRect(dialog, &r);
    int x = (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2;
    int y = (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2;
    // SWP_NOSIZE makes the two zeros for width and height be ignored; without it the dialog would
    // shrink to nothing.
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Ends the dialog with the id of any command except IDCANCEL, which it
// only records (as the program's two dialog procedures do).
INT_PTR CALLBACK RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        record.inits++;
        // For WM_INITDIALOG, wParam is the control about to get the focus, and lParam is the last
        // argument of DialogBoxParam.
        record.initFocus = reinterpret_cast<HWND>(wParam);
        record.initParam = lParam;
        record.initFocusNumber = HeadlessUiWindowNumber(record.initFocus);
        if (record.centre) CentreOnScreen(dialog);
        // TRUE lets the dialog manager set the focus to the control named in wParam; FALSE would
        // mean that the procedure had set it itself.
        return TRUE;
    }
    if (message == WM_COMMAND) {
        record.commands.push_back(LOWORD(wParam));
        // The owner has to be looked at here, while the dialog is still modal; after DialogBox
        // returns it is enabled again.
        if (record.owner) {
            HeadlessWindowInfo info;
            HeadlessUiWindowInfo(record.owner, &info);
            record.ownerEnabledInside = info.enabled;
        }
        // The id becomes the result of DialogBox. As IDCANCEL leaves the dialog open, a script
        // that presses Escape needs a further line to end it: "key escape" then "abort cancel"
        // records IDCANCEL and 108 and returns 108.
        if (LOWORD(wParam) != IDCANCEL) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

// Adds no behaviour of its own, so changes in the owner's state come from the platform layer and
// not from the test.
LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(window, message, wParam, lParam);
}

// Fixture of the dialog and message box tests. The base SetUp runs first, then the shared record
// is renewed, so nothing recorded by an earlier test is left when the next one starts.
class DialogTest : public HeadlessUiTest {
  protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        record = DialogRecord();
    }
    // Creates a visible owner window and stores it in the record, which turns on the check of its
    // state in RecordingProc. Renew the record before this call, not after it, or the owner is
    // lost again. Registering the same class name twice fails, so a loop calls HeadlessUiReset
    // before each use.
    HWND MakeOwner() {
        WNDCLASS wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = "Owner";
        // EXPECT and not ASSERT, because the fatal gtest macros need a function that returns void.
        EXPECT_NE(RegisterClass(&wc), 0);
        HWND owner = CreateWindow("Owner", "Owner", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, 76,
                                  77, 488, 326, nullptr, nullptr, nullptr, nullptr);
        EXPECT_NE(owner, nullptr);
        record.owner = owner;
        return owner;
    }
};

// One control as the "dialog-item" log event shows it. Positions, sizes and styles are compared as
// text, so they must be spelled as in the log: "100,160", "100x28", and the style as 0x with eight
// lower-case hex digits.
struct ItemExpectation {
    int id;
    const char* className;
    const char* text;
    const char* at;
    const char* size;
    const char* style;
};

// Compares the logged controls with the expected ones index by index, so the order counts as well
// as the content. The list must be complete, since a missing or additional control fails the size
// check.
void ExpectItems(const std::vector<ItemExpectation>& expected) {
    std::vector<std::string> items = HeadlessUiLogEvents("dialog-item");
    // Guards the indexing below. A failure leaves this helper but not the calling test, which goes
    // on with its own checks.
    ASSERT_EQ(items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); i++) {
        // Adds the whole log line to a failure message, since the loop index alone would not tell
        // which control differs.
        SCOPED_TRACE(items[i]);
        EXPECT_EQ(Field(items[i], "id"), std::to_string(expected[i].id));
        EXPECT_EQ(Field(items[i], "class"), expected[i].className);
        EXPECT_EQ(Field(items[i], "text"), expected[i].text);
        EXPECT_EQ(Field(items[i], "at"), expected[i].at);
        EXPECT_EQ(Field(items[i], "size"), expected[i].size);
        EXPECT_EQ(Field(items[i], "style"), expected[i].style);
    }
}

TEST_F(DialogTest, AbortTemplateHasEveryControlInDialogUnitsTimesTwo) {
    HeadlessUiSetScript("abort continue\n");
    // 109 is the id of the Continue button, which RecordingProc hands to EndDialog.
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(107), nullptr, RecordingProc), 109);
    // Base units 8 x 16: x * 8 / 4 and y * 16 / 8 pixels.
    ExpectItems({
        {109, "BUTTON", "&Continue", "100,160", "100x28", "0x50010001"},
        {108, "BUTTON", "Ca&ncel", "266,160", "100x28", "0x50010000"},
        {-1, "STATIC", "#100", "22,20", "36x40", "0x50000003"},
        {-1, "STATIC", "The archive has not yet been fully extracted.", "90,32", "346x28", "0x50020000"},
        {-1, "STATIC",
         "If you would really like to cancel the extraction, press 'Cancel' below.  If you would like to "
         "continue the extraction, press 'Continue'.",
         "24,90", "420x60", "0x50020000"},
    });
    std::vector<std::string> open = HeadlessUiLogEvents("dialog-open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(Field(open[0], "template"), "107");
    EXPECT_EQ(Field(open[0], "caption"), "Abort Extraction");
    // Client 456 x 206 inside a modal frame of 4 and a caption of 18.
    EXPECT_EQ(Field(open[0], "client"), "456x206");
    // Width 456 + 2 * 4 = 464, height 206 + 2 * 4 + 18 = 232.
    EXPECT_EQ(Field(open[0], "size"), "464x232");
    // The centred position, so the event is logged after WM_INITDIALOG has moved the window and
    // not when it is created.
    EXPECT_EQ(Field(open[0], "at"), "88,124");
    EXPECT_EQ(Field(open[0], "centred"), "1");
    EXPECT_EQ(record.inits, 1);
}

// Checks the items in template order, which is not the order of the ids: the text 112 stands
// between the buttons 114 and 115. Its text is empty in the template because the program fills it
// in at run time.
TEST_F(DialogTest, OverwriteTemplateHasEveryControl) {
    HeadlessUiSetScript("overwrite no\n");
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(108), nullptr, RecordingProc), 115);
    ExpectItems({
        {113, "BUTTON", "&Yes", "22,92", "100x28", "0x50010001"},
        {114, "BUTTON", "&Yes to All", "176,92", "100x28", "0x50010000"},
        {112, "STATIC", "", "16,14", "420x60", "0x50020000"},
        {115, "BUTTON", "&No", "330,92", "100x28", "0x50010000"},
    });
    std::vector<std::string> open = HeadlessUiLogEvents("dialog-open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(Field(open[0], "caption"), "Confirm Overwrite");
    EXPECT_EQ(Field(open[0], "client"), "454x124");
}

// result is what DialogBox returns, commands is the full list the procedure received. The two
// differ where Escape comes first, as its IDCANCEL is recorded without ending the dialog.
struct ScriptedAnswer {
    int templateId;
    const char* script;
    INT_PTR result;
    std::vector<int> commands;
};

TEST_F(DialogTest, ScriptWordsPressTheirButtons) {
    // Covers a button named with the dialog's word, a button named by its text alone, and the
    // keys. Enter picks the default button, which is 109 in template 107 and 113 in template 108;
    // Escape arrives as IDCANCEL although neither template has a control with that id.
    const ScriptedAnswer cases[] = {
        {107, "abort continue\n", 109, {109}},
        {107, "abort cancel\n", 108, {108}},
        {107, "cancel\n", 108, {108}},     // the button text "Ca&ncel" is the word
        {107, "key enter\n", 109, {109}},  // the default button
        {107, "key escape\nabort cancel\n", 108, {IDCANCEL, 108}},
        {108, "overwrite yes\n", 113, {113}},
        {108, "overwrite all\n", 114, {114}},
        {108, "overwrite no\n", 115, {115}},
        {108, "key enter\n", 113, {113}},
        {108, "key escape\noverwrite all\n", 114, {IDCANCEL, 114}},
    };
    for (const ScriptedAnswer& c : cases) {
        SCOPED_TRACE(c.script);
        // The order matters: the reset clears the windows and the log of the previous case, the
        // record is renewed next, and only then does MakeOwner store the new owner in it.
        HeadlessUiReset();
        record = DialogRecord();
        HWND owner = MakeOwner();
        HeadlessUiSetScript(c.script);
        EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(c.templateId), owner, RecordingProc), c.result);
        EXPECT_EQ(record.commands, c.commands);
        // False means the owner was disabled while the command was handled; the check after the
        // call shows that it was enabled again.
        EXPECT_FALSE(record.ownerEnabledInside);
        HeadlessWindowInfo info;
        ASSERT_TRUE(HeadlessUiWindowInfo(owner, &info));
        EXPECT_TRUE(info.enabled);
        // Zero tells that the script was not stopped by a line that did not fit the dialog.
        EXPECT_EQ(HeadlessUiExitStatus(), 0);
        std::vector<std::string> end = HeadlessUiLogEvents("dialog-end");
        ASSERT_EQ(end.size(), 1u);
        EXPECT_EQ(Field(end[0], "result"), std::to_string(c.result));
        // The dialog is gone afterwards.
        EXPECT_EQ(HeadlessUiFindWindow("#32770", nullptr), nullptr);
    }
}

TEST_F(DialogTest, FocusGoesToTheFirstTabStopAfterInitDialog) {
    HeadlessUiSetScript("abort continue\n");
    DialogBox(nullptr, MAKEINTRESOURCE(107), nullptr, RecordingProc);
    // Without this, a dialog that failed to open would compare the number of a null window below.
    ASSERT_NE(record.initFocus, nullptr);
    std::vector<std::string> items = HeadlessUiLogEvents("dialog-item");
    ASSERT_FALSE(items.empty());
    // The handle is stale by now, so the comparison uses the number saved during WM_INITDIALOG.
    // The first item is button 109, the first tab stop of the template.
    EXPECT_EQ(Field(items[0], "hwnd"), std::to_string(record.initFocusNumber));
    EXPECT_EQ(Field(items[0], "id"), "109");
}

TEST_F(DialogTest, InitDialogCarriesTheParameterOfDialogBoxParam) {
    // The test compares the address and not the text: the pointer has to arrive unchanged in
    // lParam.
    static const char given[] = "C:\\A.TXT";
    const struct {
        const char* name;
        LPARAM param;
        bool plainDialogBox;
    } cases[] = {{"DialogBox", 0, true}, {"DialogBoxParam", reinterpret_cast<LPARAM>(given), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Wipes the value of the previous case, so that a dialog which skips WM_INITDIALOG cannot
        // pass with an old parameter.
        record.initParam = -1;
        HeadlessUiSetScript("abort continue\n");
        if (c.plainDialogBox)
            DialogBox(nullptr, MAKEINTRESOURCE(107), nullptr, RecordingProc);
        else
            DialogBoxParam(nullptr, MAKEINTRESOURCE(107), nullptr, RecordingProc, c.param);
        EXPECT_EQ(record.initParam, c.param);
    }
}

TEST_F(DialogTest, PositionRelativeToOwnerUntilTheProcedureCentresIt) {
    // Has to be set before DialogBox, as RecordingProc reads it during WM_INITDIALOG. With
    // centring on, the position taken from the template would be overwritten before the event is
    // logged.
    record.centre = false;
    HWND owner = MakeOwner();
    HeadlessUiSetScript("overwrite yes\n");
    DialogBox(nullptr, MAKEINTRESOURCE(108), owner, RecordingProc);
    std::vector<std::string> open = HeadlessUiLogEvents("dialog-open");
    ASSERT_EQ(open.size(), 1u);
    // Template position 0, 0 is the owner's client origin: 76 + 4, 77 + 4 + 18.
    EXPECT_EQ(Field(open[0], "at"), "80,99");
    EXPECT_EQ(Field(open[0], "centred"), "0");
    EXPECT_EQ(Field(open[0], "owner"), std::to_string(HeadlessUiWindowNumber(owner)));
}

// The dialog fails before any window procedure runs, so inits stays 0 and no script is needed to
// answer it. -1 cannot be mistaken for a button, because the button ids in use are positive.
TEST_F(DialogTest, MissingTemplateGivesMinusOne) {
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(999), nullptr, RecordingProc), -1);
    EXPECT_EQ(record.inits, 0);
    std::vector<std::string> errors = HeadlessUiLogEvents("dialog-error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(Field(errors[0], "template"), "999");
}

// The reader itself is tested in resources_test.cpp; here DialogBox and
// LoadIcon take what it reads from the script given instead of archive.rc.
TEST_F(DialogTest, AGivenScriptGivesItsTemplatesAndIcons) {
    // A template small enough to trace by hand. Units double into pixels, so the button at 4, 30
    // with 40 x 14 is expected at 8,60 with 80x28, and the edit field of 80 x 12 at 160x24. The
    // icon statement becomes a STATIC whose text is "#" and the icon's number.
    static const char script[] =
        "5 ICON \"x.ico\"\n"
        "201 DIALOG 0, 0, 100, 50\n"
        "BEGIN\n"
        "  PUSHBUTTON \"&Go\", 1, 4, 30, 40, 14\n"
        "  EDITTEXT 9, 4, 4, 80, 12, ES_AUTOHSCROLL\n"
        "  ICON 5, -1, 60, 4\n"
        "END\n";
    HeadlessUiSetResourceScript(script);
    // The button is a plain PUSHBUTTON and not a default one, yet Enter has to answer with 1,
    // which is both its id and IDOK.
    HeadlessUiSetScript("key enter\n");
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(201), nullptr, RecordingProc), IDOK);
    ExpectItems({
        {1, "BUTTON", "&Go", "8,60", "80x28", "0x50010000"},
        {9, "EDIT", "", "8,8", "160x24", "0x50810080"},
        {-1, "STATIC", "#5", "120,8", "0x0", "0x50000003"},
    });
    // Default style of a DIALOG without STYLE: popup, border, system menu,
    // and the sibling clipping of every top-level window.
    std::vector<std::string> created = EventsWith("create", "class", "#32770");
    ASSERT_EQ(created.size(), 1u);
    // The sum of the four flags: 0x80000000 + 0x04000000 + 0x00800000 + 0x00080000.
    EXPECT_EQ(Field(created[0], "style"), "0x84880000");
    // The instance only has to be non-null, since LoadIcon with a null instance looks for the
    // system's own icons.
    EXPECT_NE(LoadIcon(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(5)), nullptr);
    // Icon 100 is the one the abort template of archive.rc uses; it is not found here because the
    // given script replaces that file and does not add to it.
    EXPECT_EQ(LoadIcon(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(100)), nullptr);
}

TEST_F(DialogTest, UnusableTemplatesAreRefusedWithTheirReason) {
    struct Broken {
        const char* script;
        const char* reason;
    };
    // Each case asks for template 220. The first two fail in the reading of the script, the third
    // has a template with another number, and the last names a control class that is not
    // supported. The "line N" prefix counts lines of the given script from 1.
    const Broken cases[] = {
        {"#include \"missing.h\"\n220 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "line 1: cannot include \"missing.h\""},
        {"220 DIALOG 0, 0, 10, 10\nSTYLE WS_POPUP | WS_SHINY\nBEGIN\nEND\n", "line 2: unknown style WS_SHINY"},
        {"221 DIALOG 0, 0, 10, 10\nBEGIN\nEND\n", "no such dialog template"},
        {"220 DIALOG 0, 0, 10, 10\nBEGIN\n CONTROL \"A\", 1, \"LISTBOX\", 0, 1, 1, 1, 1\nEND\n",
         "control class LISTBOX"},
    };
    for (const Broken& c : cases) {
        SCOPED_TRACE(c.script);
        HeadlessUiReset();
        HeadlessUiSetResourceScript(c.script);
        EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(220), nullptr, RecordingProc), -1);
        // The record is not renewed between cases, so this also shows that no earlier case reached
        // the procedure.
        EXPECT_EQ(record.inits, 0);
        std::vector<std::string> errors = HeadlessUiLogEvents("dialog-error");
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(Field(errors[0], "reason"), c.reason);
        EXPECT_EQ(HeadlessUiFindWindow("#32770", nullptr), nullptr);  // nothing left behind
    }
}

// The owner is a real window but not a dialog, and null is no window at all; both have to give
// FALSE and not end anything.
TEST_F(DialogTest, EndDialogOnlyEndsDialogs) {
    HWND owner = MakeOwner();
    EXPECT_FALSE(EndDialog(owner, 1));
    EXPECT_FALSE(EndDialog(nullptr, 1));
}

TEST_F(DialogTest, EndOfScriptInsideADialogWithoutSystemMenuStops) {
    HeadlessUiSetScript("");
    // The result is the same -1 as for a missing template. The exit status and the "mismatch"
    // event are what tell a stopped script from a dialog that could not be created.
    EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(108), nullptr, RecordingProc), -1);
    EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
    EXPECT_EQ(HeadlessUiLogEvents("mismatch").size(), 1u);
    EXPECT_EQ(HeadlessUiFindWindow("#32770", nullptr), nullptr);
}

// One message box and the script line that answers it. buttons is the comma-separated list from
// the log, in the order in which the box shows them.
struct BoxCase {
    UINT style;
    const char* script;
    int result;
    const char* buttons;
};

TEST_F(DialogTest, MessageBoxAnswers) {
    // Escape counts as Cancel where there is one, and as OK in a box with OK alone. Enter takes
    // the default button: the first, unless the style moves it, so 0x100 on Yes/No/Cancel makes it
    // answer IDNO.
    const BoxCase cases[] = {
        {MB_OK, "answer ok\n", IDOK, "ok"},
        {MB_OK, "key escape\n", IDOK, "ok"},
        {MB_OK, "key enter\n", IDOK, "ok"},
        {MB_OK, "close\n", IDOK, "ok"},
        {MB_OKCANCEL, "answer cancel\n", IDCANCEL, "ok,cancel"},
        {MB_YESNO, "answer yes\n", IDYES, "yes,no"},
        {MB_YESNO, "answer no\n", IDNO, "yes,no"},
        {MB_YESNO, "key escape\nkey enter\n", IDYES, "yes,no"},  // Escape does nothing without Cancel
        {MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_TASKMODAL, "answer cancel\n", IDCANCEL, "yes,no,cancel"},
        {MB_YESNOCANCEL, "key escape\n", IDCANCEL, "yes,no,cancel"},
        {MB_YESNOCANCEL | 0x100, "key enter\n", IDNO, "yes,no,cancel"},  // MB_DEFBUTTON2
        {MB_ICONHAND, "answer ok\n", IDOK, "ok"},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.script);
        // Also needed for MakeOwner, which registers its window class anew in every case.
        HeadlessUiReset();
        HWND owner = MakeOwner();
        HeadlessUiSetScript(c.script);
        EXPECT_EQ(MessageBox(owner, "The folder C:\\X does not exist.  Would you like to create it?",
                             "Destination Folder", c.style),
                  c.result);
        EXPECT_EQ(HeadlessUiExitStatus(), 0);
        std::vector<std::string> open = HeadlessUiLogEvents("msgbox-open");
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(Field(open[0], "caption"), "Destination Folder");
        EXPECT_EQ(Field(open[0], "text"), "The folder C:\\X does not exist.  Would you like to create it?");
        EXPECT_EQ(Field(open[0], "buttons"), c.buttons);
        EXPECT_EQ(Field(open[0], "centred"), "1");
        std::vector<std::string> end = HeadlessUiLogEvents("msgbox-end");
        ASSERT_EQ(end.size(), 1u);
        // The logged result must agree with the returned one, as later tests may read only the
        // log.
        EXPECT_EQ(Field(end[0], "result"), std::to_string(c.result));
        HeadlessWindowInfo info;
        ASSERT_TRUE(HeadlessUiWindowInfo(owner, &info));
        EXPECT_TRUE(info.enabled);
    }
}

TEST_F(DialogTest, MessageBoxOutOfPlaceAnswersStop) {
    // Each line is refused for the box it meets: a button the box lacks, a word meant for the
    // overwrite dialog, a window action, a close without Cancel, or an unknown answer.
    const BoxCase cases[] = {
        {MB_OK, "answer yes\n", 0, ""},      {MB_YESNO, "overwrite yes\n", 0, ""},
        {MB_YESNO, "next\n", 0, ""},         {MB_YESNO, "close\n", 0, ""},  // a Yes/No box cannot be closed
        {MB_YESNO, "answer maybe\n", 0, ""},
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.script);
        HeadlessUiReset();
        HeadlessUiSetScript(c.script);
        // 0 is not the id of any button, so a caller cannot take a stopped box for an answer.
        EXPECT_EQ(MessageBox(nullptr, "Text", "Caption", c.style), 0);
        EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
        std::vector<std::string> mismatch = HeadlessUiLogEvents("mismatch");
        ASSERT_EQ(mismatch.size(), 1u);
        // The log holds the refused line without its line end, which is added back for the
        // comparison.
        EXPECT_EQ(Field(mismatch[0], "action") + "\n", c.script);
        // After the stop nothing waits any more.
        EXPECT_EQ(MessageBox(nullptr, "Again", "Caption", MB_OK), 0);
        // No reset comes before this call: the stopped state must last, and each kind of call
        // returns its own failure value at once.
        EXPECT_EQ(DialogBox(nullptr, MAKEINTRESOURCE(108), nullptr, RecordingProc), -1);
    }
}

TEST_F(DialogTest, TaskModalBoxDisablesEveryWindowMeanwhile) {
    HWND owner = MakeOwner();
    // Uses the class that MakeOwner registered, so it has to come after it.
    HWND other =
        CreateWindow("Owner", "Other", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HeadlessUiSetScript("answer yes\n");
    // With a null owner, no window would be disabled as the owner; MB_TASKMODAL is what extends
    // the effect to the program's top-level windows.
    EXPECT_EQ(MessageBox(nullptr, "Q", "C", MB_YESNOCANCEL | MB_TASKMODAL), IDYES);
    std::vector<std::string> disabled = EventsWith("enable", "enabled", "0");
    // One event each for owner and other. The final state alone would not show that they had ever
    // been disabled.
    EXPECT_EQ(disabled.size(), 2u);
    HeadlessWindowInfo a, b;
    HeadlessUiWindowInfo(owner, &a);
    HeadlessUiWindowInfo(other, &b);
    EXPECT_TRUE(a.enabled);
    EXPECT_TRUE(b.enabled);
}

}  // namespace
