// Placeholder until the wizard lands.
#include "archive/platform/windows_api.h"
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 1; }
