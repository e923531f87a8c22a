// The entry input, the bit buffer and the window writes.
#include <gtest/gtest.h>

#include "tests/inflate/test_support.h"

namespace {

Bytes Sequence(size_t n) {
    Bytes b(n);
    for (size_t k = 0; k < n; k++) b[k] = (uint8_t)(k * 7 + 1);
    return b;
}

TEST(NextInputByte, DeliversTheCompressedSizeThenTenZerosThenNothing) {
    // The archive holds more than the entry: the rest must never appear.
    Bytes archive = Sequence(9000);
    for (size_t size : {0u, 1u, 4999u, 5000u, 5001u, 7000u}) {
        MemoryDoorStart(archive.data(), archive.size(), (int32_t)size, 5000);
        uint16_t cell = 0;
        for (size_t k = 0; k < size; k++) {
            ASSERT_EQ(NextInputByte(&MemoryDoor.io, &cell), 8);
            ASSERT_EQ(cell, archive[k]) << "size " << size << " byte " << k;
        }
        for (int k = 0; k < INFLATE_ZERO_FILL; k++) {
            cell = 0x1234;
            ASSERT_EQ(NextInputByte(&MemoryDoor.io, &cell), 8);
            ASSERT_EQ(cell, 0);
        }
        EXPECT_EQ(MemoryDoor.io.BytesConsumed, (int64_t)size + INFLATE_ZERO_FILL);
        for (int k = 0; k < 3; k++) {
            cell = 0x4321;
            EXPECT_EQ(NextInputByte(&MemoryDoor.io, &cell), 0);
            EXPECT_EQ(cell, 0x4321);
        }
        EXPECT_EQ(MemoryDoor.io.BytesConsumed, (int64_t)size + INFLATE_ZERO_FILL);
        // Whole buffers are asked for, even for the last few bytes.
        EXPECT_EQ(MemoryDoor.reads, (int)((size + 4999) / 5000));
        for (unsigned asked : MemoryDoor.readRequests) EXPECT_EQ(asked, 5000u);
    }
}

TEST(NextInputByte, ShortReadsAndReadErrors) {
    Bytes archive = Sequence(100);
    // Reads of 3 bytes at a time still deliver every byte in order.
    MemoryDoorStart(archive.data(), archive.size(), 100, 3);
    uint16_t cell = 0;
    for (size_t k = 0; k < 100; k++) {
        ASSERT_EQ(NextInputByte(&MemoryDoor.io, &cell), 8);
        ASSERT_EQ(cell, archive[k]);
    }
    // A failing read yields a zero byte and is tried again next time.
    MemoryDoorStart(archive.data(), archive.size(), 100, 5000);
    MemoryDoor.failReadsAfter = 0;
    cell = 0x55;
    EXPECT_EQ(NextInputByte(&MemoryDoor.io, &cell), 8);
    EXPECT_EQ(cell, 0);
    EXPECT_TRUE(MemoryDoor.io.InputFailed);
    EXPECT_EQ(MemoryDoor.io.InputFill, 0);
    MemoryDoor.failReadsAfter = -1;
    EXPECT_EQ(NextInputByte(&MemoryDoor.io, &cell), 8);
    EXPECT_EQ(cell, archive[0]);
    EXPECT_EQ(MemoryDoor.io.BytesConsumed, 2);
}

TEST(BitBuffer, FillsLeastSignificantBitFirstAndStopsWhenExhausted) {
    Bytes stream = {0xA5, 0x3C, 0xFF};
    MemoryDoorStart(stream.data(), stream.size(), 3, 5000);
    InflateState state{};
    state.Io = &MemoryDoor.io;
    ASSERT_EQ(FillBits(&state, 3), 1);
    EXPECT_EQ(state.BitCount, 8u);
    EXPECT_EQ(state.BitBuffer & BitMasks[3], 0x5u);
    DropBits(&state, 3);
    EXPECT_EQ(state.BitBuffer, 0xA5u >> 3);
    ASSERT_EQ(FillBits(&state, 13), 1);
    EXPECT_EQ(state.BitCount, 13u);
    EXPECT_EQ(state.BitBuffer, (0xA5u >> 3) | (0x3Cu << 5));
    DropBits(&state, 13);
    // One real byte and ten zero bytes are left: 88 bits, then no more.
    uint32_t taken = 0;
    while (FillBits(&state, 16)) {
        DropBits(&state, 16);
        taken += 16;
    }
    EXPECT_EQ(taken + state.BitCount, 88u);
    for (int n = 0; n <= 16; n++) EXPECT_EQ(BitMasks[n], (1u << n) - 1);
}

// Each report notes how many writes were made before it, and then moves the
// output file's position away, as a hook that touches the file might: the
// flush must report first, then seek to OutputPos, then write.
std::vector<size_t> WritesBeforeReport;
void ReportAndMoveTheFile(const uint8_t* data, int32_t count) {
    RecordReport(data, count);
    WritesBeforeReport.push_back(MemoryDoor.writes.size());
    MemoryDoor.outputPos = 12345;
}

TEST(FlushWindow, ReportsThenWritesAtTheOutputPosition) {
    MemoryDoorStart(nullptr, 0, 0, 5000);
    std::vector<int32_t> reported;
    ReportLog = &reported;
    WritesBeforeReport.clear();
    MemoryDoor.io.WriteHook = ReportAndMoveTheFile;
    uint8_t window[INFLATE_WINDOW_SIZE];
    for (size_t k = 0; k < sizeof window; k++) window[k] = (uint8_t)(k >> 3);
    InflateState state{};
    state.Window = window;
    state.Io = &MemoryDoor.io;
    FlushWindow(&state, 32768);
    FlushWindow(&state, 10);
    FlushWindow(&state, 0);
    ReportLog = nullptr;
    EXPECT_EQ(reported, (std::vector<int32_t>{32768, 10, 0}));
    EXPECT_EQ(WritesBeforeReport, (std::vector<size_t>{0, 1, 2}));
    ASSERT_EQ(MemoryDoor.writes.size(), 3u);
    EXPECT_EQ(MemoryDoor.writes[0].offset, 0);
    EXPECT_EQ(MemoryDoor.writes[0].count, 32768u);
    EXPECT_EQ(MemoryDoor.writes[1].offset, 32768);
    EXPECT_EQ(MemoryDoor.writes[1].count, 10u);
    EXPECT_EQ(MemoryDoor.writes[2].offset, 32778);
    EXPECT_EQ(MemoryDoor.writes[2].count, 0u);
    EXPECT_EQ(state.OutputPos, 32778u);
    ASSERT_EQ(MemoryDoor.output.size(), 32778u);
    EXPECT_TRUE(std::equal(window, window + 32768, MemoryDoor.output.begin()));
    EXPECT_TRUE(std::equal(window, window + 10, MemoryDoor.output.begin() + 32768));
}

}  // namespace
