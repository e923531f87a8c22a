// Command line: options and the image name, in any order.
#include <cstdio>
#include <cstring>

#include "cardflash/cardflash.h"

namespace {

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Unsigned hexadecimal number as the C library's strtoul reads it with a
// 32-bit unsigned long: white space, a sign (minus negates modulo 2^32), an
// optional 0x, digits up to the first other character; overflow gives
// 0xFFFFFFFF; no digits gives 0.
uint32_t parse_hex_value(const char* text) {
    const char* p = text;
    while (is_white_space(*p))
        p++;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) >= 0)
        p += 2;
    uint64_t value = 0;
    bool overflow = false;
    for (int digit; (digit = hex_digit_value(*p)) >= 0; p++) {
        value = value * 16 + static_cast<uint64_t>(digit);
        if (value > 0xFFFFFFFFull) {
            overflow = true;
            value = 0xFFFFFFFFull;  // keep consuming digits without growing
        }
    }
    if (overflow)
        return 0xFFFFFFFFu;
    uint32_t result = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - result) : result;
}

}  // namespace

void print_usage(const char* program_path) {
    std::printf("Usage: %s [-r <ROMBASE in hex> -v] <bin prom code> \n", program_path ? program_path : "cardflash");
    std::printf("           -r: specify ROM BASE address, default is D0000000\n");
    std::printf("           -v: compare current prom contents against file \n");
    std::printf("If no input promfile is specified, selects kestrel.rom\n");
    std::printf("Exit status: 0 done, 1 compare found a difference, 2 programming failed,\n");
    std::printf("             255 stopped, every board register put back\n");
}

int parse_command_line(FlashOptions* options, int argc, char** argv) {
    options->image_path = nullptr;
    options->verify = 0;
    options->rom_base = board_info.mem_base;

    for (int i = 1; i < argc; i++) {
        const char* argument = argv[i];
        if (argument[0] == '-' || argument[0] == '/') {
            switch (argument[1]) {
                case 'h':
                    print_usage(argv[0]);
                    return 0;
                case 'r':
                    // The third character (normally '=' or ':') is skipped
                    // whatever it is; the value starts at the fourth.
                    options->rom_base = argument[2] != '\0' ? parse_hex_value(argument + 3) : 0;
                    if (options->rom_base == 0) {
                        std::printf("Invalid ROMBASE address\n");
                        return 0;
                    }
                    break;
                case 'v':
                    options->verify = options->verify == 0 ? 1 : 0;
                    break;
                default:
                    return 0;
            }
        } else if (options->image_path == nullptr) {
            options->image_path = argument;
        }
    }
    if (options->image_path == nullptr)
        options->image_path = DEFAULT_IMAGE_PATH;
    return -1;
}
