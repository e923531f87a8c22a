// The calls of 16-bit Windows that Win32 renamed or dropped, and the DOS
// function calls the program issues, on their Win32 equivalents.
#include "archive/platform/win32/handles.h"

// ---------------------------------------------------------------------------
// GDI
// ---------------------------------------------------------------------------

DWORD MoveTo(HDC dc, int x, int y) {
    POINT previous = {0, 0};
    MoveToEx(dc, x, y, &previous);
    return (DWORD)MAKELONG(previous.x, previous.y);
}

DWORD GetTextExtent(HDC dc, LPCSTR text, int length) {
    SIZE size = {0, 0};
    GetTextExtentPoint32A(dc, text, length, &size);
    return (DWORD)MAKELONG(size.cx, size.cy);
}

// ---------------------------------------------------------------------------
// Interrupt 21h
// ---------------------------------------------------------------------------
namespace {

// Bytes the short-name call may write at ES:DI: the long-name interface asks
// its callers for a buffer of a whole path (MAX_PATH), whatever the length
// of the short form. The short form of a file deep in long-named folders is
// well over DOS's classic 67 characters.
const DWORD SHORT_NAME_ROOM = MAX_PATH;

// DOS attributes a file may be given with 4301h; the directory and volume
// bits are the file system's own.
const WORD SETTABLE_ATTRIBUTES = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;

const char* Pointer(const void* segment, WORD offset) {
    return segment ? static_cast<const char*>(segment) + offset : nullptr;
}

WORD Fail(DosRegisters* regs, WORD error) {
    regs->ax = error;
    regs->cflag = 1;
    return 1;
}

WORD FailWin32(DosRegisters* regs) { return Fail(regs, DosErrorFromWin32(GetLastError())); }

WORD Succeed(DosRegisters* regs) {
    regs->cflag = 0;
    return 0;
}

// 3Dh: open an existing file; mode = access (3Dh's AL: 0 read, 1 write,
// 2 both).
WORD OpenExisting(DosRegisters* regs, const char* path, WORD mode) {
    static const DWORD access[3] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
    if (mode > 2) return Fail(regs, 12);  // DOS: invalid access code
    // A DOS handle opened for reading may still have its time set (5701h);
    // Win32 wants that right asked for at the open. A file that refuses it
    // is opened for reading alone, as DOS would open it.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(path, access[mode] | FILE_WRITE_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        file = CreateFileA(path, access[mode], share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FailWin32(regs);
    const int number = HandleAdd(file);
    if (number < 0) {
        CloseHandle(file);
        return Fail(regs, DOS_ERROR_TOO_MANY_FILES);
    }
    regs->ax = (WORD)number;
    return Succeed(regs);
}

// 716Ch: the extended open of DS:SI (a long name). Only DX = 1, open an
// existing file, is served, with BX the access as 3Dh's AL; CX tells the
// action taken: opened.
WORD ExtendedOpen(DosRegisters* regs, const char* path) {
    if (regs->dx != 1) return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
    if (OpenExisting(regs, path, regs->bx & 7)) return 1;
    regs->cx = 1;
    return 0;
}

// 3Eh: close handle BX.
WORD CloseFile(DosRegisters* regs) {
    const HANDLE file = HandleRemove(regs->bx);
    if (file == INVALID_HANDLE_VALUE) return Fail(regs, DOS_ERROR_INVALID_HANDLE);
    CloseHandle(file);
    return Succeed(regs);
}

// 4301h: set the attributes of the file at path to CX.
WORD SetAttributes(DosRegisters* regs, const char* path) {
    if (regs->cx & ~SETTABLE_ATTRIBUTES) return Fail(regs, DOS_ERROR_ACCESS_DENIED);
    // The DOS bits are the low bits of the Win32 attributes; "none" is
    // FILE_ATTRIBUTE_NORMAL there.
    const DWORD wanted = regs->cx ? regs->cx : FILE_ATTRIBUTE_NORMAL;
    // Some file systems drop hidden and system when they arrive together with
    // read-only; give those first, then the whole set.
    const DWORD withoutReadOnly = wanted & ~(DWORD)FILE_ATTRIBUTE_READONLY;
    if ((wanted & FILE_ATTRIBUTE_READONLY) && withoutReadOnly) SetFileAttributesA(path, withoutReadOnly);
    if (!SetFileAttributesA(path, wanted)) return FailWin32(regs);
    return Succeed(regs);
}

// 5701h: set the date DX and time CX (DOS format, local time) of handle BX.
// On 16-bit Windows the HFILE of _lcreat is a DOS handle, and the program
// gives a file its time through the handle it wrote it with. Here that HFILE
// is a Win32 handle: a multiple of 4, which no number of the door's own is,
// and well below 65,536 (Windows gives a process the lowest free slot of its
// handle table, and this one holds a few dozen), so BX holds it whole.
WORD SetDateTime(DosRegisters* regs) {
    HANDLE file = HandleGet(regs->bx);
    if (file == INVALID_HANDLE_VALUE && regs->bx % 4 == 0) file = (HANDLE)(UINT_PTR)regs->bx;
    if (file == INVALID_HANDLE_VALUE) return Fail(regs, DOS_ERROR_INVALID_HANDLE);
    FILETIME universal;
    if (!DosLocalToFileTime(regs->dx, regs->cx, &universal)) return Fail(regs, DOS_ERROR_ACCESS_DENIED);
    if (!SetFileTime(file, nullptr, nullptr, &universal)) return FailWin32(regs);
    return Succeed(regs);
}

// 7139h: make the folder at path (long name).
WORD MakeDirectory(DosRegisters* regs, const char* path) {
    if (!CreateDirectoryA(path, nullptr)) return FailWin32(regs);
    return Succeed(regs);
}

// 7141h: delete the file at path (long name). SI = 0 names one file, without
// wildcards, and then the attribute masks in CL and CH do not apply.
WORD DeleteOneFile(DosRegisters* regs, const char* path) {
    if (regs->si != 0) return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
    if (!DeleteFileA(path)) return FailWin32(regs);
    return Succeed(regs);
}

// 7160h, CL = 1: the short path name of DS:SI into ES:DI.
WORD ShortPathName(DosRegisters* regs, const char* path, char* out) {
    if ((regs->cx & 0xFF) != 1) return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
    const DWORD length = GetShortPathNameA(path, out, SHORT_NAME_ROOM);
    if (length == 0) return FailWin32(regs);
    // A result that does not fit is reported as the size it would need, and
    // nothing usable is in the buffer.
    if (length >= SHORT_NAME_ROOM) {
        out[0] = '\0';
        return Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
    }
    CharToOemA(out, out);  // a DOS path, as the caller's are
    return Succeed(regs);
}

}  // namespace

WORD DosCall(DosRegisters* regs, DosSegments* segs) {
    // The one path a call names (DS:SI for 7160h, else DS:DX), in the
    // Windows code page for the Win32 calls.
    char windowsPath[MAX_PATH];
    const char* path =
        WindowsPath(Pointer(segs->ds, (regs->ax == 0x7160 || regs->ax == 0x716C) ? regs->si : regs->dx), windowsPath);
    char* esdi = const_cast<char*>(Pointer(segs->es, regs->di));
    switch (regs->ax >> 8) {
        case 0x3D: return path ? OpenExisting(regs, path, regs->ax & 7) : Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
        case 0x3E: return CloseFile(regs);
        default: break;
    }
    switch (regs->ax) {
        case 0x4301: return path ? SetAttributes(regs, path) : Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
        case 0x5701: return SetDateTime(regs);
        case 0x7139: return path ? MakeDirectory(regs, path) : Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
        case 0x7141: return path ? DeleteOneFile(regs, path) : Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
        case 0x7160: return (path && esdi) ? ShortPathName(regs, path, esdi) : Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
        case 0x716C: return path ? ExtendedOpen(regs, path) : Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
        default: return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
    }
}
