// stubfix FILE (--align N | --size N)
//
// Makes a linked archive stub ready to carry a payload: pads FILE with zero
// bytes to its final length (the next multiple of --align, or exactly --size)
// and writes that length into the program's SetupOffsetRecord, found by its
// 16-byte marker, so that SETUP_BLOCK_OFFSET equals the stub's length.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/extract/zip_format.h"

namespace {

int Fail(const std::string& message) {
    std::fprintf(stderr, "stubfix: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[2], "--align") != 0 && std::strcmp(argv[2], "--size") != 0)) {
        std::fprintf(stderr, "usage: stubfix FILE (--align N | --size N)\n");
        return 2;
    }
    const std::string path = argv[1];
    const bool exact = std::strcmp(argv[2], "--size") == 0;
    char* end = nullptr;
    const unsigned long amount = std::strtoul(argv[3], &end, 10);
    if (*end != '\0' || amount == 0 || amount > 0x7FFFFFFF) return Fail("bad number " + std::string(argv[3]));

    std::vector<char> image;
    {
        std::ifstream in(path, std::ios::binary);
        if (!in) return Fail("cannot read " + path);
        image.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    size_t at = std::string::npos;
    for (size_t i = 0; i + SETUP_OFFSET_MARKER_LENGTH + 4 <= image.size(); ++i) {
        if (std::memcmp(&image[i], SETUP_OFFSET_MARKER, SETUP_OFFSET_MARKER_LENGTH) != 0) continue;
        if (at != std::string::npos) return Fail("the marker occurs twice in " + path);
        at = i;
    }
    if (at == std::string::npos) return Fail("no set-up offset marker in " + path);

    size_t length = image.size();
    if (exact) {
        if (length > amount)
            return Fail(path + " is " + std::to_string(length) + " bytes, more than --size " + std::to_string(amount));
        length = amount;
    } else {
        length = (length + amount - 1) / amount * amount;
    }
    image.resize(length, '\0');
    for (int b = 0; b < 4; ++b)
        image[at + SETUP_OFFSET_MARKER_LENGTH + b] = static_cast<char>((length >> (8 * b)) & 0xFF);

    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out) return Fail("cannot write " + path);
    std::printf("stubfix: %s is %zu bytes; SETUP_BLOCK_OFFSET = %zu\n", path.c_str(), length, length);
    return 0;
}
