// The command line's switches: /S, /Y and /D=FOLDER read as deployment
// tools write them, and the destination that /D= gives.
#include <cstring>
#include <string>

#include "tests/ui/ui_fixture.h"

namespace {

using SwitchesTest = WizardTest;

TEST_F(SwitchesTest, SwitchesAreWordsInCapitalsAndTheFolderTakesTheRest) {
    struct Case {
        const char* line;
        int16_t silent;
        int16_t replace;
        const char* folder;  // null: no /D=
    };
    const Case cases[] = {
        {"", 0, 0, nullptr},
        {"/S", 1, 0, nullptr},
        {"  /S  ", 1, 0, nullptr},
        {"/S /D=C:\\Program Files\\Lumora", 1, 0, "C:\\Program Files\\Lumora"},
        {"/Y /S /D=C:\\x y", 1, 1, "C:\\x y"},
        {"/D=C:\\x /S", 0, 0, "C:\\x /S"},  // the folder is the rest of the line
        {"/D=", 0, 0, ""},
        {"/s /y /d=C:\\x", 0, 0, nullptr},  // capitals only
        {"/SY /S1 -S S", 0, 0, nullptr},
        {"x/D=C:\\y /Sx", 0, 0, nullptr},
        {"/Y", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SwitchFolder = nullptr;
        SwitchReplace = 0;
        std::string line = c.line;
        EXPECT_EQ(ReadSwitches(line.data()), c.silent);
        EXPECT_EQ(SwitchReplace, c.replace);
        if (c.folder)
            EXPECT_STREQ(SwitchFolder, c.folder);
        else
            EXPECT_EQ(SwitchFolder, nullptr);
    }
    SwitchFolder = nullptr;
    EXPECT_EQ(ReadSwitches(nullptr), 0);
}

TEST_F(SwitchesTest, TheFolderOfTheCommandLineComesFirstOrNoneAtAll) {
    strcpy(::Setup.DefaultFolder, "C:\\Default");
    // Windows text, as the command line is: u with diaeresis is FCh there,
    // 81h in the OEM code page.
    std::string given = "D:\\M\xFCller Dir";
    SwitchFolder = given.c_str();
    ChooseInitialDestination();
    EXPECT_STREQ(DestinationPath, "D:\\M\x81ller Dir");
    // A folder too long for a path is not cut into another one, nor replaced
    // by the archive's: there is no destination.
    std::string tooLong = "C:\\" + std::string(300, 'a');
    SwitchFolder = tooLong.c_str();
    ChooseInitialDestination();
    EXPECT_STREQ(DestinationPath, "");
    SwitchFolder = nullptr;
    ChooseInitialDestination();
    EXPECT_STREQ(DestinationPath, "C:\\Default");
}

}  // namespace
