// Drawing: fixed metrics, the device context's objects and the log of
// every drawing call; ShellExecute.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "archive/platform/headless/headless_fs.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

// Fixture with one plain 480 x 300 window to draw in. It is created after the base SetUp and is
// the first window of the test, which is why the expected log lines say hwnd=1.
class GdiTest : public HeadlessUiTest {
  protected:
    void SetUp() override {
        HeadlessUiTest::SetUp();
        window = PlainWindow(480, 300);
    }
    HWND window = nullptr;
};

// One font and the size expected for two characters. A negative height asks for the height of the
// characters, a positive one for that of the whole cell, so 20 gives a cell of 20 while -21 gives
// 26.
struct FontCase {
    int height;
    int weight;
    int dpi;
    DWORD extent;  // of "Xj"
};

TEST_F(GdiTest, TextExtentsFollowTheDocumentedMetrics) {
    // extent packs the width in the low word and the height in the high word. Two characters 22
    // wide mean 11 each; the same height in normal weight gives 10 each, so bold adds a pixel
    // here.
    const FontCase cases[] = {
        {-21, FW_BOLD, 96, MAKELONG(22, 26)},   // Arial bold 16 points at 96 dpi
        {-26, FW_BOLD, 120, MAKELONG(26, 32)},  // the same at 120 dpi
        {-21, FW_NORMAL, 96, MAKELONG(20, 26)}, {20, FW_NORMAL, 96, MAKELONG(16, 20)},
        {0, FW_NORMAL, 96, MAKELONG(12, 16)},
    };
    for (const FontCase& c : cases) {
        // Set before the context is created, so that the context reports the new resolution.
        HeadlessUiSetDpi(c.dpi);
        HDC dc = CreateCompatibleDC(nullptr);
        // Point size to font height with the division cut towards zero: 96 * 16 / -72 = -21.33
        // gives -21, and 120 * 16 / -72 = -26.67 gives -26.
        int height = static_cast<int16_t>(GetDeviceCaps(dc, LOGPIXELSY) * 16) / -72;
        // The positive and zero heights are not derived from a point size, so the formula does not
        // apply to them.
        if (c.height < 0) {
            EXPECT_EQ(height, c.height);
        }
        HFONT font = CreateFont(c.height, 0, 0, 0, c.weight, 0, 0, 0, 0, 0, 0, 0, 0, "Arial");
        HGDIOBJ old = SelectObject(dc, font);
        EXPECT_EQ(old, GetStockObject(SYSTEM_FONT));  // a fresh context has the system font
        EXPECT_EQ(GetTextExtent(dc, "Xj", 2), c.extent) << c.height;
        // Putting the system font back returns the font selected before and frees it from the
        // context, so that it can be deleted below.
        EXPECT_EQ(SelectObject(dc, GetStockObject(SYSTEM_FONT)), font);
        EXPECT_EQ(GetTextExtent(dc, "Xj", 2), static_cast<DWORD>(MAKELONG(16, 16)));
        // An empty text has no width but keeps the height of the font.
        EXPECT_EQ(GetTextExtent(dc, "Xj", 0), static_cast<DWORD>(MAKELONG(0, 16)));
        EXPECT_EQ(GetTextExtent(dc, "Xj", 10), static_cast<DWORD>(MAKELONG(16, 16)));  // up to the NUL
        EXPECT_TRUE(DeleteDC(dc));
        EXPECT_TRUE(DeleteObject(font));
    }
    // Checked after the loop, so a font or context left over from any of the cases would be seen.
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), 0);
}

TEST_F(GdiTest, DrawingCallsAreLoggedInWindowCoordinates) {
    HDC dc = GetDC(window);
    HPEN pen = CreatePen(PS_SOLID, 2, GetSysColor(COLOR_BTNTEXT));
    // MoveTo returns the previous position, packed like a text extent; a fresh context starts at
    // 0, 0.
    EXPECT_EQ(MoveTo(dc, 6, 254), static_cast<DWORD>(MAKELONG(0, 0)));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    EXPECT_NE(oldPen, nullptr);
    EXPECT_TRUE(LineTo(dc, 474, 254));
    // LineTo moves the current position to its end point, which the next MoveTo reports. This move
    // draws nothing, so the log below still has a single line event.
    EXPECT_EQ(MoveTo(dc, 1, 2), static_cast<DWORD>(MAKELONG(474, 254)));
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    // White is the default background colour of a context, returned here as the previous value.
    EXPECT_EQ(SetBkColor(dc, GetSysColor(COLOR_BTNFACE)), RGB(255, 255, 255));
    EXPECT_TRUE(TextOut(dc, 16, 60, "Please wait", 11));
    // Only the first 3 characters count, so the log must show "cut".
    EXPECT_TRUE(TextOut(dc, 16, 76, "cut here", 3));
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT r{1, 1, 201, 23};
    EXPECT_EQ(FillRect(dc, &r, blue), 1);
    // A system colour index plus one may stand in for a brush handle. It needs no DeleteObject and
    // has to be logged as the colour 192,192,192.
    EXPECT_EQ(FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1))), 1);
    DeleteObject(blue);
    // The pen has to leave the context before it is deleted; the old pen returned by SelectObject
    // is kept for this.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(HeadlessUiLogEvents("line"),
              (std::vector<std::string>{"line hwnd=1 id=0 from=6,254 to=474,254 width=2 rgb=0,0,0"}));
    EXPECT_EQ(HeadlessUiLogEvents("text"),
              (std::vector<std::string>{
                  "text hwnd=1 id=0 at=16,60 font=\"System\" height=16 weight=400 rgb=0,0,0 bk=192,192,192 "
                  "text=\"Please wait\"",
                  "text hwnd=1 id=0 at=16,76 font=\"System\" height=16 weight=400 rgb=0,0,0 bk=192,192,192 "
                  "text=\"cut\""}));
    EXPECT_EQ(HeadlessUiLogEvents("fill"),
              (std::vector<std::string>{"fill hwnd=1 id=0 rect=1,1,201,23 rgb=0,0,255",
                                        "fill hwnd=1 id=0 rect=1,1,201,23 rgb=192,192,192"}));
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), 0);
}

TEST_F(GdiTest, ObjectsAreCountedUntilDeleted) {
    EXPECT_EQ(GetStockObject(SYSTEM_FONT), GetStockObject(SYSTEM_FONT));
    EXPECT_TRUE(DeleteObject(GetStockObject(SYSTEM_FONT)));  // stock: nothing happens
    EXPECT_NE(GetStockObject(SYSTEM_FONT), nullptr);
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 1, 0);
    HDC dc = GetDC(window);
    // The brush, the pen and the context; stock objects are not counted.
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), 3);
    EXPECT_TRUE(DeleteObject(brush));
    // A handle that was deleted once is no longer valid, so the second call fails and must not
    // lower the count again.
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(dc));  // contexts are released, not deleted
    ReleaseDC(window, dc);
    EXPECT_EQ(ReleaseDC(window, dc), 0);
    // The pen is left: the brush was deleted and the context released, and the repeated calls
    // changed nothing.
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), 1);
    DeleteObject(pen);
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), 0);
    // With a null context each call reports failure in its own way: null, FALSE or 0.
    EXPECT_EQ(SelectObject(nullptr, pen), nullptr);
    EXPECT_FALSE(TextOut(nullptr, 0, 0, "x", 1));
    EXPECT_EQ(GetTextExtent(nullptr, "x", 1), 0u);
}

TEST_F(GdiTest, BeginPaintErasesOnceWithTheClassBrushAndForgetsOldTexts) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    ASSERT_NE(dc, nullptr);
    // The first paint covers the whole client area, here the full 480 x 300 of the window.
    EXPECT_EQ(ps.rcPaint.right, 480);
    EXPECT_EQ(ps.rcPaint.bottom, 300);
    TextOut(dc, 10, 10, "Old", 3);
    EndPaint(window, &ps);
    EXPECT_NE(HeadlessUiRender().find("Old"), std::string::npos);
    // TRUE asks for the background to be erased, so the next BeginPaint drops the texts drawn
    // before it. Without this, "Old" would still be in the rendering.
    InvalidateRect(window, nullptr, TRUE);
    dc = BeginPaint(window, &ps);
    TextOut(dc, 10, 40, "New", 3);
    EndPaint(window, &ps);
    std::string render = HeadlessUiRender();
    EXPECT_EQ(render.find("Old"), std::string::npos);
    EXPECT_NE(render.find("New"), std::string::npos);
    EXPECT_EQ(HeadlessUiLiveGdiObjects(), 0);
}

TEST_F(GdiTest, RenderingPlacesTextsAndControlsInReadingOrder) {
    // For a child window the menu argument carries the control id, hence the cast from int to
    // HMENU.
    auto child = [&](const char* cls, const char* text, DWORD style, int x, int y, int w, int h, int id) {
        return CreateWindow(cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, window,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
    };
    // Cancel is created before Next on purpose: the rendering must sort by position, and Next at x
    // 262 comes before Cancel at 372.
    child("BUTTON", "Cancel", 0, 372, 266, 100, 28, 102);
    child("BUTTON", "Next >", BS_DEFPUSHBUTTON, 262, 266, 100, 28, 101);
    child("EDIT", "C:\\DEST", WS_BORDER, 20, 92, 160, 26, 103);
    HWND frame = child("STATIC", "", WS_DLGFRAME | SS_BLACKFRAME, 40, 166, 108, 24, 104);
    HDC dc = GetDC(window);
    TextOut(dc, 16, 60, "The archive will be extracted here:", 35);
    MoveTo(dc, 6, 254);
    LineTo(dc, 86, 254);
    ReleaseDC(window, dc);
    dc = GetDC(frame);
    // Two areas that meet at x 51, in the coordinates of the frame and not of the main window.
    // They draw a progress bar that is about half full.
    RECT left{1, 1, 51, 15}, right{51, 1, 99, 15};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255)), white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &left, blue);
    FillRect(dc, &right, white);
    DeleteObject(blue);
    DeleteObject(white);
    ReleaseDC(frame, dc);
    // One column stands for 8 pixels, after an indent of two. The frame at x 40 starts in column
    // 40 / 8 + 2 = 7, Next at 262 / 8 + 2 = 34, and the line of 80 pixels has 10 dashes. The edit
    // field of 160 pixels takes 20 columns with its brackets.
    EXPECT_EQ(HeadlessUiRender(),
              "=== main ===\n"
              "    The archive will be extracted here:\n"
              "    [C:\\DEST___________]\n"
              "\n"
              "       [######.....]\n"
              "\n"
              "  ----------\n"
              "                                  [[ Next > ]]  [ Cancel ]\n"
              "actions: next, cancel, destination TEXT, key enter, key escape\n");
}

TEST_F(GdiTest, ShellExecuteLogsTheCallAndLooksTheFileUp) {
    // mkdtemp replaces the six X in place, so the string must be writable and holds the real
    // folder name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "headless-ui-shell-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    std::string folder = pattern;
    std::filesystem::create_directories(folder + "/DEST");
    std::ofstream(folder + "/DEST/README.TXT") << "hello";
    HeadlessFsReset();
    ASSERT_TRUE(HeadlessFsMapDrive('C', folder.c_str()));
    ASSERT_EQ(HeadlessFsSetCurrent('C', "\\DEST"), 0);
    // The file on disk is README.TXT, so the lookup must ignore case as DOS names do.
    HINSTANCE found = ShellExecute(window, "open", "readme.txt", "", "C:\\DEST", SW_SHOWNORMAL);
    HINSTANCE missing = ShellExecute(window, "open", "none.txt", "", "C:\\DEST", SW_SHOWNORMAL);
    HINSTANCE absolute = ShellExecute(nullptr, "open", "C:\\DEST\\README.TXT", "", "", SW_SHOWNORMAL);
    // A ShellExecute result above 32 means success; 2 is the code for a file not found.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(found), 33u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(missing), 2u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(absolute), 33u);
    std::vector<std::string> shell = HeadlessUiLogEvents("shell");
    ASSERT_EQ(shell.size(), 3u);
    // The path joins the folder and the name as the caller spelled them, not as they are on disk.
    // Quoted fields double each backslash; Field undoes this for the check of the third call.
    EXPECT_EQ(shell[0],
              "shell hwnd=1 id=0 op=\"open\" file=\"readme.txt\" params=\"\" dir=\"C:\\\\DEST\" show=1 drive=C: "
              "cwd=\"C:\\\\DEST\" path=\"C:\\\\DEST\\\\readme.txt\" result=33");
    EXPECT_EQ(Field(shell[1], "result"), "2");
    EXPECT_EQ(Field(shell[2], "path"), "C:\\DEST\\README.TXT");
    // Drops the drive mapping before the folder behind it is removed, so that later tests do not
    // see a drive without a folder.
    HeadlessFsReset();
    std::filesystem::remove_all(folder);
}

}  // namespace
