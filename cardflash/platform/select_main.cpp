// cardflash: the simulated PC when CARDFLASH_SIM is set (to a state file, or
// empty for a board that lasts one run), otherwise the machine it runs on.
#include <cstdlib>

#include "cardflash/platform/doors.h"
#include "cardflash/platform/linux/linux.h"

namespace {

bool on_simulated_pc = false;

}  // namespace

#define CARDFLASH_PASS_TO_DOOR(result, name, parameters, arguments) \
    result name parameters { return on_simulated_pc ? sim_door_##name arguments : linux_door_##name arguments; }
CARDFLASH_PLATFORM_CALLS(CARDFLASH_PASS_TO_DOOR)

int main(int argc, char** argv) {
    on_simulated_pc = std::getenv("CARDFLASH_SIM") != nullptr;
    return on_simulated_pc ? sim_door_main(argc, argv) : linux_door_main(argc, argv);
}
