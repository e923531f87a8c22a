// What the wizard shows of a DOS path (the destination and the entries'
// names are in the OEM code page) is Windows text: the status line, the
// overwrite question and the folder the shell opens the Finish file in.
#include <cstring>
#include <fstream>

#include "tests/ui/ui_fixture.h"

namespace {

namespace fs = std::filesystem;

// "é" is 82h in the OEM code page and E9h in the Windows one, which the
// log writes as UTF-8; 82h would show there as a low quotation mark.
const char OEM_CAFE[] = "C:\\Caf\x82";
const char SHOWN_CAFE[] = "C:\\\\Caf\xC3\xA9";  // as the log quotes it

class WindowsTextTest : public WizardTest {
  protected:
    void SetUp() override {
        WizardTest::SetUp();
        Start();
        UseSetup("Caf\xE9", "", 0, 0);
        strcpy(DestinationPath, OEM_CAFE);
    }
    static std::string Wrong(const std::string& shown) {
        std::string wrong = shown;
        wrong.replace(wrong.find("\xC3\xA9"), 2, "\xE2\x80\x9A");
        return wrong;
    }
};

TEST_F(WindowsTextTest, TheStatusLineShowsTheWindowsSpelling) {
    ShowPage(PAGE_EXTRACTING);
    HeadlessUiClearLog();
    std::string status = std::string(" Copying: ") + OEM_CAFE + "\\\x82t\x82.txt";
    SendMessage(MainWindow, WM_SFX_PROGRESS, 0, (LPARAM)status.c_str());
    EXPECT_EQ(HeadlessUiStatusText(), " Copying: C:\\Caf\xE9\\\xE9t\xE9.txt");
    std::string shown = std::string("text=\" Copying: ") + SHOWN_CAFE + "\\\\\xC3\xA9t\xC3\xA9.txt\"";
    EXPECT_EQ(Events("status", {shown}).size(), 1u) << LogText();
    EXPECT_TRUE(Events("status", {Wrong(shown)}).empty()) << LogText();
}

TEST_F(WindowsTextTest, TheOverwriteQuestionShowsTheWindowsSpelling) {
    char path[PATH_CAPACITY];
    strcpy(path, OEM_CAFE);
    strcat(path, "\\a.txt");
    HeadlessUiSetScript("overwrite no\n");
    EXPECT_EQ(AskOverwrite(path), OVERWRITE_NO);
    std::string shown = std::string("The file \\\"") + SHOWN_CAFE + "\\\\a.txt\\\" already exists.";
    EXPECT_EQ(Events("dialog-item", {shown}).size(), 1u) << LogText();
    EXPECT_STREQ(path, "C:\\Caf\x82\\a.txt") << "the DOS path itself stays";
}

TEST_F(WindowsTextTest, FinishOpensTheFileInTheFolderWindowsKnows) {
    fs::create_directories(DriveC() / "Caf\xC3\xA9");  // the host's UTF-8
    std::ofstream(DriveC() / "Caf\xC3\xA9" / "README.TXT") << "read me";
    strcpy(::Setup.FinishFile, "README.TXT");
    ShowPage(PAGE_DESTINATION);
    ShowPage(PAGE_EXTRACTING);
    ShowPage(PAGE_COMPLETE);
    HeadlessUiClearLog();
    SendMessage(MainWindow, WM_COMMAND, IDC_CANCEL, 0);
    std::vector<std::string> shell = Events("shell");
    ASSERT_EQ(shell.size(), 1u) << LogText();
    EXPECT_NE(shell[0].find(std::string("dir=\"") + SHOWN_CAFE + "\""), std::string::npos) << shell[0];
    EXPECT_NE(shell[0].find("result=33"), std::string::npos) << shell[0];
}

}  // namespace
