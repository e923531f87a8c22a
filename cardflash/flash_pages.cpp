// Flash page operations through the ROM window.
//
// The part is a 128-byte page-write flash with software data protection: a
// page is loaded by the three-byte command followed by its 128 bytes, and the
// part writes it once the load pauses. A pause longer than the part's
// byte-load timeout in the middle of a page ends the load early, so the load
// runs with interrupts off and nothing but the pacing port read between bytes.
#include "cardflash/cardflash.h"

namespace {

void send_write_command(uint8_t* window) {
    window_write_byte(window + FLASH_COMMAND_ADDRESS_1, 0xAA);
    window_write_byte(window + FLASH_COMMAND_ADDRESS_2, 0x55);
    window_write_byte(window + FLASH_COMMAND_ADDRESS_1, 0xA0);
}

// Loads one page: command, then each data byte followed by one read of the
// board's pacing port. Interrupts are off from just before the first command
// byte until just after the last port read.
void load_page(uint8_t* window, const uint8_t* image, uint32_t page, uint16_t io_base) {
    uint32_t first = page * FLASH_PAGE_SIZE;
    uint16_t pace_port = static_cast<uint16_t>(io_base + BOARD_PORT_PACE);
    disable_interrupts();
    send_write_command(window);
    for (uint32_t i = 0; i < FLASH_PAGE_SIZE; i++) {
        window_write_byte(window + first + i, image[first + i]);
        port_read_byte(pace_port);
    }
    enable_interrupts();
}

// Reads the page back, stopping at the first byte that differs.
bool page_reads_back_equal(const uint8_t* window, const uint8_t* image, uint32_t page) {
    uint32_t first = page * FLASH_PAGE_SIZE;
    for (uint32_t i = 0; i < FLASH_PAGE_SIZE; i++)
        if (window_read_byte(window + first + i) != image[first + i])
            return false;
    return true;
}

// Copies the page from the window into `destination` at the same offsets.
void copy_page(const uint8_t* window, uint8_t* destination, uint32_t page) {
    uint32_t first = page * FLASH_PAGE_SIZE;
    for (uint32_t i = 0; i < FLASH_PAGE_SIZE; i++)
        destination[first + i] = window_read_byte(window + first + i);
}

}  // namespace

void read_rom_pages(const uint8_t* window, uint8_t* destination, uint32_t length) {
    uint32_t pages = page_count(length);
    for (uint32_t page = 0; page < pages; page++)
        copy_page(window, destination, page);
}

int compare_rom_pages(const uint8_t* window, uint8_t* scratch, const uint8_t* image, uint32_t length,
                      PageStatus* status) {
    int result = 1;
    uint32_t pages = page_count(length);
    for (uint32_t page = 0; page < pages; page++) {
        uint32_t first = page * FLASH_PAGE_SIZE;
        copy_page(window, scratch, page);
        status[page] = 1;
        for (uint32_t i = 0; i < FLASH_PAGE_SIZE; i++)
            if (scratch[first + i] != image[first + i]) {
                status[page] = 0;
                result = 0;
                break;
            }
    }
    return result;
}

int program_rom_pages(uint8_t* window, const uint8_t* image, uint32_t length, uint16_t io_base,
                      const PageStatus* status) {
    uint32_t pages = page_count(length);
    for (uint32_t page = 0; page < pages; page++) {
        if (status[page] != 0)
            continue;
        // A stop asked for (a signal) comes between pages: the page in hand
        // is always loaded, waited for and read back whole.
        if (stop_requested() != nullptr)
            return PAGES_STOPPED;
        // Rewrite at once, command included, until the page reads back equal;
        // after MAX_PAGE_WRITES the page is left for the next pass, which the
        // compare pass in between will have marked.
        for (uint32_t write = 0; write < MAX_PAGE_WRITES; write++) {
            load_page(window, image, page, io_base);
            wait_milliseconds(PAGE_WRITE_DELAY_MS);
            if (page_reads_back_equal(window, image, page))
                break;
        }
    }
    return 0;
}
