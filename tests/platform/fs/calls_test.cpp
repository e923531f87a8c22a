// DosCall dispatch and the KERNEL calls around it: versions, the long-name
// functions, module file name, OEM conversion, and the sequence of calls the
// extraction run makes for one file.
#include <fcntl.h>

#include <cstring>

#include "tests/platform/fs/fs_fixture.h"

namespace {

using CallsTest = DriveTest;

// The version word carries the major number in its low byte and the minor number in its high byte,
// so 3.10 is 0x0A03 (0x0A is 10) and 3.95 is 0x5F03. A null setting and an empty one are separate
// cases, because an empty variable is still set.
struct VersionCase {
    const char* setting;  // ARCHIVE_WINVER, or null: unset
    DWORD version;
};

TEST_F(CallsTest, VersionComesFromTheEnvironment) {
    // A lone minor digit 1 counts as ten, so "3.1" and "3.10" give the same word while "3.11"
    // gives minor 11. A major number alone gets minor 0. Text that does not parse completely, or a
    // major number as large as 999, gives the same 0x5F03 as an unset variable.
    const VersionCase cases[] = {
        {"3.10", 0x0A03}, {"3.95", 0x5F03}, {nullptr, 0x5F03}, {"3.1", 0x0A03},   {"3.11", 0x0B03}, {"4.0", 0x0004},
        {"4", 0x0004},    {"", 0x5F03},     {"three", 0x5F03}, {"3.10x", 0x5F03}, {"3.", 0x5F03},   {"999.1", 0x5F03},
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "(unset)");
        if (c.setting)
            setenv("ARCHIVE_WINVER", c.setting, 1);
        else
            unsetenv("ARCHIVE_WINVER");
        // The variable takes effect at a reset, so each case needs one after changing the
        // environment.
        HeadlessFsReset();
        EXPECT_EQ(c.version, GetVersion());
    }
    // Removed so that a later reset does not pick up the last case.
    unsetenv("ARCHIVE_WINVER");
    HeadlessFsSetVersion(0x0A03);
    EXPECT_EQ(3u, LOBYTE(GetVersion()));
    EXPECT_EQ(10u, HIBYTE(GetVersion()));
    HeadlessFsSetVersion(0x5F03);
    EXPECT_EQ(95u, HIBYTE(GetVersion()));
}

TEST_F(CallsTest, LongNameFunctionsExistOnlyWithLongNameSupport) {
    HeadlessFsSetVersion(0x0A03);
    DosRegisters regs = {};
    // These are the functions for making a folder, deleting a file, converting a path and opening
    // a file. Each must answer AX 7100h, which a caller can tell from an ordinary error code and
    // take as the sign to fall back on the 8.3 functions.
    for (WORD ax : {WORD(0x7139), WORD(0x7141), WORD(0x7160), WORD(0x716C)}) {
        EXPECT_EQ(1, Call(ax, "C:\\X", regs, 1));
        EXPECT_EQ(0x7100, regs.ax) << "AL 0 with carry: not supported";
    }
    // Had 7139h acted before refusing, a folder X would be here.
    EXPECT_TRUE(ListHost("").empty());
    HeadlessFsSetVersion(0x0C03);  // 3.12: already counts as supporting them
    EXPECT_EQ(0, Call(0x7139, "C:\\Long Folder", regs));
    EXPECT_TRUE(std::filesystem::is_directory(Host("Long Folder")));
}

TEST_F(CallsTest, OtherFunctionsAreInvalid) {
    MakeHostFolder("D");
    DosRegisters regs = {};
    // Dispatch depends on AL as well as AH: 4300h and 5700h are refused although 4301h and 5701h
    // are served. The 8.3 forms 3900h and 4100h are refused too; RtMakeDir and RtRemove do that
    // work for short names.
    for (WORD ax : {WORD(0x0000), WORD(0x3C00), WORD(0x4300), WORD(0x4E00), WORD(0x5700), WORD(0x7100), WORD(0x7143),
                    WORD(0x3900), WORD(0x4100), WORD(0xFFFF)}) {
        SCOPED_TRACE(ax);
        EXPECT_EQ(1, Call(ax, "C:\\D", regs));
        EXPECT_EQ(1, regs.cflag);
        EXPECT_EQ(DOS_ERROR_INVALID_FUNCTION, regs.ax);
    }
    // Neither the make nor the delete functions in the list may have touched the folder before
    // failing.
    EXPECT_EQ((std::vector<std::string>{"D"}), ListHost(""));
}

// 716Ch opens an existing file by its long name, as 3Dh opens one by its
// 8.3 name; it creates nothing and serves no other action.
TEST_F(CallsTest, ExtendedOpenOpensExistingLongNamedFiles) {
    WriteHost("Long File Name.text", "abc");
    struct Case {
        const char* path;
        WORD action;  // DX
        WORD error;   // 0: opened
    } cases[] = {
        {"C:\\Long File Name.text", 1, 0},
        {"c:\\LONG FILE NAME.TEXT", 1, 0},  // names match without regard to case
        {"C:\\No Such File.text", 1, DOS_ERROR_FILE_NOT_FOUND},
        {"C:\\Long File Name.text", 0x10, DOS_ERROR_INVALID_FUNCTION},  // create: not served
        {"C:\\Long File Name.text", 0x12, DOS_ERROR_INVALID_FUNCTION},  // replace: not served
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " DX " + std::to_string(c.action));
        DosRegisters regs = {};
        DosSegments segs = {};
        segs.ds = c.path;
        regs.ax = 0x716C;
        // DX is the action here and not the path's offset, as it is for 3Dh. If it were added to
        // the segment, an action of 1 would make the path start at the colon.
        regs.dx = c.action;
        if (c.error) {
            EXPECT_EQ(1, DosCall(&regs, &segs));
            // AX has two meanings: the error code after a failure, the new handle after a success.
            // The return value has to be checked before AX is used.
            EXPECT_EQ(c.error, regs.ax);
            continue;
        }
        ASSERT_EQ(0, DosCall(&regs, &segs));
        EXPECT_EQ(1, regs.cx) << "the action taken: opened";
        char bytes[4] = {};
        EXPECT_EQ(3u, _lread(HFILE(regs.ax), bytes, sizeof bytes));
        EXPECT_STREQ("abc", bytes);
        EXPECT_EQ(0, CloseDos(regs.ax));
    }
    // The missing name must not have been created, nor the file replaced under another name.
    EXPECT_EQ((std::vector<std::string>{"Long File Name.text"}), ListHost(""));
}

TEST_F(CallsTest, SegmentAndOffsetLocateThePath) {
    WriteHost("OFFSET.TXT", "x");
    // The array keeps the bytes after the inner NUL. "garbage" and its NUL take 8 bytes, so the
    // path starts at offset 8, the value given in DX below. Code that ignored the offset would try
    // to open "garbage".
    const char block[] = "garbage\0C:\\OFFSET.TXT";
    DosRegisters regs = {};
    DosSegments segs = {};
    segs.ds = block;
    regs.ax = 0x3D00;
    regs.dx = 8;
    ASSERT_EQ(0, DosCall(&regs, &segs));
    EXPECT_EQ(0, regs.cflag);
    EXPECT_EQ(0, CloseDos(regs.ax));
    // Both blocks are cleared, so DS is null and the call has no path to read.
    regs = DosRegisters{};
    segs = DosSegments{};
    regs.ax = 0x3D00;
    EXPECT_EQ(1, DosCall(&regs, &segs)) << "no segment";
    EXPECT_EQ(1, DosCall(nullptr, &segs));
}

TEST_F(CallsTest, HandleFunctionsRefuseBadHandles) {
    DosRegisters regs = {};
    EXPECT_EQ(1, CloseDos(77));
    // Close and set-time both take their handle in BX, and 99 was not opened here.
    for (WORD ax : {WORD(0x3E00), WORD(0x5701)}) {
        regs = DosRegisters{};
        regs.ax = ax;
        regs.bx = 99;
        DosSegments segs = {};
        EXPECT_EQ(1, DosCall(&regs, &segs));
        EXPECT_EQ(DOS_ERROR_INVALID_HANDLE, regs.ax);
    }
    WriteHost("A.TXT", "a");
    // Access codes 0 to 2 mean read, write and both; 3 is refused with its own error even though
    // the file exists.
    EXPECT_EQ(1, OpenDos("C:\\A.TXT", 3, regs));
    EXPECT_EQ(12, regs.ax) << "invalid access code";
    MakeHostFolder("DIR");
    EXPECT_EQ(1, OpenDos("C:\\DIR", 0, regs));
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax);
}

TEST_F(CallsTest, MakeAndDeleteFolderAndFileErrors) {
    DosRegisters regs = {};
    ASSERT_EQ(0, Call(0x7139, "C:\\Some Folder", regs));
    // Names are compared without regard to case, so this is the folder made above.
    EXPECT_EQ(1, Call(0x7139, "C:\\some folder", regs));
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax) << "exists already";
    EXPECT_EQ(1, Call(0x7139, "C:\\a|b", regs));
    EXPECT_EQ(DOS_ERROR_PATH_NOT_FOUND, regs.ax);
    EXPECT_EQ(-1, RtMakeDir("C:\\SOME FOLDER"));
    // The folder exists, so the answer is access denied; a name that does not exist gives file not
    // found below.
    EXPECT_EQ(1, Call(0x7141, "C:\\Some Folder", regs, 0x25));
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax) << "a folder is not a file";
    EXPECT_EQ(-1, RtRemove("C:\\Some Folder"));
    EXPECT_EQ(1, Call(0x7141, "C:\\nothing.txt", regs, 0x25));
    EXPECT_EQ(DOS_ERROR_FILE_NOT_FOUND, regs.ax);
    EXPECT_EQ(-1, RtRemove("C:\\nothing.txt"));

    WriteHost("Some Folder/Long Named File.txt", "x");
    // An alias is the first six characters without spaces, in upper case, then ~1: "Some Folder"
    // becomes SOMEFO~1 and "Long Named File.txt" becomes LONGNA~1.TXT. Both parts of the path are
    // resolved this way.
    EXPECT_EQ(0, Call(0x7141, "C:\\SOMEFO~1\\LONGNA~1.TXT", regs, 0x25)) << "by alias";
    EXPECT_TRUE(ListHost("Some Folder").empty());
    WriteHost("Some Folder/Long Named File.txt", "x");
    EXPECT_EQ(0, Call(0x7141, "c:\\some folder\\long named file.txt", regs, 0x25));
    EXPECT_TRUE(ListHost("Some Folder").empty());
    WriteHost("PLAIN.TXT", "x");
    EXPECT_EQ(0, RtRemove("c:\\plain.txt"));
    EXPECT_EQ((std::vector<std::string>{"Some Folder"}), ListHost(""));
}

TEST_F(CallsTest, StatReportsFilesFoldersAndRoots) {
    WriteHost("SIZE.BIN", std::string(1234, 'z'));
    MakeHostFolder("SUB");
    RtFileStatus st = {};
    ASSERT_EQ(0, RtStat("C:\\SIZE.BIN", &st));
    EXPECT_EQ(0, st.isDirectory);
    EXPECT_EQ(1234, st.size);
    ASSERT_EQ(0, RtStat("C:\\SUB", &st));
    EXPECT_EQ(1, st.isDirectory);
    // The directory bit stands alone, with no archive or other bit beside it.
    EXPECT_EQ(DOS_ATTR_DIRECTORY, st.attributes);
    // A root has no name of its own to look up, yet it must count as a folder. The last form has
    // no drive letter and means the root of the current drive.
    for (const char* root : {"C:\\", "C:/", "c:\\", "\\"}) {
        ASSERT_EQ(0, RtStat(root, &st)) << root;
        EXPECT_EQ(1, st.isDirectory) << root;
    }
    EXPECT_EQ(0, RtStat("C:\\SUB\\", &st)) << "a folder written with its separator";
    EXPECT_EQ(-1, RtStat("C:\\NOTHERE", &st));
    EXPECT_EQ(-1, RtStat("M:\\", &st));
    // The status pointer may be null, which makes the call a plain test for existence.
    EXPECT_EQ(0, RtStat("C:\\SIZE.BIN", nullptr));
}

TEST_F(CallsTest, ModuleFileNameCanBeOpened) {
    char path[260] = {};
    DWORD n = GetModuleFileName(nullptr, path, sizeof path);
    ASSERT_GT(n, 3u);
    // The returned length leaves out the terminating NUL.
    EXPECT_EQ(strlen(path), n);
    EXPECT_EQ('Z', path[0]) << path << ": the test program lies outside every drive";
    int h = RtOpen(path);
    ASSERT_GE(h, 0) << path;
    char magic[4] = {};
    EXPECT_EQ(4, RtRead(h, magic, 4));
    // The literal is split because a hex escape takes in every hex digit that follows: in
    // "\x7fELF" the E would become part of the number.
    EXPECT_EQ(0, memcmp(magic,
                        "\x7f"
                        "ELF",
                        4));
    EXPECT_EQ(0, RtClose(h));
    EXPECT_EQ(HFILE_ERROR, _lopen(path, OF_WRITE)) << "the program's drive is read-only";
    EXPECT_EQ(HFILE_ERROR, _lcreat("Z:\\NEW.TXT", 0));
    char again[260] = {};
    GetModuleFileName(nullptr, again, sizeof again);
    EXPECT_STREQ(path, again);
    // Six bytes hold five characters and the NUL. The path is cut to fit and the result is the
    // shortened length, 5, not the length the whole path needs.
    char small[6] = "xxxxx";
    EXPECT_EQ(5u, GetModuleFileName(nullptr, small, sizeof small));
    EXPECT_EQ(0, strncmp(small, path, 5));
    EXPECT_EQ(0, small[5]);
    EXPECT_EQ(0u, GetModuleFileName(nullptr, small, 0));
}

TEST_F(CallsTest, ModuleInsideADriveUsesThatDrive) {
    char self[4096] = {};
    // readlink writes no NUL. Reading one byte less than the zeroed array holds keeps the last
    // byte as terminator.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string exe(self);
    std::string folder = exe.substr(0, exe.rfind('/'));
    ASSERT_TRUE(HeadlessFsMapDrive('D', folder.c_str(), true));
    char path[260] = {};
    ASSERT_GT(GetModuleFileName(nullptr, path, sizeof path), 0u);
    // A drive that contains the program is preferred to Z:, and the path is relative to that
    // drive's folder, so only the file name follows the root.
    EXPECT_EQ("D:\\" + exe.substr(exe.rfind('/') + 1), std::string(path));
    int h = RtOpen(path);
    EXPECT_GE(h, 0);
    EXPECT_EQ(0, RtClose(h));
}

TEST_F(CallsTest, OemToAnsiConvertsCodePage437) {
    // The line-drawing bytes 0xC4, 0xB3 and 0xDA have no counterpart in the Windows character set
    // and become plain ASCII look-alikes.
    const struct {
        unsigned char oem;
        unsigned char ansi;
    } cases[] = {
        {'A', 'A'},   {'~', '~'},   {0x80, 0xC7}, {0x81, 0xFC}, {0x82, 0xE9}, {0x84, 0xE4}, {0x8E, 0xC4}, {0x94, 0xF6},
        {0x99, 0xD6}, {0x9A, 0xDC}, {0x9C, 0xA3}, {0x9F, 0x83}, {0xA4, 0xF1}, {0xA5, 0xD1}, {0xE1, 0xDF}, {0xE6, 0xB5},
        {0xF1, 0xB1}, {0xF8, 0xB0}, {0xFD, 0xB2}, {0xFF, 0xA0}, {0xC4, '-'},  {0xB3, '|'},  {0xDA, '+'},
    };
    for (auto& c : cases) {
        // The output starts filled with ones, so a zero in its second byte proves that the
        // conversion wrote the terminator.
        char in[2] = {char(c.oem), 0}, out[2] = {1, 1};
        EXPECT_TRUE(OemToAnsi(in, out));
        // Plain char may be signed; without the cast 0xC7 would compare as a negative number.
        EXPECT_EQ(c.ansi, (unsigned char)out[0]) << std::hex << int(c.oem);
        EXPECT_EQ(0, out[1]);
    }
    // Every byte from 128 up becomes something other than a path separator
    // or NUL, and the conversion may be done in place.
    char all[129];
    for (int i = 0; i < 128; ++i) all[i] = char(128 + i);
    all[128] = 0;
    ASSERT_TRUE(OemToAnsi(all, all));
    for (int i = 0; i < 128; ++i) {
        // A NUL would cut a converted name short, and a separator would split it into two path
        // parts.
        EXPECT_NE(0, all[i]);
        EXPECT_NE('\\', all[i]);
        EXPECT_NE('/', all[i]);
    }
    EXPECT_FALSE(OemToAnsi(nullptr, all));
}

// The calls the extraction run makes for one file, in both worlds.
TEST_F(CallsTest, ExtractionSequenceLeavesNameTimeAndAttributes) {
    // With long names (3.95) the file keeps the spelling it was created with; without them (3.10)
    // a new 8.3 name is stored in upper case.
    struct World {
        WORD version;
        const char* target;    // path given to _lcreat and 4301h
        const char* hostName;  // what the host folder holds afterwards
    } worlds[] = {
        {0x5F03, "C:\\Dest\\HTML Tutorials.lnk", "HTML Tutorials.lnk"},
        {0x0A03, "C:\\Dest\\HTML_Tut.lnk", "HTML_TUT.LNK"},
    };
    for (const World& w : worlds) {
        SCOPED_TRACE(w.version);
        std::filesystem::remove_all(Host("Dest"));
        MakeHostFolder("Dest");
        HeadlessFsSetVersion(w.version);
        HFILE out = _lcreat(w.target, 0);
        ASSERT_NE(HFILE_ERROR, out);
        EXPECT_EQ(0, _llseek(out, 0, 0));
        EXPECT_EQ(7u, _lwrite(out, "payload", 7));
        // The position must be at the end of the data before the zero-count write, since that
        // write sets the file's length to the current position. At 0 it would empty the file.
        EXPECT_EQ(7, _llseek(out, 7, 0));
        EXPECT_EQ(0u, _lwrite(out, "", 0));
        EXPECT_EQ(0, _lclose(out));

        // Opened again for the time: by its long name where long names are
        // supported (716Ch), else by the 8.3 path it was made with (3Dh).
        DosRegisters regs = {};
        DosSegments segs = {};
        segs.ds = w.target;
        if (w.version == 0x5F03) {
            regs.ax = 0x716C;
            regs.dx = 1;  // open an existing file
        } else {
            regs.ax = 0x3D00;
        }
        ASSERT_EQ(0, DosCall(&regs, &segs));
        // Saved because AX must carry the next function number.
        WORD handle = regs.ax;
        regs.ax = 0x5701;
        regs.bx = handle;
        // A DOS time holds hours, minutes and seconds divided by two, so 15 stands for 30 seconds
        // and the whole for 10:20:30.
        regs.cx = WORD((10 << 11) | (20 << 5) | 15);
        // A DOS date counts years from 1980, so 16 is 1996, followed by month 7 and day 4.
        regs.dx = WORD((16 << 9) | (7 << 5) | 4);
        ASSERT_EQ(0, DosCall(&regs, &segs));
        regs.ax = 0x3E00;
        regs.bx = handle;
        ASSERT_EQ(0, DosCall(&regs, &segs));
        // DX still holds the date, 8420, and 4301h takes DX as the path's offset. Without clearing
        // it the path would be read 8420 bytes too far on.
        regs = DosRegisters{};
        segs.ds = w.target;
        regs.ax = 0x4301;
        regs.cx = DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE;
        ASSERT_EQ(0, DosCall(&regs, &segs));

        EXPECT_EQ((std::vector<std::string>{w.hostName}), ListHost("Dest"));
        EXPECT_EQ("payload", ReadHost(std::string("Dest/") + w.hostName));
        WORD a = 0, date = 0, time = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(w.target, &a, &date, &time));
        EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, a);
        EXPECT_EQ(WORD((16 << 9) | (7 << 5) | 4), date);
        EXPECT_EQ(WORD((10 << 11) | (20 << 5) | 15), time);
        // Extracting again over the read-only file fails like DOS does.
        EXPECT_EQ(HFILE_ERROR, _lcreat(w.target, 0));
        chmod(Host(std::string("Dest/") + w.hostName).c_str(), 0644);
    }
}

}  // namespace
