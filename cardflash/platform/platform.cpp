// The free functions of platform.h, each handing its call to the platform
// chosen at start.
#include "cardflash/platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace {

const PlatformDoor* chosen = nullptr;

const PlatformDoor& door() {
    if (chosen == nullptr) {
        // Only an executable that forgot to choose gets here; a call through
        // a null record would crash somewhere less telling.
        std::fputs("cardflash: no platform chosen before the first platform call\n", stderr);
        std::abort();
    }
    return *chosen;
}

}  // namespace

void use_platform_door(const PlatformDoor* door) {
    chosen = door;
}

void pci_bios_interrupt(uint8_t interrupt_number, const PciRegs* in, PciRegs* out) {
    door().pci_bios_interrupt(interrupt_number, in, out);
}
void multiplex_interrupt(DosRegs* regs) {
    door().multiplex_interrupt(regs);
}
void dpmi_interrupt(DosRegs* regs) {
    door().dpmi_interrupt(regs);
}
uint8_t port_read_byte(uint16_t port) {
    return door().port_read_byte(port);
}
uint32_t port_read_dword(uint16_t port) {
    return door().port_read_dword(port);
}
void port_write_byte(uint16_t port, uint8_t value) {
    door().port_write_byte(port, value);
}
void port_write_dword(uint16_t port, uint32_t value) {
    door().port_write_dword(port, value);
}
void disable_interrupts() {
    door().disable_interrupts();
}
void enable_interrupts() {
    door().enable_interrupts();
}
void wait_milliseconds(uint32_t milliseconds) {
    door().wait_milliseconds(milliseconds);
}
uint8_t window_read_byte(const uint8_t* address) {
    return door().window_read_byte(address);
}
void window_write_byte(uint8_t* address, uint8_t value) {
    door().window_write_byte(address, value);
}
const char* stop_requested() {
    return door().stop_requested();
}
bool progress_wanted() {
    return door().progress_wanted();
}
int range_sizes(uint32_t* bar0_size, uint32_t* rom_size) {
    return door().range_sizes(bar0_size, rom_size);
}
