// Archive access and extraction: the set-up block and the ZIP directory, the
// extraction run, path mapping and folder creation, progress notifications.
// Also the program-wide state that the wizard and the run share.
#pragma once

#include <cstdint>

#include "archive/platform/windows_api.h"

// ---------------------------------------------------------------------------
// Program-wide state (zero at program start)
// ---------------------------------------------------------------------------
struct SetupBlock {
    char DefaultFolder[260];
    char FinishFile[300];
    char Title[80];
    char Description[1000];
};
struct ArchiveSummary {
    int32_t EntryCount;
    int32_t TotalBytes;
    uint32_t CentralDirOffset;
};

extern SetupBlock Setup;
extern ArchiveSummary Summary;
extern uint8_t ConfirmOverwrite;
extern int16_t ArchiveHandle;          // -1 until LoadSetupBlock opens the file
extern char ModulePath[260];
extern char DestinationPath[260];
extern uint16_t LongNamesSupported;
extern uint16_t CancelRequested;
extern HWND MainWindow;
extern HINSTANCE AppInstance;
extern int32_t ExtractedBytes;
extern int32_t BytesSincePump;

// Where the set-up block starts in the executable: the length of the program
// image. The build pads the linked image and patches Value to its length;
// tools/stubfix finds the record by its marker.
#define SETUP_OFFSET_MARKER "SFX:SETUP-OFFSET"  // 16 bytes, no NUL stored
struct SetupOffsetRecord {
    char Marker[16];
    uint32_t Value;
};
extern const volatile SetupOffsetRecord SetupBlockOffset;
#define SETUP_BLOCK_OFFSET (SetupBlockOffset.Value)

// Notifications to the main window.
#define WM_SFX_PROGRESS (WM_USER + 500)
#define WM_SFX_DONE (WM_USER + 501)

// Answers of the overwrite question.
#define OVERWRITE_YES 0
#define OVERWRITE_NO 1
#define OVERWRITE_ALL 2

// The overwrite question, asked by the run; the wizard installs AskOverwrite
// here. While it is not installed, every question is answered OVERWRITE_NO,
// as when the dialog cannot be shown.
extern uint16_t (*OverwriteQuestion)();
