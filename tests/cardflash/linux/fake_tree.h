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

class FakeTree {
public:
    FakeTree();
    ~FakeTree();
    FakeTree(const FakeTree&) = delete;
    FakeTree& operator=(const FakeTree&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path device_folder(const std::string& slot) const;
    std::filesystem::path mem_path() const { return root_ / "dev/mem"; }
    std::filesystem::path port_path() const { return root_ / "dev/port"; }

    // A function at `slot` ("0000:01:00.0") with these IDs and configuration
    // bytes (the IDs are also put at offsets 0 and 2).
    void add_device(const std::string& slot, uint16_t vendor, uint16_t device, std::vector<uint8_t> config);
    // The Kestrel board: BAR0, BAR1, ROM register 0, and its ports.
    void add_kestrel(const std::string& slot = KESTREL_SLOT, uint32_t rom = 0);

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
