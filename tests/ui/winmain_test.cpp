// The start-up steps in-process: the long-name flag from the version word, the
// title font, the window class, the drawing resources, the message loop and
// the initial destination.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/param_name.h"
#include "tests/ui/ui_fixture.h"

namespace {

// version is laid out as the platform reports it, the minor number in the byte above the major:
// 0x0A03 is 3.10. longNames is the exact flag expected, 0 or 1.
struct VersionCase {
    DWORD version;
    uint16_t longNames;
};
// The version word holds the major version in its low byte.
void PrintTo(const VersionCase& c, std::ostream* os) {
    char text[24];
    // The minor number is padded to two digits, so 0x0A03 prints as "Windows 3.10" and 0x0003 as
    // "Windows 3.00".
    snprintf(text, sizeof text, "Windows %u.%02u", (unsigned)(c.version & 0xFF), (unsigned)((c.version >> 8) & 0xFF));
    *os << text;
}

class StartVersionTest : public WizardTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(StartVersionTest, LongNamesFromTheVersionWord) {
    HeadlessFsSetVersion(GetParam().version);
    // 7 is neither expected value, so a start that left the flag alone would fail in every case.
    LongNamesSupported = 7;  // StartWizard sets it either way
    Start();
    EXPECT_EQ(LongNamesSupported, GetParam().longNames);
}

// Only major 3 with a minor below 12 gives 0: 0x0B03 (minor 11) does, 0x0C03 (minor 12) does not.
// 0xFF03 read as a signed byte would be -1, below 12, and wrongly give 0. 0x0A02 shows that the
// minor counts only under major 3.
INSTANTIATE_TEST_SUITE_P(Versions, StartVersionTest,
                         ::testing::Values(VersionCase{0x0003, 0},   // 3.0
                                           VersionCase{0x0A03, 0},   // 3.10
                                           VersionCase{0x0B03, 0},   // 3.11
                                           VersionCase{0x0C03, 1},   // 3.12
                                           VersionCase{0x5F03, 1},   // 3.95
                                           VersionCase{0x0004, 1},   // 4.0
                                           VersionCase{0xFF03, 1},   // minor taken unsigned
                                           VersionCase{0x0A02, 1}),  // another major
                         ParamName());

struct DpiCase {
    // Points times dpi over 72, cut and not rounded: 16 * 120 / 72 is 26.67 and gives 26. The sign
    // is negative because Windows takes a negative height as character height, without the
    // internal leading.
    int dpi;
    int height;      // the title font's
    int pageHeight;  // "Xj" in the page font
};
void PrintTo(const DpiCase& c, std::ostream* os) { *os << c.dpi << " dpi"; }

class StartFontTest : public WizardTest, public ::testing::WithParamInterface<DpiCase> {};

TEST_P(StartFontTest, TitleFontIs16PointsCharacterHeight) {
    HeadlessUiSetDpi(GetParam().dpi);
    Start();
    // The space behind the number ends the match, so that -21 does not also find a longer number
    // such as -210.
    std::vector<std::string> fonts =
        Events("font", {"face=\"Arial\"", "height=" + std::to_string(GetParam().height) + " "});
    EXPECT_EQ(fonts.size(), 1u) << LogText();
    EXPECT_GT(TitleTextHeight, 0);
    EXPECT_EQ(PageTextHeight, GetParam().pageHeight);
}

INSTANTIATE_TEST_SUITE_P(Dpi, StartFontTest,
                         ::testing::Values(DpiCase{96, -21, 16}, DpiCase{120, -26, 20}, DpiCase{72, -16, 12}),
                         ParamName());

// StartWizard is called directly because Start would fail the test on the 0 expected here. The
// count of live objects is taken before, so whatever was made ahead of the failed registration
// must have been released again.
TEST_F(WizardTest, RegisterFailureShowsNothingAndKeepsNoResources) {
    int live = HeadlessUiLiveGdiObjects();
    HeadlessUiFailRegisterClass(true);
    EXPECT_EQ(StartWizard((HINSTANCE)1), 0);
    EXPECT_EQ(MainWindow, nullptr);
    EXPECT_TRUE(Events("create").empty()) << LogText();
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), live);
    HeadlessUiFailRegisterClass(false);
}

// One page change and one paint come before the end, so objects made while drawing are counted
// too. The window goes first and EndWizard follows, as at the end of a run.
TEST_F(WizardTest, EndReleasesEveryDrawingResource) {
    int live = HeadlessUiLiveGdiObjects();
    ASSERT_EQ(StartWizard((HINSTANCE)1), 1);
    ShowPage(PAGE_DESTINATION);
    Paint();
    DestroyWindow(MainWindow);
    EndWizard();
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), live);
    EXPECT_EQ(ArchiveHandle, -1);
}

TEST_F(WizardTest, StartInstallsTheOverwriteQuestion) {
    Start();
    EXPECT_EQ(OverwriteQuestion, &AskOverwrite);
    EXPECT_EQ(CurrentPage, PAGE_WELCOME);
    EXPECT_NE(HeadlessUiFindWindow("BUTTON", "Next >"), nullptr);
}

TEST_F(WizardTest, WinMainRunsUntilTheWindowIsGone) {
    // The script plays the user: its cancel closes the window, which is what lets the message loop
    // inside WinMain return.
    HeadlessUiSetScript("cancel\n");
    EXPECT_EQ(WinMain((HINSTANCE)1, 0, (LPSTR) "ignored", 7), 1);
    EXPECT_FALSE(HeadlessUiIsWindow(MainWindow));
    EXPECT_EQ(HeadlessUiExitStatus(), 0) << HeadlessUiStopReason();
    // The show command is not used: the window was shown with SW_SHOW.
    EXPECT_FALSE(Events("show", {"visible=1"}).empty()) << LogText();
}

struct DestinationCase {
    const char* defaultFolder;
    // Unset and empty are separate cases, and both must fall through to the root.
    const char* temp;  // nullptr: TEMP not set
    const char* expected;
};
void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << (*c.defaultFolder ? std::string("folder ") + c.defaultFolder : "no folder") << ", "
        << (!c.temp   ? std::string("no TEMP")
            : *c.temp ? std::string("TEMP ") + c.temp
                      : "empty TEMP");
}

class InitialDestinationTest : public WizardTest, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(InitialDestinationTest, DefaultFolderThenTempThenRoot) {
    const DestinationCase& c = GetParam();
    // 3 + 257 characters, one more than the 259 that the last test of this group shows to fit.
    std::string longText = "C:\\" + std::string(257, 'L');  // 260 characters
    auto expand = [&](const char* text) { return std::string(text) == "LONG" ? longText : text; };
    // Leftover text, so a call that wrote nothing would be noticed.
    strcpy(DestinationPath, "stale");
    // The :: is needed: inside a test body a plain Setup would name a member of ::testing::Test.
    strcpy(::Setup.DefaultFolder, c.defaultFolder);
    if (c.temp) setenv("TEMP", expand(c.temp).c_str(), 1);
    ChooseInitialDestination();
    EXPECT_STREQ(DestinationPath, expand(c.expected).c_str());
    // TEMP lives in the environment of the whole test process and would leak into the next case. A
    // failed EXPECT does not leave the function, so this line is reached either way.
    unsetenv("TEMP");
}

INSTANTIATE_TEST_SUITE_P(Choices, InitialDestinationTest,
                         ::testing::Values(DestinationCase{"c:\\Lumora", "C:\\TEMP", "c:\\Lumora"},
                                           DestinationCase{"", "C:\\TEMP", "C:\\TEMP"},
                                           DestinationCase{"", nullptr, "C:\\"},
                                           // Too long for DestinationPath: the next choice.
                                           DestinationCase{"", "LONG", "C:\\"}, DestinationCase{"", "", "C:\\"}),
                         ParamName());

// 3 + 256 characters, 260 bytes with the NUL: the longest text that is taken whole.
TEST_F(WizardTest, InitialDestinationOf259CharactersFits) {
    std::string path = "C:\\" + std::string(256, 'P');
    strcpy(::Setup.DefaultFolder, path.c_str());
    ChooseInitialDestination();
    EXPECT_EQ(std::string(DestinationPath), path);
}

}  // namespace
