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

// The image must fit the ROM, and the ROM must reach the flash's command
// addresses: checked before any flash access, where a write past the ROM
// would land in whatever decodes there and read back from an open bus.
bool image_fits_rom(uint32_t image_size) {
    if (board_info.rom_size < ROM_WINDOW_MINIMUM) {
        std::printf("The ROM of %u bytes does not reach the flash's command address 0x5555\n",
                    static_cast<unsigned>(board_info.rom_size));
        return false;
    }
    if (image_size > board_info.rom_size) {
        std::printf("Image of %u bytes is larger than the ROM (%u bytes)\n", static_cast<unsigned>(image_size),
                    static_cast<unsigned>(board_info.rom_size));
        return false;
    }
    return true;
}

uint32_t pages_still_different(const PageStatus* status, uint32_t pages) {
    uint32_t different = 0;
    for (uint32_t page = 0; page < pages; page++)
        different += status[page] == 0;
    return different;
}

// On a terminal a run of hours is not silent: one line per pass on standard
// error, which leaves the result on standard output as it is.
void report_pass(uint32_t pass, const PageStatus* status, uint32_t pages) {
    if (!progress_wanted())
        return;
    std::fprintf(stderr, "cardflash: pass %u: %u of %u pages still differ\n", static_cast<unsigned>(pass),
                 static_cast<unsigned>(pages_still_different(status, pages)), static_cast<unsigned>(pages));
}

// Alternating program and compare passes. Returns the pass counter: the
// number of program passes whose compare pass did not match. A stop the
// platform asks for ends the passes after the page in hand (*stopped).
uint32_t program_in_passes(uint8_t* window, const Image& image, uint8_t* verify, PageStatus* status, bool* stopped) {
    uint32_t passes = 0;
    *stopped = false;
    do {
        if (program_rom_pages(window, image.bytes, image.size, board_info.io_base, status) == PAGES_STOPPED) {
            *stopped = true;
            break;
        }
        bool equal = compare_rom_pages(window, verify, image.bytes, image.size, status) != 0;
        report_pass(passes + 1, status, page_count(image.size));
        if (equal)
            break;
        passes++;
    } while (passes < MAX_PROGRAM_PASSES);
    return passes;
}

// A stop before the board is changed: the buffers released, the file closed.
int stop_before_the_board(std::FILE* file, Image* image, PageStatus* status, uint8_t* verify) {
    std::free(verify);
    std::free(status);
    std::free(image->bytes);
    std::fclose(file);
    return STATUS_STOPPED;
}

// What the run did between its first change to the board and the restore,
// for the message after it.
enum BoardOutcome : uint8_t {
    OUTCOME_NOT_READY,  // the ROM decode set-up did not read back as made
    OUTCOME_STOPPED,    // the platform asked for a stop before the work was done
    OUTCOME_PROGRAMMED,
    OUTCOME_PROGRAMMING_FAILED,
    OUTCOME_EQUAL,
    OUTCOME_DIFFERENT,
};

struct BoardRun {
    BoardOutcome outcome;
    RomDecodeCheck decode;
    uint32_t difference;  // OUTCOME_DIFFERENT: offset of the first different byte
    bool flash_touched;   // the passes began
};

BoardRun run_on_board(FlashOptions* options, uint8_t* window, uint32_t mapped_length, const Image& image,
                      uint8_t* verify, PageStatus* status, uint32_t saved_config) {
    BoardRun run = {OUTCOME_NOT_READY, {}, 0, false};
    run.decode = set_up_rom_decode(options, mapped_length);
    // A flash access now could land in board memory or nowhere, and read back
    // "equal" from there: no access at all.
    if (run.decode.result != ROM_DECODE_READY)
        return run;
    run.outcome = OUTCOME_STOPPED;
    if (stop_requested() != nullptr)
        return run;
    if (options->verify == 0) {
        uint16_t config_port = static_cast<uint16_t>(board_info.io_base + BOARD_PORT_CONFIG);
        uint16_t control_port = static_cast<uint16_t>(board_info.io_base + BOARD_PORT_CONTROL);
        uint8_t saved_control = port_read_byte(control_port);
        if (change_port_byte(control_port, saved_control, 0) != 0 ||
            change_port_dword(config_port, saved_config, 0) != 0)
            return run;
        run.flash_touched = true;
        bool stopped = false;
        uint32_t passes = program_in_passes(window, image, verify, status, &stopped);
        if (!stopped)
            run.outcome = passes < MAX_PROGRAM_PASSES ? OUTCOME_PROGRAMMED : OUTCOME_PROGRAMMING_FAILED;
        return run;
    }
    read_rom_pages(window, verify, image.size);
    // Compare up to the first difference; it is reported after the restore.
    while (run.difference < image.size && verify[run.difference] == image.bytes[run.difference])
        run.difference++;
    run.outcome = run.difference == image.size ? OUTCOME_EQUAL : OUTCOME_DIFFERENT;
    return run;
}

// The result message of a run the board has been put back from, and its status.
int report_board_run(const FlashOptions& options, const BoardRun& run, const Image& image, const uint8_t* verify) {
    switch (run.outcome) {
        case OUTCOME_NOT_READY:
            print_rom_decode_failure(&options, run.decode);
            return STATUS_STOPPED;
        case OUTCOME_STOPPED:
            return STATUS_STOPPED;
        case OUTCOME_PROGRAMMED:
            std::printf("PROM programmed successfully...\n");
            return STATUS_DONE;
        case OUTCOME_PROGRAMMING_FAILED:
            std::printf("!!! Failure in programming PROM !!!\n");
            return STATUS_PROGRAMMING_FAILED;
        case OUTCOME_EQUAL:
            std::printf("Verify Complete. No Errors\n");
            return STATUS_DONE;
        case OUTCOME_DIFFERENT:
            std::printf("Error: input & output data are different!!! offset: 0x%X\n file: 0x%X prom: 0x%X\n",
                        static_cast<unsigned>(run.difference), static_cast<unsigned>(image.bytes[run.difference]),
                        static_cast<unsigned>(verify[run.difference]));
            return STATUS_DIFFERENT;
    }
    return STATUS_STOPPED;
}

}  // namespace

int cardflash_main(int argc, char** argv) {
    board_info = BoardInfo{};
    board_undo = UndoList{};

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
    if (!read_image(file, options.image_path, &image))
        return stop_before_the_board(file, &image, nullptr, nullptr);

    // An empty image asks for 0 bytes, which yields nothing.
    PageStatus* status = image.size != 0 ? static_cast<PageStatus*>(allocate_memory(image.size)) : nullptr;
    if (status == nullptr) {
        std::printf("couldn't malloc %d bytes\n", static_cast<int>(image.size));
        return stop_before_the_board(file, &image, status, nullptr);
    }
    std::memset(status, 0, image.size);
    if (!fill_last_page(&image))
        return stop_before_the_board(file, &image, status, nullptr);

    uint8_t* verify = static_cast<uint8_t*>(allocate_memory(page_count(image.size) * FLASH_PAGE_SIZE));
    if (verify == nullptr) {
        std::printf("Couldn't allocate verify buffer of size %d\n", static_cast<int>(image.size));
        return stop_before_the_board(file, &image, status, verify);
    }

    // The window is the whole ROM (its backup on Linux holds all of it), so
    // the ranges are sized before it is mapped.
    if (size_board_ranges(&board_info) != 0 || !image_fits_rom(image.size))
        return stop_before_the_board(file, &image, status, verify);
    // When the ROM already decodes somewhere, the set-up will use that
    // address, so the window is mapped there too.
    if (rom_decoded_at_discovery())
        options.rom_base = board_info.rom_address;
    uint32_t mapped_length = board_info.rom_size;
    uint8_t* window = map_rom_window(options.rom_base, mapped_length);
    if (window == nullptr) {
        std::printf("DPMI call to map physical -> virtual for ROMBASE failed\n");
        return stop_before_the_board(file, &image, status, verify);
    }

    uint16_t config_port = static_cast<uint16_t>(board_info.io_base + BOARD_PORT_CONFIG);
    uint32_t saved_config = port_read_dword(config_port);
    BoardRun run = run_on_board(&options, window, mapped_length, image, verify, status, saved_config);
    // The one restore, on every way out of the run.
    undo_board_changes();
    int result = report_board_run(options, run, image, verify);
    if (const char* stop = stop_requested()) {
        bool cut_short = run.outcome == OUTCOME_STOPPED && run.flash_touched;
        std::printf("Stopped by %s: the board's registers are back as they were%s\n", stop,
                    cut_short ? "; the ROM may hold part of the image" : "");
        result = STATUS_STOPPED;
    }

    std::free(verify);
    std::free(status);
    std::free(image.bytes);
    int closed = std::fclose(file);
    return result != STATUS_DONE ? result : closed;
}
