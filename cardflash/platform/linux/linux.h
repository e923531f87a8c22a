// cardflash on Linux: the services of cardflash/platform/platform.h mapped
// onto what a Linux tool uses to reach a PCI board as root.
//
//   PCI BIOS calls   the sysfs PCI tree: /sys/bus/pci/devices/*/vendor, device,
//                    and the device's config file (pread/pwrite of the width)
//   DPMI mapping     mmap of /dev/mem at the physical address
//   port in/out      ioperm and in/out instructions
//   CLI ... STI      the page load at the highest SCHED_FIFO priority, memory
//                    locked (user space has no CLI)
//   wait             clock_nanosleep
//   INT 2Fh          always "no Windows"
//
// Before its first configuration write a programming run saves the board's
// configuration header beside the image (IMAGE.cfg-backup); before the first
// write that can change the flash it saves the ROM window's contents
// (IMAGE.rom-backup), and the header too if no configuration write came
// first. A compare run (-v) saves neither. A failed save, like every stop the
// door makes itself (stop_run), ends the run after the program's undo list
// (undo_board_changes) has put back every change made so far.
//
// From the first change to the board, SIGINT, SIGTERM, SIGHUP, SIGQUIT and
// SIGTSTP ask for a stop (stop_requested) instead of ending the process;
// during a page load they wait until its last store.
//
// CARDFLASH_LINUX_ROOT names a folder that stands for the machine's root:
// the door then reads ROOT/sys/bus/pci/devices, maps ROOT/dev/mem and does
// its port accesses on ROOT/dev/port (a byte of the file per port), and does
// not ask for real-time priority. Tests build such trees.
#ifndef CARDFLASH_PLATFORM_LINUX_LINUX_H
#define CARDFLASH_PLATFORM_LINUX_LINUX_H

#include <cstdint>
#include <string>
#include <vector>

#include "cardflash/platform/platform.h"

constexpr const char* LINUX_ROOT_VARIABLE = "CARDFLASH_LINUX_ROOT";
constexpr const char* CONFIG_BACKUP_SUFFIX = ".cfg-backup";
constexpr const char* ROM_BACKUP_SUFFIX = ".rom-backup";

// Names a backup may take: NAME, then NAME.1 up to NAME.99999. Only
// programming runs save backups, so a board programmed every day of many
// years still finds a free name.
constexpr int BACKUP_NAMES = 100000;

// Bytes of configuration space a backup holds at most (the header and the
// rest of the legacy space); a device that shows fewer than 64 cannot be
// backed up.
constexpr uint32_t CONFIG_BACKUP_SIZE = 256;
constexpr uint32_t CONFIG_HEADER_SIZE = 64;

// Exit status of a run the door stops (a failed backup, no port access).
constexpr int LINUX_DOOR_STOP = -1;

struct LinuxDoor {
    std::string root;        // "" on the real machine
    std::string image_path;  // the backups go beside it
    // The ROM window of the run, once mapped.
    uint8_t* window = nullptr;
    uint32_t window_physical = 0;
    uint32_t window_length = 0;
    // The function the last device search found (BH = bus, BL = device and
    // function).
    bool board_found = false;
    uint16_t found_device = 0;
    // Names of the backups once saved.
    std::string config_backup;
    std::string rom_backup;
    // A compare run (-v): no backups.
    bool compare_only = false;
    // The stop signals are caught (from the first change to the board on).
    bool catching_signals = false;
    // The door is ending the run: only the undo list still touches the board.
    bool stopping = false;
    // Open files and privileges taken on the way.
    int mem_fd = -1;
    int port_fd = -1;
    std::vector<uint16_t> port_blocks;  // 256-port blocks opened with ioperm
    bool memory_locked = false;
    bool realtime_note_printed = false;
};

// platform.h's services on Linux.
extern const PlatformDoor linux_platform_door;

// The door's state; linux_door_reset gives a fresh one for `root` and the
// image named on `argv` (closing what an earlier run left open).
LinuxDoor& linux_door();
void linux_door_reset(const std::string& root, int argc, char** argv);

// The image a run names: its first argument that is not an option, else the
// default image. The backups are named after it.
std::string image_named(int argc, char** argv);

// Whether the run only compares: -v given an odd number of times.
bool compares_only(int argc, char** argv);

// The run on Linux: answers -h and --help with the usage text (status 0)
// before it touches anything, refuses without root (unless
// CARDFLASH_LINUX_ROOT names a fake tree), then cardflash_main. Returns the exit status. The caller has
// chosen linux_platform_door.
int linux_door_main(int argc, char** argv);

#endif
