// Entry input, the bit buffer and the output window.
#include <cstring>

#include "archive/inflate/inflate.h"

const uint16_t BitMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                               0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

int16_t NextInputByte(EntryIo* io, uint16_t* cell) {
    // The common case first: a real byte waiting in the buffer.
    if (io->BytesConsumed < io->CompressedSize && io->InputPos < io->InputFill) {
        *cell = io->InputBuffer[io->InputPos];
        io->InputPos++;
        io->BytesConsumed++;
        return 8;
    }
    if (io->BytesConsumed >= io->CompressedSize + INFLATE_ZERO_FILL) return 0;
    if (io->BytesConsumed >= io->CompressedSize) {
        *cell = 0;
        io->BytesConsumed++;
        return 8;
    }
    // The buffer is spent: ask for a whole buffer however little of the entry
    // is left; what lies past the entry is read but never delivered.
    int got = RtRead(io->ArchiveFile, io->InputBuffer, INFLATE_INPUT_SIZE);
    io->InputPos = 0;
    if (got <= 0) {
        // End of file or a read error: a zero byte now, another try next time.
        if (got < 0) io->InputFailed = true;
        io->InputFill = 0;
        *cell = 0;
        io->BytesConsumed++;
        return 8;
    }
    io->InputFill = (int16_t)got;
    *cell = io->InputBuffer[0];
    io->InputPos = 1;
    io->BytesConsumed++;
    return 8;
}

int16_t FillBits(InflateState* state, uint32_t n) {
    while (state->BitCount < n) {
        if (NextInputByte(state->Io, &state->InputByte) == 0) return 0;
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
    EntryIo* const io = state->Io;
    if (io->WriteHook) io->WriteHook(state->Window, count);
    const bool named = state->OutputPos <= 0x7FFFFFFF;
    if ((named && _llseek(io->OutputFile, (LONG)state->OutputPos, 0) != (LONG)state->OutputPos) ||
        _lwrite(io->OutputFile, (const char*)state->Window, (UINT)(WORD)count) != (UINT)(WORD)count)
        io->OutputFailed = true;
    state->OutputPos += (uint32_t)count;
}

void ClearWindow(InflateState* state) { memset(state->Window, 0, INFLATE_WINDOW_SIZE); }
