// The pages at 96, 120 and 144 dpi: the dialog base units grow with the dpi
// while the stock system font keeps its 96-dpi size, so every text of a page
// (its controls' and the painted ones) must be in a font of the dpi to grow
// with the window, and none may be cut off by the larger font.
#include <string>

#include "tests/support/param_name.h"
#include "tests/ui/ui_fixture.h"

namespace {

struct DpiCase {
    int dpi;
    int16_t unitX, unitY;  // the dialog base units at that dpi
};
void PrintTo(const DpiCase& c, std::ostream* os) { *os << "at " << c.dpi << " dpi"; }

class PageFontsTest : public WizardTest, public ::testing::WithParamInterface<DpiCase> {
  protected:
    void SetUp() override {
        WizardTest::SetUp();
        HeadlessUiSetDpi(GetParam().dpi);
        Start();
        UseSetup("Install Lumora v3.0", "First line\r\nSecond line", 5, 2468756);
        strcpy(DestinationPath, "C:\\Lumora");
    }
    static std::string Height() { return std::to_string(GetParam().unitY); }
};

TEST_P(PageFontsTest, EveryPageTextIsInAFontOfTheDpiAndShownWhole) {
    EXPECT_EQ(BaseUnitX, GetParam().unitX);
    EXPECT_EQ(BaseUnitY, GetParam().unitY);
    EXPECT_EQ(PageTextHeight, GetParam().unitY);
    for (uint16_t page : {PAGE_WELCOME, PAGE_DESTINATION, PAGE_EXTRACTING, PAGE_COMPLETE}) {
        HeadlessUiClearLog();
        ShowPage(page);
        Paint();
        SCOPED_TRACE("page " + std::to_string(page) + "\n" + LogText());
        int controls = 0;
        for (HWND window : HeadlessUiWindows()) {
            HeadlessWindowInfo info = Info(window);
            if (info.parent != MainWindow || !(info.style & WS_CHILD)) continue;
            ++controls;
            EXPECT_NE(SendMessage(window, WM_GETFONT, 0, 0), 0) << info.text;
            std::vector<std::string> fonts = Events("setfont", {Hwnd(window)});
            ASSERT_EQ(fonts.size(), 1u) << info.text;
            EXPECT_EQ(Field(fonts[0], "height"), Height()) << info.text;
        }
        EXPECT_GT(controls, 0);
        std::vector<std::string> texts = Events("text", {Hwnd(MainWindow)});
        ASSERT_GE(texts.size(), 2u);
        std::string shown = HeadlessUiRender();
        for (const std::string& line : texts) {
            // The title has its own font of the dpi, 16 points high.
            if (Field(line, "font") != "Arial") {
                EXPECT_EQ(Field(line, "height"), Height()) << line;
            }
            EXPECT_NE(shown.find(Field(line, "text")), std::string::npos) << Field(line, "text") << "\n" << shown;
        }
    }
}

// The plain texts of the destination and extracting pages keep their margin
// of 8 dialog units, so that they stay in line with the controls below them.
TEST_P(PageFontsTest, PlainTextsKeepTheirMarginInDialogUnits) {
    struct PlainText {
        uint16_t page;
        std::string text;
    };
    const PlainText plainTexts[] = {
        {PAGE_DESTINATION, "The archive will be extracted to the following directory:"},
        {PAGE_DESTINATION, "If you wish to extract the archive to a directory other than the one"},
        {PAGE_DESTINATION, "displayed above, enter the new directory name and its full path."},
        {PAGE_EXTRACTING, "Please wait while the files are extracted to the target folder."},
    };
    for (const PlainText& plain : plainTexts) {
        HeadlessUiClearLog();
        ShowPage(plain.page);
        Paint();
        std::vector<std::string> drawn = Events("text", {Hwnd(MainWindow), "text=\"" + plain.text + "\""});
        ASSERT_EQ(drawn.size(), 1u) << plain.text << "\n" << LogText();
        int x, y;
        ASSERT_TRUE(Pair(drawn[0], "at", &x, &y)) << drawn[0];
        EXPECT_EQ(x, 2 * GetParam().unitX) << drawn[0];
    }
}

INSTANTIATE_TEST_SUITE_P(Dpi, PageFontsTest,
                         ::testing::Values(DpiCase{96, 8, 16}, DpiCase{120, 10, 20}, DpiCase{144, 12, 24}),
                         ParamName());

}  // namespace
