// DOS attributes and times: read-only enforcement, the other attribute bits,
// DOS date and time kept per file, and nothing left behind on the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <ctime>

#include "tests/platform/fs/fs_fixture.h"

namespace {

using AttributesTest = DriveTest;

// Packs a date the DOS way: years since 1980 from bit 9, the month from bit 5, the day in the low
// five bits. 15 June 1996 becomes 16 << 9 | 6 << 5 | 15 = 0x20CF. Nothing is range-checked, so
// tests can also build impossible dates with it, such as month 13.
WORD DosDate(int year, int month, int day) { return WORD(((year - 1980) << 9) | (month << 5) | day); }
// Hours go from bit 11, minutes from bit 5, and seconds are halved to fit five bits: 12:34:56
// becomes 0x645C. An odd second is lost, so round-trip cases must use even ones.
WORD DosTime(int hour, int minute, int second) { return WORD((hour << 11) | (minute << 5) | (second / 2)); }

// Returns 0 on success, otherwise the DOS error code the call left in AX, so a test can compare
// the result with a DOS_ERROR_ value directly.
WORD SetAttributes(const char* path, WORD attributes) {
    DosRegisters regs = {};
    DosSegments segs = {};
    segs.ds = path;
    regs.ax = 0x4301;
    regs.cx = attributes;
    return DosCall(&regs, &segs) ? regs.ax : 0;
}

// Opens path for reading with 3Dh, sets its time with 5701h, closes it: the
// way the extraction run stamps a written file.
WORD StampTime(const char* path, WORD date, WORD time) {
    DosRegisters regs = {};
    DosSegments segs = {};
    segs.ds = path;
    regs.ax = 0x3D00;
    if (DosCall(&regs, &segs)) return regs.ax;
    WORD handle = regs.ax;
    // The same structure carries both input and result, so it is cleared before the next call and
    // only the registers set here go in.
    regs = DosRegisters{};
    regs.ax = 0x5701;
    regs.bx = handle;
    regs.cx = time;
    regs.dx = date;
    WORD carry = DosCall(&regs, &segs);
    // The code is taken out of AX now because regs is reused for the close below; read later, it
    // would be the close's result.
    WORD error = carry ? regs.ax : 0;
    regs = DosRegisters{};
    regs.ax = 0x3E00;
    regs.bx = handle;
    // The handle is closed after a refused 5701h too, so the tests that provoke refusals leave no
    // file open. A failing close fails the test but does not change the returned code.
    EXPECT_EQ(0, DosCall(&regs, &segs));
    return error;
}

// Asks for the attributes alone, with null for the date and time. The start value 0xFFFF matches
// no attribute set the tests expect, so a query that stores nothing cannot look like a right
// answer.
WORD Attributes(const char* path) {
    WORD a = 0xFFFF;
    EXPECT_EQ(0, HeadlessFsGetInfo(path, &a, nullptr, nullptr)) << path;
    return a;
}

// Creates the file or cuts an existing one to length, then writes data up to its terminating zero.
// A failed assertion in here leaves only this helper; the calling test goes on to its own checks.
void MakeFile(const char* path, const char* data = "data") {
    HFILE f = _lcreat(path, 0);
    ASSERT_NE(HFILE_ERROR, f) << path;
    _lwrite(f, data, UINT(strlen(data)));
    ASSERT_EQ(0, _lclose(f));
}

TEST_F(AttributesTest, ReadOnlyIsEnforcedLikeDos) {
    MakeFile("C:\\LOCKED.TXT", "keep me");
    ASSERT_EQ(0, SetAttributes("C:\\LOCKED.TXT", DOS_ATTR_READONLY));
    struct stat st;
    ASSERT_EQ(0, stat(Host("LOCKED.TXT").c_str(), &st));
    // 0222 covers the write bits of owner, group and others, so none of the three may remain.
    EXPECT_EQ(0u, st.st_mode & 0222) << "read-only shows as the host's write permission";

    // The refusals must be the same under both reported versions; the trace tells which one a
    // failure belongs to.
    for (WORD version : {WORD(0x0A03), WORD(0x5F03)}) {
        SCOPED_TRACE(version);
        HeadlessFsSetVersion(version);
        EXPECT_EQ(HFILE_ERROR, _lcreat("C:\\LOCKED.TXT", 0));
        EXPECT_EQ(HFILE_ERROR, _lcreat("c:\\locked.txt", 0));
        EXPECT_EQ(HFILE_ERROR, _lopen("C:\\LOCKED.TXT", OF_WRITE));
        EXPECT_EQ(HFILE_ERROR, _lopen("C:\\LOCKED.TXT", OF_READWRITE));
        HFILE r = _lopen("C:\\LOCKED.TXT", OF_READ);
        EXPECT_NE(HFILE_ERROR, r);
        EXPECT_EQ(0, _lclose(r));
    }
    DosRegisters regs = {};
    // Modes 1 and 2 are writing and reading plus writing, as OF_WRITE and OF_READWRITE above, but
    // here the error code can be checked as well.
    for (WORD access : {1, 2}) {
        EXPECT_EQ(1, OpenDos("C:\\LOCKED.TXT", access, regs));
        EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax);
    }
    EXPECT_EQ(0, OpenDos("C:\\LOCKED.TXT", 0, regs));
    EXPECT_EQ(0, CloseDos(regs.ax));
    // Deleting is refused through both doors, the run-time call and the long-name call 7141h.
    EXPECT_EQ(-1, RtRemove("C:\\LOCKED.TXT"));
    EXPECT_EQ(1, Call(0x7141, "C:\\LOCKED.TXT", regs, 0x25));
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax);
    // A create that cut the file before noticing the attribute would have emptied it, so the old
    // text shows that the refusals came first.
    EXPECT_EQ("keep me", ReadHost("LOCKED.TXT"));

    // Clearing the attributes (what the run does before replacing a file)
    // makes it writable and removable again.
    ASSERT_EQ(0, SetAttributes("C:\\LOCKED.TXT", 0));
    HFILE w = _lcreat("C:\\LOCKED.TXT", 0);
    EXPECT_NE(HFILE_ERROR, w);
    EXPECT_EQ(0, _lclose(w));
    // The same 7141h call that was refused above now succeeds, with the cleared attribute as the
    // difference.
    EXPECT_EQ(0, Call(0x7141, "C:\\LOCKED.TXT", regs, 0x25));
    EXPECT_FALSE(HostExists("LOCKED.TXT"));
}

TEST_F(AttributesTest, LcreatAttributesApplyToTheNewFile) {
    HFILE f = _lcreat("C:\\RO.TXT", DOS_ATTR_READONLY);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(2u, _lwrite(f, "ok", 2)) << "the creating handle may still write";
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ("ok", ReadHost("RO.TXT"));
    // Creating adds the archive bit to what was asked for: 0x01 becomes 0x21.
    EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, Attributes("C:\\RO.TXT"));
    // Read-only given at creation binds later opens just as the bit set through 4301h does.
    EXPECT_EQ(HFILE_ERROR, _lcreat("C:\\RO.TXT", 0));

    f = _lcreat("C:\\HIDDEN.SYS", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ(DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE, Attributes("C:\\HIDDEN.SYS"));
    // Re-creating an existing file gives it the new attributes.
    f = _lcreat("C:\\HIDDEN.SYS", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ(DOS_ATTR_ARCHIVE, Attributes("C:\\HIDDEN.SYS"));
}

TEST_F(AttributesTest, AttributeBitsRoundTrip) {
    MakeFile("C:\\BITS.TXT");
    ASSERT_EQ(0, RtMakeDir("C:\\FOLDER"));
    // Mixes of read-only (0x01), hidden (0x02), system (0x04) and archive (0x20). Since 0x02
    // follows 0x01 on the same file, setting attributes must also work on a file that is read-only
    // at that moment.
    const WORD values[] = {0x00, 0x01, 0x02, 0x04, 0x20, 0x21, 0x22, 0x24, 0x27, 0x06};
    for (WORD v : values) {
        SCOPED_TRACE(v);
        ASSERT_EQ(0, SetAttributes("C:\\BITS.TXT", v));
        EXPECT_EQ(v, Attributes("C:\\BITS.TXT"));
        RtFileStatus st = {};
        // The lower-case spelling must find the same file, and the run-time status must agree with
        // the direct query.
        ASSERT_EQ(0, RtStat("c:\\bits.txt", &st));
        EXPECT_EQ(v, st.attributes);
        EXPECT_EQ(0, st.isDirectory);
        ASSERT_EQ(0, SetAttributes("C:\\FOLDER", v));
        // A folder reports the directory bit on top of what was set, though it was never passed
        // in: 0x21 reads back as 0x31.
        EXPECT_EQ(WORD(v | DOS_ATTR_DIRECTORY), Attributes("C:\\FOLDER"));
        ASSERT_EQ(0, RtStat("C:\\FOLDER", &st));
        EXPECT_EQ(WORD(v | DOS_ATTR_DIRECTORY), st.attributes);
        EXPECT_EQ(1, st.isDirectory);
    }
    // A read-only folder still takes new files, as on DOS.
    ASSERT_EQ(0, SetAttributes("C:\\FOLDER", DOS_ATTR_READONLY));
    MakeFile("C:\\FOLDER\\INSIDE.TXT");
    // Bits that 4301h cannot set are refused.
    for (WORD v : {WORD(0x10), WORD(0x08), WORD(0x40), WORD(0x80), WORD(0x31)})
        EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, SetAttributes("C:\\BITS.TXT", v)) << v;
    EXPECT_EQ(DOS_ERROR_FILE_NOT_FOUND, SetAttributes("C:\\MISSING.TXT", 0));
    // The root exists but takes no attributes, hence access denied and not the file-not-found of
    // the missing name above.
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, SetAttributes("C:\\", 0));
}

TEST_F(AttributesTest, WritingThroughAHandleSetsTheArchiveBit) {
    MakeFile("C:\\ARC.TXT");
    // Creating the file has already set the archive bit. It is cleared here so that only a later
    // write can bring it back.
    ASSERT_EQ(0, SetAttributes("C:\\ARC.TXT", 0));
    HFILE f = _lopen("C:\\ARC.TXT", OF_WRITE);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ(0, Attributes("C:\\ARC.TXT")) << "opened but not written";
    f = _lopen("C:\\ARC.TXT", OF_WRITE);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(1u, _lwrite(f, "x", 1));
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ(DOS_ATTR_ARCHIVE, Attributes("C:\\ARC.TXT"));
}

// A packed date and time, in the form 5701h takes them and the queries return them.
struct TimeCase {
    WORD date;
    WORD time;
};

TEST_F(AttributesTest, DosDateAndTimeRoundTrip) {
    // Both ends of the range are here: 2107 is 1980 + 127, the largest year that seven bits hold.
    // All seconds are even, so nothing is lost to halving.
    const TimeCase cases[] = {
        {DosDate(1980, 1, 1), DosTime(0, 0, 0)},     {DosDate(1996, 6, 15), DosTime(12, 34, 56)},
        {DosDate(2024, 2, 29), DosTime(23, 59, 58)}, {DosDate(2107, 12, 31), DosTime(23, 59, 58)},
        {DosDate(2001, 9, 9), DosTime(1, 46, 40)},
    };
    MakeFile("C:\\TIMED.TXT");
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.date << " " << c.time);
        // The one file is stamped again in each round, so a stamp must also replace the one before
        // it.
        ASSERT_EQ(0, StampTime("C:\\TIMED.TXT", c.date, c.time));
        WORD date = 0, time = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo("C:\\TIMED.TXT", nullptr, &date, &time));
        EXPECT_EQ(c.date, date);
        EXPECT_EQ(c.time, time);
        RtFileStatus st = {};
        ASSERT_EQ(0, RtStat("C:\\TIMED.TXT", &st));
        EXPECT_EQ(c.date, st.dosDate);
        EXPECT_EQ(c.time, st.dosTime);
    }
}

// Windows converts a DOS date and time only when they name a real moment;
// 5701h refuses the rest (access denied, as the Win32 door says it) and the
// file keeps the time it had.
TEST_F(AttributesTest, DosTimesWindowsCannotConvertAreRefused) {
    struct Case {
        const char* what;
        WORD date, time;
        bool converts;
    };
    // The refused values still fit their bit fields, so only a calendar or clock check can catch
    // them: seconds field 30 would mean 60 seconds. 2100 is no leap year but 2000 is, as a century
    // year must divide by 400.
    const Case cases[] = {
        {"date 0 (unknown)", 0x0000, 0x0000, false},
        {"month 0", DosDate(2022, 0, 7), 0, false},
        {"month 13", DosDate(2022, 13, 7), 0, false},
        {"day 0", DosDate(2022, 6, 0), 0, false},
        {"31 February", DosDate(2022, 2, 31), 0, false},
        {"31 April", DosDate(2022, 4, 31), 0, false},
        {"29 February of 2021", DosDate(2021, 2, 29), 0, false},
        {"29 February of 2100", DosDate(2100, 2, 29), 0, false},
        {"seconds field 30", DosDate(2022, 6, 7), WORD((8 << 11) | (9 << 5) | 30), false},
        {"minute 60", DosDate(2022, 6, 7), WORD((8 << 11) | (60 << 5)), false},
        {"hour 24", DosDate(2022, 6, 7), WORD(24 << 11), false},
        {"29 February of 2000", DosDate(2000, 2, 29), DosTime(12, 0, 0), true},
        {"31 January", DosDate(2022, 1, 31), DosTime(23, 59, 58), true},
        {"the last DOS moment", DosDate(2107, 12, 31), DosTime(23, 59, 58), true},
    };
    MakeFile("C:\\TIMED.TXT");
    const WORD before = DosDate(2010, 5, 6), beforeTime = DosTime(7, 8, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a known valid time back first. Otherwise an accepted case would leave its own time
        // behind, and "unchanged" could not be told for the next refused one.
        ASSERT_EQ(0, StampTime("C:\\TIMED.TXT", before, beforeTime));
        EXPECT_EQ(c.converts ? 0 : DOS_ERROR_ACCESS_DENIED, StampTime("C:\\TIMED.TXT", c.date, c.time));
        WORD date = 0, time = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo("C:\\TIMED.TXT", nullptr, &date, &time));
        EXPECT_EQ(c.converts ? c.date : before, date);
        EXPECT_EQ(c.converts ? c.time : beforeTime, time);
    }
}

TEST_F(AttributesTest, DosTimeIsTheHostModificationTime) {
    MakeFile("C:\\STAMP.TXT");
    ASSERT_EQ(0, StampTime("C:\\STAMP.TXT", DosDate(1996, 6, 15), DosTime(12, 34, 56)));
    struct stat st;
    ASSERT_EQ(0, stat(Host("STAMP.TXT").c_str(), &st));
    struct tm tm;
    time_t seconds = st.st_mtime;
    // The DOS time is local time without a zone, so the host's time is broken down in local time
    // before comparing, not in UTC.
    ASSERT_NE(nullptr, localtime_r(&seconds, &tm));
    // struct tm counts years from 1900 and months from 0, so 96 and 5 mean June 1996.
    EXPECT_EQ(96, tm.tm_year);
    EXPECT_EQ(5, tm.tm_mon);
    EXPECT_EQ(15, tm.tm_mday);
    EXPECT_EQ(12, tm.tm_hour);
    EXPECT_EQ(34, tm.tm_min);
    EXPECT_EQ(56, tm.tm_sec);
}

TEST_F(AttributesTest, TimeAndAttributesStayOnDiskAndIndependent) {
    MakeFile("C:\\BOTH.TXT");
    ASSERT_EQ(0, StampTime("C:\\BOTH.TXT", DosDate(1999, 12, 31), DosTime(23, 59, 58)));
    ASSERT_EQ(0, SetAttributes("C:\\BOTH.TXT", DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE));
    Remap();  // a new process would see the same
    WORD a = 0, date = 0, time = 0;
    ASSERT_EQ(0, HeadlessFsGetInfo("C:\\BOTH.TXT", &a, &date, &time));
    EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE, a);
    EXPECT_EQ(DosDate(1999, 12, 31), date);
    EXPECT_EQ(DosTime(23, 59, 58), time);
    // Asks by the host's path instead of the DOS path; both ways must give the same three values.
    ASSERT_EQ(0, HeadlessFsGetHostInfo(Host("BOTH.TXT").c_str(), &a, &date, &time));
    EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE, a);
    EXPECT_EQ(DosDate(1999, 12, 31), date);
    // A read-only file's time can still be set (the run stamps, then sets
    // attributes, but a second stamp must not fail either).
    EXPECT_EQ(0, StampTime("C:\\BOTH.TXT", DosDate(2000, 1, 1), DosTime(0, 0, 2)));
    // The second stamp gets through because StampTime opens the file for reading only, and it must
    // leave the attributes as they were.
    ASSERT_EQ(0, HeadlessFsGetInfo("C:\\BOTH.TXT", &a, &date, &time));
    EXPECT_EQ(DosDate(2000, 1, 1), date);
    EXPECT_EQ(DosTime(0, 0, 2), time);
    EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE, a);
}

TEST_F(AttributesTest, RewritingAFileGivesItTheHostTimeAgain) {
    MakeFile("C:\\AGAIN.TXT");
    ASSERT_EQ(0, StampTime("C:\\AGAIN.TXT", DosDate(1985, 3, 4), DosTime(5, 6, 8)));
    // Nothing is written through this handle: the create alone must renew the time.
    HFILE f = _lcreat("C:\\AGAIN.TXT", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    WORD date = 0;
    ASSERT_EQ(0, HeadlessFsGetInfo("C:\\AGAIN.TXT", nullptr, &date, nullptr));
    EXPECT_NE(DosDate(1985, 3, 4), date);
    // The date shifted right by 9 is the number of years since 1980, so this wants at least 40,
    // relying on a host clock set to 2020 or later.
    EXPECT_GE(date >> 9, 2020 - 1980) << "the time of the new contents";
}

TEST_F(AttributesTest, FilesTheHostMadeReportPlainAttributes) {
    // The archive bit, as DOS gives every file written; a folder none.
    WriteHost("FOREIGN.TXT", "x");
    EXPECT_EQ(DOS_ATTR_ARCHIVE, Attributes("C:\\FOREIGN.TXT"));
    // Mode 0444 has no write permission, which alone must show as read-only, with no attribute
    // ever set through the platform.
    chmod(Host("FOREIGN.TXT").c_str(), 0444);
    EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, Attributes("C:\\FOREIGN.TXT"));
    ASSERT_EQ(0, mkdir(Host("FOLDER").c_str(), 0755));
    EXPECT_EQ(DOS_ATTR_DIRECTORY, Attributes("C:\\FOLDER"));
    struct timespec times[2] = {};
    // Leaves the access time alone; only times[1], the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    struct tm tm = {};
    tm.tm_year = 110;
    tm.tm_mon = 4;
    tm.tm_mday = 6;
    tm.tm_hour = 7;
    tm.tm_min = 8;
    tm.tm_sec = 9;
    // Lets mktime work out whether daylight saving applies, so that 7 o'clock stays 7 o'clock
    // local time.
    tm.tm_isdst = -1;
    times[1].tv_sec = mktime(&tm);
    ASSERT_EQ(0, utimensat(AT_FDCWD, Host("FOREIGN.TXT").c_str(), times, 0));
    WORD date = 0, time = 0;
    ASSERT_EQ(0, HeadlessFsGetInfo("C:\\FOREIGN.TXT", nullptr, &date, &time));
    EXPECT_EQ(DosDate(2010, 5, 6), date);
    // Second 9 is stored as 9 / 2 = 4 and so reads back as 8.
    EXPECT_EQ(DosTime(7, 8, 8), time) << "DOS counts seconds in steps of two";
}

TEST_F(AttributesTest, ARecordIsWrittenOnlyWhereTheHostCannotHoldTheState) {
    // Extracted files, stamped and given their attributes as the run does:
    // the common plain file with the archive bit keeps no record (so the
    // extraction writes none), every other state keeps one, and each reads
    // back as set. (A day the calendar lacks is refused by 5701h, see
    // DosTimesWindowsCannotConvertAreRefused, so it needs no record.)
    struct Case {
        const char* name;
        WORD attributes;
        WORD date, time;
        // Whether the host file must carry the extended attribute "user.dos" afterwards.
        bool record;
    };
    // A file without a record reads as archive, plus read-only if it lacks write permission, so
    // the first two states need none. A missing archive bit or a hidden bit cannot be shown that
    // way.
    const Case cases[] = {
        {"C:\\PLAIN.TXT", DOS_ATTR_ARCHIVE, DosDate(1996, 6, 15), DosTime(12, 34, 56), false},
        {"C:\\LOCKED.TXT", DOS_ATTR_ARCHIVE | DOS_ATTR_READONLY, DosDate(2001, 2, 3), DosTime(4, 5, 6), false},
        {"C:\\NOBITS.TXT", 0, DosDate(1996, 6, 15), DosTime(12, 34, 56), true},  // Info-ZIP's entries
        {"C:\\HIDDEN.TXT", DOS_ATTR_ARCHIVE | DOS_ATTR_HIDDEN, DosDate(1996, 6, 15), DosTime(12, 34, 56), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeFile(c.name);
        ASSERT_EQ(0, StampTime(c.name, c.date, c.time));
        ASSERT_EQ(0, SetAttributes(c.name, c.attributes));
        std::string host = HeadlessFsHostPath(c.name);
        char record[64];
        bool present = getxattr(host.c_str(), "user.dos", record, sizeof record) >= 0;
        // Some host file systems have no extended attributes; there the test is skipped, since a
        // missing record would prove nothing. Other failures count as "no record".
        if (!present && errno == ENOTSUP) GTEST_SKIP() << "no extended attributes here";
        EXPECT_EQ(c.record, present);
        WORD a = 0, date = 0, time = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(c.name, &a, &date, &time));
        EXPECT_EQ(c.attributes, a);
        EXPECT_EQ(c.date, date);
        EXPECT_EQ(c.time, time);
    }
    // Cut to length by _lcreat, a file loses its old record with its bits.
    MakeFile("C:\\HIDDEN.TXT");
    EXPECT_EQ(DOS_ATTR_ARCHIVE, Attributes("C:\\HIDDEN.TXT"));
    char record[64];
    EXPECT_LT(getxattr(HeadlessFsHostPath("C:\\HIDDEN.TXT").c_str(), "user.dos", record, sizeof record), 0);
}

TEST_F(AttributesTest, NothingButTheFilesThemselvesAppearOnTheHost) {
    ASSERT_EQ(0, RtMakeDir("C:\\DIR"));
    MakeFile("C:\\DIR\\ONE.TXT");
    MakeFile("C:\\TWO.TXT");
    ASSERT_EQ(0, StampTime("C:\\DIR\\ONE.TXT", DosDate(1990, 1, 2), DosTime(3, 4, 6)));
    // Hidden and system are bits the host's permissions cannot hold, so this state has to be kept
    // somewhere.
    ASSERT_EQ(0, SetAttributes("C:\\DIR\\ONE.TXT", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM));
    ASSERT_EQ(0, SetAttributes("C:\\DIR", DOS_ATTR_HIDDEN));
    ASSERT_EQ(0, SetAttributes("C:\\TWO.TXT", DOS_ATTR_READONLY));
    // The lists are compared whole, so a side file holding times or attributes would show up, in
    // the root or in the folder.
    EXPECT_EQ((std::vector<std::string>{"DIR", "TWO.TXT"}), ListHost(""));
    EXPECT_EQ((std::vector<std::string>{"ONE.TXT"}), ListHost("DIR"));
}

}  // namespace
