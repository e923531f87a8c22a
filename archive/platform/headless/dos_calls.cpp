// Interrupt 21h (DosCall), GetVersion and GetModuleFileName.
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

#include "archive/platform/headless/dos_drives.h"

using namespace dos;

namespace {

WORD Fail(DosRegisters* regs, WORD error) {
    regs->ax = error;
    regs->cflag = 1;
    return 1;
}

WORD Succeed(DosRegisters* regs) {
    regs->cflag = 0;
    return 0;
}

// The text at segment:offset; null when the segment is null or the text does
// not end within a DOS path's length.
const char* PathAt(const void* segment, WORD offset) {
    if (!segment) return nullptr;
    const char* text = static_cast<const char*>(segment) + offset;
    if (strnlen(text, MAX_PATH_CHARS + 1) > MAX_PATH_CHARS) return nullptr;
    return text;
}

// Opens the existing file at path, looked up by names, with access (the
// low 3 bits: 0 read, 1 write, 2 both; the sharing bits above are accepted
// and not enforced). AX = handle.
WORD OpenExisting(DosRegisters* regs, const char* path, Names names, WORD access) {
    if (!path) return Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
    Resolved r;
    WORD err = Resolve(path, names, r);
    if (err) return Fail(regs, err);
    int handle = OpenResolved(r, access & 7);
    if (handle < 0) return Fail(regs, WORD(-handle));
    regs->ax = WORD(handle);
    return Succeed(regs);
}

// 3Dh: open DS:DX (classic names); AL = access.
WORD OpenFunction(DosRegisters* regs, DosSegments* segs) {
    return OpenExisting(regs, PathAt(segs ? segs->ds : nullptr, regs->dx), Names::Classic, regs->ax);
}

// 4301h: set the attributes of DS:DX to CX (read-only, hidden, system,
// archive; the folder and volume bits cannot be set).
WORD SetAttributesFunction(DosRegisters* regs, DosSegments* segs) {
    const char* path = PathAt(segs ? segs->ds : nullptr, regs->dx);
    if (!path) return Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
    Resolved r;
    WORD err = Resolve(path, Names::Classic, r);
    if (err) return Fail(regs, err);
    if (!r.exists) return Fail(regs, DOS_ERROR_FILE_NOT_FOUND);
    if (r.isRoot || r.device >= 0 || DriveReadOnly(r.drive)) return Fail(regs, DOS_ERROR_ACCESS_DENIED);
    err = SetAttributes(r.host, regs->cx);
    return err ? Fail(regs, err) : Succeed(regs);
}

// 5701h: set the date (DX) and time (CX) of the file open as BX.
WORD SetTimeFunction(DosRegisters* regs) {
    OpenFile* f = FileOf(regs->bx);
    if (!f) return Fail(regs, DOS_ERROR_INVALID_HANDLE);
    if (f->device) return Succeed(regs);  // accepted, and nothing keeps it
    if (DriveReadOnly(f->drive)) return Fail(regs, DOS_ERROR_ACCESS_DENIED);
    // Refused as the Win32 door refuses it, with the file left as it was.
    if (!DosTimeConvertible(regs->dx, regs->cx)) return Fail(regs, DOS_ERROR_ACCESS_DENIED);
    WORD err = SetFileTime(f->fd, regs->dx, regs->cx);
    return err ? Fail(regs, err) : Succeed(regs);
}

// 716Ch: extended open of DS:SI (long name); BX = access as 3Dh's AL, DX =
// the action. Only DX = 1, open an existing file, is served (the program
// creates its files with _lcreat). AX = handle, CX = 1 (opened).
WORD ExtendedOpenFunction(DosRegisters* regs, DosSegments* segs) {
    if (regs->dx != 1) return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
    if (OpenExisting(regs, PathAt(segs ? segs->ds : nullptr, regs->si), Names::Long, regs->bx)) return 1;
    regs->cx = 1;
    return 0;
}

// 7160h CL = 1: the short (8.3 alias) form of the existing path DS:SI,
// with its drive, into ES:DI, which must hold 260 bytes.
WORD ShortPathFunction(DosRegisters* regs, DosSegments* segs) {
    if ((regs->cx & 0xFF) != 1) return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
    const char* path = PathAt(segs ? segs->ds : nullptr, regs->si);
    if (!path || !segs->es) return Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
    Resolved r;
    WORD err = Resolve(path, Names::Long, r);
    if (err) return Fail(regs, err);
    if (!r.exists) return Fail(regs, DOS_ERROR_FILE_NOT_FOUND);
    if (r.shortDos.size() > MAX_PATH_CHARS) return Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
    // The register record carries the buffer as a constant pointer, like
    // every segment; this function is the one that writes through it.
    char* out = const_cast<char*>(static_cast<const char*>(segs->es)) + regs->di;
    memcpy(out, r.shortDos.c_str(), r.shortDos.size() + 1);
    return Succeed(regs);
}

WORD LongNameFunction(DosRegisters* regs, DosSegments* segs) {
    // Without long-name support DOS leaves AL at 0 and sets the carry: that
    // is how a program learns the functions are missing.
    if (!LongNameServices()) return Fail(regs, 0x7100);
    switch (regs->ax & 0xFF) {
        case 0x39: {
            const char* path = PathAt(segs ? segs->ds : nullptr, regs->dx);
            if (!path) return Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
            WORD err = MakeFolderAt(path, Names::Long);
            return err ? Fail(regs, err) : Succeed(regs);
        }
        case 0x41: {
            // SI = 0: no wildcards, and then CL and CH do not restrict the
            // match. Wildcard deletion is not served: '*' and '?' are taken
            // as they are and match no name.
            const char* path = PathAt(segs ? segs->ds : nullptr, regs->dx);
            if (!path) return Fail(regs, DOS_ERROR_PATH_NOT_FOUND);
            WORD err = RemoveFileAt(path, Names::Long);
            return err ? Fail(regs, err) : Succeed(regs);
        }
        case 0x60: return ShortPathFunction(regs, segs);
        case 0x6C: return ExtendedOpenFunction(regs, segs);
        default: return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
    }
}

// The module path into the caller's buffer of size bytes, cut to fit; its
// length.
DWORD CopyModulePath(const std::string& dos, LPSTR path, DWORD size) {
    DWORD length = DWORD(dos.size());
    if (length > size - 1) length = size - 1;
    memcpy(path, dos.c_str(), length);
    path[length] = 0;
    return length;
}

}  // namespace

WORD DosCall(DosRegisters* regs, DosSegments* segs) {
    if (!regs) return 1;
    switch (regs->ax >> 8) {
        case 0x3D: return OpenFunction(regs, segs);
        case 0x3E: {
            WORD err = CloseHandle(regs->bx);
            return err ? Fail(regs, err) : Succeed(regs);
        }
        case 0x43:
            if ((regs->ax & 0xFF) == 0x01) return SetAttributesFunction(regs, segs);
            break;
        case 0x57:
            if ((regs->ax & 0xFF) == 0x01) return SetTimeFunction(regs);
            break;
        case 0x71: return LongNameFunction(regs, segs);
        default: break;
    }
    return Fail(regs, DOS_ERROR_INVALID_FUNCTION);
}

DWORD GetVersion() { return VersionWord(); }

// The executable's DOS path: its place inside a mapped drive when it lies in
// one, otherwise a drive mapped read-only onto its own folder (Z: when free).
void HeadlessFsSetModulePath(const char* dosPath) { DosState().modulePath = dosPath ? dosPath : ""; }

DWORD GetModuleFileName(HMODULE, LPSTR path, DWORD size) {
    if (!path || size == 0) return 0;
    std::string dos = DosState().modulePath;
    if (!dos.empty()) return CopyModulePath(dos, path, size);
    char host[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", host, sizeof host - 1);
    if (n <= 0) {
        path[0] = 0;
        return 0;
    }
    host[n] = 0;
    std::string exe(host);
    if (!DosPathOfHost(exe, dos)) {
        size_t slash = exe.rfind('/');
        std::string folder = slash == 0 ? "/" : exe.substr(0, slash);
        int drive = MapReadOnlyDrive(folder);
        if (drive < 0) {
            path[0] = 0;
            return 0;
        }
        std::string name;
        HostNameToOem(exe.substr(slash + 1), name);
        dos = std::string(1, char('A' + drive)) + ":\\" + name;
    }
    return CopyModulePath(dos, path, size);
}
