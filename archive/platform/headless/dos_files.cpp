// File handles: the KERNEL calls (_lcreat, _lopen, _lclose, _lread, _lwrite,
// _llseek) and the run-time library's file services (RtOpen, RtRead, RtSeek,
// RtClose, RtStat, RtMakeDir, RtRemove), all on one table of DOS handles.
//
// Reads, writes and seeks go straight to the host descriptor behind the
// handle: an array index, no lookup of any name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "archive/platform/headless/dos_drives.h"

namespace dos {

// Opens the existing file r for DOS access mode 0 (read), 1 (write) or 2
// (both). Returns a handle, or -error.
int OpenResolved(const Resolved& r, int access) {
    if (!r.exists) return -DOS_ERROR_FILE_NOT_FOUND;
    if (r.isDir) return -DOS_ERROR_ACCESS_DENIED;
    if (access < 0 || access > 2) return -ERROR_INVALID_ACCESS;
    bool writing = access != 0;
    if (writing) {
        if (DriveReadOnly(r.drive)) return -DOS_ERROR_ACCESS_DENIED;
        DosInfo info;
        WORD err = ReadInfo(r.host, info);
        if (err) return -err;
        if (info.attributes & DOS_ATTR_READONLY) return -DOS_ERROR_ACCESS_DENIED;
    }
    int flags = (access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR) | O_CLOEXEC;
    int fd = open(r.host.c_str(), flags);
    if (fd < 0) return -ErrorFromErrno(errno);
    int handle = AllocHandle(fd, writing, r.drive);
    if (handle < 0) {
        close(fd);
        return -DOS_ERROR_TOO_MANY_FILES;
    }
    return handle;
}

// DOS 3Ch-style create: an existing file is cut to length 0 and given the
// attributes, a new one is made. Returns a handle, or -error.
int CreateResolved(const Resolved& r, WORD attributes) {
    if (DriveReadOnly(r.drive)) return -DOS_ERROR_ACCESS_DENIED;
    int fd;
    if (r.exists) {
        if (r.isDir) return -DOS_ERROR_ACCESS_DENIED;
        DosInfo info;
        WORD err = ReadInfo(r.host, info);
        if (err) return -err;
        if (info.attributes & DOS_ATTR_READONLY) return -DOS_ERROR_ACCESS_DENIED;
        fd = open(r.host.c_str(), O_RDWR | O_TRUNC | O_CLOEXEC);
    } else {
        fd = open(r.host.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) NoteCreated(r.parentHost, r.hostName, false);
    }
    if (fd < 0) return -ErrorFromErrno(errno);
    RecordNewFile(fd, attributes);
    int handle = AllocHandle(fd, true, r.drive);
    if (handle < 0) {
        close(fd);
        return -DOS_ERROR_TOO_MANY_FILES;
    }
    Files[handle].archiveSet = 1;
    return handle;
}

WORD CloseHandle(int handle) {
    OpenFile* f = FileOf(handle);
    if (!f) return DOS_ERROR_INVALID_HANDLE;
    if (f->written && !f->archiveSet) MarkArchive(f->fd);
    int fd = f->fd;
    *f = OpenFile{};
    return close(fd) == 0 ? 0 : DOS_ERROR_ACCESS_DENIED;
}

// Makes a folder (DOS 39h and 7139h): 0 or a DOS error.
WORD MakeFolderAt(const char* path, Names names) {
    Resolved r;
    WORD err = ResolveForCreate(path, names, r);
    if (err) return err;
    if (r.exists) return DOS_ERROR_ACCESS_DENIED;  // DOS refuses an existing name so
    if (DriveReadOnly(r.drive)) return DOS_ERROR_ACCESS_DENIED;
    if (mkdir(r.host.c_str(), 0777) != 0) {
        WORD err = ErrorFromErrno(errno);
        return err == DOS_ERROR_FILE_EXISTS ? DOS_ERROR_ACCESS_DENIED : err;
    }
    NoteCreated(r.parentHost, r.hostName, true);
    return 0;
}

// Deletes a file (DOS 41h and 7141h without wildcards): 0 or a DOS error.
WORD RemoveFileAt(const char* path, Names names) {
    Resolved r;
    WORD err = Resolve(path, names, r);
    if (err) return err;
    if (!r.exists) return DOS_ERROR_FILE_NOT_FOUND;
    if (r.isDir || DriveReadOnly(r.drive)) return DOS_ERROR_ACCESS_DENIED;
    DosInfo info;
    err = ReadInfo(r.host, info);
    if (err) return err;
    if (info.attributes & DOS_ATTR_READONLY) return DOS_ERROR_ACCESS_DENIED;
    ForgetFile(r.host);
    if (unlink(r.host.c_str()) != 0) return ErrorFromErrno(errno);
    NoteRemoved(r.parentHost, r.hostName);
    return 0;
}

}  // namespace dos

using namespace dos;

// ---------------------------------------------------------------------------
// KERNEL
// ---------------------------------------------------------------------------
// KERNEL takes file names in the Windows character set and hands DOS their
// OEM form.
HFILE _lcreat(LPCSTR path, int attribute) {
    if (!path) return HFILE_ERROR;
    Resolved r;
    if (ResolveForCreate(AnsiToOemText(path).c_str(), WindowsFileNames(), r)) return HFILE_ERROR;
    int handle = CreateResolved(r, WORD(attribute & (DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)));
    return handle < 0 ? HFILE_ERROR : handle;
}

HFILE _lopen(LPCSTR path, int mode) {
    if (!path) return HFILE_ERROR;
    Resolved r;
    if (Resolve(AnsiToOemText(path).c_str(), WindowsFileNames(), r)) return HFILE_ERROR;
    int handle = OpenResolved(r, mode & 3);
    return handle < 0 ? HFILE_ERROR : handle;
}

HFILE _lclose(HFILE file) { return CloseHandle(file) ? HFILE_ERROR : 0; }

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
    OpenFile* f = FileOf(file);
    if (!f) return UINT(HFILE_ERROR);
    if (count > INT_MAX) count = INT_MAX;
    ssize_t n;
    do n = read(f->fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n < 0 ? UINT(HFILE_ERROR) : UINT(n);
}

// A count of 0 sets the file's length to the current position, as the DOS
// write function does.
UINT _lwrite(HFILE file, const char* buffer, UINT count) {
    OpenFile* f = FileOf(file);
    if (!f || !f->writable) return UINT(HFILE_ERROR);
    f->written = 1;
    if (count == 0) {
        off_t at = lseek(f->fd, 0, SEEK_CUR);
        return (at < 0 || ftruncate(f->fd, at) != 0) ? UINT(HFILE_ERROR) : 0;
    }
    UINT done = 0;
    while (done < count) {
        ssize_t n = write(f->fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? done : UINT(HFILE_ERROR);  // a full disk: what fitted
        done += UINT(n);
    }
    return done;
}

static int32_t SeekHandle(int handle, int32_t offset, int origin) {
    OpenFile* f = FileOf(handle);
    if (!f || origin < 0 || origin > 2) return -1;
    off_t at = lseek(f->fd, off_t(offset), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    if (at < 0 || at > INT32_MAX) return -1;
    return int32_t(at);
}

LONG _llseek(HFILE file, LONG offset, int origin) { return SeekHandle(file, offset, origin); }

// ---------------------------------------------------------------------------
// Run-time library
// ---------------------------------------------------------------------------
int RtOpen(const char* path) {
    Resolved r;
    if (Resolve(path, Names::Classic, r)) return -1;
    int handle = OpenResolved(r, 0);
    return handle < 0 ? -1 : handle;
}

int RtRead(int handle, void* buffer, unsigned count) {
    OpenFile* f = FileOf(handle);
    if (!f) return -1;
    if (count > INT_MAX) count = INT_MAX;
    ssize_t n;
    do n = read(f->fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int(n);
}

int32_t RtSeek(int handle, int32_t offset, int origin) { return SeekHandle(handle, offset, origin); }

int RtClose(int handle) { return CloseHandle(handle) ? -1 : 0; }

int RtStat(const char* path, RtFileStatus* status) {
    Resolved r;
    if (Resolve(path, Names::Classic, r) || !r.exists) return -1;
    DosInfo info;
    if (ReadInfo(r.host, info)) return -1;
    if (status) {
        status->isDirectory = info.isDir ? 1 : 0;
        status->size = info.isDir ? 0 : int32_t(info.size > INT32_MAX ? INT32_MAX : info.size);
        status->attributes = info.attributes;
        status->dosDate = info.dosDate;
        status->dosTime = info.dosTime;
    }
    return 0;
}

int RtMakeDir(const char* path) { return MakeFolderAt(path, Names::Classic) ? -1 : 0; }

int RtRemove(const char* path) { return RemoveFileAt(path, Names::Classic) ? -1 : 0; }
