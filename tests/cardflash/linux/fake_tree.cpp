/*
 * Builds a throwaway directory tree that stands in for the files through which a Linux program
 * reaches PCI devices, ports and physical memory. The state lives in the files alone: a change to
 * registers or ports reads a file whole, patches the bytes and writes it back, so the test and a
 * forked or executed program see the same board. The constructor must run first to lay out the
 * folders, and a device must be added before its resource lines are set. Physical memory is the
 * exception to whole-file access: it is read and written at an offset, so high addresses need no
 * large buffers. The destructor deletes the whole tree.
 */
#include "tests/cardflash/linux/fake_tree.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// mkdtemp replaces the six X characters in place, so it needs a writable, NUL-terminated copy of
// the pattern. The returned path copies the name before the vector goes away.
std::filesystem::path temporary_folder(const char* stem) {
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    return name.data();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// Four digits with leading zeros and a newline: 1 becomes "0x0001\n".
std::string id_text(uint16_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04x\n", id);
    return text;
}

}  // namespace

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lowest byte first: 0x80F0A010 at offset 0xE084 becomes 10 A0 F0 80. The vector must already
// reach offset + 3, since nothing grows it.
void put_dword(std::vector<uint8_t>* bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; i++)
        (*bytes)[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

FakeTree::FakeTree() : root_(temporary_folder("cardflash-linux-root")) {
    std::filesystem::create_directories(root_ / "sys/bus/pci/devices");
    std::filesystem::create_directories(root_ / "dev");
    write_bytes(port_path(), std::vector<uint8_t>(0x10000, 0));
    write_bytes(mem_path(), {});
    set_kernel_file("proc/iomem", FAKE_IOMEM);
}

void FakeTree::set_kernel_file(const std::string& path, const std::string& text) const {
    std::filesystem::create_directories((root_ / path).parent_path());
    write_text(root_ / path, text);
}

FakeTree::~FakeTree() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::filesystem::path FakeTree::device_folder(const std::string& slot) const {
    return root_ / "sys/bus/pci/devices" / slot;
}

void FakeTree::add_device(const std::string& slot, uint16_t vendor, uint16_t device, std::vector<uint8_t> config) {
    std::filesystem::create_directories(device_folder(slot));
    write_text(device_folder(slot) / "vendor", id_text(vendor));
    write_text(device_folder(slot) / "device", id_text(device));
    // Device in the upper half, vendor in the lower: 0x1163 and 0x0001 give 0x00011163, stored as
    // 63 11 01 00. A shorter configuration is written as it came.
    if (config.size() >= 4)
        put_dword(&config, 0, uint32_t(device) << 16 | vendor);
    write_bytes(device_folder(slot) / "config", config);
}

void FakeTree::add_kestrel(const std::string& slot, uint32_t rom) {
    std::vector<uint8_t> config(256, 0);
    put_dword(&config, 0x04, 0x02000007);
    put_dword(&config, 0x08, 0x03000001);
    put_dword(&config, 0x10, FAKE_BAR0);
    put_dword(&config, 0x14, FAKE_BAR1);
    put_dword(&config, 0x30, rom);
    config[0x3C] = 0x0B;
    // The device folder and its config file must exist before the resource lines: write_resource
    // reads the ROM register back from config.
    add_device(slot, 0x1163, 0x0001, config);
    for (int i = 0; i < 7; i++)
        set_resource(i, 0, 0, slot);
    set_resource(1, FAKE_IO_BASE, FAKE_IO_BASE + 0xFF, slot);
    write_resource(slot, FAKE_BAR0_SIZE, FAKE_ROM_SIZE);
    std::vector<uint8_t> port = ports();
    port[FAKE_IO_BASE + 0x72] = FAKE_REG72;
    put_dword(&port, FAKE_IO_BASE + 0x84, FAKE_REG84);
    write_bytes(port_path(), port);
}

// Rewrites one of seven lines and keeps the others. With no file yet, the other lines are zeros.
// An `end` of 0 also writes zero flags.
void FakeTree::set_resource(int index, uint64_t start, uint64_t end, const std::string& slot) const {
    std::filesystem::path path = device_folder(slot) / "resource";
    std::vector<std::string> lines(7, "0x0000000000000000 0x0000000000000000 0x0000000000000000");
    std::ifstream in(path);
    for (std::string& line : lines)
        if (!std::getline(in, line))
            break;
    char text[64];
    std::snprintf(text, sizeof text, "0x%016llx 0x%016llx 0x%016llx", static_cast<unsigned long long>(start),
                  static_cast<unsigned long long>(end), end != 0 ? 0x40200ull : 0ull);
    lines[size_t(index)] = text;
    std::string all;
    for (const std::string& line : lines)
        all += line + "\n";
    write_text(path, all);
}

void FakeTree::write_resource(const std::string& slot, uint32_t bar0_size, uint32_t rom_size) const {
    // An unassigned ROM starts at 0 and still shows its size, as the kernel
    // shows it.
    uint64_t bar0 = FAKE_BAR0 & ~0xFu;
    // Drops the enable bit and the other bits below 2 KB: 0xC0000001 gives 0xC0000000, and a
    // 0x8000 ROM then ends at 0xC0007FFF.
    uint64_t rom = config_dword(0x30, slot) & 0xFFFFF800u;
    set_resource(0, bar0, bar0 + bar0_size - 1, slot);
    set_resource(6, rom, rom_size != 0 ? rom + rom_size - 1 : 0, slot);
}

std::vector<uint8_t> FakeTree::config(const std::string& slot) const {
    return read_bytes(device_folder(slot) / "config");
}

uint32_t FakeTree::config_dword(uint16_t reg, const std::string& slot) const {
    std::vector<uint8_t> bytes = config(slot);
    uint32_t value = 0;
    // Bytes past the end of a short configuration file count as 0.
    for (int i = 0; i < 4 && reg + i < int(bytes.size()); i++)
        value |= uint32_t(bytes[reg + i]) << (8 * i);
    return value;
}

std::vector<uint8_t> FakeTree::ports() const {
    return read_bytes(port_path());
}

void FakeTree::write_mem(uint64_t offset, const std::vector<uint8_t>& bytes) const {
    // Not truncated, so earlier contents stay. Writing at 0xD0000000 leaves a hole before it that
    // reads as zeros.
    int fd = open(mem_path().c_str(), O_WRONLY | O_CREAT, 0644);
    bool ok = fd >= 0 &&
              pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
    if (fd >= 0)
        close(fd);
    if (!ok)
        throw std::runtime_error("cannot write the fake mem file");
}

std::vector<uint8_t> FakeTree::read_mem(uint64_t offset, size_t length) const {
    std::vector<uint8_t> bytes(length);
    int fd = open(mem_path().c_str(), O_RDONLY);
    ssize_t got = fd >= 0 ? pread(fd, bytes.data(), length, static_cast<off_t>(offset)) : -1;
    if (fd >= 0)
        close(fd);
    // Shrinks to what was read, so a range past the end of the file comes back short and a missing
    // file comes back empty.
    bytes.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return bytes;
}
