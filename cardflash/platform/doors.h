// One cardflash executable over two doors. Each door is written against
// platform.h; for the executable its entry points are compiled a second time
// under a prefix (sim_door_, linux_door_; see cardflash/CMakeLists.txt) and
// the executable's own platform.h functions hand every call to the door
// chosen at start (select_main.cpp).
#ifndef CARDFLASH_PLATFORM_DOORS_H
#define CARDFLASH_PLATFORM_DOORS_H

#include "cardflash/platform/platform.h"

// X(result, name, parameters, arguments) for every platform.h service.
#define CARDFLASH_PLATFORM_CALLS(X)                                                         \
    X(void, pci_bios_interrupt, (uint8_t number, const PciRegs* in, PciRegs* out),           \
      (number, in, out))                                                                     \
    X(void, multiplex_interrupt, (DosRegs * regs), (regs))                                   \
    X(void, dpmi_interrupt, (DosRegs * regs), (regs))                                        \
    X(uint8_t, port_read_byte, (uint16_t port), (port))                                      \
    X(uint32_t, port_read_dword, (uint16_t port), (port))                                    \
    X(void, port_write_byte, (uint16_t port, uint8_t value), (port, value))                  \
    X(void, port_write_dword, (uint16_t port, uint32_t value), (port, value))                \
    X(void, disable_interrupts, (), ())                                                      \
    X(void, enable_interrupts, (), ())                                                       \
    X(void, wait_milliseconds, (uint32_t milliseconds), (milliseconds))                      \
    X(uint8_t, window_read_byte, (const uint8_t* address), (address))                        \
    X(void, window_write_byte, (uint8_t * address, uint8_t value), (address, value))

#define CARDFLASH_DECLARE_DOOR_CALL(prefix, result, name, parameters) result prefix##name parameters;
#define CARDFLASH_DECLARE_SIM_DOOR(result, name, parameters, arguments) \
    CARDFLASH_DECLARE_DOOR_CALL(sim_door_, result, name, parameters)
#define CARDFLASH_DECLARE_LINUX_DOOR(result, name, parameters, arguments) \
    CARDFLASH_DECLARE_DOOR_CALL(linux_door_, result, name, parameters)

// The simulated PC's door, renamed (cardflash_sim_door).
CARDFLASH_PLATFORM_CALLS(CARDFLASH_DECLARE_SIM_DOOR)
// The Linux door, renamed (cardflash_linux_door).
CARDFLASH_PLATFORM_CALLS(CARDFLASH_DECLARE_LINUX_DOOR)

// main of the simulated PC (sim/sim_main.cpp), renamed.
int sim_door_main(int argc, char** argv);

#endif
