// doorcheck FOLDER SUMMER WINTER: checks the Win32 door (DOS calls, run-time
// services, renamed GDI calls, the C library subset) on real Win32, in
// FOLDER, which must not exist. SUMMER and WINTER are the minutes the
// process's time zone is ahead of UTC on 1 July and on 15 January 2021 (0 0
// in UTC, 120 60 in Central Europe): a DOS time set on a file must land on
// the UTC instant of that date's offset, whatever the offset is today. Linked like the stub, without the C run-time
// library; run under Wine by wine_test.sh. Prints one line per failed check and a summary "doorcheck: N checks, M
// failed"; the exit code is M.
#include <cstring>

// strncpy is checked here for its truncating behaviour on purpose.
#pragma GCC diagnostic ignored "-Wstringop-truncation"

#include "archive/platform/win32/handles.h"
#include "archive/platform/windows_api.h"

namespace {

int Checks;
int Failures;
// Set first thing in WinMain; Print cannot be used before that.
HANDLE Out;

// Writes straight to the standard output handle, as no C stream library is linked in.
void Print(const char* text) {
    DWORD written;
    WriteFile(Out, text, (DWORD)strlen(text), &written, nullptr);
}

// Counts each check but prints only the failed ones. value is what the call really gave, often an
// error code, and helps only in the failure line.
void Check(bool ok, const char* what, long value = 0) {
    ++Checks;
    if (ok) return;
    ++Failures;
    // wsprintfA does not know the size of its target, so what has to stay well below 400
    // characters.
    char line[400];
    wsprintfA(line, "FAIL: %s (value %ld)\r\n", what, value);
    Print(line);
}

// Makes one DOS call: ax takes the function number, ds and es the buffers a real call would
// address through those segments. The caller fills the other registers first. Afterwards ax holds
// the result or the error code, which is why the number is passed anew each time. Returns what
// DosCall returns: 0 on success, 1 with the carry flag set.
WORD Call(WORD ax, const char* ds, char* es, DosRegisters* regs) {
    DosSegments segs;
    memset(&segs, 0, sizeof segs);
    segs.ds = ds;
    segs.es = es;
    regs->ax = ax;
    return DosCall(regs, &segs);
}

// Reads an optional minus and then digits up to the first other character, so "-60" gives -60 and
// a text without digits gives 0. There is no overflow check; the values are minutes of a time
// zone.
int Number(const char* text) {
    int sign = 1, value = 0;
    if (*text == '-') sign = -1, ++text;
    while (*text >= '0' && *text <= '9') value = value * 10 + (*text++ - '0');
    return sign * value;
}

// out must hold both parts, the backslash and the NUL. root has at most 199 characters, so the
// callers' 260 bytes leave room for a name of 59.
void Join(char* out, const char* folder, const char* name) {
    strcpy(out, folder);
    strcat(out, "\\");
    strcat(out, name);
}

// Has to run before every other check that takes root: it makes that folder, and the long-named
// one in which CheckFile works.
void CheckFolders(const char* root) {
    Check(RtMakeDir(root) == 0, "RtMakeDir creates a new folder");
    Check(RtMakeDir(root) == -1, "RtMakeDir fails on an existing folder");

    char folder[260];
    Join(folder, root, "Long Folder Name");
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    regs.dx = 0;
    Check(Call(0x7139, folder, nullptr, &regs) == 0 && regs.cflag == 0, "7139h makes a long-named folder");
    // The same registers serve again; Call puts the function number back into ax, which the first
    // call may have changed.
    Check(Call(0x7139, folder, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_ACCESS_DENIED,
          "7139h on an existing folder: carry, error 5", regs.ax);

    RtFileStatus status;
    Check(RtStat(folder, &status) == 0 && status.isDirectory, "RtStat sees the folder");
    char missing[260];
    Join(missing, root, "no such folder");
    Check(RtStat(missing, &status) == -1, "RtStat on a missing path");
    Check(RtStat("C:\\", &status) == 0 && status.isDirectory, "RtStat on a drive's root");
}

// Takes one file through its life: made by Win32, timed through a DOS handle, given attributes,
// read by the run-time services and deleted. Each part relies on the state the one before left,
// above all on the 5 bytes "hello".
void CheckFile(const char* root) {
    char path[260];
    Join(path, root, "Long Folder Name\\Some File.txt");
    HFILE file = _lcreat(path, 0);
    Check(file != HFILE_ERROR, "_lcreat in the long-named folder");
    _lwrite(file, "hello", 5);
    _lclose(file);

    // The short name, and the time set through a DOS handle opened on it.
    char shortName[260];
    memset(shortName, 'x', sizeof shortName);
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    regs.cx = 1;
    Check(Call(0x7160, path, shortName, &regs) == 0, "7160h gives a short name", regs.ax);
    Check(strlen(shortName) > 3 && strchr(shortName, ' ') == nullptr, "the short name is a short path without spaces",
          (long)strlen(shortName));

    memset(&regs, 0, sizeof regs);
    // 0 to 4 are the standard handles of a DOS program, and from 0x8000 on a 16-bit handle would
    // read as negative, that is as a failure.
    Check(Call(0x3D00, shortName, nullptr, &regs) == 0 && regs.ax >= 5 && regs.ax < 0x8000,
          "3Dh opens the short name with a small handle", regs.ax);
    const WORD handle = regs.ax;
    // A DOS date has the years since 1980 from bit 9, the month from bit 5 and the day below: 19 *
    // 512 + 12 * 32 + 31 = 0x279F.
    const WORD date = ((1999 - 1980) << 9) | (12 << 5) | 31;
    // Seconds are stored halved, so 29 stands for 58. The word is 0xBF7D, with the top bit set,
    // which also shows up a time that is widened with its sign.
    const WORD time = (23 << 11) | (59 << 5) | 29;  // 23:59:58
    regs.bx = handle;
    regs.cx = time;
    regs.dx = date;
    Check(Call(0x5701, nullptr, nullptr, &regs) == 0, "5701h sets the date and time", regs.ax);
    regs.bx = handle;
    Check(Call(0x3E00, nullptr, nullptr, &regs) == 0, "3Eh closes the handle", regs.ax);
    regs.bx = handle;
    // The number must be free after the first close; a second one reports the error and does not
    // touch another file.
    Check(Call(0x3E00, nullptr, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_INVALID_HANDLE,
          "3Eh on a closed handle: error 6", regs.ax);
    regs.bx = handle;
    Check(Call(0x5701, nullptr, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_INVALID_HANDLE,
          "5701h on a closed handle: error 6", regs.ax);

    // The long-name open, which the run uses for the time where long names
    // are supported: the same file, by the name it was made with.
    memset(&regs, 0, sizeof regs);
    regs.dx = 1;  // open an existing file
    // cx = 1 is the call's way of saying that the file was opened, not created or replaced.
    Check(Call(0x716C, path, nullptr, &regs) == 0 && regs.cx == 1 && regs.ax >= 5 && regs.ax < 0x8000,
          "716Ch opens the long name with a small handle", regs.ax);
    const WORD longHandle = regs.ax;
    regs.bx = longHandle;
    Check(Call(0x3E00, nullptr, nullptr, &regs) == 0, "3Eh closes the 716Ch handle", regs.ax);
    memset(&regs, 0, sizeof regs);
    regs.dx = 0x10;  // create: not served
    Check(Call(0x716C, path, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_INVALID_FUNCTION,
          "716Ch refuses the actions it does not serve", regs.ax);

    RtFileStatus status;
    Check(RtStat(path, &status) == 0 && !status.isDirectory && status.size == 5, "RtStat of the file", status.size);
    Check(status.dosDate == date, "the file carries the DOS date", status.dosDate);
    Check(status.dosTime == time, "the file carries the DOS time", status.dosTime);

    // Attributes: hidden and read-only together, then none.
    memset(&regs, 0, sizeof regs);
    regs.cx = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN;
    Check(Call(0x4301, path, nullptr, &regs) == 0, "4301h sets read-only and hidden", regs.ax);
    RtStat(path, &status);
    Check((status.attributes & (DOS_ATTR_READONLY | DOS_ATTR_HIDDEN)) == (DOS_ATTR_READONLY | DOS_ATTR_HIDDEN),
          "read-only and hidden read back", status.attributes);
    memset(&regs, 0, sizeof regs);
    // The directory bit describes what an entry is and cannot be set on a file.
    regs.cx = DOS_ATTR_DIRECTORY;
    Check(Call(0x4301, path, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_ACCESS_DENIED,
          "4301h refuses the directory bit", regs.ax);
    memset(&regs, 0, sizeof regs);
    // Win32 does not delete a read-only file, so the attribute has to go before the delete further
    // down.
    regs.cx = 0;
    Check(Call(0x4301, path, nullptr, &regs) == 0, "4301h clears the attributes", regs.ax);
    RtStat(path, &status);
    Check((status.attributes & (DOS_ATTR_READONLY | DOS_ATTR_HIDDEN)) == 0, "no read-only, no hidden",
          status.attributes);

    // Run-time reads.
    const int rt = RtOpen(path);
    Check(rt >= 5 && rt < 0x8000, "RtOpen gives a small handle", rt);
    Check(RtSeek(rt, 0, RT_SEEK_END) == 5, "RtSeek to the end gives the size");
    Check(RtSeek(rt, 1, RT_SEEK_SET) == 1, "RtSeek from the start");
    char text[8] = {0};
    // Eight bytes are asked for from position 1; only the four left in the file come back, and the
    // count says so.
    Check(RtRead(rt, text, sizeof text) == 4 && memcmp(text, "ello", 4) == 0, "RtRead reads the rest");
    Check(RtRead(rt, text, sizeof text) == 0, "RtRead at the end gives 0");
    // Positions are 64-bit: an archive may pass 4 GB.
    Check(RtSeek(rt, 5000000000LL, RT_SEEK_SET) == 5000000000LL, "RtSeek past 4 GB");
    Check(RtSeek(rt, 0, RT_SEEK_CUR) == 5000000000LL, "RtSeek keeps a position past 4 GB");
    Check(RtRead(rt, text, sizeof text) == 0, "RtRead past the end gives 0");
    Check(RtClose(rt) == 0, "RtClose");
    Check(RtClose(rt) == -1, "RtClose twice fails");
    Check(RtRead(rt, text, 1) == -1, "RtRead on a closed handle fails");

    // Delete: long-name call, then the classic one on a missing file.
    memset(&regs, 0, sizeof regs);
    regs.cx = 0x25;
    Check(Call(0x7141, path, nullptr, &regs) == 0, "7141h deletes the file", regs.ax);
    memset(&regs, 0, sizeof regs);
    regs.cx = 0x25;
    Check(Call(0x7141, path, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_FILE_NOT_FOUND,
          "7141h on a missing file: error 2", regs.ax);
    Check(RtRemove(path) == -1, "RtRemove on a missing file");
    memset(&regs, 0, sizeof regs);
    // The folder is still there and only the file is gone, hence error 2. The next call names a
    // folder that does not exist and must get error 3 instead.
    Check(Call(0x3D00, path, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_FILE_NOT_FOUND,
          "3Dh on a missing file: error 2", regs.ax);
    char deep[260];
    Join(deep, root, "nowhere\\file.txt");
    memset(&regs, 0, sizeof regs);
    Check(Call(0x3D00, deep, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_PATH_NOT_FOUND,
          "3Dh in a missing folder: error 3", regs.ax);
    memset(&regs, 0, sizeof regs);
    Check(Call(0x1234, nullptr, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_INVALID_FUNCTION,
          "another function: error 1", regs.ax);
}

// Opens one file until no handle is left, then gives them all back. The limit belongs to the door,
// since Win32 itself would go on.
void CheckHandles(const char* root) {
    char path[260];
    Join(path, root, "h.txt");
    _lclose(_lcreat(path, 0));
    // The loop stops at 64 at the latest; a count of 64 means that no limit was met and fails the
    // check.
    int open[64];
    int count = 0;
    for (; count < 64; ++count) {
        open[count] = RtOpen(path);
        if (open[count] < 0) break;
    }
    Check(count >= 16 && count < 64, "handles run out after a DOS-like number", count);
    bool plain = true;
    // 5701h takes both kinds of handle in bx: the small DOS numbers and the HFILE from _lcreat,
    // which is a multiple of 4. The two stay distinct only as long as no DOS number has that form.
    for (int i = 0; i < count; ++i) plain = plain && open[i] % 4 != 0;
    Check(plain, "no handle number is a multiple of 4, the form of a Win32 handle");
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    // RtOpen used up the handles and 3Dh gets none: both draw on the same supply.
    Check(Call(0x3D00, path, nullptr, &regs) == 1 && regs.ax == DOS_ERROR_TOO_MANY_FILES,
          "3Dh without a free handle: error 4", regs.ax);
    // Given back before the file is removed and before later checks need a handle. The failed open
    // at index count is not among them.
    for (int i = 0; i < count; ++i) RtClose(open[i]);
    Check(RtRemove(path) == 0, "RtRemove deletes a file");
}

void CheckDirectories(const char* root) {
    char before[260];
    Check(RtGetCurrentDir(before, sizeof before) == 0, "RtGetCurrentDir");
    // Two bytes cannot hold even "C:\" with its NUL; the call has to refuse and not cut the path.
    Check(RtGetCurrentDir(before, 2) == -1, "RtGetCurrentDir into a small buffer fails");
    // Drives are numbered from 1 for A:, so 3 is C:, 26 is Z: and 27 lies past the last letter.
    Check(RtSetDrive(3) == 0 && RtGetDrive() == 3, "RtSetDrive to C:", RtGetDrive());
    Check(RtSetDrive(27) == -1 && RtGetDrive() == 3, "RtSetDrive to a drive that cannot exist");
    Check(RtChangeDir(root) == 0, "RtChangeDir into the folder");
    char now[260];
    RtGetCurrentDir(now, sizeof now);
    // Only the last name is compared, as the way to it may be spelled differently. root must
    // contain a backslash for this.
    const char* name = strrchr(root, '\\');
    Check(name && strrchr(now, '\\') && strcmp(strrchr(now, '\\'), name) == 0, "the current directory is the folder");
    Check(RtChangeDir("C:\\no such folder here") == -1, "RtChangeDir to a missing folder");

    // Another drive's directory changes, the current drive does not.
    RtFileStatus status;
    // Wine by default maps Z: to the host's root. Where there is no Z: this block is skipped and
    // the total number of checks is smaller.
    if (RtStat("Z:\\", &status) == 0) {
        // As under DOS, each drive has its own current directory: a change on Z: shows only once
        // Z: is made the current drive.
        Check(RtChangeDir("Z:\\") == 0, "RtChangeDir on another drive");
        Check(RtGetDrive() == 3, "the current drive stays C:", RtGetDrive());
        Check(RtSetDrive(26) == 0 && RtGetDrive() == 26, "RtSetDrive to Z:", RtGetDrive());
        RtGetCurrentDir(now, sizeof now);
        Check(strcmp(now, "Z:\\") == 0, "Z: is in the directory given to it");
        RtSetDrive(3);
    }
    // Leaves the test folder, as Windows does not remove a folder that is a process's current
    // directory.
    RtChangeDir("C:\\");

    Check(RtGetEnv("PATH") != nullptr, "RtGetEnv finds PATH");
    Check(RtGetEnv("DOORCHECK_NO_SUCH_VARIABLE") == nullptr, "RtGetEnv of an unset variable");
}

void CheckGdi() {
    HDC dc = CreateCompatibleDC(nullptr);
    // Only sets a known position; the call under test is the next one.
    MoveTo(dc, 10, 20);
    // x is in the low word and y in the high word, so 10, 20 comes back as 0x0014000A.
    Check(MoveTo(dc, 1, 2) == (DWORD)MAKELONG(10, 20), "MoveTo returns the previous position");
    SIZE size;
    GetTextExtentPoint32A(dc, "Xj", 2, &size);
    // Compared with the Win32 call on the same context and font, so the check does not depend on
    // which font is installed. Width is the low word, height the high one.
    const DWORD extent = GetTextExtent(dc, "Xj", 2);
    Check(size.cy > 0 && LOWORD(extent) == size.cx && HIWORD(extent) == size.cy, "GetTextExtent packs width and height",
          (long)extent);
    DeleteDC(dc);
}

void CheckStrings() {
    char buffer[16];
    // The filler shows how far a call writes: a count of 5 must change five bytes and leave the
    // sixth a '#'.
    memset(buffer, '#', sizeof buffer);
    strncpy(buffer, "ab", 5);
    Check(memcmp(buffer, "ab\0\0\0#", 6) == 0, "strncpy pads with NULs");
    strncpy(buffer, "abcdefgh", 3);
    // strncpy adds no NUL when the count is used up. The fourth byte is one of the NULs that the
    // call before wrote.
    Check(memcmp(buffer, "abc\0", 4) == 0, "strncpy stops at the count");
    strcpy(buffer, "a.b.c");
    Check(strrchr(buffer, '.') == buffer + 3 && strchr(buffer, '.') == buffer + 1, "strchr and strrchr");
    Check(strchr(buffer, '\0') == buffer + 5 && strchr(buffer, 'z') == nullptr, "strchr of NUL and absent");
    Check(strcmp("a", "b") < 0 && strcmp("b", "a") > 0 && strcmp("ab", "ab") == 0, "strcmp");
    // 0xE9 is 233 as an unsigned character but -23 as a signed one, which would sort it before
    // 'a'.
    Check(strcmp("\xE9", "a") > 0, "strcmp compares unsigned characters");
    Check(strncmp("abcx", "abcy", 3) == 0 && strncmp("abcx", "abcy", 4) < 0, "strncmp");
    memcpy(buffer, "0123456789", 11);
    // Source and target overlap by three bytes. Copying upward from the first byte would read
    // bytes already overwritten and give "0101010789", so this has to run from the end.
    memmove(buffer + 2, buffer, 5);
    Check(memcmp(buffer, "0101234789", 10) == 0, "memmove forward overlap");
    // The opposite direction: here the copy has to run from the start.
    memmove(buffer, buffer + 2, 5);
    Check(memcmp(buffer, "0123434789", 10) == 0, "memmove backward overlap");
    char* block = static_cast<char*>(malloc(100000));
    Check(block != nullptr, "malloc");
    // Writes the whole block, so a block shorter than asked for has a chance to show.
    if (block) memset(block, 7, 100000);
    free(block);
    // Must do nothing; getting past this line is the check.
    free(nullptr);
}

// 5701h on the HFILE that _lcreat gave, before the close: how the run gives
// every file it writes its time. The time stays over the close.
void CheckTimeOnWrittenFile(const char* root) {
    char path[260];
    Join(path, root, "Written Then Timed.txt");
    HFILE file = _lcreat(path, 0);
    // bx has 16 bits, so the handle must be below 0x10000, and it must be a multiple of 4 to be
    // told from a DOS handle.
    Check(file != HFILE_ERROR && file % 4 == 0 && file < 0x10000, "_lcreat gives a handle 5701h can name", file);
    // Written before the time is set, since a later write could move the file's time again.
    _lwrite(file, "hello", 5);
    const WORD date = ((2001 - 1980) << 9) | (2 << 5) | 3;
    const WORD time = (4 << 11) | (5 << 5) | 6;
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    regs.bx = (WORD)file;
    regs.cx = time;
    regs.dx = date;
    Check(Call(0x5701, nullptr, nullptr, &regs) == 0, "5701h sets the time of the handle _lcreat gave", regs.ax);
    _lclose(file);
    RtFileStatus status;
    Check(RtStat(path, &status) == 0 && status.size == 5 && status.dosDate == date && status.dosTime == time,
          "the written file keeps that time over the close", status.dosTime);
    DeleteFileA(path);
}

// Opens path through its short name (7160h, 3Dh) and gives it the DOS date
// and time (5701h), as the program does for every extracted file.
bool SetTimeThroughShortName(const char* path, WORD date, WORD time) {
    // Returns false as soon as the short name or the open fails; in both cases there is no handle
    // to close.
    char shortName[260];
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    regs.cx = 1;
    if (Call(0x7160, path, shortName, &regs) != 0) return false;
    memset(&regs, 0, sizeof regs);
    if (Call(0x3D00, shortName, nullptr, &regs) != 0) return false;
    const WORD handle = regs.ax;
    regs.bx = handle;
    regs.cx = time;
    regs.dx = date;
    // Kept before the close, which reuses the same registers. The close follows even when 5701h
    // failed, because DOS handles are few.
    const bool set = Call(0x5701, nullptr, nullptr, &regs) == 0;
    regs.bx = handle;
    Call(0x3E00, nullptr, nullptr, &regs);
    return set;
}

// A file under folders whose short path is far longer than 80 bytes still
// gets its time.
void CheckDeepFile(const char* root) {
    // Nine levels of 17 characters and 20 for the file come to 173, so FOLDER may have at most 86
    // characters for the path to fit.
    char path[260];
    strcpy(path, root);
    for (int level = 0; level < 9; ++level) {
        strcat(path, "\\Folder Long Name");
        CreateDirectoryA(path, nullptr);
    }
    strcat(path, "\\The Bottom File.txt");
    HFILE file = _lcreat(path, 0);
    Check(file != HFILE_ERROR, "_lcreat nine folders down");
    _lclose(file);
    char shortName[260];
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    regs.cx = 1;
    // At 8 characters and a backslash a level, nine short folder names alone take 81 bytes.
    Check(Call(0x7160, path, shortName, &regs) == 0 && strlen(shortName) > 80,
          "7160h gives a short path of more than 80 bytes", (long)strlen(shortName));
    const WORD date = ((2003 - 1980) << 9) | (4 << 5) | 5;
    const WORD time = (6 << 11) | (7 << 5) | 4;
    Check(SetTimeThroughShortName(path, date, time), "5701h on a file nine folders down");
    RtFileStatus status;
    Check(RtStat(path, &status) == 0 && status.dosDate == date && status.dosTime == time,
          "the deep file carries the DOS date and time", status.dosTime);
    DeleteFileA(path);
    // path still names the deleted file in the first round, so that removal has no effect and only
    // the name is cut off. Each further round removes the innermost folder and steps out; the
    // outermost is left for the call after the loop.
    for (int level = 0; level < 9; ++level) {
        RemoveDirectoryA(path);
        *strrchr(path, '\\') = '\0';
    }
    RemoveDirectoryA(path);
}

// 12:00:00 local time on a summer and a winter date: the UTC time on the
// file is noon less that date's offset, and RtStat reads back the DOS time.
void CheckTimeZone(const char* root, int summerMinutes, int winterMinutes) {
    // The offset is UTC to local time in minutes: 120 in summer puts local noon at 720 - 120 =
    // 600, 10:00 UTC, and 60 in winter at 660, 11:00 UTC.
    struct Case {
        WORD month, day;
        int offset;
        const char* what;
    };
    const Case cases[] = {{7, 1, summerMinutes, "summer"}, {1, 15, winterMinutes, "winter"}};
    char path[260];
    Join(path, root, "noon.txt");
    for (const Case& c : cases) {
        HFILE file = _lcreat(path, 0);
        _lclose(file);
        const WORD date = ((2021 - 1980) << 9) | (c.month << 5) | c.day;
        const WORD time = 12 << 11;
        char what[120];
        wsprintfA(what, "5701h sets a %s time", c.what);
        Check(SetTimeThroughShortName(path, date, time), what);
        WIN32_FILE_ATTRIBUTE_DATA data;
        SYSTEMTIME utc = {};
        // The time is read through Win32 and not only through RtStat: a wrong offset used both for
        // setting and for reading would cancel out and stay unseen.
        GetFileAttributesExA(path, GetFileExInfoStandard, &data);
        FileTimeToSystemTime(&data.ftLastWriteTime, &utc);
        const int minutes = utc.wHour * 60 + utc.wMinute;
        wsprintfA(what, "the %s noon is %d minutes after midnight UTC", c.what, 12 * 60 - c.offset);
        // Noon is chosen so that the date does not change in UTC. That holds for offsets from -719
        // to 720 minutes; beyond them the day check fails.
        Check(utc.wDay == c.day && minutes == 12 * 60 - c.offset, what, minutes);
        RtFileStatus status;
        wsprintfA(what, "RtStat reads the %s time back", c.what);
        Check(RtStat(path, &status) == 0 && status.dosDate == date && status.dosTime == time, what, status.dosTime);
        DeleteFileA(path);
    }
}

// DOS names are OEM text (0x81 is u with diaeresis there), Win32's A calls
// take Windows text (0xFC): the DOS calls and run-time services convert, so
// that a folder made by 7139h holds the file that _lcreat makes through
// OemToAnsi, and what the door gives back is OEM text again.
void CheckCodePages(const char* root) {
    char text[8] = "";
    AnsiToOem("\xFC", text);
    Check(strcmp(text, "\x81") == 0, "AnsiToOem gives the OEM byte", (unsigned char)text[0]);
    OemToAnsi("\x81", text);
    Check(strcmp(text, "\xFC") == 0, "OemToAnsi gives the Windows byte", (unsigned char)text[0]);

    char folder[260];
    Join(folder, root,
         "\x81"
         "ber");  // OEM
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    Check(Call(0x7139, folder, nullptr, &regs) == 0, "7139h makes a folder named in the OEM code page", regs.ax);
    // root goes into the OEM name and the Windows name alike without conversion, so FOLDER has to
    // be plain ASCII.
    char windows[260];
    Join(windows, root,
         "\xFC"
         "ber");
    const DWORD attributes = GetFileAttributesA(windows);
    Check(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY),
          "Win32 sees that folder under its Windows name");

    char file[260];
    Join(file, folder, "\x81.txt");
    char converted[260];
    // _lcreat is a Win32 call and takes Windows text, while the door calls on the same file below
    // get the OEM path as it is.
    OemToAnsi(file, converted);
    HFILE created = _lcreat(converted, 0);
    Check(created != HFILE_ERROR, "_lcreat of the converted name lands in that folder");
    _lclose(created);
    RtFileStatus status;
    Check(RtStat(file, &status) == 0 && !status.isDirectory, "RtStat finds the file by its OEM name");
    Check(SetTimeThroughShortName(file, 0x5A8F, 0x5C6A), "its short name (7160h, 3Dh) opens it");
    memset(&regs, 0, sizeof regs);
    Check(Call(0x4301, file, nullptr, &regs) == 0, "4301h on the OEM name", regs.ax);
    Check(RtChangeDir(folder) == 0, "RtChangeDir to the OEM name");
    char current[260];
    Check(RtGetCurrentDir(current, sizeof current) == 0 && strcmp(current, folder) == 0,
          "RtGetCurrentDir gives OEM text");
    // Out of the folder again, or its removal at the end would fail.
    RtChangeDir("C:\\");
    memset(&regs, 0, sizeof regs);
    Check(Call(0x7141, file, nullptr, &regs) == 0, "7141h deletes it by its OEM name", regs.ax);
    // The file was deleted just before, so its name is free for a folder. RtRemove must refuse
    // that folder, as it deletes files only; Win32 removes it below, the inner folder before the
    // outer one.
    Check(RtMakeDir(file) == 0 && RtRemove(file) == -1, "RtMakeDir and RtRemove take OEM names");
    RemoveDirectoryA(converted);
    RemoveDirectoryA(windows);

    SetEnvironmentVariableA("DOORCHECK_FOLDER", "C:\\J\xFCrgen");
    const char* value = RtGetEnv("DOORCHECK_FOLDER");
    Check(value && strcmp(value, "C:\\J\x81rgen") == 0, "RtGetEnv gives OEM text");
}

// How Win32 reads a path with trailing dots and spaces, which the headless
// platform copies (NamesTest.TrailingDotsAndSpacesAsWindowsReadsAPath): the
// last name without them for every call, a folder on the way without one
// trailing dot only.
void CheckTrailingDotsAndSpaces(const char* root) {
    char file[260];
    Join(file, root, "name.");
    HFILE created = _lcreat(file, 0);
    Check(created != HFILE_ERROR, "_lcreat of name. makes a file");
    _lclose(created);
    char plain[260];
    Join(plain, root, "name");
    RtFileStatus status;
    // The dot was dropped when the file was made, so it is found under the bare name. The later
    // calls use the dotted names and must all reach this one file.
    Check(RtStat(plain, &status) == 0 && !status.isDirectory, "the file is name");
    char spaced[260];
    Join(spaced, root, "name. ");
    DosRegisters regs;
    memset(&regs, 0, sizeof regs);
    Check(Call(0x4301, spaced, nullptr, &regs) == 0, "4301h on name. (a space behind) finds it", regs.ax);
    char shortName[260] = "";
    memset(&regs, 0, sizeof regs);
    regs.cx = 1;  // CL 1: the short path
    Check(Call(0x7160, file, shortName, &regs) == 0 && shortName[0] != 0, "7160h on name. finds it", regs.ax);
    memset(&regs, 0, sizeof regs);
    Check(Call(0x7141, file, nullptr, &regs) == 0, "7141h on name. deletes it", regs.ax);
    Check(RtStat(plain, &status) == -1, "and name is gone");

    // folder is given as a last name, file has the same folder on the way to something else; made
    // says whether the second spelling leads to the folder the first one made.
    struct Case {
        const char* folder;
        const char* file;
        bool made;
    };
    // 7139h makes trail, two and "sp ace", since a last name loses all its trailing dots and
    // spaces. On the way only one dot goes: "trail." still finds trail, but "two.." becomes "two."
    // and "sp ace " keeps its space, and neither exists.
    const Case cases[] = {
        {"trail.", "trail.\\f.txt", true}, {"two..", "two..\\f.txt", false}, {"sp ace ", "sp ace \\f.txt", false}};
    for (const Case& c : cases) {
        char folder[260], path[260];
        Join(folder, root, c.folder);
        Join(path, root, c.file);
        memset(&regs, 0, sizeof regs);
        Check(Call(0x7139, folder, nullptr, &regs) == 0, "7139h makes a folder whose name ends in . or space");
        created = _lcreat(path, 0);
        Check((created != HFILE_ERROR) == c.made, c.made ? "one trailing dot of a folder on the way is dropped"
                                                         : "more dots or a space behind a folder lead nowhere");
        if (created != HFILE_ERROR) {
            _lclose(created);
            DeleteFileA(path);
        }
        // Here the folder is the last name again, so the spelling with its dots or space reaches
        // the folder that was made.
        RemoveDirectoryA(folder);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    Out = GetStdHandle(STD_OUTPUT_HANDLE);
    // FOLDER SUMMER WINTER, separated by single spaces.
    char root[200];
    // Takes 199 characters at most; if the cut removes the second space, the usage line follows.
    lstrcpynA(root, commandLine, sizeof root);
    // The text is split at the first two spaces and quotes are not interpreted, so FOLDER cannot
    // contain a space.
    char* summer = strchr(root, ' ');
    char* winter = summer ? strchr(summer + 1, ' ') : nullptr;
    if (root[0] == '\0' || !winter) {
        Print("usage: doorcheck FOLDER SUMMER WINTER\r\n");
        // No check has run at this point; the code reports wrong usage, not failed checks.
        return 100;
    }
    *summer++ = '\0';
    *winter++ = '\0';
    // CheckStrings needs no folder. CheckFolders must come before all that follow, since it makes
    // root; the others remove the files and folders they make there.
    CheckStrings();
    CheckFolders(root);
    CheckFile(root);
    CheckDeepFile(root);
    CheckTimeOnWrittenFile(root);
    CheckTimeZone(root, Number(summer), Number(winter));
    CheckHandles(root);
    CheckDirectories(root);
    CheckCodePages(root);
    CheckTrailingDotsAndSpaces(root);
    CheckGdi();

    char folder[260];
    Join(folder, root, "Long Folder Name");
    // The last thing left in root. RemoveDirectoryA takes only empty folders, so whatever a failed
    // check left behind keeps FOLDER in place, and the next run then fails at its first RtMakeDir.
    RemoveDirectoryA(folder);
    RemoveDirectoryA(root);

    char line[100];
    wsprintfA(line, "doorcheck: %d checks, %d failed\r\n", Checks, Failures);
    Print(line);
    return Failures;
}
