// The program-wide state that the wizard and the run share.
#include "archive/extract/extract.h"

SetupBlock Setup;
ArchiveSummary Summary;
uint8_t ConfirmOverwrite;
int16_t ArchiveHandle = -1;
char ModulePath[PATH_CAPACITY];
char DestinationPath[PATH_CAPACITY];
uint16_t LongNamesSupported;
uint16_t CancelRequested;
HWND MainWindow;
HINSTANCE AppInstance;
int64_t ExtractedBytes;
int32_t BytesSincePump;
uint64_t EndRecordOffset;
const char* ArchiveUnreadable;
int32_t EntriesNotExtracted;
// Texts among the variables, whose section has room where the constants'
// has none (extract.h).
char REASON_TOO_LARGE[] = "it is too large for a FAT drive";
char ARCHIVE_UNREADABLE_FORMAT[] = "The self-extractor cannot read this archive (%s).";
char ARCHIVE_DAMAGED_REASON[] = "it is incomplete or damaged";
uint16_t AbortAnswers;
uint16_t (*OverwriteQuestion)(const char* path);

// 35808 is the length of the Windows image; every build patches its own.
// The marker's characters one by one: the record stores them without the NUL
// that a string literal would bring.
#define MARKER SETUP_OFFSET_MARKER
const volatile SetupOffsetRecord SetupBlockOffset = {
    {MARKER[0], MARKER[1], MARKER[2], MARKER[3], MARKER[4], MARKER[5], MARKER[6], MARKER[7], MARKER[8], MARKER[9],
     MARKER[10], MARKER[11], MARKER[12], MARKER[13], MARKER[14], MARKER[15]},
    35808};
#undef MARKER
