// The PCI BIOS as the doors that stand in for one (the simulated PC, the
// Linux door) answer it: the return codes in AH and how an answer is put
// into the registers.
#ifndef CARDFLASH_PLATFORM_PCI_BIOS_H
#define CARDFLASH_PLATFORM_PCI_BIOS_H

#include <cstdint>

#include "cardflash/platform/platform.h"

constexpr uint8_t PCI_SUCCESSFUL = 0x00;
constexpr uint8_t PCI_FUNC_NOT_SUPPORTED = 0x81;
constexpr uint8_t PCI_DEVICE_NOT_FOUND = 0x86;
constexpr uint8_t PCI_BAD_REGISTER_NUMBER = 0x87;
constexpr uint8_t PCI_SET_FAILED = 0x88;

// The presence test's answer (B101h): configuration mechanism 1, version
// 2.10, the signature in EDX.
inline void answer_pci_presence(PciRegs* out, uint32_t signature) {
    out->eax = (out->eax & 0xFFFFFF00u) | 0x01;
    out->ebx = (out->ebx & 0xFFFF0000u) | 0x0210;
    out->edx = signature;
}

// Ends a call: AH holds the return code, the carry is set for any but
// PCI_SUCCESSFUL.
inline void finish_pci_call(PciRegs* out, uint8_t ah) {
    out->eax = (out->eax & 0xFFFF00FFu) | (uint32_t(ah) << 8);
    out->cflag = ah == PCI_SUCCESSFUL ? 0 : -1;
}

#endif
