// The run, from the Windows test to the result message.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cardflash/cardflash.h"

void* (*allocate_memory)(std::size_t size) = std::malloc;
void* (*resize_memory)(void* block, std::size_t size) = std::realloc;

namespace {

// The image file in a growing buffer. Stops the run (status -1, nothing on
// the board touched yet) on a failed growth or a read error, either of which
// would otherwise leave the buffer short or the loop without an end.
struct Image {
    uint8_t* bytes;
    uint32_t size;      // bytes read from the file
    uint32_t capacity;  // bytes the buffer holds
};

bool grow_image(Image* image, uint32_t capacity) {
    void* grown = resize_memory(image->bytes, capacity);
    if (grown == nullptr) {
        std::printf("couldn't grow image buffer to %u bytes\n", static_cast<unsigned>(capacity));
        return false;
    }
    image->bytes = static_cast<uint8_t*>(grown);
    image->capacity = capacity;
    return true;
}

bool read_image(std::FILE* file, const char* path, Image* image) {
    for (;;) {
        if (image->size > UINT32_MAX - IMAGE_READ_CHUNK) {
            std::printf("couldn't grow image buffer to %u bytes\n", static_cast<unsigned>(UINT32_MAX));
            return false;
        }
        if (!grow_image(image, image->size + IMAGE_READ_CHUNK))
            return false;
        std::size_t got = std::fread(image->bytes + image->size, 1, IMAGE_READ_CHUNK, file);
        image->size += static_cast<uint32_t>(got);
        if (std::feof(file))
            return true;
        if (std::ferror(file)) {
            std::printf("Error reading input binary file %s\n", path);
            return false;
        }
    }
}

// The flash is written and compared in whole pages; the bytes of the last
// page past the image get a fixed value, so the ROM ends up the same on every
// run and the compare pass compares against known bytes.
bool fill_last_page(Image* image) {
    uint32_t whole = page_count(image->size) * FLASH_PAGE_SIZE;
    if (image->capacity < whole && !grow_image(image, whole))
        return false;
    std::memset(image->bytes + image->size, PAGE_FILL_BYTE, whole - image->size);
    return true;
}

uint32_t window_length(uint32_t image_size) {
    uint32_t whole = page_count(image_size) * FLASH_PAGE_SIZE;
    return whole < ROM_WINDOW_MINIMUM ? ROM_WINDOW_MINIMUM : whole;
}

// Alternating program and compare passes. Returns the pass counter: the
// number of program passes whose compare pass did not match.
uint32_t program_in_passes(uint8_t* window, const Image& image, uint8_t* verify, PageStatus* status) {
    uint32_t passes = 0;
    do {
        program_rom_pages(window, image.bytes, image.size, board_info.io_base, status);
        if (compare_rom_pages(window, verify, image.bytes, image.size, status) != 0)
            break;
        passes++;
    } while (passes < MAX_PROGRAM_PASSES);
    return passes;
}

}  // namespace

int cardflash_main(int argc, char** argv) {
    board_info = BoardInfo{};

    if (windows_is_running()) {
        std::printf("CARDFLASH should be run only from DOS\n");
        return STATUS_STOPPED;
    }
    if (find_board(&board_info) != 0)
        return STATUS_STOPPED;
    FlashOptions options;
    if (parse_command_line(&options, argc, argv) == 0)
        return STATUS_STOPPED;
    if (board_ranges_assigned(&board_info) != 0)
        return STATUS_STOPPED;

    std::FILE* file = std::fopen(options.image_path, "rb");
    if (file == nullptr) {
        std::printf("Error opening input binary file %s\n", options.image_path);
        return STATUS_STOPPED;
    }
    Image image = {nullptr, 0, 0};
    if (!read_image(file, options.image_path, &image)) {
        std::free(image.bytes);
        std::fclose(file);
        return STATUS_STOPPED;
    }

    // An empty image asks for 0 bytes, which yields nothing.
    PageStatus* status =
        image.size != 0 ? static_cast<PageStatus*>(allocate_memory(image.size)) : nullptr;
    if (status == nullptr) {
        std::free(image.bytes);
        std::fclose(file);
        std::printf("couldn't malloc %d bytes\n", static_cast<int>(image.size));
        return STATUS_STOPPED;
    }
    std::memset(status, 0, image.size);
    if (!fill_last_page(&image)) {
        std::free(status);
        std::free(image.bytes);
        std::fclose(file);
        return STATUS_STOPPED;
    }

    // When the ROM already decodes somewhere, the set-up will use that
    // address, so the window is mapped there too.
    if (rom_decoded_at_discovery())
        options.rom_base = board_info.rom_address;
    uint32_t mapped_length = window_length(image.size);
    uint8_t* window = map_rom_window(options.rom_base, mapped_length);
    if (window == nullptr) {
        std::free(status);
        std::free(image.bytes);
        std::fclose(file);
        std::printf("DPMI call to map physical -> virtual for ROMBASE failed\n");
        return STATUS_STOPPED;
    }

    uint8_t* verify = static_cast<uint8_t*>(allocate_memory(page_count(image.size) * FLASH_PAGE_SIZE));
    if (verify == nullptr) {
        std::printf("Couldn't allocate verify buffer of size %d\n", static_cast<int>(image.size));
        std::free(status);
        std::free(image.bytes);
        std::fclose(file);
        return STATUS_STOPPED;
    }

    uint16_t config_port = static_cast<uint16_t>(board_info.io_base + BOARD_PORT_CONFIG);
    uint16_t control_port = static_cast<uint16_t>(board_info.io_base + BOARD_PORT_CONTROL);
    uint32_t saved_config = port_read_dword(config_port);
    int result = STATUS_DONE;
    RomDecodeCheck decode = set_up_rom_decode(&options, mapped_length);
    if (decode.result != ROM_DECODE_READY) {
        // A flash access now could land in board memory or nowhere, and read
        // back "equal" from there: no access at all.
        restore_rom_decode(&options, mapped_length);
        print_rom_decode_failure(&options, decode);
        result = STATUS_STOPPED;
    } else if (options.verify == 0) {
        uint8_t saved_control = port_read_byte(control_port);
        port_write_byte(control_port, 0);
        port_write_dword(config_port, 0);
        uint32_t passes = program_in_passes(window, image, verify, status);
        port_write_byte(control_port, saved_control);
        port_write_dword(config_port, saved_config);
        restore_rom_decode(&options, mapped_length);
        if (passes < MAX_PROGRAM_PASSES) {
            std::printf("PROM programmed successfully...\n");
        } else {
            std::printf("!!! Failure in programming PROM !!!\n");
            result = STATUS_PROGRAMMING_FAILED;
        }
    } else {
        read_rom_pages(window, verify, image.size);
        // Compare up to the first difference; report it after the restore.
        uint32_t offset = 0;
        while (offset < image.size && verify[offset] == image.bytes[offset])
            offset++;
        restore_rom_decode(&options, mapped_length);
        if (offset == image.size) {
            std::printf("Verify Complete. No Errors\n");
        } else {
            std::printf("Error: input & output data are different!!! offset: 0x%X\n file: 0x%X prom: 0x%X\n",
                        static_cast<unsigned>(offset), static_cast<unsigned>(image.bytes[offset]),
                        static_cast<unsigned>(verify[offset]));
            result = STATUS_DIFFERENT;
        }
    }

    std::free(verify);
    std::free(status);
    std::free(image.bytes);
    int closed = std::fclose(file);
    return result != STATUS_DONE ? result : closed;
}
