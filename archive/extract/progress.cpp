// Progress of the extraction: bytes counted, the bar's value, the message
// pump that keeps the window alive while the run holds the thread, and the
// count of entries that were not extracted.
#include "archive/extract/extract.h"

int32_t ProgressValue() {
    int64_t total = Summary.TotalBytes;
    int64_t done = ExtractedBytes;
    // Retried entries are counted again, so the count may outgrow the total.
    if (total > 1000000) return (int32_t)(done / (total / 1000));
    if (total == 0) return 0;
    return (int32_t)(done * 1000 / total);
}

void ReportBytesWritten(int32_t count) {
    if (count <= 0 || Summary.TotalBytes == 0) return;
    ExtractedBytes += count;
    // This counter wraps like the 32-bit value it is.
    SendMessage(MainWindow, WM_SFX_PROGRESS, (WPARAM)(WORD)ProgressValue(), 0);
    BytesSincePump = (int32_t)((uint32_t)BytesSincePump + (uint32_t)count);
    if (BytesSincePump > PUMP_INTERVAL_BYTES) {
        PumpMessages();
        BytesSincePump = 0;
    }
}

void PumpMessages() {
    MSG msg;
    while (PeekMessage(&msg, 0, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

void NoteEntryNotExtracted(const char* path, const char* reason) {
    EntriesNotExtracted = (int32_t)((uint32_t)EntriesNotExtracted + 1);
    // A path holds at most 259 characters; the precisions keep any caller's
    // texts inside the line.
    char line[400];
    wsprintf(line, reason ? "Not extracted: %.300s (%.60s)" : "Not extracted: %.300s", path ? path : "",
             reason);
    OutputDebugString(line);
}
