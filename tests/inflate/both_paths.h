// The decoder's two paths side by side, for the GoogleTest tests.
#pragma once

#include <gtest/gtest.h>

#include "tests/inflate/test_support.h"

// Decodes stream on both paths and expects the same result, output and
// writes (how many, and their counts as reported); returns the fast path's
// run. How far the input was read may differ by a byte or so, as the paths
// look ahead differently at the last block's end; nothing after it is used.
inline EntryRun RunBothPaths(const Bytes& stream, size_t readChunk = 5000, int32_t compressedSize = -1) {
    EntryRun reference = RunEntry(stream, readChunk, compressedSize, ReferenceInflateEntry);
    EntryRun fast = RunEntry(stream, readChunk, compressedSize, InflateEntry);
    EXPECT_EQ(fast.result, reference.result);
    EXPECT_TRUE(fast.output == reference.output)
        << fast.output.size() << " bytes, reference " << reference.output.size();
    EXPECT_EQ(fast.writes.size(), reference.writes.size());
    EXPECT_EQ(fast.reported, reference.reported);
    return fast;
}
