// Entry input and the output window hook.
#include "archive/inflate/inflate.h"

int16_t EntryArchiveFile;
uint8_t EntryInputBuffer[5000];
int16_t EntryInputFill;
int16_t EntryInputPos;
int32_t EntryCompressedSize;
int32_t EntryBytesConsumed;
HFILE EntryOutputFile;
void (*InflateWriteHook)(int32_t count);
