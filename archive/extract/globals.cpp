// The program-wide state that the wizard and the run share.
#include "archive/extract/extract.h"

SetupBlock Setup;
ArchiveSummary Summary;
uint8_t ConfirmOverwrite;
int16_t ArchiveHandle = -1;
char ModulePath[260];
char DestinationPath[260];
uint16_t LongNamesSupported;
uint16_t CancelRequested;
HWND MainWindow;
HINSTANCE AppInstance;
int64_t ExtractedBytes;
int32_t BytesSincePump;
uint32_t EndRecordOffset;
uint16_t ArchiveUnreadable;
int32_t EntriesNotExtracted;
uint16_t (*OverwriteQuestion)();

// 35808 is the length of the Windows image; every build patches its own.
const volatile SetupOffsetRecord SetupBlockOffset = {
    {'S', 'F', 'X', ':', 'S', 'E', 'T', 'U', 'P', '-', 'O', 'F', 'F', 'S', 'E', 'T'}, 35808};
