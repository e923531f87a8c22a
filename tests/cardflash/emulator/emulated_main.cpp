// The Linux door alone, for the emulator test's copy of the program.
#include "cardflash/platform/linux/linux.h"
#include "cardflash/platform/platform.h"

int main(int argc, char** argv) {
    use_platform_door(&linux_platform_door);
    return linux_door_main(argc, argv);
}
