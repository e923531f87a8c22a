// A private drive world for each test: C: (and D: when asked) on fresh
// temporary folders, removed again afterwards.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/windows_api.h"

// Gives each test its own host folder mapped as drive C:, with the DOS state reset before and
// after it. SetUp must map the drive before it sets the current directory, and Remap repeats that
// sequence on the same folder. Tests then work from two sides: the host helpers touch the real
// files under c_, while the DOS helpers fill a register block and go through DosCall. Comparing
// both views is what the tests rely on.
class DriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        HeadlessFsReset();
        base_ = MakeTempFolder();
        c_ = base_ + "/c";
        std::filesystem::create_directory(c_);
        ASSERT_TRUE(HeadlessFsMapDrive('C', c_.c_str()));
        ASSERT_EQ(0, HeadlessFsSetCurrent('C', "\\"));
        HeadlessFsSetVersion(0x5F03);
    }
    void TearDown() override {
        // Counted before the reset below, while the state the test left is still in place.
        EXPECT_EQ(0, HeadlessFsOpenHandleCount()) << "a test left a DOS handle open";
        HeadlessFsReset();
        std::error_code ignored;
        std::filesystem::remove_all(base_, ignored);
    }

    // Forgets the DOS state (caches included) and maps C: again.
    void Remap() {
        HeadlessFsReset();
        ASSERT_TRUE(HeadlessFsMapDrive('C', c_.c_str()));
        ASSERT_EQ(0, HeadlessFsSetCurrent('C', "\\"));
        HeadlessFsSetVersion(0x5F03);
    }

    static std::string MakeTempFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/hfs-test-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated copy.
        buffer.push_back(0);
        const char* made = mkdtemp(buffer.data());
        EXPECT_NE(nullptr, made);
        return made ? made : "";
    }

    // Host helpers, relative to the C: folder.
    std::string Host(const std::string& relative) const { return c_ + "/" + relative; }
    void WriteHost(const std::string& relative, const std::string& data) const {
        // The temporary stream closes at the end of this statement, so the data is on the host
        // before the next DOS call.
        std::ofstream(Host(relative), std::ios::binary) << data;
    }
    std::string ReadHost(const std::string& relative) const {
        std::ifstream in(Host(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void MakeHostFolder(const std::string& relative) const { std::filesystem::create_directories(Host(relative)); }
    bool HostExists(const std::string& relative) const {
        struct stat st;
        // lstat does not follow links, so a dangling link counts as existing.
        return lstat(Host(relative).c_str(), &st) == 0;
    }
    // Names in a host folder, sorted: what `ls -A` shows.
    std::vector<std::string> ListHost(const std::string& relative) const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(relative.empty() ? c_ : Host(relative)))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified. Sorting is by byte, so upper case precedes lower case in
        // expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // DOS calls with a path in DS:DX (or DS:SI).
    static WORD Call(WORD ax, const char* path, DosRegisters& regs, WORD cx = 0) {
        DosSegments segs = {};
        // With DX and SI both zero, the path starts at offset 0 for either register convention.
        segs.ds = path;
        regs.ax = ax;
        regs.cx = cx;
        regs.dx = 0;
        regs.si = 0;
        return DosCall(&regs, &segs);
    }
    static WORD OpenDos(const char* path, WORD access, DosRegisters& regs) {
        return Call(WORD(0x3D00 | access), path, regs);
    }
    static WORD CloseDos(WORD handle) {
        DosRegisters regs = {};
        regs.ax = 0x3E00;
        regs.bx = handle;
        DosSegments segs = {};
        return DosCall(&regs, &segs);
    }
    static std::string ShortPath(const char* path, WORD* error = nullptr) {
        // The filler exposes a call that reports success without writing a result.
        char out[260] = "untouched";
        DosRegisters regs = {};
        DosSegments segs = {};
        segs.ds = path;
        segs.es = out;
        regs.ax = 0x7160;
        regs.cx = 1;
        WORD carry = DosCall(&regs, &segs);
        if (error) *error = carry ? regs.ax : 0;
        return carry ? std::string() : std::string(out);
    }

    // Parent of the C: folder; tests put other drives and out-of-drive files here.
    std::string base_;
    std::string c_;
};
