/*
 * Puts the extraction's shared variables back one by one, so a variable missing from the list
 * would carry its value into the next test.
 */
#include "tests/support/program_state.h"

#include <cstring>

#include "archive/extract/extract.h"

void ResetExtractState() {
    // Handle 0 counts as open. Closing must precede the -1, which overwrites the handle.
    if (ArchiveHandle >= 0) RtClose(ArchiveHandle);
    ArchiveHandle = -1;
    memset(&Setup, 0, sizeof Setup);
    memset(&Summary, 0, sizeof Summary);
    ConfirmOverwrite = 0;
    memset(ModulePath, 0, sizeof ModulePath);
    memset(DestinationPath, 0, sizeof DestinationPath);
    LongNamesSupported = 0;
    CancelRequested = 0;
    MainWindow = 0;
    AppInstance = 0;
    ExtractedBytes = 0;
    BytesSincePump = 0;
    EndRecordOffset = 0;
    ArchiveUnreadable = 0;
    EntriesNotExtracted = 0;
    OverwriteQuestion = nullptr;
}
