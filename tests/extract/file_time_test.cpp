// An entry's recorded date and time that the system will not set (writers
// store a date of 0 for "unknown"; others store impossible days or seconds)
// costs only the time: the file is extracted and counted as extracted.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/test_world.h"

namespace {

// Packs a DOS date: years since 1980 from bit 9 up, the month in bits 5 to 8, the day in bits 0 to
// 4. Nothing is range-checked, so impossible dates pack too: 31 February 2022 is 42<<9 | 2<<5 | 31
// = 0x545F.
WORD DosDate(int year, int month, int day) { return WORD(((year - 1980) << 9) | (month << 5) | day); }
// The seconds field counts steps of two seconds: 29 means 58 seconds, while 30 would mean 60 yet
// still fits the five bits.
WORD DosTime(int hour, int minute, int secondsField) { return WORD((hour << 11) | (minute << 5) | secondsField); }

FixtureEntry File(const char* name, const std::string& data, WORD date, WORD time, bool deflate) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.date = date;
    e.time = time;
    e.deflate = deflate;
    return e;
}

using FileTimeTest = ExtractWorld;

TEST_F(FileTimeTest, ATimeTheSystemRefusesKeepsTheFile) {
    struct Case {
        const char* what;
        WORD date, time;
        bool settable;
    };
    // Apart from date 0, each refused row has one impossible field among valid ones. The last row
    // is the control, at the upper limits for the day and the seconds.
    const Case cases[] = {
        {"date 0", 0x0000, 0x0000, false},
        {"month 13", DosDate(2022, 13, 7), DosTime(8, 9, 5), false},
        {"31 February", DosDate(2022, 2, 31), DosTime(8, 9, 5), false},
        {"seconds field 30", DosDate(2022, 6, 7), DosTime(8, 9, 30), false},
        {"hour 24", DosDate(2022, 6, 7), DosTime(24, 0, 0), false},
        {"29 February of a leap year", DosDate(2024, 2, 29), DosTime(8, 9, 29), true},
    };
    const std::string data(5000, 'x');
    for (bool deflate : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (deflate ? ", deflated" : ", stored"));
            // The second entry has a settable date and shows that the run goes on after a refused
            // time.
            std::vector<FixtureEntry> entries = {File("odd.txt", data, c.date, c.time, deflate),
                                                 File("next.txt", "next", DosDate(2020, 1, 2), 0, false)};
            LoadArchive(entries);
            // Log, notifications and count outlive a pass, so they are reset after loading and
            // before the run.
            HeadlessUiClearLog();
            Notifications.clear();
            EntriesNotExtracted = 0;

            ExtractionRun();

            EXPECT_EQ(data, ReadDosFile("C:\\DEST\\odd.txt"));
            EXPECT_EQ("next", ReadDosFile("C:\\DEST\\next.txt"));
            EXPECT_EQ(0, EntriesNotExtracted);
            EXPECT_TRUE(HeadlessUiLogEvents("msgbox-open").empty()) << "no question for a time";
            ASSERT_FALSE(Notifications.empty());
            EXPECT_EQ(UINT(WM_SFX_DONE), Notifications.back().message);
            EXPECT_EQ(WPARAM(1), Notifications.back().wParam);

            WORD date = 0, time = 0;
            ASSERT_EQ(0, HeadlessFsGetInfo("C:\\DEST\\odd.txt", nullptr, &date, &time));
            std::vector<std::string> notes;
            for (const std::string& line : HeadlessUiLogEvents("debug"))
                if (line.find("Time not set: ") != std::string::npos) notes.push_back(line);
            if (c.settable) {
                EXPECT_EQ(c.date, date);
                EXPECT_EQ(c.time, time);
                EXPECT_TRUE(notes.empty());
            } else {
                // Only the date is compared. In the seconds and hour rows it is a real day, so
                // this relies on the file's own date being a different one.
                EXPECT_NE(c.date, date) << "the time the system gave it stays";
                // Exactly one note is expected, so next.txt must log none. The log doubles each
                // backslash.
                EXPECT_EQ(std::vector<std::string>{"debug text=\"Time not set: C:\\\\DEST\\\\odd.txt\""}, notes);
            }
            RtClose(ArchiveHandle);
            ArchiveHandle = -1;
        }
    }
}

}  // namespace
