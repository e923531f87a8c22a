// Shared helpers of the in-process cardflash tests: a fresh simulated PC per
// test, the program's standard output captured, event-log queries.
#ifndef TESTS_CARDFLASH_TEST_SUPPORT_H
#define TESTS_CARDFLASH_TEST_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "cardflash/cardflash.h"
#include "cardflash/platform/sim/sim.h"
#include "tests/cardflash/pattern.h"

// Every test starts on a fresh default board with the event log on.
class SimTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    SimMachine& machine() {
        return sim_machine();
    }
    std::vector<SimEvent>& events() {
        return sim_machine().events;
    }
    // The board as a programming run sets it up: the ROM decoding at rom_at,
    // the part's write enables (+ 72h, + 84h) at 0. Returns the ROM's 64 KB
    // window, null when it cannot be mapped.
    uint8_t* map_writable_rom(uint32_t rom_at);

    // A temporary folder, made the current folder for the test and removed
    // after it. (Image names are given relative to it: on the command line a
    // name that starts with '/' is an option, as on DOS.)
    const std::filesystem::path& folder();
    // Writes `bytes` to a file in folder() and returns its name there.
    std::string write_file(const std::string& name, const std::vector<uint8_t>& bytes);

  private:
    std::filesystem::path folder_;
    std::filesystem::path previous_folder_;
};

struct RunResult {
    int status;
    std::string output;
};

// Runs cardflash_main with "cardflash" as argument 0 followed by `arguments`.
RunResult run_cardflash(const std::vector<std::string>& arguments);

// Standard output of `action`.
template <typename Action>
std::string captured_output(Action action) {
    ::testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
}

size_t count_events(const std::vector<SimEvent>& events, SimEventKind kind);
size_t count_config_writes(const std::vector<SimEvent>& events);

// The events after a run's sizing of BAR0 and the ROM, which ends when the
// command register (04h) is written back; all of them when there was none.
std::vector<SimEvent> events_after_sizing(const std::vector<SimEvent>& events);
size_t count_port_writes(const std::vector<SimEvent>& events);

// Flash contents as the bus reads them (stuck bits applied).
std::vector<uint8_t> flash_contents();

// The registers a run must leave as it found them.
struct BoardRegisters {
    uint32_t bar0, bar1, rom;
    uint8_t reg72;
    uint32_t reg84;
    uint16_t command;  // written only to size BAR0 and the ROM
    bool operator==(const BoardRegisters&) const = default;
};
BoardRegisters board_registers();
std::ostream& operator<<(std::ostream& out, const BoardRegisters& r);

#endif
