// The Deflate decoder (raw RFC 1951 streams) of one archive entry.
#pragma once

#include <cstdint>

#include "archive/platform/windows_api.h"

// Entry input and output, set by the extraction run before InflateEntry.
extern int16_t EntryArchiveFile;        // run-time handle of the archive
extern uint8_t EntryInputBuffer[5000];  // shared with the stored-entry copy
extern int16_t EntryInputFill;
extern int16_t EntryInputPos;
extern int32_t EntryCompressedSize;
extern int32_t EntryBytesConsumed;
extern HFILE EntryOutputFile;

// Called with the byte count before each write of the window; the extraction
// run installs ReportBytesWritten here. Null: nothing is reported.
extern void (*InflateWriteHook)(int32_t count);

// 1 when the stream was decoded through its last block and written; 0 on any
// failure.
int16_t InflateEntry();
