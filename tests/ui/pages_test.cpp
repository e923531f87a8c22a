// The four pages in-process with the platform's metrics (base units 8 x 16,
// page font cells 6 x 16): controls, identifiers, styles and pixel positions,
// the painted texts and rules, and the progress bar.
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "tests/support/param_name.h"
#include "tests/ui/ui_fixture.h"

namespace {

// The pages are checked from two sources: the window records for the controls, and the event log
// for what was painted. The log helpers see everything since the last HeadlessUiClearLog, so a
// test clears it before the Paint it wants to measure.
class PageTest : public WizardTest {
  protected:
    // The base SetUp has to come first, as it resets the wizard's globals and lays out the archive
    // that StartWizard reads. No set-up data is given here; a test that depends on a title, a
    // count or a size calls UseSetup itself.
    void SetUp() override {
        WizardTest::SetUp();
        Start();
    }

    // The child of the main window with this id and text; the test fails
    // when there is none or more than one.
    static HWND Control(int id, const char* text = nullptr) {
        HWND found = 0;
        int count = 0;
        for (HWND window : HeadlessUiWindows()) {
            HeadlessWindowInfo info;
            // A dialog or message box is passed over even when its parent and id match, since it
            // is not a control of the page.
            if (!HeadlessUiWindowInfo(window, &info) || info.parent != MainWindow || info.id != id ||
                info.dialogTemplate || info.messageBox)
                continue;
            // A null text matches on the id alone, which suits the edit control whose text the
            // caller reads afterwards; "" instead demands an empty text.
            if (text && info.text != text) continue;
            found = window;
            ++count;
        }
        // A function that returns a value cannot use ASSERT, so after a failure the caller goes on
        // with the last match, or with 0 when there was none.
        EXPECT_EQ(count, 1) << "control " << id;
        return found;
    }
    // Complements Control, which finds the expected controls but would not notice an extra one,
    // such as a button left over from the page before.
    static int ChildCount() {
        int count = 0;
        for (HWND window : HeadlessUiWindows()) {
            HeadlessWindowInfo info;
            if (HeadlessUiWindowInfo(window, &info) && info.parent == MainWindow && (info.style & WS_CHILD)) ++count;
        }
        return count;
    }
    // The style is compared as a whole, so one additional bit fails the test. The class name is
    // compared without regard to case, as Windows treats class names.
    static void ExpectControl(HWND control, const char* className, DWORD style, int x, int y, int width, int height) {
        HeadlessWindowInfo info = Info(control);
        EXPECT_STRCASEEQ(info.className.c_str(), className);
        EXPECT_EQ(info.style, style) << info.text;
        EXPECT_EQ(info.rect.left, x) << info.text;
        EXPECT_EQ(info.rect.top, y) << info.text;
        EXPECT_EQ(info.rect.right - info.rect.left, width) << info.text;
        EXPECT_EQ(info.rect.bottom - info.rect.top, height) << info.text;
    }
    // Painted text lines on the main window with exactly this text.
    std::vector<std::string> Painted(const std::string& text) {
        std::string quoted = "text=\"" + text + "\"";
        std::vector<std::string> found;
        // The text is the last field of a log line, so it is compared with the line's end. The
        // length is tested first because the subtraction is unsigned: on a shorter line it would
        // wrap, and compare would throw.
        for (const std::string& line : Events("text", {Hwnd(MainWindow)}))
            if (line.size() >= quoted.size() && line.compare(line.size() - quoted.size(), quoted.size(), quoted) == 0)
                found.push_back(line);
        return found;
    }
    // Where the text was painted; fails unless it was painted exactly once.
    POINT PaintedAt(const std::string& text) {
        std::vector<std::string> lines = Painted(text);
        EXPECT_EQ(lines.size(), 1u) << text << "\n" << LogText();
        // A position that no test expects, so that the caller's coordinate checks fail too when
        // the text is missing or its position cannot be read.
        POINT at{-9999, -9999};
        int x, y;
        if (!lines.empty() && Pair(lines[0], "at", &x, &y)) at = POINT{x, y};
        return at;
    }
    // Centred in the 480-pixel client area with the page font's 6-pixel cells.
    static int Centred(const std::string& text) { return (480 - 6 * (int)text.size()) / 2; }
    bool HasLine(int x1, int y1, int x2, int y2, int width) {
        // The closing space ends the y value, so that 25 is not taken for the beginning of 254.
        std::string from = "from=" + std::to_string(x1) + "," + std::to_string(y1) + " ";
        std::string to = "to=" + std::to_string(x2) + "," + std::to_string(y2) + " ";
        return !Events("line", {Hwnd(MainWindow), from, to, "width=" + std::to_string(width)}).empty();
    }
};

const DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
// The default button is Next on the welcome and destination pages and Finish on the last one; the
// extracting page has none.
const DWORD kDefaultButton = kButton | BS_DEFPUSHBUTTON;

TEST_F(PageTest, MainWindowClientAreaIs240By150DialogUnitsCentred) {
    HeadlessWindowInfo info = Info(MainWindow);
    EXPECT_EQ(info.className, "Calvento Self-Extracting Archive");
    EXPECT_EQ(info.text, "Calvento Self-Extracting Archive");
    // Visibility is masked out here and checked on its own below.
    EXPECT_EQ(info.style & ~WS_VISIBLE, (DWORD)0x84CC0000);  // with WS_CLIPSIBLINGS, as for every top-level window
    EXPECT_TRUE(info.visible);
    // A horizontal dialog unit is a quarter of BaseUnitX and a vertical one an eighth of
    // BaseUnitY, both 2 pixels here: 240 * 8 / 4 = 480 and 150 * 16 / 8 = 300.
    EXPECT_EQ(info.clientRect.right - info.clientRect.left, 480);
    EXPECT_EQ(info.clientRect.bottom - info.clientRect.top, 300);
    // The outer size is taken from the window itself, so the centring on the 640 x 480 screen is
    // checked without assuming how thick the frame and caption are.
    int width = info.screenRect.right - info.screenRect.left;
    int height = info.screenRect.bottom - info.screenRect.top;
    EXPECT_EQ(info.screenRect.left, (640 - width) / 2);
    EXPECT_EQ(info.screenRect.top, (480 - height) / 2);
    EXPECT_EQ(BaseUnitX, 8);
    EXPECT_EQ(BaseUnitY, 16);
    EXPECT_EQ(PageTextHeight, 16);
}

TEST_F(PageTest, WelcomePageControls) {
    UseSetup("Install Lumora v3.0", "First line\r\nSecond line", 5, 2468756);
    EXPECT_EQ(ChildCount(), 3);
    // The buttons are 100 pixels wide with gaps of 10: Next ends at 362, Cancel starts at 372 and
    // ends at 472, 8 pixels before the right edge.
    ExpectControl(Control(IDC_NEXT, "Next >"), "BUTTON", kDefaultButton, 262, 266, 100, 28);
    ExpectControl(Control(IDC_CANCEL, "Cancel"), "BUTTON", kButton, 372, 266, 100, 28);
    HWND description = Control(IDC_EDIT);
    // The title height cancels out at the bottom edge: (T + 30) + (252 - 32 - T - 73) = 177. A
    // taller title shrinks the box from above, and it still ends 20 pixels over the hint at 197.
    ExpectControl(description, "EDIT", 0x50A00844, 20, TitleTextHeight + 30, 440, 252 - 2 * 16 - TitleTextHeight - 73);
    EXPECT_EQ(Info(description).text, "First line\r\nSecond line");
}

TEST_F(PageTest, WelcomePagePaintsTitleSummaryRulesAndHint) {
    UseSetup("Install Lumora v3.0", "", 5, 2468756);
    Paint();
    // The bottom rule at 127 dialog units, 2 pixels wide, from 3 to 237 units.
    EXPECT_TRUE(HasLine(6, 254, 474, 254, 2)) << LogText();
    // Summary at B - h - 4 = 252 - 16 - 4, the second rule at B - h - 9.
    std::string summary = "This archive contains 5 file(s) totaling 2,468,756 bytes";
    POINT at = PaintedAt(summary);
    EXPECT_EQ(at.y, 232);
    // The summary has 56 characters, so 56 * 6 = 336 pixels and a left edge of (480 - 336) / 2 =
    // 72.
    EXPECT_EQ(at.x, Centred(summary));
    EXPECT_TRUE(HasLine(6, 227, 474, 227, 2)) << LogText();
    // The hint ends 14 pixels above the second rule: 252 - 16 - 23 - 16.
    std::string hint = "Click 'Next' below to select the target directory";
    at = PaintedAt(hint);
    EXPECT_EQ(at.y, 197);
    EXPECT_EQ(at.x, Centred(hint));
    // The title in the title font at y = 10, the rest in the page font.
    std::vector<std::string> title = Painted("Install Lumora v3.0");
    ASSERT_EQ(title.size(), 1u) << LogText();
    EXPECT_NE(title[0].find("font=\"Arial\""), std::string::npos) << title[0];
    EXPECT_NE(title[0].find("weight=700"), std::string::npos) << title[0];
    int x, y;
    ASSERT_TRUE(Pair(title[0], "at", &x, &y));
    EXPECT_EQ(y, 10);
    EXPECT_EQ(Painted(summary)[0].find("font=\"Arial\""), std::string::npos);
}

struct SummaryCase {
    int32_t entries, bytes;
    const char* line;
};
// GoogleTest finds this overload through the argument's namespace, so it must stay beside the
// struct; otherwise a failure shows the raw bytes of the case.
void PrintTo(const SummaryCase& c, std::ostream* os) { *os << "entries " << c.entries << ", bytes " << c.bytes; }

class WelcomeSummaryTest : public PageTest, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(WelcomeSummaryTest, CountsAndGroupedBytes) {
    UseSetup("T", "", GetParam().entries, GetParam().bytes);
    Paint();
    // PaintedAt fails unless the whole line was painted once, so this checks the wording and the
    // grouping along with the height.
    EXPECT_EQ(PaintedAt(GetParam().line).y, 232);
}

// The byte counts cover no separator (0 and 999), a group of zeros that must keep its three digits
// (1,000,500) and the largest int32_t. The entry count is not grouped: 65535 stays as it is.
INSTANTIATE_TEST_SUITE_P(
    Values, WelcomeSummaryTest,
    ::testing::Values(SummaryCase{0, 0, "This archive contains 0 file(s) totaling 0 bytes"},
                      SummaryCase{1, 999, "This archive contains 1 file(s) totaling 999 bytes"},
                      SummaryCase{65535, 1000500, "This archive contains 65535 file(s) totaling 1,000,500 bytes"},
                      SummaryCase{7, 2147483647, "This archive contains 7 file(s) totaling 2,147,483,647 bytes"}),
    ParamName());

TEST_F(PageTest, TitleWiderThanTheWindowIsCentredAndClippedOnBothSides) {
    std::string title(79, 'W');
    UseSetup(title.c_str(), "", 0, 0);
    Paint();
    std::vector<std::string> lines = Painted(title);
    ASSERT_EQ(lines.size(), 1u) << LogText();
    int x, y;
    ASSERT_TRUE(Pair(lines[0], "at", &x, &y));
    // Measure the title as the page does, in the title font.
    HDC dc = CreateCompatibleDC(0);
    // Without the title font the context would measure in its default font, and the width would
    // not be the one the page centred with.
    SelectObject(dc, TitleFont);
    int width = LOWORD(GetTextExtent(dc, title.c_str(), (int)title.size()));
    DeleteDC(dc);
    // The case only means something when the title is too wide: a width of 600, for instance,
    // would give x = (480 - 600) / 2 = -60.
    ASSERT_GT(width, 480);
    EXPECT_EQ(x, (480 - width) / 2);
    EXPECT_LT(x, 0);
}

TEST_F(PageTest, EmptyTitleAndDescription) {
    UseSetup("", "", 0, 0);
    Paint();
    EXPECT_EQ(Info(Control(IDC_EDIT)).text, "");
    EXPECT_EQ(PaintedAt("This archive contains 0 file(s) totaling 0 bytes").y, 232);
}

TEST_F(PageTest, DestinationPageControlsAndTexts) {
    // Set before the page is shown, because the edit control is expected to hold this path as soon
    // as it exists.
    strcpy(DestinationPath, "C:\\Lumora");
    ShowPage(PAGE_DESTINATION);
    HeadlessUiClearLog();
    EXPECT_EQ(ChildCount(), 4);
    ExpectControl(Control(IDC_BACK, "< Back"), "BUTTON", kButton, 152, 266, 100, 28);
    ExpectControl(Control(IDC_NEXT, "Next >"), "BUTTON", kDefaultButton, 262, 266, 100, 28);
    ExpectControl(Control(IDC_CANCEL, "Cancel"), "BUTTON", kButton, 372, 266, 100, 28);
    HWND edit = Control(IDC_EDIT);
    ExpectControl(edit, "EDIT", 0x50800080, 20, 92, 440, 26);
    EXPECT_EQ(Info(edit).text, "C:\\Lumora");

    Paint();
    EXPECT_TRUE(HasLine(6, 254, 474, 254, 2));
    EXPECT_EQ(PaintedAt("Destination Directory").y, 10);
    std::string hint = "Click 'Next' below to extract the files from the archive";
    POINT at = PaintedAt(hint);
    // That is 226; the 16-pixel line ends at 242, 12 pixels above the bottom rule.
    EXPECT_EQ(at.y, 252 - 16 - 10);
    EXPECT_EQ(at.x, Centred(hint));
    at = PaintedAt("The archive will be extracted to the following directory:");
    EXPECT_EQ(at.x, 16);
    EXPECT_EQ(at.y, 60);
    // One sentence painted as two lines, the second a text height further down: 140 + 16 = 156.
    // Unlike the hint, these texts start at the left margin.
    at = PaintedAt("If you wish to extract the archive to a directory other than the one");
    EXPECT_EQ(at.x, 16);
    EXPECT_EQ(at.y, 140);
    at = PaintedAt("displayed above, enter the new directory name and its full path.");
    EXPECT_EQ(at.x, 16);
    EXPECT_EQ(at.y, 156);
}

TEST_F(PageTest, ExtractingPageControlsClearTheRunState) {
    // Values other than zero go in first, so that the zeros found afterwards must come from
    // showing the page and not from the fixture's reset.
    CancelRequested = 1;
    ProgressPermille = 700;
    ShowPage(PAGE_EXTRACTING);
    EXPECT_EQ(CancelRequested, 0);
    EXPECT_EQ(ProgressPermille, 0);
    EXPECT_EQ(ChildCount(), 3);
    ExpectControl(Control(IDC_CANCEL, "Cancel"), "BUTTON", kButton, 372, 266, 100, 28);
    // Bar and status line are both 400 pixels wide at x = 40, which leaves 40 on either side. Both
    // start without text.
    ExpectControl(Control(IDC_PROGRESS, ""), "STATIC", 0x50400007, 40, 166, 400, 24);
    ExpectControl(Control(IDC_STATUS, ""), "STATIC", 0x5080000C, 40, 120, 400, 20);

    HeadlessUiClearLog();
    Paint();
    EXPECT_EQ(PaintedAt("Extracting Files").y, 10);
    POINT at = PaintedAt("Please wait while the files are extracted to the target folder.");
    EXPECT_EQ(at.x, 16);
    EXPECT_EQ(at.y, 60);
    // The paint draws the bar as well: all white at 0.
    EXPECT_EQ(Events("fill", {Hwnd(ProgressFrame), "rgb=255,255,255"}).size(), 1u) << LogText();
}

TEST_F(PageTest, CompletePageHasOnlyFinishAndSaysWhatWasNotExtracted) {
    ShowPage(PAGE_EXTRACTING);
    ShowPage(PAGE_COMPLETE);
    EXPECT_EQ(ChildCount(), 1);
    // Finish reuses the id and the place of Cancel, so it is told apart by its text and by being
    // the default button.
    ExpectControl(Control(IDC_CANCEL, "Finish"), "BUTTON", kDefaultButton, 372, 266, 100, 28);
    struct Case {
        int32_t notExtracted;
        std::string done;
    };
    const Case cases[] = {
        {0, "The files have been successfully extracted from the archive."},
        {1, "1 file(s) could not be extracted from the archive."},
        {2, "2 file(s) could not be extracted from the archive."},
        {65535, "65535 file(s) could not be extracted from the archive."},
    };
    for (const Case& c : cases) {
        // The page is not shown again between the cases: the count has to be read at each paint,
        // not when the page is created.
        EntriesNotExtracted = c.notExtracted;
        // The previous paint left nothing to redraw, so the client area is marked again before the
        // next WM_PAINT.
        InvalidateRect(MainWindow, 0, TRUE);
        HeadlessUiClearLog();
        Paint();
        EXPECT_EQ(PaintedAt("Extraction Complete").y, 10);
        POINT at = PaintedAt(c.done);
        // Both texts are placed by their lower edge: this one ends at 100 and the one about Finish
        // at 130.
        EXPECT_EQ(at.y, 100 - 16) << c.done;
        EXPECT_EQ(at.x, Centred(c.done)) << c.done;
        std::string finish = "Select the 'Finish' button to close the archive and continue.";
        at = PaintedAt(finish);
        EXPECT_EQ(at.y, 130 - 16);
        EXPECT_EQ(at.x, Centred(finish));
        // Nothing else: the title, two texts and the bottom rule.
        EXPECT_EQ(Events("text", {Hwnd(MainWindow)}).size(), 3u) << LogText();
        EXPECT_EQ(Events("line", {Hwnd(MainWindow)}).size(), 1u) << LogText();
    }
}

TEST_F(PageTest, ControlsAreCreatedAndDestroyedInPageOrder) {
    struct Step {
        uint16_t page;
        std::vector<int> destroyed, created;  // control ids, in log order
    };
    const std::vector<int> welcome{IDC_NEXT, IDC_CANCEL, IDC_EDIT};
    const std::vector<int> destination{IDC_BACK, IDC_NEXT, IDC_CANCEL, IDC_EDIT};
    const std::vector<int> extracting{IDC_CANCEL, IDC_PROGRESS, IDC_STATUS};
    // Each step starts from the page the step before it left, beginning with the welcome page, so
    // a step cannot be moved or removed without adapting the lists of its neighbours.
    const Step steps[] = {
        {PAGE_DESTINATION, welcome, destination},  {PAGE_WELCOME, destination, welcome},
        {PAGE_DESTINATION, welcome, destination},  {PAGE_EXTRACTING, destination, extracting},
        {PAGE_COMPLETE, extracting, {IDC_CANCEL}},
    };
    auto ids = [](const char* word) {
        std::vector<int> found;
        for (const std::string& line : Events(word)) {
            // The leading space keeps the end of a longer field name from matching; the 4 skips "
            // id=" and atoi stops after the digits. Lines without an id are left out.
            size_t at = line.find(" id=");
            if (at != std::string::npos) found.push_back(atoi(line.c_str() + at + 4));
        }
        return found;
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.page);
        HeadlessUiClearLog();
        ShowPage(step.page);
        EXPECT_EQ(ids("destroy"), step.destroyed) << LogText();
        EXPECT_EQ(ids("create"), step.created) << LogText();
    }
}

TEST_F(PageTest, EveryPaintLeavesTheDeviceContextsReleased) {
    // Counted once the wizard runs, so the fonts, pens and brushes it keeps for its lifetime are
    // already included and only what the pages leave behind would change the number.
    int before = HeadlessUiLiveGdiObjects();
    for (uint16_t page : {PAGE_DESTINATION, PAGE_WELCOME, PAGE_DESTINATION, PAGE_EXTRACTING, PAGE_COMPLETE}) {
        ShowPage(page);
        Paint();
        if (page == PAGE_EXTRACTING) {
            // Progress without a new name, sent twice so that the bar goes through partly filled
            // states as well as the empty one of the first paint.
            SendMessage(MainWindow, WM_SFX_PROGRESS, 400, 0);
            SendMessage(MainWindow, WM_SFX_PROGRESS, 800, 0);
        }
    }
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), before);
}

struct BarCase {
    int32_t permille;
    int split;  // x where blue ends and white begins, in the frame's client area
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.permille << " permille"; }

class ProgressBarTest : public PageTest, public ::testing::WithParamInterface<BarCase> {};

// The frame is 400 x 24 pixels with a 4-pixel dialog frame, so its client
// area is 392 x 16 and the bar's inner rectangle 1,1 .. 391,15 (390 wide).
TEST_P(ProgressBarTest, BlueWhiteSplitInsideTheFrame) {
    ShowPage(PAGE_EXTRACTING);
    HeadlessUiClearLog();
    int live = HeadlessUiLiveGdiObjects();
    // Set after ShowPage, which puts the progress back to 0 and creates the frame that is painted
    // into.
    ProgressPermille = GetParam().permille;
    PaintProgressBar();
    // Both brushes and the device context are gone again.
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), live);

    std::vector<std::string> fills = Events("fill");
    // Two fills are expected even at the ends of the scale, where one rectangle is empty: blue
    // from 1 to 1 at 0, white from 391 to 391 at 1000.
    ASSERT_EQ(fills.size(), 2u) << LogText();
    // Blue first, then white, both on the frame itself.
    EXPECT_NE(fills[0].find(Hwnd(ProgressFrame)), std::string::npos) << fills[0];
    EXPECT_NE(fills[0].find("rgb=0,0,255"), std::string::npos) << fills[0];
    EXPECT_NE(fills[1].find(Hwnd(ProgressFrame)), std::string::npos) << fills[1];
    EXPECT_NE(fills[1].find("rgb=255,255,255"), std::string::npos) << fills[1];
    RECT b, w;
    // The checks below read b and w, which are not set when a rectangle cannot be read; hence
    // ASSERT.
    ASSERT_TRUE(Quad(fills[0], "rect", &b));
    ASSERT_TRUE(Quad(fills[1], "rect", &w));
    EXPECT_EQ(b.left, 1);
    EXPECT_EQ(b.top, 1);
    // The split is 1 + 390 * permille / 1000, rounded down and held at 391. For 999 that is 1 +
    // 389 = 390, which leaves one white column; 1500 would give 586 without the limit.
    EXPECT_EQ(b.right, GetParam().split);
    EXPECT_EQ(b.bottom, 15);
    // White begins at the x where blue ends. A RECT does not include its right edge, so the two
    // neither overlap nor leave a gap.
    EXPECT_EQ(w.left, GetParam().split);
    EXPECT_EQ(w.top, 1);
    EXPECT_EQ(w.right, 391);
    EXPECT_EQ(w.bottom, 15);
}

INSTANTIATE_TEST_SUITE_P(Values, ProgressBarTest,
                         ::testing::Values(BarCase{0, 1},                          // all white
                                           BarCase{1, 1},                          // 390 / 1000 rounds down to 0
                                           BarCase{333, 130},                      // 129.87 rounded down
                                           BarCase{500, 196},                      // the middle
                                           BarCase{999, 390}, BarCase{1000, 391},  // all blue
                                           // A retried entry counted twice: shown full.
                                           BarCase{1500, 391}, BarCase{65535, 391}),
                         ParamName());

}  // namespace
