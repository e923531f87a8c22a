// makeicon OUT: writes icon 100 of the archive program, a 32 x 32 picture in
// the 16 colours of the standard VGA palette (a box with a zip fastener and
// an arrow into it), as a .ico file for windres. The picture is the text
// below, one character a pixel, so that it can be read and changed here.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const int SIZE = 32;

const char* const PICTURE[SIZE] = {
    "................................", ".............KKKKKK.............", ".............KBBBBK.............",
    ".............KBBBBK.............", ".............KBBBBK.............", ".............KBBBBK.............",
    ".............KBBBBK.............", "..........KKKKBBBBKKKK..........", "...........KBBBBBBBBK...........",
    "............KBBBBBBK............", ".............KBBBBK.............", "...KKKKKKKKKKKKBBKKKKKKKKKKKK...",
    "..KYYYYYYYYYYYYKKYYYYYYYYYYYYK..", ".KYYYYYYYYYYYYYYYYYYYYYYYYYYYYK.", "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK",
    "KOOOOOOOOOOOOKWWKOOOOOOOOOOOOOOK", "KYYYYYYYYYYYYKSGKYYYYYYYYYYYYYYK", "KYYYYYYYYYYYYKGSKYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYKSGKYYYYYYYYYYYYYYK", "KYYYYYYYYYYYYKGSKYYYYYYYYYYYYYYK", "KYYYYYYYYYYYYKSGKYYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYYKGSKYYYYYYYYYYYYYYK", "KYYYYYYYYYYYYKSGKYYYYYYYYYYYYYYK", "KYYYYYYYYYYYKSSSSKYYYYYYYYYYYYYK",
    "KYYYYYYYYYYYKSGGSKYYYYYYYYYYYYYK", "KYYYYYYYYYYYKSSSSKYYYYYYYYYYYYYK", "KYYYYYYYYYYYYKKKKYYYYYYYYYYYYYYK",
    "KOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOK", "KOOOOOOOOOOOOOOOOOOOOOOOOOOOOOOK", "KKKKKKKKKKKKKKKKKKKKKKKKKKKKKKKK",
    "................................", "................................",
};

// Colour letters; '.' is transparent.
struct Ink {
    char letter;
    uint8_t index;
};
const Ink INKS[] = {{'K', 0}, {'M', 1}, {'O', 3}, {'N', 4}, {'S', 7}, {'G', 8}, {'B', 12}, {'Y', 11}, {'W', 15}};

// The 16 VGA colours as red, green, blue.
const uint8_t PALETTE[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                {128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

void Put16(std::string& out, unsigned value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}
void Put32(std::string& out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// -1 for transparent or an unknown letter (reported by the caller).
int Colour(char letter) {
    for (const Ink& ink : INKS)
        if (ink.letter == letter) return ink.index;
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeicon OUT.ico\n");
        return 2;
    }
    for (int y = 0; y < SIZE; ++y) {
        if (std::strlen(PICTURE[y]) != SIZE) {
            std::fprintf(stderr, "makeicon: row %d is not %d pixels wide\n", y, SIZE);
            return 1;
        }
        for (int x = 0; x < SIZE; ++x) {
            if (PICTURE[y][x] != '.' && Colour(PICTURE[y][x]) < 0) {
                std::fprintf(stderr, "makeicon: unknown colour '%c' at %d, %d\n", PICTURE[y][x], x, y);
                return 1;
            }
        }
    }

    const uint32_t pixelBytes = SIZE * SIZE / 2;  // 4 bits a pixel
    const uint32_t maskBytes = SIZE * SIZE / 8;   // 1 bit a pixel, rows of 4 bytes
    const uint32_t imageBytes = 40 + 16 * 4 + pixelBytes + maskBytes;

    std::string ico;
    Put16(ico, 0);  // reserved
    Put16(ico, 1);  // type: icon
    Put16(ico, 1);  // one image
    ico += static_cast<char>(SIZE);
    ico += static_cast<char>(SIZE);
    ico += static_cast<char>(16);  // colours
    ico += '\0';
    Put16(ico, 1);  // planes
    Put16(ico, 4);  // bits per pixel
    Put32(ico, imageBytes);
    Put32(ico, 6 + 16);  // where the image starts

    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows.
    Put32(ico, 40);
    Put32(ico, SIZE);
    Put32(ico, 2 * SIZE);
    Put16(ico, 1);
    Put16(ico, 4);
    Put32(ico, 0);  // no compression
    Put32(ico, pixelBytes + maskBytes);
    Put32(ico, 0);
    Put32(ico, 0);
    Put32(ico, 16);
    Put32(ico, 0);
    for (const auto& rgb : PALETTE) {
        ico += static_cast<char>(rgb[2]);
        ico += static_cast<char>(rgb[1]);
        ico += static_cast<char>(rgb[0]);
        ico += '\0';
    }
    // Rows bottom-up; two pixels a byte, the left one in the high half.
    for (int y = SIZE - 1; y >= 0; --y) {
        for (int x = 0; x < SIZE; x += 2) {
            const int left = Colour(PICTURE[y][x]);
            const int right = Colour(PICTURE[y][x + 1]);
            ico += static_cast<char>(((left < 0 ? 0 : left) << 4) | (right < 0 ? 0 : right));
        }
    }
    // The mask: 1 where the picture is transparent.
    for (int y = SIZE - 1; y >= 0; --y) {
        for (int x = 0; x < SIZE; x += 8) {
            unsigned bits = 0;
            for (int b = 0; b < 8; ++b)
                if (PICTURE[y][x + b] == '.') bits |= 0x80u >> b;
            ico += static_cast<char>(bits);
        }
    }

    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(ico.data(), 1, ico.size(), out) != ico.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "makeicon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
