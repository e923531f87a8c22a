// The status line of the extracting page: every entry's name becomes its
// text at once, and the control is drawn again at most every 50 ms, once a
// notification comes after a text that has not been drawn.
#include "tests/ui/ui_fixture.h"

namespace {

class StatusLineTest : public WizardTest {
  protected:
    void SetUp() override {
        WizardTest::SetUp();
        Start();
        UseSetup("Install Lumora v3.0", "", 0, 0);
        HeadlessUiSetTickCount(Now);
        ShowPage(PAGE_EXTRACTING);
        PumpMessages();  // the page drawn: nothing is waiting to be drawn
        HeadlessUiClearLog();
    }
    static bool WaitsToBeDrawn() {
        RECT r;
        return GetUpdateRect(TextControl, &r, FALSE) != 0;
    }
    static void Progress(WPARAM value, const char* text) {
        SendMessage(MainWindow, WM_SFX_PROGRESS, value, (LPARAM)text);
    }
    void TearDown() override {
        HeadlessUiSetTickCount(-1);
        WizardTest::TearDown();
    }
    // The clock stands still unless a test moves it.
    static void Later(int64_t ms) { HeadlessUiSetTickCount(Now += ms); }
    static int64_t Now;
};

int64_t StatusLineTest::Now = 100000;

TEST_F(StatusLineTest, EveryNameIsTheTextAndTheLineIsDrawnAtMostEveryInterval) {
    Later(1000);
    Progress(10, " Copying: C:\\DEST\\A.TXT");
    EXPECT_EQ(HeadlessUiStatusText(), " Copying: C:\\DEST\\A.TXT");
    EXPECT_TRUE(WaitsToBeDrawn()) << "the first name is drawn at the next pump";
    PumpMessages();
    EXPECT_FALSE(WaitsToBeDrawn());

    // Names in quick succession: each is the control's text, none is drawn,
    // up to the last millisecond of the interval.
    for (const char* name : {" Copying: C:\\DEST\\B.TXT", " Copying: C:\\DEST\\C.TXT"}) {
        Later(24);
        Progress(20, name);
        EXPECT_EQ(HeadlessUiStatusText(), name);
        EXPECT_FALSE(WaitsToBeDrawn()) << name;
    }
    Later(1);
    Progress(25, nullptr);
    EXPECT_FALSE(WaitsToBeDrawn()) << "49 ms after the last drawing";
    // The decoder's next notification after the interval draws the last one.
    Later(1);
    Progress(30, nullptr);
    EXPECT_TRUE(WaitsToBeDrawn()) << "a name not drawn yet is drawn once the interval is over";
    PumpMessages();

    // Nothing new to draw: a notification draws nothing.
    Later(1000);
    Progress(40, nullptr);
    EXPECT_FALSE(WaitsToBeDrawn());
    EXPECT_EQ(Events("status").size(), 3u) << LogText();
}

// A question of the run's waits for the user: the line behind it names the
// file it asks about, although that name came within the interval. It is
// drawn while the question waits, so that a notification after the
// question has nothing left to draw.
TEST_F(StatusLineTest, AQuestionDrawsTheNameItAsksAbout) {
    Later(1000);
    Progress(10, " Copying: C:\\DEST\\A.TXT");
    PumpMessages();
    Later(10);
    Progress(20, " Copying: C:\\DEST\\B.TXT");
    ASSERT_FALSE(WaitsToBeDrawn()) << "within the interval";
    HeadlessUiSetScript("answer ok\n");
    MessageBox(MainWindow, "C:\\DEST\\B.TXT cannot be written.", "Extraction Error", MB_OK);
    EXPECT_FALSE(WaitsToBeDrawn());
    Later(1000);
    Progress(30, nullptr);
    EXPECT_FALSE(WaitsToBeDrawn()) << "B.TXT was not drawn while the question waited";
}

}  // namespace
