// The scripted user: every word on a small wizard-like window, `when`
// during a long operation, mismatches, the end of the script and stalls.
#include <string>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

namespace {

// Plays short scripts against windows made in the test process and checks what reaches them. A
// test makes a window, sets the script and runs a message loop; waiting for or peeking at messages
// brings the script's next action, which is dispatched to a window procedure that notes it in this
// list. Tests then compare the list, the exit status, the stop reason and the log. The list and
// the two flags are globals because a window procedure is a plain function; SetUp resets them, and
// tests that play several sessions clear the list for each.
std::vector<std::string> events;
// When set, WizardProc swallows WM_CLOSE, so the window outlives the end of the script.
bool ignoreClose = false;
// When set, Next runs the long operation inside its own command, so the script has to act before
// that command has returned.
bool runOnNext = false;
int RunFiles(HWND status, int files);

// Notes commands, keys and close requests in the order they arrive. It can be entered again while
// a command is still running, because RunFiles dispatches messages from inside it.
LRESULT CALLBACK WizardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            events.push_back("command " + std::to_string(LOWORD(wParam)));
            // DestroyWindow sends WM_DESTROY before it returns, and that posts the quit message
            // which ends the loop.
            if (LOWORD(wParam) == 102) DestroyWindow(window);
            if (LOWORD(wParam) == 101 && runOnNext)
                events.push_back("cancelled at " + std::to_string(RunFiles(GetDlgItem(window, 106), 5)));
            return 0;
        case WM_KEYDOWN: events.push_back("key " + std::to_string(wParam)); return 0;
        case WM_CLOSE:
            events.push_back("close");
            if (ignoreClose) return 0;
            // Falling through to DefWindowProc destroys the window, which is how a normal close
            // leads to the quit message.
            break;
        case WM_DESTROY: PostQuitMessage(0); return 0;
    }
    return DefWindowProc(window, message, wParam, lParam);
}

class ScriptTest : public HeadlessUiTest {
  protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        events.clear();
        ignoreClose = false;
        runOnNext = false;
        WNDCLASS wc{};
        wc.lpfnWndProc = WizardProc;
        wc.lpszClassName = "Wizard";
        ASSERT_NE(RegisterClass(&wc), 0);
    }
    // A page like the destination page: Back, Next, Cancel and an edit.
    HWND MakeWizard(const char* cancelText = "Cancel") {
        main = CreateWindow("Wizard", "Wizard", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, 76, 77,
                            488, 326, nullptr, nullptr, nullptr, nullptr);
        Button("< Back", 100, 152);
        Button("Next >", 101, 262);
        Button(cancelText, 102, 372);
        edit = CreateWindow("EDIT", "C:\\", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 92, 440, 26, main,
                            reinterpret_cast<HMENU>(103), nullptr, nullptr);
        status = CreateWindow("STATIC", "", WS_CHILD | WS_VISIBLE | WS_BORDER | SS_LEFTNOWORDWRAP, 40, 120, 400, 20,
                              main, reinterpret_cast<HMENU>(106), nullptr, nullptr);
        return main;
    }
    void Button(const char* text, int id, int x) {
        CreateWindow("BUTTON", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP, x, 266, 100, 28, main,
                     reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    }
    // The program's message loop.
    int Loop() {
        MSG m;
        int rounds = 0;
        // The limit keeps a session that never quits from hanging the test run. A loop ended by
        // the quit message returns the number of messages handled; one ended by the limit returns
        // 1001, so "less than 1000" means a proper end.
        while (GetMessage(&m, nullptr, 0, 0) && rounds++ < 1000) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        return rounds;
    }
    HWND main = nullptr, edit = nullptr, status = nullptr;
};

struct WordCase {
    const char* script;
    std::vector<std::string> events;
};

TEST_F(ScriptTest, EachWordDeliversItsInput) {
    const WordCase cases[] = {
        {"cancel\n", {"command 102"}},
        {"finish\n", {"command 102"}},  // no "Finish" button: the id 102
        {"next\ncancel\n", {"command 101", "command 102"}},
        {"back\ncancel\n", {"command 100", "command 102"}},
        {"NEXT\nCancel\n", {"command 101", "command 102"}},  // words without regard to case
        {"  # a comment\n\nnext\n\ncancel  \n", {"command 101", "command 102"}},
        {"key enter\ncancel\n", {"key 13", "command 102"}},
        {"key escape\ncancel\n", {"key 27", "command 102"}},
        {"close\n", {"close"}},
        {"", {"close"}},  // the end of the script is Close
        {"next\n", {"command 101", "close"}},
    };
    for (const WordCase& c : cases) {
        SCOPED_TRACE(c.script);
        // All cases run in one test, so SetUp has run only once; each case resets the session and
        // registers the class anew before it makes its window.
        HeadlessUiReset();
        events.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = WizardProc;
        wc.lpszClassName = "Wizard";
        RegisterClass(&wc);
        MakeWizard();
        HeadlessUiSetScript(c.script);
        Loop();
        EXPECT_EQ(events, c.events);
        // Reaching the end of the script and closing the window counts as a normal end, not as a
        // failure.
        EXPECT_EQ(HeadlessUiExitStatus(), 0) << HeadlessUiStopReason();
        EXPECT_FALSE(HeadlessUiIsWindow(main));
    }
}

TEST_F(ScriptTest, FinishMatchesItsButtonText) {
    MakeWizard("Finish");
    HeadlessUiSetScript("finish\n");
    Loop();
    EXPECT_EQ(events, (std::vector<std::string>{"command 102"}));
    std::vector<std::string> clicks = HeadlessUiLogEvents("click");
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(Field(clicks[0], "text"), "Finish");
    // With this text on button 102 the hints offer "finish" where they would otherwise offer
    // "cancel".
    EXPECT_NE(HeadlessUiLastRender().find("actions: back, next, finish,"), std::string::npos);
}

TEST_F(ScriptTest, DestinationTypesIntoTheEditField) {
    MakeWizard();
    HeadlessUiSetScript("destination D:\\New Folder\\x\nnext\ndestination\nnext\ncancel\n");
    HWND editHandle = edit;
    std::vector<std::string> seen;
    MSG m;
    // Loop cannot be used here, because the field has to be read right after each click and before
    // the next line of the script changes it.
    while (GetMessage(&m, nullptr, 0, 0)) {
        TranslateMessage(&m);
        DispatchMessage(&m);
        // Three clicks are made but only two are sampled: the click on Cancel destroys the window
        // and the edit field with it, so the handle is no longer valid by then.
        if (m.message == WM_LBUTTONUP && HeadlessUiIsWindow(editHandle)) {
            HeadlessWindowInfo info;
            HeadlessUiWindowInfo(editHandle, &info);
            seen.push_back(info.text);
        }
    }
    // "destination" without a text empties the field; it does not leave the old path there.
    EXPECT_EQ(seen, (std::vector<std::string>{"D:\\New Folder\\x", ""}));
    std::vector<std::string> typed = HeadlessUiLogEvents("type");
    ASSERT_EQ(typed.size(), 2u);
    EXPECT_EQ(Field(typed[0], "text"), "D:\\New Folder\\x");
}

TEST_F(ScriptTest, KeysGoToTheFocusedWindowOfTheActiveWindow) {
    MakeWizard();
    HeadlessUiSetScript("key enter\ncancel\n");
    Loop();
    std::vector<std::string> keys = HeadlessUiLogEvents("key");
    ASSERT_EQ(keys.size(), 1u);
    // No control has been given the focus, so the key goes to the main window itself, hwnd=1.
    EXPECT_EQ(keys[0], "key hwnd=1 id=0 key=enter vk=13");
}

struct MismatchCase {
    const char* script;
    const char* reason;
};

TEST_F(ScriptTest, ActionsThatDoNotFitStopWithStatusThree) {
    const MismatchCase cases[] = {
        {"answer yes\n", "no message box is open (the window \"Wizard\" is)"},
        {"overwrite yes\n", "dialog 108 is not open (the window \"Wizard\" is)"},
        {"abort cancel\n", "dialog 107 is not open (the window \"Wizard\" is)"},
        {"jump\n", "unknown action 'jump'"},
        {"next please\n", "'next' takes no argument"},
        {"key space\n", "'key' takes enter or escape"},
        {"overwrite maybe\n", "'overwrite' takes yes, all or no"},
        {"when Copying\nnext\n", "the program waits for input and the status line \"\" does not contain \"Copying\""},
    };
    for (const MismatchCase& c : cases) {
        SCOPED_TRACE(c.script);
        HeadlessUiReset();
        events.clear();
        WNDCLASS wc{};
        wc.lpfnWndProc = WizardProc;
        wc.lpszClassName = "Wizard";
        RegisterClass(&wc);
        MakeWizard();
        HeadlessUiSetScript(c.script);
        EXPECT_LT(Loop(), 1000);
        EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
        EXPECT_EQ(HeadlessUiStopReason(), c.reason);
        // Not even a close may arrive: a script that does not fit stops the session without
        // touching the window.
        EXPECT_TRUE(events.empty());
        // A "when" that can no longer be met is logged as a stall, the other cases as a mismatch.
        // The sum checks that exactly one of the two is written.
        EXPECT_EQ(HeadlessUiLogEvents("mismatch").size() + HeadlessUiLogEvents("stall").size(), 1u);
    }
}

TEST_F(ScriptTest, ButtonsMissingFromThePageDoNotFit) {
    main = CreateWindow("Wizard", "Wizard", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                        nullptr, nullptr, nullptr);
    // This is the window's only button, so "back" is a known word that finds nothing to press.
    Button("Cancel", 102, 10);
    HeadlessUiSetScript("back\n");
    Loop();
    EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
    EXPECT_EQ(HeadlessUiStopReason(), "the window \"Wizard\" has no button for 'back'");
    std::vector<std::string> mismatch = HeadlessUiLogEvents("mismatch");
    ASSERT_EQ(mismatch.size(), 1u);
    EXPECT_EQ(Field(mismatch[0], "line"), "1");
    EXPECT_EQ(Field(mismatch[0], "action"), "back");
}

TEST_F(ScriptTest, AWindowThatIgnoresTheEndOfScriptCloseStalls) {
    ignoreClose = true;
    MakeWizard();
    HeadlessUiSetScript("next\n");
    EXPECT_LT(Loop(), 1000);
    // The close at the end of the script is sent once. When the window is still there at the next
    // wait, nothing is left to deliver, and that is the stall.
    EXPECT_EQ(events, (std::vector<std::string>{"command 101", "close"}));
    EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
    EXPECT_EQ(HeadlessUiLogEvents("script-end").size(), 1u);
    EXPECT_EQ(HeadlessUiLogEvents("stall").size(), 1u);
}

TEST_F(ScriptTest, WaitWithoutAnyWindowEndsTheSession) {
    HeadlessUiSetScript("next\n");
    MSG m;
    // The script still has a line, but there is no window to take it, so GetMessage returns 0 as
    // for a quit instead of waiting.
    EXPECT_FALSE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
    EXPECT_EQ(HeadlessUiStopReason(), "no window is open");
}

// A long operation like the extraction run: it sets the status line per
// file and pumps messages; Cancel is seen only through the pump.
int RunFiles(HWND status, int files) {
    for (int i = 1; i <= files; i++) {
        std::string text = " Copying: C:\\DEST\\FILE" + std::to_string(i) + ".TXT";
        // The text is set before the pump, so a "when" is tested against the current file and the
        // action arrives while that file is shown.
        SendMessage(status, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        for (const std::string& e : events)
            if (e == "command 102") return i;
    }
    return 0;
}

TEST_F(ScriptTest, WhenHoldsTheActionUntilTheStatusLineShowsTheText) {
    ignoreClose = false;
    MakeWizard();
    HeadlessUiSetScript("when FILE3.TXT\ncancel\n");
    // The pumps for files 1 and 2 deliver nothing. At file 3 the text matches, Cancel is
    // dispatched by that same pump, and the check after it returns 3.
    EXPECT_EQ(RunFiles(status, 6), 3);
    EXPECT_EQ(HeadlessUiExitStatus(), 0);
    std::vector<std::string> met = HeadlessUiLogEvents("when-met");
    ASSERT_EQ(met.size(), 1u);
    EXPECT_EQ(Field(met[0], "status"), " Copying: C:\\DEST\\FILE3.TXT");
    // No wait happened: the action came at a pump.
    EXPECT_TRUE(HeadlessUiLogEvents("wait").empty());
}

TEST_F(ScriptTest, WhenRightAfterAnActionHoldsDuringThatCommand) {
    runOnNext = true;
    MakeWizard();
    // Next starts the long operation at once; no wait comes before it ends.
    HeadlessUiSetScript("next\nwhen FILE2.TXT\ncancel\n");
    Loop();
    // Cancel arrives inside the command of Next, through the pump of file 2. The note "cancelled
    // at 2" comes last because it is added only after RunFiles has returned.
    EXPECT_EQ(events, (std::vector<std::string>{"command 101", "command 102", "cancelled at 2"}));
    // The pump took the quit message of the destroyed window, as on Windows,
    // so the loop waits with no window left: the session ends, never hangs.
    EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
    EXPECT_EQ(HeadlessUiStopReason(), "no window is open");
}

TEST_F(ScriptTest, WhenAlreadyMetAtAWaitDeliversAtOnce) {
    MakeWizard();
    SetWindowText(status, "Ready");
    // Part of the status text is enough: "Rea" is found in "Ready".
    HeadlessUiSetScript("when Rea\ncancel\n");
    Loop();
    EXPECT_EQ(events, (std::vector<std::string>{"command 102"}));
    EXPECT_EQ(HeadlessUiExitStatus(), 0);
}

TEST_F(ScriptTest, WhenNeverMetStopsAtTheNextWait) {
    MakeWizard();
    HeadlessUiSetScript("when FILE9.TXT\ncancel\n");
    EXPECT_EQ(RunFiles(status, 4), 0);
    EXPECT_EQ(HeadlessUiExitStatus(), 0);  // still running: the pumps went on
    Loop();
    EXPECT_EQ(HeadlessUiExitStatus(), HEADLESS_EXIT_SCRIPT);
    // The cancel behind an unmet "when" is dropped, not delivered late.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(HeadlessUiLogEvents("stall").size(), 1u);
}

TEST_F(ScriptTest, WhenAtTheEndOfTheScriptClosesOnceMet) {
    MakeWizard();
    HeadlessUiSetScript("when FILE2\n");
    // No action follows the "when", so it holds back the close that ends the script. RunFiles
    // stops only for command 102 and so goes on to file 3 after the window has closed at file 2.
    RunFiles(status, 3);
    EXPECT_EQ(events, (std::vector<std::string>{"close"}));
    EXPECT_FALSE(HeadlessUiIsWindow(main));
}

TEST_F(ScriptTest, RenderingShowsThePageAndFittingActions) {
    MakeWizard();
    SetWindowText(status, " Copying: A&B");
    HeadlessUiSetScript("cancel\n");
    Loop();
    std::string render = HeadlessUiLastRender();
    EXPECT_EQ(render.rfind("=== Wizard ===\n", 0), 0u);
    EXPECT_NE(render.find("[C:\\"), std::string::npos);
    EXPECT_NE(render.find(" Copying: AB"), std::string::npos);  // & is a mnemonic mark
    size_t back = render.find("[ < Back ]"), next = render.find("[ Next > ]"), cancel = render.find("[ Cancel ]");
    ASSERT_NE(back, std::string::npos);
    EXPECT_LT(back, next);
    EXPECT_LT(next, cancel);
    // npos is the largest value of its type, so the comparison above would also pass if the Cancel
    // button were absent; this check rules that out.
    EXPECT_NE(cancel, std::string::npos);
    EXPECT_EQ(render.find('\n', back), render.find('\n', cancel));  // one row
    EXPECT_NE(render.find("actions: back, next, cancel, destination TEXT, key enter, key escape, close\n"),
              std::string::npos);
    std::vector<std::string> waits = HeadlessUiLogEvents("wait");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0], "wait hwnd=1 id=0 text=\"Wizard\"");
}

TEST_F(ScriptTest, RenderingAndEchoGoToTheRenderStream) {
    MakeWizard();
    FILE* stream = tmpfile();
    ASSERT_NE(stream, nullptr);
    HeadlessUiSetRenderStream(stream);
    HeadlessUiSetScript("next\ncancel\n");
    Loop();
    // The stream is detached before it is read and closed, so that no later rendering writes to a
    // closed file.
    HeadlessUiSetRenderStream(nullptr);
    // A stream that was written to must be repositioned before it can be read.
    rewind(stream);
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, stream)) text += buf;
    fclose(stream);
    size_t first = text.find("=== Wizard ===\n");
    size_t echo = text.find("> next\n");
    // Starting one past the first header finds the next rendering. The order to prove is window,
    // echo of the action, then the window again.
    size_t second = text.find("=== Wizard ===\n", first + 1);
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(echo, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, echo);
    EXPECT_LT(echo, second);
    EXPECT_NE(text.find("> cancel\n", second), std::string::npos);
}

// Ends the dialog with the id of the pressed button as its result. IDCANCEL is left unanswered, so
// Escape does not close the dialog and the script must choose a real button.
INT_PTR CALLBACK EndOnCommand(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) != IDCANCEL) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

LRESULT CALLBACK AskingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == 102) {
        // The message box and the dialog are modal: each waits for input inside this command, so
        // the following script lines go to them and not to the window.
        int answer = MessageBox(window, "Really?", "Question", MB_YESNO);
        events.push_back("answer " + std::to_string(answer));
        INT_PTR r = DialogBox(nullptr, MAKEINTRESOURCE(107), window, EndOnCommand);
        events.push_back("dialog " + std::to_string(r));
        // Only the result 108 closes the window; any other leaves it open for another round of
        // questions.
        if (r == 108) DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProc(window, message, wParam, lParam);
}

TEST_F(ScriptTest, QuestionsNestedInACommandTakeTheNextLines) {
    WNDCLASS wc{};
    wc.lpfnWndProc = AskingProc;
    wc.lpszClassName = "Asking";
    RegisterClass(&wc);
    main = CreateWindow("Asking", "Asking", WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                        nullptr, nullptr, nullptr);
    Button("Cancel", 102, 10);
    // The first round answers no, 7, tries Escape without effect and continues with 109, so the
    // window stays. The second answers yes, 6, and ends with 108, which destroys it.
    HeadlessUiSetScript("cancel\nanswer no\nkey escape\nabort continue\ncancel\nanswer yes\nabort cancel\n");
    Loop();
    EXPECT_EQ(events, (std::vector<std::string>{"answer 7", "dialog 109", "answer 6", "dialog 108"}));
    EXPECT_EQ(HeadlessUiExitStatus(), 0) << HeadlessUiStopReason();
    std::vector<std::string> waits = HeadlessUiLogEvents("wait");
    // Each of the seven lines is taken at a wait of its own, including the Escape that changes
    // nothing.
    ASSERT_EQ(waits.size(), 7u);
    EXPECT_EQ(Field(waits[1], "text"), "Question");
    EXPECT_EQ(Field(waits[2], "text"), "Abort Extraction");
}

}  // namespace
