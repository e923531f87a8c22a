// Entry input, the bit buffer and the output window.
#include <cstring>

#include "archive/inflate/inflate.h"

int16_t EntryArchiveFile;
uint8_t EntryInputBuffer[INFLATE_INPUT_SIZE];
int16_t EntryInputFill;
int16_t EntryInputPos;
int64_t EntryCompressedSize;
int64_t EntryBytesConsumed;
HFILE EntryOutputFile;
int16_t EntryOutputFailed;
int16_t EntryInputFailed;
void (*InflateWriteHook)(const uint8_t* data, int32_t count);

const uint16_t BitMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                               0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

int16_t NextInputByte(uint16_t* cell) {
    // The common case first: a real byte waiting in the buffer.
    if (EntryBytesConsumed < EntryCompressedSize && EntryInputPos < EntryInputFill) {
        *cell = EntryInputBuffer[EntryInputPos];
        EntryInputPos++;
        EntryBytesConsumed++;
        return 8;
    }
    if (EntryBytesConsumed >= EntryCompressedSize + INFLATE_ZERO_FILL) return 0;
    if (EntryBytesConsumed >= EntryCompressedSize) {
        *cell = 0;
        EntryBytesConsumed++;
        return 8;
    }
    // The buffer is spent: ask for a whole buffer however little of the entry
    // is left; what lies past the entry is read but never delivered.
    int got = RtRead(EntryArchiveFile, EntryInputBuffer, INFLATE_INPUT_SIZE);
    EntryInputPos = 0;
    if (got <= 0) {
        // End of file or a read error: a zero byte now, another try next time.
        if (got < 0) EntryInputFailed = 1;
        EntryInputFill = 0;
        *cell = 0;
        EntryBytesConsumed++;
        return 8;
    }
    EntryInputFill = (int16_t)got;
    *cell = EntryInputBuffer[0];
    EntryInputPos = 1;
    EntryBytesConsumed++;
    return 8;
}

int16_t FillBits(InflateState* state, uint32_t n) {
    while (state->BitCount < n) {
        if (NextInputByte(&state->InputByte) == 0) return 0;
        state->BitBuffer |= (uint32_t)state->InputByte << state->BitCount;
        state->BitCount += 8;
    }
    return 1;
}

void DropBits(InflateState* state, uint32_t n) {
    state->BitBuffer >>= n;
    state->BitCount -= n;
}

void FlushWindow(InflateState* state, int32_t count) {
    if (InflateWriteHook) InflateWriteHook(state->Window, count);
    const bool named = state->OutputPos <= 0x7FFFFFFF;
    if ((named && _llseek(EntryOutputFile, (LONG)state->OutputPos, 0) != (LONG)state->OutputPos) ||
        _lwrite(EntryOutputFile, (const char*)state->Window, (UINT)(WORD)count) != (UINT)(WORD)count)
        EntryOutputFailed = 1;
    state->OutputPos += (uint32_t)count;
}

void ClearWindow(InflateState* state) { memset(state->Window, 0, INFLATE_WINDOW_SIZE); }
