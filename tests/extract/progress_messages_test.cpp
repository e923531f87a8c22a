// ReportBytesWritten and PumpMessages against a recording main window, and
// the progress value.
#include <gtest/gtest.h>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/test_world.h"

namespace {

class ProgressTest : public ExtractWorld {
  protected:
    // Posts a marker message that only a pump can deliver.
    void PostMarker() { ASSERT_TRUE(PostMessage(MainWindow, WM_USER + 1, 0, 0)); }
};

TEST_F(ProgressTest, EachReportSendsTheValueWithoutText) {
    struct Case {
        int32_t total;
        std::vector<int32_t> reports;
        std::vector<WPARAM> values;
    };
    const Case cases[] = {
        {2500000, {1250000}, {500}},     {800, {200}, {250}},
        {2468756, {1234000}, {500}},     {2468756, {32768, 32768, 32768}, {13, 26, 39}},  // 32768 / 2468, ...
        {1000, {400, 700}, {400, 1100}},  // a retried entry counts twice
    };
    for (const Case& c : cases) {
        Summary.TotalBytes = c.total;
        ExtractedBytes = 0;
        Notifications.clear();
        for (int32_t r : c.reports) ReportBytesWritten(r);
        ASSERT_EQ(c.values.size(), Notifications.size());
        int32_t sum = 0;
        for (size_t i = 0; i < c.values.size(); ++i) {
            EXPECT_EQ((UINT)WM_SFX_PROGRESS, Notifications[i].message);
            EXPECT_EQ(c.values[i], Notifications[i].wParam) << c.total << " report " << i;
            EXPECT_FALSE(Notifications[i].hasText);
            sum += c.reports[i];
        }
        EXPECT_EQ(sum, ExtractedBytes);
    }
}

TEST_F(ProgressTest, NothingIsCountedOrSentForZero) {
    Summary.TotalBytes = 0;
    ReportBytesWritten(5000);  // an archive of no bytes counts nothing ...
    EXPECT_EQ(0, ExtractedBytes);
    EXPECT_TRUE(Notifications.empty());
    Summary.TotalBytes = 10000000;
    PostMarker();
    ReportBytesWritten(100000);  // ... not even toward the next pump
    EXPECT_EQ(0, PumpedMessages);
    Summary.TotalBytes = 800;
    Notifications.clear();
    ReportBytesWritten(0);
    EXPECT_TRUE(Notifications.empty());
}

TEST_F(ProgressTest, PumpsAfterMoreThanOneHundredThousandBytes) {
    Summary.TotalBytes = 10000000;
    PostMarker();
    ReportBytesWritten(100000);  // exactly the interval: not yet
    EXPECT_EQ(0, PumpedMessages);
    ReportBytesWritten(1);
    EXPECT_EQ(1, PumpedMessages);

    PostMarker();
    ReportBytesWritten(100001);  // a single large report pumps at once
    EXPECT_EQ(2, PumpedMessages);

    PostMarker();
    ReportBytesWritten(60000);
    EXPECT_EQ(2, PumpedMessages);
    ReportBytesWritten(50000);  // 110,000: pumps, and the count starts again
    EXPECT_EQ(3, PumpedMessages);
    PostMarker();
    ReportBytesWritten(60000);
    ReportBytesWritten(40000);  // 100,000 since the pump: not yet
    EXPECT_EQ(3, PumpedMessages);
    ReportBytesWritten(1);
    EXPECT_EQ(4, PumpedMessages);
}

TEST_F(ProgressTest, PumpDispatchesEveryWaitingMessage) {
    for (int i = 0; i < 5; ++i) PostMarker();
    EXPECT_EQ(5, HeadlessUiQueueLength());
    PumpMessages();
    EXPECT_EQ(5, PumpedMessages);
    EXPECT_EQ(0, HeadlessUiQueueLength());
    PumpMessages();  // an empty queue returns at once
    EXPECT_EQ(5, PumpedMessages);
}

TEST_F(ProgressTest, MessagesPostedWhileDispatchingAreDispatchedToo) {
    int reposts = 3;
    OnPumpedMessage = [&] {
        if (reposts-- > 0) PostMessage(MainWindow, WM_USER + 1, 0, 0);
    };
    PostMarker();
    PumpMessages();
    EXPECT_EQ(4, PumpedMessages);
}

// ---------------------------------------------------------------------------
// The progress value
// ---------------------------------------------------------------------------
struct ProgressCase {
    int32_t total;
    int32_t done;
    int32_t value;
};

TEST(ProgressValue, ThousandthsOfTheTotal) {
    const ProgressCase cases[] = {
        {2500000, 1250000, 500},  // large totals divide the total first
        {800, 200, 250},
        {2468756, 1234000, 500},  // 1234000 / 2468
        {2468756, 2468756, 1000},
        {1000000, 500000, 500},  // the boundary uses the product form
        {1000001, 1000001, 1000},
        {0, 0, 0},
        {0, 12345, 0},
        {800, 1600, 2000},               // a retried entry counted twice
        {1000, 2147483647, 2147483647},  // no overflow of the product
        {3, 1, 333},
    };
    for (const ProgressCase& c : cases) {
        Summary.TotalBytes = c.total;
        ExtractedBytes = c.done;
        EXPECT_EQ(c.value, ProgressValue()) << c.total << " " << c.done;
    }
    Summary.TotalBytes = 0;
    ExtractedBytes = 0;
}

}  // namespace
