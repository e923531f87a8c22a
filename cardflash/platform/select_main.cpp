// cardflash: the simulated PC when CARDFLASH_SIM is set (to a state file, or
// empty for a board that lasts one run), otherwise the machine it runs on.
// The platform is chosen here, once, before the program's first call to it.
#include <cstdio>
#include <cstdlib>

#include "cardflash/platform/platform.h"
#include "cardflash/platform/sim/sim.h"
#ifdef __linux__
#include "cardflash/platform/linux/linux.h"
#endif

int main(int argc, char** argv) {
    // Each message reaches a file or a pipe when it is printed: a run that is
    // killed (or loses its machine) still shows where its backups went.
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
#ifdef __linux__
    if (std::getenv("CARDFLASH_SIM") == nullptr) {
        use_platform_door(&linux_platform_door);
        return linux_door_main(argc, argv);
    }
#endif
    use_platform_door(&sim_platform_door);
    return sim_door_main(argc, argv);
}
