// The text rendering shows what Windows shows: a painted text past an edge
// of the client area and a static control's text past its rectangle are cut
// there, not printed whole.
#include <string>

#include "tests/platform/ui/ui_fixture.h"

namespace {

class RenderClipTest : public HeadlessUiTest {
  protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        window = PlainWindow(160, 200);  // the client area is 160 pixels wide
    }
    // The body of the rendering: the lines between the header and the hints.
    std::string Body() {
        std::string render = HeadlessUiRender();
        size_t start = render.find('\n') + 1;
        size_t end = render.find("\nactions:");
        return render.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    }
    HWND window = nullptr;
};

struct PaintCase {
    const char* name;
    int x;
    const char* text;
    const char* shown;  // the body of the rendering
};

TEST_F(RenderClipTest, PaintedTextsAreCutAtTheClientArea) {
    // The system font's cells are 8 pixels: 20 of them fill the width.
    const PaintCase cases[] = {
        {"inside", 16, "ABCDEFGH", "    ABCDEFGH\n"},
        {"past the right edge", 120, "ABCDEFGHIJ", "                 ABCDE\n"},
        {"past both edges", -24, "abcdefghijklmnopqrstuvwxyz", "  defghijklmnopqrstuvw\n"},
        {"a character half outside", -4, "ABCDEFGHIJKLMNOPQRSTU", "  BCDEFGHIJKLMNOPQRST\n"},
        {"wholly outside", 200, "ABC", ""},
    };
    for (const PaintCase& c : cases) {
        SCOPED_TRACE(c.name);
        InvalidateRect(window, nullptr, TRUE);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        TextOut(dc, c.x, 20, c.text, static_cast<int>(std::string(c.text).size()));
        EndPaint(window, &ps);
        EXPECT_EQ(Body(), c.shown);
    }
}

TEST_F(RenderClipTest, StaticTextsAreCutAtTheirRectangle) {
    struct StaticCase {
        const char* name;
        DWORD style;
        int width, height;
        const char* text;
        const char* shown;
    } cases[] = {
        // 96 pixels: twelve cells of one line.
        {"no word wrap, one line", SS_LEFTNOWORDWRAP, 96, 16, " Copying: C:\\A\\B", "   Copying: C:\n"},
        // Two rows of 16 pixels: the third line of the wrapped text is not seen.
        {"wrapped, two rows", SS_LEFT, 80, 40, "one two three four five six", "  one two\n  three four\n"},
        {"fits", SS_LEFT, 80, 40, "short", "  short\n"},
    };
    for (const StaticCase& c : cases) {
        SCOPED_TRACE(c.name);
        HWND control = CreateWindow("STATIC", c.text, WS_CHILD | WS_VISIBLE | c.style, 0, 0, c.width, c.height, window,
                                    nullptr, nullptr, nullptr);
        EXPECT_EQ(Body(), c.shown);
        DestroyWindow(control);
    }
}

}  // namespace
