// The two confirmation dialogs and CenterWindow, in-process: every button,
// Enter and Escape, the question text, centring, the topmost abort question,
// every control of the two templates, and the answers when a dialog cannot
// be shown.
#include <cstdio>
#include <cstring>

#include "tests/support/param_name.h"
#include "tests/ui/ui_fixture.h"

namespace {

class DialogTest : public WizardTest {
  protected:
    void SetUp() override {
        WizardTest::SetUp();
        Start();
        HeadlessUiClearLog();
    }
};

struct OverwriteCase {
    const char* script;
    uint16_t answer;
};
void PrintTo(const OverwriteCase& c, std::ostream* os) { *os << c.script; }

class OverwriteDialogTest : public DialogTest, public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(OverwriteDialogTest, ButtonGivesItsAnswer) {
    HeadlessUiSetScript(GetParam().script);
    EXPECT_EQ(AskOverwrite("C:\\Lumora\\misc\\copies.bat"), GetParam().answer) << LogText();
    EXPECT_EQ(HeadlessUiExitStatus(), 0) << HeadlessUiStopReason();
    // EndDialog always carries 0: the answer travels on its own.
    EXPECT_EQ(Events("dialog-end", {"template=108", "result=0"}).size(), 1u) << LogText();
}

INSTANTIATE_TEST_SUITE_P(Buttons, OverwriteDialogTest,
                         ::testing::Values(OverwriteCase{"overwrite yes\n", OVERWRITE_YES},
                                           OverwriteCase{"overwrite all\n", OVERWRITE_ALL},
                                           OverwriteCase{"overwrite no\n", OVERWRITE_NO},
                                           // Enter presses the default button, "&Yes".
                                           OverwriteCase{"key enter\n", OVERWRITE_YES},
                                           // Escape's cancel command is ignored; the dialog stays open.
                                           OverwriteCase{"key escape\noverwrite no\n", OVERWRITE_NO},
                                           OverwriteCase{"key escape\noverwrite all\n", OVERWRITE_ALL}),
                         ParamName());

TEST_F(DialogTest, OverwriteQuestionShowsTheWholePathCentred) {
    HeadlessUiSetScript("overwrite no\n");
    AskOverwrite("C:\\Lumora\\forms\\images\\smile.gif");
    std::vector<std::string> open = Events("dialog-open", {"template=108"});
    ASSERT_EQ(open.size(), 1u) << LogText();
    EXPECT_NE(open[0].find("caption=\"Confirm Overwrite\""), std::string::npos) << open[0];
    EXPECT_NE(open[0].find("centred=1"), std::string::npos) << open[0];
    // Only the abort question is kept above other windows.
    EXPECT_NE(open[0].find("topmost=0"), std::string::npos) << open[0];
    EXPECT_EQ(Events("dialog-item", {"id=112",
                                     "text=\"The file \\\"C:\\\\Lumora\\\\forms\\\\images\\\\smile.gif\\\" "
                                     "already exists.  Overwrite it?\""})
                  .size(),
              1u)
        << LogText();
    // Its owner is the main window, disabled while the question is open.
    EXPECT_NE(open[0].find("owner=" + std::to_string((uintptr_t)MainWindow & 0xFFFF)), std::string::npos) << open[0];
}

TEST_F(DialogTest, OverwriteQuestionFitsTheLongestPath) {
    // 259 characters, the longest path the run makes: the question keeps
    // the root and the name's last 42 characters, so that it fits its lines.
    std::string path = "C:\\" + std::string(256, 'A');
    HeadlessUiSetScript("overwrite yes\n");
    EXPECT_EQ(AskOverwrite(path.c_str()), OVERWRITE_YES);
    EXPECT_EQ(Events("dialog-item", {"id=112", "text=\"The file \\\"C:\\\\..." + std::string(42, 'A') +
                                                   "\\\" already exists.  Overwrite it?\""})
                  .size(),
              1u)
        << LogText();
}

struct AbortCase {
    const char* script;
    bool cancelled;
    int result;  // what DialogBox returned
};
void PrintTo(const AbortCase& c, std::ostream* os) { *os << c.script; }

class AbortDialogTest : public DialogTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortDialogTest, ButtonGivesItsAnswer) {
    HeadlessUiSetScript(GetParam().script);
    EXPECT_EQ(AskAbortExtraction(), GetParam().cancelled) << LogText();
    EXPECT_EQ(HeadlessUiExitStatus(), 0) << HeadlessUiStopReason();
    EXPECT_EQ(Events("dialog-end", {"template=107", "result=" + std::to_string(GetParam().result)}).size(), 1u)
        << LogText();
}

INSTANTIATE_TEST_SUITE_P(Buttons, AbortDialogTest,
                         ::testing::Values(AbortCase{"abort cancel\n", true, IDC_ABORT_CANCEL},
                                           AbortCase{"abort continue\n", false, IDC_ABORT_CONTINUE},
                                           // "&Continue" is the default button.
                                           AbortCase{"key enter\n", false, IDC_ABORT_CONTINUE},
                                           AbortCase{"key escape\nabort cancel\n", true, IDC_ABORT_CANCEL},
                                           AbortCase{"key escape\nabort continue\n", false, IDC_ABORT_CONTINUE}),
                         ParamName());

TEST_F(DialogTest, AbortQuestionIsCentredAndTopmost) {
    HeadlessUiSetScript("abort continue\n");
    AskAbortExtraction();
    std::vector<std::string> open = Events("dialog-open", {"template=107"});
    ASSERT_EQ(open.size(), 1u) << LogText();
    EXPECT_NE(open[0].find("caption=\"Abort Extraction\""), std::string::npos) << open[0];
    EXPECT_NE(open[0].find("centred=1"), std::string::npos) << open[0];
    EXPECT_NE(open[0].find("topmost=1"), std::string::npos) << open[0];
}

// A control of a template, in dialog units; the log shows pixels, 2 per unit
// each way with the platform's base units of 8 x 16.
struct TemplateItem {
    // The icon and the fixed texts have -1. The text that holds the path has an id of its own,
    // 112.
    int id;
    const char* className;
    const char* text;  // as the log escapes it
    int x, y, width, height;
    // The complete style word, compared bit for bit, so a missing or an additional style fails the
    // test.
    DWORD style;
};

struct TemplateCase {
    const char* script;
    int templateId;
    int width, height;                // client area in dialog units
    std::vector<TemplateItem> items;  // in template (tab) order
};
void PrintTo(const TemplateCase& c, std::ostream* os) { *os << (c.templateId == IDD_ABORT ? "abort" : "overwrite"); }

class TemplateTest : public DialogTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateTest, ControlsAsTheTemplateGivesThem) {
    const TemplateCase& c = GetParam();
    HeadlessUiSetScript(c.script);
    if (c.templateId == IDD_ABORT)
        AskAbortExtraction();
    else
        AskOverwrite("C:\\A.TXT");
    std::string template_ = "template=" + std::to_string(c.templateId) + " ";
    std::string client = "client=" + std::to_string(2 * c.width) + "x" + std::to_string(2 * c.height);
    EXPECT_EQ(Events("dialog-open", {template_, client}).size(), 1u) << LogText();
    std::vector<std::string> items = Events("dialog-item");
    ASSERT_EQ(items.size(), c.items.size()) << LogText();
    for (size_t i = 0; i < items.size(); ++i) {
        const TemplateItem& item = c.items[i];
        char expected[400];
        snprintf(expected, sizeof expected, " id=%d class=\"%s\" text=\"%s\" at=%d,%d size=%dx%d style=0x%08X", item.id,
                 item.className, item.text, 2 * item.x, 2 * item.y, 2 * item.width, 2 * item.height,
                 (unsigned)item.style);
        std::string line = items[i].substr(items[i].find(' ', strlen("dialog-item ")));
        EXPECT_EQ(line, expected);
    }
}

// A plain push button needs no style bit of its own, since BS_PUSHBUTTON is 0; the default button
// adds BS_DEFPUSHBUTTON to this.
const DWORD kPush = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
const DWORD kText = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;

INSTANTIATE_TEST_SUITE_P(
    Templates, TemplateTest,
    ::testing::Values(
        TemplateCase{"abort continue\n",
                     IDD_ABORT,
                     228,
                     103,
                     {{109, "BUTTON", "&Continue", 50, 80, 50, 14, kPush | BS_DEFPUSHBUTTON},
                      {108, "BUTTON", "Ca&ncel", 133, 80, 50, 14, kPush},
                      {-1, "STATIC", "#100", 11, 10, 18, 20, WS_CHILD | WS_VISIBLE | SS_ICON},
                      {-1, "STATIC", "The archive has not yet been fully extracted.", 45, 16, 173, 14, kText},
                      {-1, "STATIC",
                       "If you would really like to cancel the extraction, press 'Cancel' below.  "
                       "If you would like to continue the extraction, press 'Continue'.",
                       12, 45, 210, 30, kText}}},
        TemplateCase{
            "overwrite no\n",
            IDD_OVERWRITE,
            227,
            62,
            {{113, "BUTTON", "&Yes", 11, 46, 50, 14, kPush | BS_DEFPUSHBUTTON},
             {114, "BUTTON", "&Yes to All", 88, 46, 50, 14, kPush},
             {112, "STATIC", "The file \\\"C:\\\\A.TXT\\\" already exists.  Overwrite it?", 8, 7, 210, 30, kText},
             {115, "BUTTON", "&No", 165, 46, 50, 14, kPush}}}),
    ParamName());

TEST_F(DialogTest, DialogThatCannotBeShownGivesTheSafeAnswers) {
    // An earlier "&Yes to All" must not carry over to a question not shown.
    HeadlessUiSetScript("overwrite all\n");
    ASSERT_EQ(AskOverwrite("C:\\A.TXT"), OVERWRITE_ALL);
    HeadlessUiClearLog();
    // A resource text without the two templates: DialogBox returns -1.
    HeadlessUiSetResourceScript("100 ICON \"archive.ico\"\n");
    EXPECT_FALSE(AskAbortExtraction());                  // the extraction goes on
    EXPECT_EQ(AskOverwrite("C:\\A.TXT"), OVERWRITE_NO);  // the existing file stays
    EXPECT_EQ(Events("dialog-error").size(), 2u) << LogText();
    HeadlessUiSetResourceScript(nullptr);
}

struct CentreCase {
    int width, height;
    int x, y;  // where CenterWindow puts it on the 640 x 480 screen
};
void PrintTo(const CentreCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class CenterWindowTest : public WizardTest, public ::testing::WithParamInterface<CentreCase> {};

TEST_P(CenterWindowTest, MovesWithoutResizing) {
    const CentreCase& c = GetParam();
    HWND window = CreateWindow("STATIC", "probe", WS_POPUP, 3, 4, c.width, c.height, 0, 0, 0, 0);
    ASSERT_NE(window, nullptr);
    CenterWindow(window);
    RECT rect;
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, c.x);
    EXPECT_EQ(rect.top, c.y);
    EXPECT_EQ(rect.right - rect.left, c.width);
    EXPECT_EQ(rect.bottom - rect.top, c.height);
    DestroyWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CenterWindowTest,
                         ::testing::Values(CentreCase{100, 50, 270, 215}, CentreCase{101, 51, 269, 214},  // truncated
                                           CentreCase{640, 480, 0, 0},
                                           // Larger than the screen: a negative position.
                                           CentreCase{800, 600, -80, -60}, CentreCase{801, 601, -80, -60}),
                         ParamName());

}  // namespace
