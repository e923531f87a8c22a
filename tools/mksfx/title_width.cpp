// How wide the welcome page's title is drawn, and what of it the page shows.
#include <string>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

// The program draws the title in Arial Bold of 16 points, centred on a page
// of 240 dialog units: at 96 dpi a font of 21 pixels (16 * 96 / 72, a
// character height, so the em is 21 pixels) on a page 480 pixels wide; at
// other resolutions both grow alike. These are the advance widths of Arial
// Bold, which Liberation Sans Bold (the face Wine draws for it) shares, in
// 2048ths of the em, for the code page 1252 characters 0x20 to 0xFF (the
// five that code page leaves undefined have the width of '?').
constexpr int TITLE_EM_PIXELS = 21;
constexpr int UNITS_PER_EM = 2048;
constexpr int PAGE_WIDTH_PIXELS = 480;
constexpr int ADVANCE[224] = {
    569,  682,  971,  1139, 1139, 1821, 1479, 487,  682,  682,  797,  1196, 569,  682,  569,  569,   // 0x20
    1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 1139, 682,  682,  1196, 1196, 1196, 1251,  // 0x30
    1997, 1479, 1479, 1479, 1479, 1366, 1251, 1593, 1479, 569,  1139, 1479, 1251, 1706, 1479, 1593,  // 0x40
    1366, 1593, 1479, 1366, 1251, 1479, 1366, 1933, 1366, 1366, 1251, 682,  569,  682,  1196, 1139,  // 0x50
    682,  1139, 1251, 1139, 1251, 1139, 682,  1251, 1251, 569,  569,  1139, 569,  1821, 1251, 1251,  // 0x60
    1251, 1251, 797,  1139, 682,  1251, 1139, 1593, 1139, 1139, 1024, 797,  573,  797,  1196, 748,   // 0x70
    1139, 1251, 569,  1139, 1024, 2048, 1139, 1139, 682,  2048, 1366, 682,  2048, 1251, 1251, 1251,  // 0x80
    1251, 569,  569,  1024, 1024, 717,  1139, 2048, 682,  2048, 1139, 682,  1933, 1251, 1024, 1366,  // 0x90
    569,  682,  1139, 1139, 1139, 1139, 573,  1139, 682,  1509, 758,  1139, 1196, 682,  1509, 1131,  // 0xA0
    819,  1124, 682,  682,  682,  1180, 1139, 569,  682,  682,  748,  1139, 1708, 1708, 1708, 1251,  // 0xB0
    1479, 1479, 1479, 1479, 1479, 1479, 2048, 1479, 1366, 1366, 1366, 1366, 569,  569,  569,  569,   // 0xC0
    1479, 1479, 1593, 1593, 1593, 1593, 1593, 1196, 1593, 1479, 1479, 1479, 1479, 1366, 1366, 1251,  // 0xD0
    1139, 1139, 1139, 1139, 1139, 1139, 1821, 1139, 1139, 1139, 1139, 1139, 569,  569,  569,  569,   // 0xE0
    1251, 1251, 1251, 1251, 1251, 1251, 1251, 1124, 1251, 1251, 1251, 1251, 1251, 1139, 1251, 1139,  // 0xF0
};

// A character's advance in whole pixels, as the hinted font draws it.
int AdvancePixels(unsigned char c) {
    int units = c >= 0x20 ? ADVANCE[c - 0x20] : ADVANCE['?' - 0x20];
    return (units * TITLE_EM_PIXELS + UNITS_PER_EM / 2) / UNITS_PER_EM;
}

}  // namespace

std::string TitleWidthWarning(const std::string& title) {
    int width = 0;
    for (unsigned char c : title) width += AdvancePixels(c);
    if (width <= PAGE_WIDTH_PIXELS) return "";
    // Centred as the program centres it: the text starts left of the page
    // and only the characters wholly inside it are read.
    int x = (PAGE_WIDTH_PIXELS - width) / 2;
    std::string shown;
    for (unsigned char c : title) {
        int advance = AdvancePixels(c);
        if (x >= 0 && x + advance <= PAGE_WIDTH_PIXELS) shown += static_cast<char>(c);
        x += advance;
    }
    return "--title: the title is " + std::to_string(width) + " pixels wide in its font (Arial Bold of 16 points, " +
           std::to_string(TITLE_EM_PIXELS) + " pixels at 96 dpi) and the page " + std::to_string(PAGE_WIDTH_PIXELS) +
           ": the welcome page shows only \"" + Cp1252ToUtf8(shown) + "\"";
}

}  // namespace mksfx
