// Wizard navigation and the main window in-process: the command table, Enter
// and Escape on every page, the destination check, Finish with its drive and
// directory change, and the run's notifications.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/param_name.h"
#include "tests/ui/ui_fixture.h"

namespace {

namespace fs = std::filesystem;

// Starts every test on the welcome page of a running wizard whose archive is empty, so a run
// started by Next ends at once. The order in SetUp matters: the platform has to exist before Start
// makes the window, and UseSetup rebuilds a page of that window.
class NavigationTest : public WizardTest {
  protected:
    void SetUp() override {
        WizardTest::SetUp();
        Start();
        UseSetup("Install Lumora v3.0", "", 0, 0);
    }
    // SendMessage returns only when the window procedure is done, so a Next that starts the run
    // has also finished it by the time this returns. The tests therefore check the state on the
    // very next line, without a message loop.
    static LRESULT Command(int id) { return SendMessage(MainWindow, WM_COMMAND, id, 0); }
    static LRESULT Key(WPARAM key) { return SendMessage(MainWindow, WM_KEYDOWN, key, 0); }
    static bool WindowAlive() { return HeadlessUiIsWindow(MainWindow); }
    static std::string EditText() {
        // Holds 299 characters and the NUL; a longer text in the edit comes back cut to that.
        char text[300] = "";
        GetWindowText(EditControl, text, sizeof text);
        return text;
    }
    static void Type(const char* text) { SetWindowText(EditControl, text); }
    // The destination page with text typed into its edit.
    void OnDestinationPage(const char* text) {
        // A failed ASSERT in here leaves only this helper, not the test that called it.
        Command(IDC_NEXT);
        ASSERT_EQ(CurrentPage, PAGE_DESTINATION);
        Type(text);
        // Events counted by the caller start after the page was built and the text set.
        HeadlessUiClearLog();
    }
};

TEST_F(NavigationTest, BackAndNextKeepTheTypedDestination) {
    strcpy(DestinationPath, "C:\\Lumora");
    Command(IDC_NEXT);
    ASSERT_EQ(CurrentPage, PAGE_DESTINATION);
    EXPECT_EQ(EditText(), "C:\\Lumora");
    Type("D:\\Typed\\Here");
    Command(IDC_BACK);
    EXPECT_EQ(CurrentPage, PAGE_WELCOME);
    // Back stores the typed text as well, not only Next; without that the page would come up with
    // the old folder again.
    EXPECT_STREQ(DestinationPath, "D:\\Typed\\Here");
    Command(IDC_NEXT);
    ASSERT_EQ(CurrentPage, PAGE_DESTINATION);
    EXPECT_EQ(EditText(), "D:\\Typed\\Here");
}

TEST_F(NavigationTest, CommandsThatDoNothingOnAPage) {
    Command(IDC_BACK);  // no Back on the welcome page
    EXPECT_EQ(CurrentPage, PAGE_WELCOME);
    // ShowPage only builds the page. The run is started by Next on the destination page, so
    // nothing is extracted here and the wizard stays where it is put.
    ShowPage(PAGE_EXTRACTING);
    Command(IDC_BACK);
    Command(IDC_NEXT);
    EXPECT_EQ(CurrentPage, PAGE_EXTRACTING);
    ShowPage(PAGE_COMPLETE);
    Command(IDC_BACK);
    Command(IDC_NEXT);
    EXPECT_EQ(CurrentPage, PAGE_COMPLETE);
    EXPECT_TRUE(WindowAlive());
}

TEST_F(NavigationTest, MissingDestinationAnsweredNoThenYes) {
    OnDestinationPage("C:\\New\\Dest");
    HeadlessUiSetScript("answer no\n");
    Command(IDC_NEXT);
    EXPECT_EQ(CurrentPage, PAGE_DESTINATION);
    EXPECT_EQ(EditText(), "C:\\New\\Dest");
    // The outer folder is checked, so a "no" that had already made part of the path would be
    // noticed.
    EXPECT_FALSE(fs::exists(DriveC() / "New"));
    std::vector<std::string> box = Events("msgbox-open", {"caption=\"Destination Folder\""});
    ASSERT_EQ(box.size(), 1u) << LogText();
    // The log doubles each backslash of a quoted text, and the C++ literal doubles them once more.
    EXPECT_NE(box[0].find("text=\"The folder C:\\\\New\\\\Dest does not exist.  Would you like to "
                          "create it?\""),
              std::string::npos)
        << box[0];
    // 4 is MB_YESNO without an icon.
    EXPECT_NE(box[0].find("style=" + std::string("0x00000004")), std::string::npos) << box[0];

    HeadlessUiSetScript("answer yes\n");
    Command(IDC_NEXT);
    // Neither New nor Dest existed: a "yes" creates every missing level of the path.
    EXPECT_TRUE(fs::is_directory(DriveC() / "New" / "Dest"));
    // An empty archive: the run completes at once.
    EXPECT_EQ(CurrentPage, PAGE_COMPLETE);
    EXPECT_STREQ(DestinationPath, "C:\\New\\Dest");
    // The log was not cleared between the two attempts, so this counts both questions.
    EXPECT_EQ(Events("msgbox-open").size(), 2u) << LogText();
}

TEST_F(NavigationTest, DestinationThatIsAFileIsRefusedWithoutACreateQuestion) {
    std::ofstream(DriveC() / "NOTES.TXT") << "not a folder";
    OnDestinationPage("C:\\NOTES.TXT");
    HeadlessUiSetScript("answer ok\n");
    Command(IDC_NEXT);
    EXPECT_EQ(CurrentPage, PAGE_DESTINATION);
    EXPECT_EQ(EditText(), "C:\\NOTES.TXT");
    std::vector<std::string> boxes = Events("msgbox-open");
    // Exactly one box, the error: a path taken by a file must not lead to the offer to create a
    // folder there.
    ASSERT_EQ(boxes.size(), 1u) << LogText();
    EXPECT_NE(boxes[0].find("caption=\"Folder Creation Error\""), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("text=\"The self-extractor was unable to create the folder "
                            "C:\\\\NOTES.TXT.  Please enter another folder name.\""),
              std::string::npos)
        << boxes[0];
    // 0x10 is the error icon, with OK as the only button.
    EXPECT_NE(boxes[0].find("style=0x00000010"), std::string::npos) << boxes[0];
    EXPECT_TRUE(fs::is_regular_file(DriveC() / "NOTES.TXT"));
}

TEST_F(NavigationTest, TypedDestinationLongerThanAPathIsRefusedWhole) {
    strcpy(DestinationPath, "C:\\Lumora");
    // 3 + 150 + 1 + 150 = 304 characters, more than a DOS path holds and more than EditText can
    // read back.
    const std::string typed = "C:\\" + std::string(150, 'a') + "\\" + std::string(150, 'b');
    OnDestinationPage(typed.c_str());
    HeadlessUiSetScript("answer ok\n");
    Command(IDC_NEXT);
    // The folder cannot be made; what fits of the text is shown, nothing is
    // created, and the user keeps what was typed.
    EXPECT_EQ(CurrentPage, PAGE_DESTINATION);
    // 299 is the limit of EditText's buffer, not of the edit control: the visible start of the
    // text is unchanged.
    EXPECT_EQ(EditText(), typed.substr(0, 299));
    std::vector<std::string> boxes = Events("msgbox-open");
    ASSERT_EQ(boxes.size(), 1u) << LogText();
    // The message shows the first 259 characters: 3 + 150 + 1 leaves 105 of the 150 b's. Only the
    // message is cut; the cut path is never used as a destination.
    std::string shown = "C:\\\\" + std::string(150, 'a') + "\\\\" + std::string(105, 'b');
    EXPECT_NE(boxes[0].find("caption=\"Folder Creation Error\""), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("text=\"The self-extractor was unable to create the folder " + shown +
                            ".  Please enter another folder name.\""),
              std::string::npos)
        << boxes[0];
    // Not even the first folder, whose own name would be short enough, is made on the way to the
    // refusal.
    EXPECT_FALSE(fs::exists(DriveC() / std::string(150, 'a')));
    EXPECT_STREQ(DestinationPath, "C:\\Lumora");
    // Back does not cut it into another folder either: the earlier one stays.
    Command(IDC_BACK);
    EXPECT_EQ(CurrentPage, PAGE_WELCOME);
    EXPECT_STREQ(DestinationPath, "C:\\Lumora");
}

TEST_F(NavigationTest, TypedDestinationIsWindowsTextAndBecomesADosPath) {
    // 0xFC is u with diaeresis in the Windows code page, 0x81 in the OEM one.
    OnDestinationPage("C:\\M\xFCller");
    HeadlessUiSetScript("answer yes\n");
    Command(IDC_NEXT);
    std::vector<std::string> boxes = Events("msgbox-open");
    ASSERT_EQ(boxes.size(), 1u) << LogText();
    // The log writes Windows text in UTF-8.
    EXPECT_NE(boxes[0].find("The folder C:\\\\M\xC3\xBCller does not exist."), std::string::npos) << boxes[0];
    // The stored path is OEM text, because DOS calls use it; the edit and the message box hold
    // Windows text. The conversion happens once on the way in and once on the way back out.
    EXPECT_STREQ(DestinationPath, "C:\\M\x81ller");
    EXPECT_TRUE(fs::is_directory(DriveC() / "M\xC3\xBCller"));  // the host's UTF-8
    EXPECT_EQ(CurrentPage, PAGE_COMPLETE);
    // Shown again as Windows text.
    ShowPage(PAGE_DESTINATION);
    EXPECT_EQ(EditText(), "C:\\M\xFCller");
}

TEST_F(NavigationTest, ExistingFoldersAreAcceptedWithoutAQuestion) {
    fs::create_directories(DriveD() / "Apps" / "Lumora");
    // The root of C:, a folder on D: typed in another case than it has on disk, and the root of
    // D:. The lookup ignores case, yet DestinationPath keeps the spelling that was typed.
    for (const char* folder : {"C:\\", "d:\\apps\\lumora", "D:\\"}) {
        SCOPED_TRACE(folder);
        // Each round ends on the complete page, so the next one has to bring the destination page
        // back first.
        ShowPage(PAGE_DESTINATION);
        Type(folder);
        HeadlessUiClearLog();
        Command(IDC_NEXT);
        EXPECT_TRUE(Events("msgbox-open").empty()) << LogText();
        EXPECT_EQ(CurrentPage, PAGE_COMPLETE);
        EXPECT_STREQ(DestinationPath, folder);
    }
}

TEST_F(NavigationTest, RunStartsAfterTheExtractingPageIsShown) {
    OnDestinationPage("C:\\");
    Command(IDC_NEXT);
    // The page was built and painted before the run reported its end.
    const std::vector<std::string>& log = HeadlessUiLog();
    // The size of the log stands for "not found". A page or paint event that never came then keeps
    // that value, which is not below complete, and the comparison fails.
    size_t page = log.size(), paint = log.size(), complete = log.size();
    for (size_t i = 0; i < log.size(); ++i) {
        // Only the first match of each event is kept; a later repaint does not move the index.
        if (page == log.size() && log[i].find("text=\"Extracting Files\"") != std::string::npos) page = i;
        if (paint == log.size() && log[i].find("fill ") == 0) paint = i;
        if (complete == log.size() && log[i].find("text=\"Finish\"") != std::string::npos) complete = i;
    }
    EXPECT_LT(page, complete) << LogText();
    EXPECT_LT(paint, complete) << LogText();
    EXPECT_EQ(CurrentPage, PAGE_COMPLETE);
}

// One key press on one page. When windowAfter is false, pageAfter is not looked at and its 0 has
// no meaning.
struct KeyCase {
    uint16_t page;
    WPARAM key;
    // The answer to a dialog the key opens; empty where none is expected.
    const char* script;
    uint16_t pageAfter;
    bool windowAfter;
    bool opensFinishFile;
    uint16_t cancelAfter;
};
void PrintTo(const KeyCase& c, std::ostream* os) {
    // Indexed by the page number, so the names must stay in the order of the PAGE_ values.
    static const char* const pages[] = {"welcome", "destination", "extracting", "complete"};
    *os << pages[c.page] << ", " << (c.key == VK_RETURN ? "Enter" : "Escape") << (*c.script ? ", " : "") << c.script;
}

class KeyTest : public NavigationTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTest, EnterAndEscape) {
    const KeyCase& c = GetParam();
    // The folder exists, so Enter on the destination page runs without a question that the empty
    // script could not answer.
    fs::create_directories(DriveC() / "DEST");
    // Set in every case, so the test also shows that leaving from an earlier page opens nothing.
    // The file itself is not created: the shell call is logged whether or not it succeeds.
    strcpy(::Setup.FinishFile, "README.TXT");
    strcpy(DestinationPath, "C:\\DEST");
    // The later pages are reached by way of the destination page, which takes C:\DEST into its
    // edit.
    if (c.page != PAGE_WELCOME) ShowPage(PAGE_DESTINATION);
    if (c.page != PAGE_DESTINATION && c.page != PAGE_WELCOME) ShowPage(c.page);
    HeadlessUiClearLog();
    HeadlessUiSetScript(c.script);
    Key(c.key);
    EXPECT_EQ(HeadlessUiExitStatus(), 0) << HeadlessUiStopReason();
    EXPECT_EQ(WindowAlive(), c.windowAfter);
    if (c.windowAfter) {
        EXPECT_EQ(CurrentPage, c.pageAfter);
    }
    EXPECT_EQ(Events("shell").size(), c.opensFinishFile ? 1u : 0u) << LogText();
    EXPECT_EQ(CancelRequested, c.cancelAfter);
}

// On the complete page Escape does the same as Enter, since the Finish button carries the Cancel
// command. While extracting, Enter does nothing and Escape asks first; even "cancel" only sets the
// request and leaves the window standing.
INSTANTIATE_TEST_SUITE_P(
    Pages, KeyTest,
    ::testing::Values(KeyCase{PAGE_WELCOME, VK_RETURN, "", PAGE_DESTINATION, true, false, 0},
                      KeyCase{PAGE_WELCOME, VK_ESCAPE, "", 0, false, false, 0},
                      // Enter on the destination page accepts the existing folder and runs.
                      KeyCase{PAGE_DESTINATION, VK_RETURN, "", PAGE_COMPLETE, true, false, 0},
                      KeyCase{PAGE_DESTINATION, VK_ESCAPE, "", 0, false, false, 0},
                      KeyCase{PAGE_EXTRACTING, VK_RETURN, "", PAGE_EXTRACTING, true, false, 0},
                      KeyCase{PAGE_EXTRACTING, VK_ESCAPE, "abort continue\n", PAGE_EXTRACTING, true, false, 0},
                      KeyCase{PAGE_EXTRACTING, VK_ESCAPE, "abort cancel\n", PAGE_EXTRACTING, true, false, 1},
                      KeyCase{PAGE_COMPLETE, VK_RETURN, "", 0, false, true, 0},
                      KeyCase{PAGE_COMPLETE, VK_ESCAPE, "", 0, false, true, 0}),
    ParamName());

TEST_F(NavigationTest, OtherKeysDoNothing) {
    // A letter, Tab and Space: the main window itself gives them no meaning.
    for (WPARAM key : {(WPARAM)'A', (WPARAM)0x09, (WPARAM)0x20}) {
        EXPECT_EQ(Key(key), 0);
        EXPECT_EQ(CurrentPage, PAGE_WELCOME);
    }
    EXPECT_TRUE(WindowAlive());
}

TEST_F(NavigationTest, CancelOnTheFirstPagesEndsTheProgram) {
    Command(IDC_CANCEL);
    EXPECT_FALSE(WindowAlive());
    // The message loop would end: GetMessage reports the quit.
    MSG msg;
    // GetMessage returns 0 only for WM_QUIT, so this also shows that no other message is waiting
    // ahead of it.
    EXPECT_FALSE(GetMessage(&msg, 0, 0, 0));
}

TEST_F(NavigationTest, CancelWhileExtractingAsksFirst) {
    ShowPage(PAGE_EXTRACTING);
    HeadlessUiSetScript("abort continue\n");
    Command(IDC_CANCEL);
    EXPECT_EQ(CancelRequested, 0);
    HeadlessUiSetScript("abort cancel\n");
    Command(IDC_CANCEL);
    EXPECT_EQ(CancelRequested, 1);
    // The window stays until the run returns.
    EXPECT_TRUE(WindowAlive());
    // Both commands opened the question; the first answer does not silence the second.
    EXPECT_EQ(Events("dialog-open", {"template=107"}).size(), 2u);
}

TEST_F(NavigationTest, FinishOpensTheFileInTheDestinationAndRestoresDriveAndDirectory) {
    fs::create_directories(DriveD() / "dest");
    fs::create_directories(DriveC() / "WORK");
    std::ofstream(DriveD() / "dest" / "README.TXT") << "read me";
    // A folder other than the root, so that a drive restored without its directory would be
    // noticed.
    ASSERT_EQ(HeadlessFsSetCurrent('C', "C:\\WORK"), 0);
    strcpy(::Setup.FinishFile, "README.TXT");
    strcpy(DestinationPath, "d:\\dest");  // a lower-case drive letter
    ShowPage(PAGE_DESTINATION);
    ShowPage(PAGE_EXTRACTING);
    ShowPage(PAGE_COMPLETE);
    HeadlessUiClearLog();
    Command(IDC_CANCEL);

    std::vector<std::string> shell = Events("shell");
    ASSERT_EQ(shell.size(), 1u) << LogText();
    EXPECT_NE(shell[0].find("op=\"open\" file=\"README.TXT\" params=\"\" dir=\""), std::string::npos) << shell[0];
    // 1 is SW_SHOWNORMAL.
    EXPECT_NE(shell[0].find("\" show=1"), std::string::npos) << shell[0];
    // While the file is opened the destination is the current drive and folder.
    EXPECT_NE(shell[0].find("drive=D:"), std::string::npos) << shell[0];
    // The path may carry the typed spelling or the one on disk, so it is compared in capitals. The
    // cast in the loop matters because toupper is undefined for negative values, which a plain
    // char above 7Fh can be.
    std::string upper = shell[0];
    for (char& c : upper) c = (char)toupper((unsigned char)c);
    EXPECT_NE(upper.find("CWD=\"D:\\\\DEST\""), std::string::npos) << shell[0];
    EXPECT_NE(upper.find("DIR=\"D:\\\\DEST\""), std::string::npos) << shell[0];
    // ShellExecute reports success by a value above 32; 33 is the headless shell's.
    EXPECT_NE(shell[0].find("result=33"), std::string::npos) << shell[0];
    // Afterwards the drive and folder are what they were.
    EXPECT_EQ(RtGetDrive(), 3);
    char cwd[260];
    ASSERT_EQ(RtGetCurrentDir(cwd, sizeof cwd), 0);
    EXPECT_STRCASEEQ(cwd, "C:\\WORK");
    EXPECT_FALSE(WindowAlive());
}

// A drive is a letter and a colon: a destination relative to the current
// folder ("Demo", "DEST") keeps the current drive, and the shell is given
// the folder whole.
struct FinishFolderCase {
    // "Demo" and "DEST" begin with D on purpose: code that took the first letter for a drive
    // without looking for the colon would switch to D:.
    const char* destination;
    const char* drive;
    const char* folder;  // as the log quotes it, in capitals
};
void PrintTo(const FinishFolderCase& c, std::ostream* os) { *os << "destination " << c.destination; }

class FinishFolderTest : public NavigationTest, public ::testing::WithParamInterface<FinishFolderCase> {};

INSTANTIATE_TEST_SUITE_P(Destinations, FinishFolderTest,
                         ::testing::Values(FinishFolderCase{"Demo", "drive=C:", "C:\\\\WORK\\\\DEMO"},
                                           FinishFolderCase{"DEST", "drive=C:", "C:\\\\WORK\\\\DEST"},
                                           FinishFolderCase{"d:\\dest", "drive=D:", "D:\\\\DEST"}),
                         ParamName());

TEST_P(FinishFolderTest, FinishTakesADriveOnlyFromALetterAndAColon) {
    const FinishFolderCase& c = GetParam();
    // README.TXT is put into every candidate folder, on D: as well, so opening it would succeed in
    // the wrong one too. Only the drive and folder in the log tell the cases apart.
    for (const char* folder : {"Demo", "DEST"}) {
        fs::create_directories(DriveC() / "WORK" / folder);
        std::ofstream(DriveC() / "WORK" / folder / "README.TXT") << "read me";
    }
    fs::create_directories(DriveD() / "dest");
    std::ofstream(DriveD() / "dest" / "README.TXT") << "read me";
    ASSERT_EQ(HeadlessFsSetCurrent('C', "C:\\WORK"), 0);
    strcpy(::Setup.FinishFile, "README.TXT");
    strcpy(DestinationPath, c.destination);
    ShowPage(PAGE_COMPLETE);
    HeadlessUiClearLog();
    Command(IDC_CANCEL);
    std::vector<std::string> shell = Events("shell");
    ASSERT_EQ(shell.size(), 1u) << LogText();
    EXPECT_NE(shell[0].find(c.drive), std::string::npos) << shell[0];
    std::string upper = shell[0];
    for (char& ch : upper) ch = (char)toupper((unsigned char)ch);
    // The closing quote is part of the match, so the folder must end there and not merely start
    // that way.
    EXPECT_NE(upper.find(std::string("DIR=\"") + c.folder + "\""), std::string::npos) << shell[0];
    EXPECT_NE(shell[0].find("result=33"), std::string::npos) << shell[0];
    // Holds for the case on D: too, where Finish really changed the drive.
    EXPECT_EQ(RtGetDrive(), 3) << "the drive is given back";
}

TEST_F(NavigationTest, FinishWithAMissingFileReportsNothing) {
    strcpy(::Setup.FinishFile, "C:\\NOWHERE\\SETUP.EXE");
    strcpy(DestinationPath, "C:\\");
    ShowPage(PAGE_COMPLETE);
    HeadlessUiClearLog();
    Command(IDC_CANCEL);
    // 2 is the shell's "file not found". It is logged but not shown to the user, and the window
    // closes as it does after a success.
    EXPECT_EQ(Events("shell", {"result=2"}).size(), 1u) << LogText();
    EXPECT_TRUE(Events("msgbox-open").empty());
    EXPECT_FALSE(WindowAlive());
    EXPECT_EQ(RtGetDrive(), 3);
}

TEST_F(NavigationTest, FinishWithoutAFinishFileOnlyEnds) {
    // A destination on another drive, to show that with nothing to open the current drive is not
    // left changed.
    strcpy(DestinationPath, "D:\\");
    ShowPage(PAGE_COMPLETE);
    HeadlessUiClearLog();
    Command(IDC_CANCEL);
    EXPECT_TRUE(Events("shell").empty()) << LogText();
    EXPECT_FALSE(WindowAlive());
    EXPECT_EQ(RtGetDrive(), 3);
}

TEST_F(NavigationTest, ProgressRepaintsOnlyWhenTheValueChanges) {
    ShowPage(PAGE_EXTRACTING);
    HeadlessUiClearLog();
    SendMessage(MainWindow, WM_SFX_PROGRESS, 0, 0);  // equal to the value shown
    EXPECT_TRUE(Events("fill").empty()) << LogText();
    SendMessage(MainWindow, WM_SFX_PROGRESS, 250, 0);
    EXPECT_EQ(ProgressPermille, 250);
    // One repaint of the bar makes two fills, so the count staying at 2 below means that nothing
    // more was drawn.
    EXPECT_EQ(Events("fill").size(), 2u) << LogText();
    SendMessage(MainWindow, WM_SFX_PROGRESS, 250, 0);
    EXPECT_EQ(Events("fill").size(), 2u) << LogText();
    // A status text sets the status line, whether or not the value changed.
    SendMessage(MainWindow, WM_SFX_PROGRESS, 250, (LPARAM) " Copying: C:\\DEST\\A.TXT");
    EXPECT_EQ(HeadlessUiStatusText(), " Copying: C:\\DEST\\A.TXT");
    EXPECT_EQ(Info(TextControl).text, " Copying: C:\\DEST\\A.TXT");
    EXPECT_EQ(Events("fill").size(), 2u);
    // Only the low word is the value.
    SendMessage(MainWindow, WM_SFX_PROGRESS, 0x10000 + 300, 0);
    EXPECT_EQ(ProgressPermille, 300);
    // The word is widened without its sign: 0xFFFF is 65535, shown full.
    HeadlessUiClearLog();
    // Far above 1000 permille. The value is stored as it came, but the bar is limited to its full
    // width, x from 1 to 391; read with its sign it would be -1.
    SendMessage(MainWindow, WM_SFX_PROGRESS, 0xFFFF, 0);
    EXPECT_EQ(ProgressPermille, 65535);
    EXPECT_EQ(Events("fill", {"rgb=0,0,255", "rect=1,1,391,15"}).size(), 1u) << LogText();
}

TEST_F(NavigationTest, ProgressOutsideTheExtractingPageTouchesNoControl) {
    // On the welcome page TextControl is the description, which UseSetup left empty. A late
    // progress text must not overwrite it.
    HWND description = TextControl;
    SendMessage(MainWindow, WM_SFX_PROGRESS, 500, (LPARAM) " Copying: C:\\LATE.TXT");
    EXPECT_EQ(Info(description).text, "");
    EXPECT_TRUE(Events("fill").empty()) << LogText();
    EXPECT_EQ(CurrentPage, PAGE_WELCOME);
    // A late end of the run does not change the page either.
    SendMessage(MainWindow, WM_SFX_DONE, 1, 0);
    EXPECT_EQ(CurrentPage, PAGE_WELCOME);
}

TEST_F(NavigationTest, DoneMovesToTheCompletePageOnlyForACompletedRun) {
    ShowPage(PAGE_EXTRACTING);
    // wParam tells how the run ended: 1 for completed, 0 for not. After a 0 the page stays.
    SendMessage(MainWindow, WM_SFX_DONE, 0, 0);
    EXPECT_EQ(CurrentPage, PAGE_EXTRACTING);
    SendMessage(MainWindow, WM_SFX_DONE, 1, 0);
    EXPECT_EQ(CurrentPage, PAGE_COMPLETE);
    EXPECT_NE(HeadlessUiFindWindow("BUTTON", "Finish"), nullptr);
    EXPECT_EQ(HeadlessUiFindWindow("STATIC", ""), nullptr);  // the extracting page is gone
}

TEST_F(NavigationTest, CloseDuringTheRunBecomesACancel) {
    ShowPage(PAGE_EXTRACTING);
    // Set by hand to stand for a run in progress; none is really going on.
    RunActive = true;
    SendMessage(MainWindow, WM_CLOSE, 0, 0);
    EXPECT_FALSE(WindowAlive());
    // The window is destroyed at once, but a run would still be on the stack. CancelRequested
    // tells it to stop and WindowGone that there is no window left to report to.
    EXPECT_EQ(CancelRequested, 1);
    EXPECT_TRUE(WindowGone);
    // No run is there to clear the flag, so the test does it before the fixture cleans up.
    RunActive = false;
}

TEST_F(NavigationTest, CloseOutsideTheRunEndsWithoutCancel) {
    // The close command of the system menu, which the default handling turns into WM_CLOSE. With
    // no run active neither flag is set and nothing is opened.
    SendMessage(MainWindow, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(WindowAlive());
    EXPECT_EQ(CancelRequested, 0);
    EXPECT_FALSE(WindowGone);
    EXPECT_TRUE(Events("shell").empty());
}

struct HitCase {
    // The right and bottom of a window rectangle lie one past its last pixel, so -2 is the second
    // pixel from that edge, the mirror image of 1 on the left.
    int dx, dy;  // from the window's top-left corner; negative: from the far edge
    bool sizing;
};
void PrintTo(const HitCase& c, std::ostream* os) {
    *os << (c.dx >= 0 ? "left+" : "right") << c.dx << " " << (c.dy >= 0 ? "top+" : "bottom") << c.dy;
}

class HitTestTest : public NavigationTest, public ::testing::WithParamInterface<HitCase> {};

TEST_P(HitTestTest, FrameDoesNotOfferSizing) {
    RECT r = Info(MainWindow).screenRect;
    int x = GetParam().dx >= 0 ? r.left + GetParam().dx : r.right + GetParam().dx;
    int y = GetParam().dy >= 0 ? r.top + GetParam().dy : r.bottom + GetParam().dy;
    // WM_NCHITTEST carries screen coordinates, x in the low word and y in the high one.
    LPARAM point = MAKELONG(x, y);
    // The default answer is taken as the reference: it shows that the point really lies on a
    // sizing border, without which HTNOWHERE would prove little.
    LRESULT plain = DefWindowProc(MainWindow, WM_NCHITTEST, 0, point);
    LRESULT ours = SendMessage(MainWindow, WM_NCHITTEST, 0, point);
    if (GetParam().sizing) {
        // The codes for the four edges and four corners are consecutive from HTLEFT to
        // HTBOTTOMRIGHT, so this range covers them all.
        EXPECT_GE(plain, HTLEFT);
        EXPECT_LE(plain, HTBOTTOMRIGHT);
        // Without a sizing code Windows offers neither the sizing cursor nor a drag at that point.
        EXPECT_EQ(ours, HTNOWHERE);
    } else {
        EXPECT_EQ(ours, plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Points, HitTestTest,
                         ::testing::Values(HitCase{1, 100, true}, HitCase{-2, 100, true}, HitCase{100, 1, true},
                                           HitCase{100, -2, true}, HitCase{1, 1, true}, HitCase{-2, -2, true},
                                           HitCase{100, 12, false},    // the caption
                                           HitCase{200, 150, false}),  // the client area
                         ParamName());

}  // namespace
