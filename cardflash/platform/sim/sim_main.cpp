// cardflash on the simulated PC: the board comes from the state file named by
// CARDFLASH_SIM (a default board when the file does not exist yet; a board
// that lives only for this run when the variable is unset), and the run's
// event log is appended to the file named by CARDFLASH_SIM_LOG.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cardflash/cardflash.h"
#include "cardflash/platform/sim/sim.h"

namespace {

// Exit status when the simulated PC itself cannot start or be saved; distinct
// from every status of the program.
constexpr int SIM_MACHINE_ERROR = 3;

const char* environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

int sim_door_main(int argc, char** argv) {
    const char* state_path = environment("CARDFLASH_SIM");
    const char* log_path = environment("CARDFLASH_SIM_LOG");
    std::string error;

    sim_reset();
    std::error_code ignored;
    if (state_path != nullptr && std::filesystem::exists(state_path, ignored) && !sim_load_state(state_path, &error)) {
        std::fprintf(stderr, "cardflash: simulated PC: %s\n", error.c_str());
        return SIM_MACHINE_ERROR;
    }
    sim_machine().logging = log_path != nullptr;

    int status = cardflash_main(argc, argv);
    std::fflush(stdout);

    int result = status;
    if (state_path != nullptr && !sim_save_state(state_path, &error)) {
        std::fprintf(stderr, "cardflash: simulated PC: %s\n", error.c_str());
        result = SIM_MACHINE_ERROR;
    }
    if (log_path != nullptr && !sim_append_log(log_path, &error)) {
        std::fprintf(stderr, "cardflash: simulated PC: %s\n", error.c_str());
        result = SIM_MACHINE_ERROR;
    }
    return result;
}
