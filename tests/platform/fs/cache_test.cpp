// No answer may be stale after the platform's own changes, or the host's
// before a call: reads through run-time handles, attributes and times, and
// the name cache, which alone is kept between calls.
#include <sys/stat.h>

#include <string>

#include "tests/platform/fs/fs_fixture.h"

namespace {

class CacheTest : public DriveTest {};

std::string Block(size_t size, char seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = char(seed + i * 7 % 251);
    return s;
}

TEST_F(CacheTest, BufferedReadsFollowSeeksAnywhere) {
    std::string data = Block(200000, 'a');
    WriteHost("BIG.DAT", data);
    int h = RtOpen("C:\\BIG.DAT");
    ASSERT_GE(h, 0);
    struct Step {
        int32_t at;
        unsigned count;
    };
    // Inside one buffer, across its end, far beyond it, back to the start,
    // larger than a buffer, and at and past the end of the file.
    const Step steps[] = {{10, 30},      {40, 5000},   {32760, 20},  {150000, 100}, {0, 16},
                          {1000, 70000}, {199990, 50}, {200000, 10}, {250000, 10}};
    for (const Step& s : steps) {
        ASSERT_EQ(s.at, RtSeek(h, s.at, RT_SEEK_SET));
        std::string got(s.count, '\0');
        int n = RtRead(h, got.data(), s.count);
        size_t expect = s.at >= 200000 ? 0 : std::min<size_t>(s.count, 200000 - s.at);
        ASSERT_EQ(int(expect), n) << s.at;
        EXPECT_EQ(data.substr(std::min<size_t>(s.at, data.size()), expect), got.substr(0, expect)) << s.at;
        EXPECT_EQ(int32_t(s.at + expect), RtSeek(h, 0, RT_SEEK_CUR));
    }
    EXPECT_EQ(200000, RtSeek(h, 0, RT_SEEK_END));
    EXPECT_EQ(-1, RtSeek(h, -1, RT_SEEK_SET));
    EXPECT_EQ(200000, RtSeek(h, 0, RT_SEEK_CUR)) << "a refused seek keeps the position";
    EXPECT_EQ(0, RtClose(h));
}

TEST_F(CacheTest, ReadsSeeWhatAnotherHandleWrote) {
    WriteHost("SHARED.DAT", std::string(100, 'o'));
    int reader = RtOpen("C:\\SHARED.DAT");
    ASSERT_GE(reader, 0);
    char c[4] = {};
    ASSERT_EQ(4, RtRead(reader, c, 4));  // the file is buffered now
    HFILE writer = _lopen("C:\\shared.dat", OF_WRITE);
    ASSERT_NE(HFILE_ERROR, writer);
    ASSERT_EQ(10, _llseek(writer, 10, 0));
    ASSERT_EQ(3u, _lwrite(writer, "NEW", 3));
    ASSERT_EQ(100, _llseek(writer, 0, 2));
    ASSERT_EQ(5u, _lwrite(writer, "grown", 5));
    // Without a seek in between (the reader is at 4), and after one.
    char run[9] = {};
    ASSERT_EQ(9, RtRead(reader, run, sizeof run));
    EXPECT_EQ("ooooooNEW", std::string(run, 9));
    char got[3] = {};
    ASSERT_EQ(10, RtSeek(reader, 10, RT_SEEK_SET));
    ASSERT_EQ(3, RtRead(reader, got, 3));
    EXPECT_EQ("NEW", std::string(got, 3));
    char tail[8] = {};
    ASSERT_EQ(100, RtSeek(reader, 100, RT_SEEK_SET));
    EXPECT_EQ(5, RtRead(reader, tail, sizeof tail)) << "the file grew";
    EXPECT_EQ("grown", std::string(tail, 5));
    // Cut to length by a create: the reader sees the empty file.
    EXPECT_EQ(0, _lclose(writer));
    HFILE again = _lcreat("C:\\SHARED.DAT", 0);
    ASSERT_NE(HFILE_ERROR, again);
    ASSERT_EQ(0, RtSeek(reader, 0, RT_SEEK_SET));
    EXPECT_EQ(0, RtRead(reader, tail, sizeof tail));
    EXPECT_EQ(0, _lclose(again));
    EXPECT_EQ(0, RtClose(reader));
}

TEST_F(CacheTest, ReadsAfterASeekSeeChangesByTheHost) {
    WriteHost("HOST.DAT", std::string(64, 'x'));
    int h = RtOpen("C:\\HOST.DAT");
    ASSERT_GE(h, 0);
    char c[8] = {};
    ASSERT_EQ(8, RtRead(h, c, 8));
    WriteHost("HOST.DAT", "changed by another program, and longer than before: ........");
    ASSERT_EQ(0, RtSeek(h, 0, RT_SEEK_SET));
    ASSERT_EQ(8, RtRead(h, c, 8));
    EXPECT_EQ("changed ", std::string(c, 8));
    EXPECT_EQ(0, RtClose(h));
}

// A read takes the file as it is at that moment, as on Windows: what
// another program wrote shows in the next read, with no seek in between.
TEST_F(CacheTest, ReadsWithoutASeekSeeChangesByTheHost) {
    WriteHost("LIVE.DAT", std::string(64, 'x'));
    int h = RtOpen("C:\\LIVE.DAT");
    ASSERT_GE(h, 0);
    char c[8] = {};
    ASSERT_EQ(8, RtRead(h, c, 8));
    WriteHost("LIVE.DAT", std::string(64, 'y'));
    ASSERT_EQ(8, RtRead(h, c, 8));
    EXPECT_EQ(std::string(8, 'y'), std::string(c, 8));
    EXPECT_EQ(0, RtClose(h));
}

TEST_F(CacheTest, AttributesSetAfterTheTimeKeepBoth) {
    // The time and the attributes of a new file, as a run sets them, then
    // read back through another spelling of the same path.
    HFILE f = _lcreat("C:\\Mixed Case Name.txt", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    struct Case {
        WORD attributes;
    };
    const Case cases[] = {{DOS_ATTR_ARCHIVE}, {DOS_ATTR_HIDDEN | DOS_ATTR_READONLY}, {0}, {DOS_ATTR_SYSTEM}};
    WORD date = WORD((30 << 9) | (6 << 5) | 15), time = WORD((13 << 11) | (45 << 5) | 10);
    for (const Case& c : cases) {
        DosRegisters regs = {};
        DosSegments segs = {};
        const char* path = "C:\\MIXEDC~1.TXT";
        regs.ax = 0x3D00;
        segs.ds = path;
        ASSERT_EQ(0, DosCall(&regs, &segs));
        WORD handle = regs.ax;
        regs = {};
        regs.ax = 0x5701;
        regs.bx = handle;
        regs.cx = time;
        regs.dx = date;
        ASSERT_EQ(0, DosCall(&regs, &segs));
        regs = {};
        regs.ax = 0x3E00;
        regs.bx = handle;
        ASSERT_EQ(0, DosCall(&regs, &segs));
        regs = {};
        regs.ax = 0x4301;
        regs.cx = c.attributes;
        segs.ds = "C:\\mixed case name.TXT";
        ASSERT_EQ(0, DosCall(&regs, &segs));
        WORD a = 0, d = 0, t = 0;
        ASSERT_EQ(0, HeadlessFsGetHostInfo(Host("Mixed Case Name.txt").c_str(), &a, &d, &t));
        EXPECT_EQ(c.attributes, a);
        EXPECT_EQ(date, d);
        EXPECT_EQ(time, t);
        struct stat st;
        ASSERT_EQ(0, stat(Host("Mixed Case Name.txt").c_str(), &st));
        EXPECT_EQ(!(c.attributes & DOS_ATTR_READONLY), !!(st.st_mode & S_IWUSR));
        time = WORD(time + 1);
    }
}

TEST_F(CacheTest, AttributesSeeAChangeByTheHost) {
    HFILE f = _lcreat("C:\\OWN.TXT", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    chmod(Host("OWN.TXT").c_str(), 0444);  // made read-only behind the platform's back
    DosRegisters regs = {};
    DosSegments segs = {};
    regs.ax = 0x4301;
    regs.cx = DOS_ATTR_ARCHIVE;
    segs.ds = "C:\\OWN.TXT";
    ASSERT_EQ(0, DosCall(&regs, &segs));
    struct stat st;
    ASSERT_EQ(0, stat(Host("OWN.TXT").c_str(), &st));
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "write permission given back";
}

TEST_F(CacheTest, AttributesSeeAChangeByTheHostAfterTheTime) {
    // The platform's own time setting is reported by the change queue too;
    // a change by the host right after it must not pass for the platform's.
    HFILE f = _lcreat("C:\\TIMED.TXT", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    DosRegisters regs = {};
    DosSegments segs = {};
    regs.ax = 0x3D00;
    segs.ds = "C:\\TIMED.TXT";
    ASSERT_EQ(0, DosCall(&regs, &segs));
    WORD handle = regs.ax;
    regs = {};
    regs.ax = 0x5701;
    regs.bx = handle;
    regs.cx = WORD((9 << 11) | (30 << 5));
    regs.dx = WORD((40 << 9) | (2 << 5) | 3);
    ASSERT_EQ(0, DosCall(&regs, &segs));
    regs = {};
    regs.ax = 0x3E00;
    regs.bx = handle;
    ASSERT_EQ(0, DosCall(&regs, &segs));
    ASSERT_EQ(0, chmod(Host("TIMED.TXT").c_str(), 0444));
    regs = {};
    regs.ax = 0x4301;
    regs.cx = DOS_ATTR_ARCHIVE;
    segs.ds = "C:\\TIMED.TXT";
    ASSERT_EQ(0, DosCall(&regs, &segs));
    struct stat st;
    ASSERT_EQ(0, stat(Host("TIMED.TXT").c_str(), &st));
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "write permission given back";
    WORD a = 0, d = 0, t = 0;
    ASSERT_EQ(0, HeadlessFsGetHostInfo(Host("TIMED.TXT").c_str(), &a, &d, &t));
    EXPECT_EQ(DOS_ATTR_ARCHIVE, a);
    EXPECT_EQ(WORD((40 << 9) | (2 << 5) | 3), d);
}

// A folder the host takes away between two calls is gone for the next one,
// with all the platform knew of the files in it.
TEST_F(CacheTest, FolderReplacedByTheHostIsSeenByTheNextCall) {
    auto ownFile = [](const char* path) {
        HFILE f = _lcreat(path, 0);
        ASSERT_NE(HFILE_ERROR, f);
        EXPECT_EQ(0, _lclose(f));
        DosRegisters regs = {};
        ASSERT_EQ(0, Call(0x4301, path, regs, DOS_ATTR_HIDDEN));  // the platform's own write
    };
    // Removed and made again empty: the old names are gone, a create makes
    // a new file.
    ASSERT_EQ(0, RtMakeDir("C:\\DIR"));
    ownFile("C:\\DIR\\FIRST.TXT");
    std::filesystem::remove_all(Host("DIR"));
    MakeHostFolder("DIR");
    EXPECT_EQ(-1, RtOpen("C:\\DIR\\FIRST.TXT"));
    HFILE f = _lcreat("C:\\DIR\\FIRST.TXT", 0);
    ASSERT_NE(HFILE_ERROR, f) << "no stale entry for the removed file";
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ((std::vector<std::string>{"FIRST.TXT"}), ListHost("DIR"));
    // Renamed, and a new folder of that name holds a read-only file of the
    // same name: clearing the bit gives the new file its write permission.
    ownFile("C:\\DIR\\OWN.TXT");
    std::filesystem::rename(Host("DIR"), Host("OLD"));
    MakeHostFolder("DIR");
    WriteHost("DIR/OWN.TXT", "host");
    ASSERT_EQ(0, chmod(Host("DIR/OWN.TXT").c_str(), 0444));
    DosRegisters regs = {};
    ASSERT_EQ(0, Call(0x4301, "C:\\DIR\\OWN.TXT", regs, DOS_ATTR_ARCHIVE));
    struct stat st;
    ASSERT_EQ(0, stat(Host("DIR/OWN.TXT").c_str(), &st));
    EXPECT_TRUE(st.st_mode & S_IWUSR) << "what was remembered of the old file does not hold for the new one";
    WORD a = 0;
    ASSERT_EQ(0, HeadlessFsGetInfo("C:\\OLD\\OWN.TXT", &a, nullptr, nullptr));
    EXPECT_EQ(DOS_ATTR_HIDDEN, a) << "the old file keeps its bits under its new path";
}

// The run resolves a file it made three times in a row (its short path, an
// open by that path, its attributes); a change by the host in between is
// seen all the same.
TEST_F(CacheTest, ShortPathAnswerDoesNotOutliveAHostChange) {
    HFILE f = _lcreat("C:\\Long File Name.txt", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    std::string shortPath = ShortPath("C:\\Long File Name.txt");
    EXPECT_EQ("C:\\LONGFI~1.TXT", shortPath);
    DosRegisters regs = {};
    // The host puts a folder in the file's place.
    std::filesystem::remove(Host("Long File Name.txt"));
    MakeHostFolder("Long File Name.txt");
    EXPECT_EQ(1, OpenDos(shortPath.c_str(), 0, regs)) << "the short path of the file that was there";
    EXPECT_EQ(1, OpenDos("C:\\Long File Name.txt", 0, regs));
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax) << "a folder now";
}

TEST_F(CacheTest, SeekFromTheEndSeesTheHostsNewLength) {
    WriteHost("GROW.DAT", std::string(100, 'a'));
    int h = RtOpen("C:\\GROW.DAT");
    ASSERT_GE(h, 0);
    char c[4] = {};
    ASSERT_EQ(4, RtRead(h, c, 4));
    WriteHost("GROW.DAT", std::string(300, 'b'));
    EXPECT_EQ(296, RtSeek(h, -4, RT_SEEK_END));
    ASSERT_EQ(4, RtRead(h, c, 4));
    EXPECT_EQ("bbbb", std::string(c, 4));
    EXPECT_EQ(0, RtClose(h));
}

}  // namespace
