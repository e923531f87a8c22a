// Placeholder until the headless platform's entry lands.
#include "archive/platform/windows_api.h"
int main() { return WinMain(nullptr, nullptr, nullptr, SW_SHOW); }
