// A fake machine root for the Linux door (CARDFLASH_LINUX_ROOT): a sysfs PCI
// tree, dev/port (a byte per port) and dev/mem, in a temporary folder.
#ifndef TESTS_CARDFLASH_LINUX_FAKE_TREE_H
#define TESTS_CARDFLASH_LINUX_FAKE_TREE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The board as the simulated PC's default board has it.
constexpr uint32_t FAKE_BAR0 = 0xD0000008;
constexpr uint32_t FAKE_BAR1 = 0x0000E001;
constexpr uint16_t FAKE_IO_BASE = 0xE000;
constexpr uint8_t FAKE_REG72 = 0x1C;
constexpr uint32_t FAKE_REG84 = 0x80F0A010;
constexpr const char* KESTREL_SLOT = "0000:01:00.0";
constexpr uint32_t FAKE_BAR0_SIZE = 0x1000000;  // 16 MB
constexpr uint32_t FAKE_ROM_SIZE = 0x8000;      // a 32 KB part

// The kernel's memory map of that machine: RAM up to 3 GB, the board behind
// a bridge whose window holds BAR0 with room above it, the chipset's devices
// and the firmware flash above the PCI hole.
constexpr const char* FAKE_IOMEM =
    "00000000-00000fff : Reserved\n"
    "00001000-0009fbff : System RAM\n"
    "000f0000-000fffff : Reserved\n"
    "  000f0000-000fffff : System ROM\n"
    "00100000-bfffffff : System RAM\n"
    "  01000000-01ffffff : Kernel code\n"
    "c0000000-febfffff : PCI Bus 0000:00\n"
    "  c0000000-dfffffff : PCI Bus 0000:01\n"
    "    d0000000-d0ffffff : 0000:01:00.0\n"
    "  e0000000-e001ffff : 0000:00:19.0\n"
    "    e0000000-e001ffff : e1000e\n"
    "fec00000-fec003ff : IOAPIC 0\n"
    "fed00000-fed003ff : HPET 0\n"
    "fee00000-fee00fff : Local APIC\n"
    "ff000000-ffffffff : Reserved\n";

class FakeTree {
  public:
    FakeTree();
    ~FakeTree();
    FakeTree(const FakeTree&) = delete;
    FakeTree& operator=(const FakeTree&) = delete;

    const std::filesystem::path& root() const {
        return root_;
    }
    std::filesystem::path device_folder(const std::string& slot) const;
    std::filesystem::path mem_path() const {
        return root_ / "dev/mem";
    }
    std::filesystem::path port_path() const {
        return root_ / "dev/port";
    }
    // proc/iomem (FAKE_IOMEM at first), proc/mtrr, the PAT list and the
    // lockdown state, as the kernel shows them.
    void set_kernel_file(const std::string& path, const std::string& text) const;

    // A function at `slot` ("0000:01:00.0") with these IDs and configuration
    // bytes (the IDs are also put at offsets 0 and 2).
    void add_device(const std::string& slot, uint16_t vendor, uint16_t device, std::vector<uint8_t> config);
    // The Kestrel board: BAR0, BAR1, ROM register 0, its ports, and the
    // kernel's resource file with BAR0 and the ROM of the default sizes.
    void add_kestrel(const std::string& slot = KESTREL_SLOT, uint32_t rom = 0);
    // The resource file of `slot` with these sizes of BAR0 and the ROM.
    void write_resource(const std::string& slot, uint32_t bar0_size, uint32_t rom_size) const;

    // Line `index` of the device's resource file (0 BAR0 ... 6 the ROM).
    void set_resource(int index, uint64_t start, uint64_t end, const std::string& slot = KESTREL_SLOT) const;

    std::vector<uint8_t> config(const std::string& slot = KESTREL_SLOT) const;
    uint32_t config_dword(uint16_t reg, const std::string& slot = KESTREL_SLOT) const;
    std::vector<uint8_t> ports() const;
    // `bytes` into dev/mem at `offset` (a sparse file).
    void write_mem(uint64_t offset, const std::vector<uint8_t>& bytes) const;
    std::vector<uint8_t> read_mem(uint64_t offset, size_t length) const;

  private:
    std::filesystem::path root_;
};

std::vector<uint8_t> read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void put_dword(std::vector<uint8_t>* bytes, size_t offset, uint32_t value);

#endif
