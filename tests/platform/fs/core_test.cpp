// Handles: the run-time and KERNEL file calls on mapped drives.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "tests/platform/fs/fs_fixture.h"

namespace {

using CoreTest = DriveTest;

TEST_F(CoreTest, RtCallsReadSeekAndReportEnd) {
    WriteHost("DATA.BIN", "0123456789abcdef");
    int h = RtOpen("C:\\DATA.BIN");
    ASSERT_GE(h, 0);
    char buffer[32] = {};
    EXPECT_EQ(4, RtRead(h, buffer, 4));
    EXPECT_EQ(0, memcmp(buffer, "0123", 4));
    EXPECT_EQ(16, RtSeek(h, 0, RT_SEEK_END));
    EXPECT_EQ(10, RtSeek(h, 10, RT_SEEK_SET));
    // From the current position 10, two bytes on gives 12, which leaves the four bytes "cdef" for
    // a read that asks for 32.
    EXPECT_EQ(12, RtSeek(h, 2, RT_SEEK_CUR));
    EXPECT_EQ(4, RtRead(h, buffer, 32));
    EXPECT_EQ(0, memcmp(buffer, "cdef", 4));
    EXPECT_EQ(0, RtRead(h, buffer, 32)) << "0 at the end of the file";
    EXPECT_EQ(-1, RtSeek(h, -1, RT_SEEK_SET));
    // 7 is none of the three origins.
    EXPECT_EQ(-1, RtSeek(h, 0, 7));
    EXPECT_EQ(0, RtClose(h));
    EXPECT_EQ(-1, RtRead(h, buffer, 1)) << "a closed handle is invalid";
    EXPECT_EQ(-1, RtClose(h));
}

// A bad spot fails only the bytes that fail: a read that reaches it gives
// the bytes before it, one that starts there fails, the bytes after it read.
TEST_F(CoreTest, AReadErrorFailsOnlyTheBadByte) {
    WriteHost("DATA.BIN", "0123456789abcdef");
    HeadlessFsSetReadError("C:\\DATA.BIN", 6);
    for (bool kernel : {false, true}) {
        SCOPED_TRACE(kernel ? "_lread" : "RtRead");
        int h = kernel ? _lopen("C:\\DATA.BIN", OF_READ) : RtOpen("C:\\DATA.BIN");
        ASSERT_GE(h, 0);
        // _lread returns an unsigned count. The cast turns its error value into -1, so both
        // families can be checked through one signed result.
        auto read = [&](char* buffer, unsigned count) {
            return kernel ? (int)_lread(h, buffer, count) : RtRead(h, buffer, count);
        };
        char buffer[32] = {};
        EXPECT_EQ(4, read(buffer, 4));
        // The position is 4 and the bad byte is at offset 6, so only offsets 4 and 5 can be
        // delivered. The short count leaves the position on the bad byte, and the next read fails
        // outright.
        EXPECT_EQ(2, read(buffer, 10)) << "the bytes before the bad one";
        EXPECT_EQ(0, memcmp(buffer, "45", 2));
        EXPECT_EQ(kernel ? (int)HFILE_ERROR : -1, read(buffer, 10)) << "the bad byte itself";
        // Seeking is how a caller gets past the bad byte; offsets 7 to 15 then give nine bytes.
        EXPECT_EQ(7, kernel ? _llseek(h, 7, 0) : RtSeek(h, 7, RT_SEEK_SET));
        EXPECT_EQ(9, read(buffer, 32));
        EXPECT_EQ(0, memcmp(buffer, "789abcdef", 9));
        EXPECT_EQ(0, kernel ? _lclose(h) : RtClose(h));
    }
}

TEST_F(CoreTest, RtSeekTakesPositionsPastFourGigabytes) {
    // A sparse host file of 5 GB with a mark at 4.5 GB: no disk space used.
    WriteHost("HUGE.BIN", "");
    // Both values exceed 4294967296, so a position cut to 32 bits anywhere on the way would give a
    // different number.
    const int64_t mark = 4500000000LL, size = 5000000000LL;
    {
        // Opening for both input and output keeps the existing file. The inner block closes the
        // stream, so the mark is on disk before the file is resized.
        std::fstream f(Host("HUGE.BIN"), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(mark);
        f.write("mark", 4);
    }
    std::filesystem::resize_file(Host("HUGE.BIN"), (uintmax_t)size);
    int h = RtOpen("C:\\HUGE.BIN");
    ASSERT_GE(h, 0);
    EXPECT_EQ(size, RtSeek(h, 0, RT_SEEK_END));
    EXPECT_EQ(mark, RtSeek(h, mark, RT_SEEK_SET));
    char buffer[4] = {};
    EXPECT_EQ(4, RtRead(h, buffer, 4));
    EXPECT_EQ(0, memcmp(buffer, "mark", 4));
    EXPECT_EQ(mark + 4, RtSeek(h, 0, RT_SEEK_CUR));
    // The read left the position at mark + 4, so ten bytes back is mark - 6.
    EXPECT_EQ(mark - 6, RtSeek(h, -10, RT_SEEK_CUR));
    EXPECT_EQ(size - 1, RtSeek(h, -1, RT_SEEK_END));
    EXPECT_EQ(0, RtClose(h));
}

// _llseek answers in a LONG: a seek past 2 GB still moves the handle, as
// Windows moves it, and reports the error; one before the start is refused
// and the handle stays. Where the next write lands tells which.
TEST_F(CoreTest, LlseekPastTwoGigabytesGetsThereOneBeforeTheStartStays) {
    // This is 15 below the largest LONG, 0x7FFFFFFF. The position itself can still be reported,
    // but 0x20 further on is 0x80000010, which cannot.
    const int64_t near = 0x7FFFFFF0;  // a sparse file: no disk space used
    struct Case {
        const char* what;
        LONG offset;
        int origin;
        int64_t lands;
    };
    // The origins are 0 for the start, 1 for the current position and 2 for the end. The file is
    // exactly near bytes long and the handle is moved to near first, so 1 and 2 count from the
    // same place. An offset of -near - 1 therefore aims at -1.
    const Case cases[] = {
        {"past 2 GB from the current position", 0x100, 1, near + 0x100},
        {"past 2 GB from the end", 0x20, 2, near + 0x20},
        {"before the start", -1, 0, near},
        {"before the start from the current position", LONG(-near - 1), 1, near},
        {"before the start from the end", LONG(-near - 1), 2, near},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts with a new length, because the write below extends the file.
        WriteHost("FAR.BIN", "");
        std::filesystem::resize_file(Host("FAR.BIN"), uintmax_t(near));
        HFILE f = _lopen("C:\\FAR.BIN", OF_WRITE);
        ASSERT_NE(HFILE_ERROR, f);
        ASSERT_EQ(LONG(near), _llseek(f, LONG(near), 0));
        // The result is the same for a seek that moved and one that was refused, so it cannot tell
        // them apart.
        EXPECT_EQ(HFILE_ERROR, _llseek(f, c.offset, c.origin));
        EXPECT_EQ(1u, _lwrite(f, "x", 1));
        EXPECT_EQ(0, _lclose(f));
        // One byte written at position p, at or past the old end, makes the file p + 1 long. A
        // refused seek leaves p at near, while the first case gives near + 0x101.
        EXPECT_EQ(uintmax_t(c.lands + 1), std::filesystem::file_size(Host("FAR.BIN")));
    }
}

TEST_F(CoreTest, RtOpenRefusesMissingFilesAndFolders) {
    MakeHostFolder("SUB");
    EXPECT_EQ(-1, RtOpen("C:\\NOPE.TXT"));
    EXPECT_EQ(-1, RtOpen("C:\\NOWHERE\\NOPE.TXT"));
    // The folder exists, but this call opens files only.
    EXPECT_EQ(-1, RtOpen("C:\\SUB"));
    EXPECT_EQ(-1, RtOpen(nullptr));
    EXPECT_EQ(-1, RtOpen(""));
}

TEST_F(CoreTest, InvalidHandlesAreRefusedEverywhere) {
    char buffer[4];
    // The values cover a negative number, standard devices, usable numbers with no open file
    // (200), the first number past the table (255) and one far outside it.
    for (int h : {-1, 0, 1, 4, 200, 255, 100000}) {
        EXPECT_EQ(-1, RtRead(h, buffer, 4)) << h;
        EXPECT_EQ(-1, RtSeek(h, 0, RT_SEEK_SET)) << h;
        EXPECT_EQ(-1, RtClose(h)) << h;
        EXPECT_EQ(UINT(HFILE_ERROR), _lwrite(h, "x", 1)) << h;
        EXPECT_EQ(UINT(HFILE_ERROR), _lread(h, buffer, 1)) << h;
        EXPECT_EQ(HFILE_ERROR, _llseek(h, 0, 0)) << h;
        EXPECT_EQ(HFILE_ERROR, _lclose(h)) << h;
    }
}

TEST_F(CoreTest, LcreatWritesAndPositionedWritesLand) {
    HFILE f = _lcreat("C:\\OUT.BIN", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(5u, _lwrite(f, "hello", 5));
    EXPECT_EQ(2, _llseek(f, 2, 0));
    EXPECT_EQ(3u, _lwrite(f, "LLO", 3));
    // Position 10 lies past the end at 5. The seek alone is allowed, and the write then fills
    // offsets 5 to 9 with zeros.
    EXPECT_EQ(10, _llseek(f, 10, 0));
    EXPECT_EQ(1u, _lwrite(f, "!", 1));
    EXPECT_EQ(0, _lclose(f));
    // The length 11 is given because the string would otherwise end at its first NUL.
    EXPECT_EQ(std::string("heLLO\0\0\0\0\0!", 11), ReadHost("OUT.BIN"));
}

TEST_F(CoreTest, LcreatTruncatesAnExistingFileKeepingItsName) {
    WriteHost("Keep.txt", "old contents");
    HFILE f = _lcreat("c:\\KEEP.TXT", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(3u, _lwrite(f, "new", 3));
    EXPECT_EQ(0, _lclose(f));
    // The existing file is found without regard to case and emptied in place. It keeps its own
    // spelling, and no second file KEEP.TXT appears beside it.
    EXPECT_EQ((std::vector<std::string>{"Keep.txt"}), ListHost(""));
    EXPECT_EQ("new", ReadHost("Keep.txt"));
}

TEST_F(CoreTest, ZeroCountWriteSetsTheLength) {
    HFILE f = _lcreat("C:\\CUT.BIN", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(8u, _lwrite(f, "abcdefgh", 8));
    EXPECT_EQ(3, _llseek(f, 3, 0));
    // A write of no bytes cuts the file at the current position, here from 8 bytes to 3. It is not
    // a call without effect, so callers must not pass a count of 0 by accident.
    EXPECT_EQ(0u, _lwrite(f, "", 0));
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ("abc", ReadHost("CUT.BIN"));
}

TEST_F(CoreTest, LopenModesDecideWhatTheHandleMayDo) {
    WriteHost("F.TXT", "abc");
    HFILE r = _lopen("C:\\F.TXT", OF_READ);
    ASSERT_NE(HFILE_ERROR, r);
    EXPECT_EQ(UINT(HFILE_ERROR), _lwrite(r, "x", 1)) << "read-only handle";
    char buffer[8] = {};
    EXPECT_EQ(3u, _lread(r, buffer, 8));
    EXPECT_EQ(0, _lclose(r));

    HFILE w = _lopen("C:\\F.TXT", OF_WRITE);
    ASSERT_NE(HFILE_ERROR, w);
    EXPECT_EQ(UINT(HFILE_ERROR), _lread(w, buffer, 1)) << "write-only handle";
    EXPECT_EQ(1u, _lwrite(w, "X", 1));
    EXPECT_EQ(0, _lclose(w));
    // Unlike _lcreat, opening for writing keeps the contents, so only the first byte has changed.
    EXPECT_EQ("Xbc", ReadHost("F.TXT"));

    HFILE rw = _lopen("C:\\F.TXT", OF_READWRITE);
    ASSERT_NE(HFILE_ERROR, rw);
    EXPECT_EQ(1u, _lread(rw, buffer, 1));
    // Reading and writing share one position: the read moved it to 1, so the Y replaces the b.
    EXPECT_EQ(1u, _lwrite(rw, "Y", 1));
    EXPECT_EQ(0, _lclose(rw));
    EXPECT_EQ("XYc", ReadHost("F.TXT"));

    EXPECT_EQ(HFILE_ERROR, _lopen("C:\\MISSING.TXT", OF_READ));
    EXPECT_EQ(HFILE_ERROR, _lopen("C:\\F.TXT", 3)) << "no such access mode";
}

TEST_F(CoreTest, HandlesAreSharedBetweenTheFamiliesOfCalls) {
    WriteHost("S.TXT", "shared");
    int h = RtOpen("C:\\S.TXT");
    ASSERT_GE(h, 5) << "0 to 4 are the standard devices";
    char buffer[8] = {};
    EXPECT_EQ(3u, _lread(h, buffer, 3));
    // The position belongs to the handle and not to a family of calls, so RtSeek sees the three
    // bytes that _lread took.
    EXPECT_EQ(3, RtSeek(h, 0, RT_SEEK_CUR));
    EXPECT_EQ(0, CloseDos(WORD(h)));
    // Closing through DOS closed the handle for the run-time calls as well.
    EXPECT_EQ(-1, RtClose(h));
}

TEST_F(CoreTest, TheHandleTableRunsOutCleanly) {
    WriteHost("MANY.TXT", "x");
    std::vector<int> handles;
    // The bound only has to exceed the table's size, so that the loop ends at the first refused
    // open.
    for (int i = 0; i < 400; ++i) {
        int h = RtOpen("C:\\MANY.TXT");
        if (h < 0) break;
        handles.push_back(h);
    }
    EXPECT_EQ(250u, handles.size()) << "handles 5 .. 254";
    DosRegisters regs = {};
    EXPECT_EQ(1, OpenDos("C:\\MANY.TXT", 0, regs));
    // The DOS call draws on the same table, so it is full for that call too and reports why.
    EXPECT_EQ(DOS_ERROR_TOO_MANY_FILES, regs.ax);
    for (int h : handles) EXPECT_EQ(0, RtClose(h));
}

TEST_F(CoreTest, DrivesMapOntoTheirOwnFolders) {
    std::string d = base_ + "/d";
    std::filesystem::create_directory(d);
    // The drive letter may be given in either case; the calls below use D.
    ASSERT_TRUE(HeadlessFsMapDrive('d', d.c_str()));
    HFILE f = _lcreat("D:\\ON-D.TXT", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    EXPECT_TRUE(std::filesystem::exists(d + "/ON-D.TXT"));
    EXPECT_FALSE(HostExists("ON-D.TXT"));
    EXPECT_EQ(d, HeadlessFsDriveFolder('D'));
    EXPECT_EQ("", HeadlessFsDriveFolder('Q'));
    EXPECT_EQ(HFILE_ERROR, _lcreat("Q:\\X.TXT", 0)) << "unmapped drive";
    // A null folder removes the mapping. The host file stays, but no DOS path leads to it any
    // more.
    EXPECT_TRUE(HeadlessFsMapDrive('D', nullptr));
    EXPECT_EQ(-1, RtOpen("D:\\ON-D.TXT"));
}

TEST_F(CoreTest, ReadOnlyDriveRefusesEveryChange) {
    std::string r = base_ + "/r";
    std::filesystem::create_directory(r);
    std::ofstream(r + "/FILE.TXT") << "ro";
    ASSERT_TRUE(HeadlessFsMapDrive('R', r.c_str(), true));
    int h = RtOpen("R:\\FILE.TXT");
    EXPECT_GE(h, 0);
    EXPECT_EQ(0, RtClose(h));
    EXPECT_EQ(HFILE_ERROR, _lcreat("R:\\NEW.TXT", 0));
    // The file exists, so this would empty it, which a read-only drive must refuse just as it
    // refuses a new file.
    EXPECT_EQ(HFILE_ERROR, _lcreat("R:\\FILE.TXT", 0));
    EXPECT_EQ(HFILE_ERROR, _lopen("R:\\FILE.TXT", OF_WRITE));
    EXPECT_EQ(-1, RtMakeDir("R:\\SUB"));
    EXPECT_EQ(-1, RtRemove("R:\\FILE.TXT"));
    DosRegisters regs = {};
    EXPECT_EQ(1, Call(0x4301, "R:\\FILE.TXT", regs, DOS_ATTR_HIDDEN));
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax);
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(r)) left.push_back(e.path().filename().string());
    // NEW.TXT and SUB were not made, and FILE.TXT was not removed.
    EXPECT_EQ((std::vector<std::string>{"FILE.TXT"}), left);
}

TEST_F(CoreTest, ResetClosesHandlesAndRereadsTheEnvironment) {
    WriteHost("A.TXT", "a");
    // The handle is left open on purpose, so that the reset has one to close.
    ASSERT_GE(RtOpen("C:\\A.TXT"), 0);
    EXPECT_EQ(1, HeadlessFsOpenHandleCount());
    std::string e = base_ + "/e";
    std::filesystem::create_directory(e);
    setenv("ARCHIVE_DRIVE_E", e.c_str(), 1);
    setenv("ARCHIVE_WINVER", "3.10", 1);
    HeadlessFsReset();
    // The values were taken during the reset, so the variables can go at once and the checks below
    // still see drive E and version 3.10.
    unsetenv("ARCHIVE_DRIVE_E");
    unsetenv("ARCHIVE_WINVER");
    EXPECT_EQ(0, HeadlessFsOpenHandleCount());
    EXPECT_EQ(e, HeadlessFsDriveFolder('E'));
    EXPECT_EQ("", HeadlessFsDriveFolder('C')) << "no default C: once a drive is named";
    // Drives are numbered from A as 1, which makes E the fifth.
    EXPECT_EQ(5, RtGetDrive()) << "the first mapped drive is current without C:";
    EXPECT_EQ(0x0A03u, GetVersion());
    // With the variables gone, this second reset drops drive E and version 3.10 before the next
    // test.
    HeadlessFsReset();
}

TEST_F(CoreTest, DefaultDriveIsAPrivateTempFolder) {
    // Without any ARCHIVE_DRIVE_x the platform makes its own C:.
    std::vector<std::pair<std::string, std::string>> saved;
    // One remaining drive variable would suppress the default C:, so all 26 are saved and cleared.
    // The values are copied into strings, because the pointer from getenv need not outlive
    // unsetenv.
    for (char l = 'A'; l <= 'Z'; ++l) {
        std::string name = std::string("ARCHIVE_DRIVE_") + l;
        if (const char* v = getenv(name.c_str())) saved.emplace_back(name, v);
        unsetenv(name.c_str());
    }
    std::string tmp = base_ + "/tmp";
    std::filesystem::create_directory(tmp);
    const char* old = getenv("TMPDIR");
    // Copied for the same reason before TMPDIR is changed. Afterwards the old pointer only tells
    // whether the variable was set, so that an unset one is unset again and not left empty.
    std::string oldTmp = old ? old : "";
    setenv("TMPDIR", tmp.c_str(), 1);
    HeadlessFsReset();
    std::string c = HeadlessFsDriveFolder('C');
    // A find result of 0 means that the folder's path begins with the temporary folder.
    EXPECT_EQ(0u, c.find(tmp + "/"));
    EXPECT_FALSE(std::filesystem::exists(c)) << "made only when first used";
    EXPECT_EQ(3, RtGetDrive());
    // Creating a file is the first use of the drive, and it makes the folder.
    HFILE f = _lcreat("C:\\T.TXT", 0);
    EXPECT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    EXPECT_TRUE(std::filesystem::exists(c + "/T.TXT"));
    struct stat st;
    ASSERT_EQ(0, stat(c.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 0777) << "private to the user";
    if (old)
        setenv("TMPDIR", oldTmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    for (auto& v : saved) setenv(v.first.c_str(), v.second.c_str(), 1);
    // The platform must read the restored variables again, or later code would keep the drive
    // under this test's temporary folder.
    HeadlessFsReset();
}

}  // namespace
