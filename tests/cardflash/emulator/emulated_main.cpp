// The Linux door alone, for the emulator test's copy of the program.
#include "cardflash/platform/linux/linux.h"

int main(int argc, char** argv) { return linux_door_main(argc, argv); }
