// Progress of the extraction: bytes counted, the bar's value, the message
// pump that keeps the window alive while the run holds the thread, and the
// count of entries that were not extracted.
#include "archive/extract/extract.h"

int32_t ProgressValue() {
    // Both counts are brought under 2^31 together, so that the sums stay in
    // 32-bit arithmetic and a 32-bit build needs no 64-bit division routine;
    // a total that large is over a million, where the bar divides the total
    // first, so the halving costs nothing visible.
    uint64_t wideTotal = Summary.TotalBytes > 0 ? (uint64_t)Summary.TotalBytes : 0;
    uint64_t wideDone = ExtractedBytes > 0 ? (uint64_t)ExtractedBytes : 0;
    while (wideTotal > 0x7FFFFFFF || wideDone > 0x7FFFFFFF) {
        wideTotal >>= 1;
        wideDone >>= 1;
    }
    uint32_t total = (uint32_t)wideTotal;
    uint32_t done = (uint32_t)wideDone;
    if (total > 1000000) return (int32_t)(done / (total / 1000));
    if (total == 0) return 0;
    // Retried entries are counted again, so the count may outgrow the total:
    // done * 1000 is formed from quotient and remainder so that it cannot
    // overflow (the remainder is below 1,000,001).
    uint32_t whole = done / total;
    uint32_t part = done % total;
    return (int32_t)(whole * 1000u + part * 1000u / total);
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
    // A path holds at most 259 characters, a reason at most one more path
    // and a few words (a replaced file names the one that replaced it).
    char line[640];
    wsprintf(line, "Not extracted: %s (%s)", path, reason);
    OutputDebugString(line);
}
