// cardflash on Linux: the checks before the run touches anything.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cardflash/cardflash.h"
#include "cardflash/platform/linux/linux.h"

int linux_door_main(int argc, char** argv) {
    const char* root = std::getenv(LINUX_ROOT_VARIABLE);
    bool fake_tree = root != nullptr && root[0] != '\0';
    // The configuration files, /dev/mem and the ports are root's; find out
    // here rather than half-way through a run.
    if (!fake_tree && geteuid() != 0) {
        std::printf("cardflash: run it as root to program the board (the simulated PC: set CARDFLASH_SIM to a "
                    "state file)\n");
        return -1;
    }
    linux_door_reset(fake_tree ? root : "", argc, argv);
    return cardflash_main(argc, argv);
}
