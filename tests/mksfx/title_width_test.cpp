// A title wider than the welcome page is warned about, with the part the
// page shows; the archive is still made.
#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

class MksfxTitleTest : public ScratchTest {};

TEST_F(MksfxTitleTest, TitleWiderThanThePageIsWarnedAbout) {
    struct Case {
        const char* title;
        const char* warning;  // "" for none
    } cases[] = {
        {"Calvento Sampler", ""},
        // 24 W of 20 pixels fill the 480 exactly; one more is 500 pixels,
        // centred from -10, so the first and the last are cut.
        {"WWWWWWWWWWWWWWWWWWWWWWWW", ""},
        {"WWWWWWWWWWWWWWWWWWWWWWWWW",
         "--title: the title is 500 pixels wide in its font (Arial Bold of 16 points, 21 pixels at 96 dpi) and the "
         "page 480: the welcome page shows only \"WWWWWWWWWWWWWWWWWWWWWWW\""},
        {"Install the Calvento Product Suite version 3.0 for Windows with every option!",
         "--title: the title is 779 pixels wide in its font (Arial Bold of 16 points, 21 pixels at 96 dpi) and the "
         "page 480: the welcome page shows only \"ento Product Suite version 3.0 for Windows wit\""},
    };
    WriteFile(Path("in/a.txt"), "a");
    WriteFile(Path("stub"), MakeStub(256, 256));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        const Result r = Mksfx({"--stub", "stub", "--title", c.title, "-o", "setup.exe", "in"});
        ASSERT_EQ(r.status, 0) << r.err;
        if (*c.warning == '\0')
            EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
        else
            EXPECT_NE(r.err.find(std::string("mksfx: warning: ") + c.warning + "\n"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace mksfxtest
