// cardflash on Linux: the checks before the run touches anything.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cardflash/cardflash.h"
#include "cardflash/platform/linux/linux.h"

namespace {

// -h (or /h) as the command line takes it, or --help.
bool help_asked(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], "--help") == 0 || ((argv[i][0] == '-' || argv[i][0] == '/') && argv[i][1] == 'h'))
            return true;
    return false;
}

}  // namespace

int linux_door_main(int argc, char** argv) {
    // Help needs no board, no root and no PCI tree: it is answered first.
    if (help_asked(argc, argv)) {
        print_usage(argv[0]);
        return STATUS_DONE;
    }
    const char* root = std::getenv(LINUX_ROOT_VARIABLE);
    bool fake_tree = root != nullptr && root[0] != '\0';
    // The configuration files, /dev/mem and the ports are root's; find out
    // here rather than half-way through a run.
    if (!fake_tree && geteuid() != 0) {
        std::printf(
            "cardflash: run it as root to program the board (the simulated PC: set CARDFLASH_SIM to a "
            "state file)\n");
        return -1;
    }
    linux_door_reset(fake_tree ? root : "", argc, argv);
    return cardflash_main(argc, argv);
}
