// File handles: the KERNEL calls (_lcreat, _lopen, _lclose, _lread, _lwrite,
// _llseek) and the run-time library's file services (RtOpen, RtRead, RtSeek,
// RtClose, RtStat, RtMakeDir, RtRemove), all on one table of DOS handles.
//
// A handle is an array index, no lookup of any name. Each read, write and
// seek is one host call on the handle's descriptor, as each is one system
// call on Windows: nothing is buffered here, so every handle sees at once
// what any other handle or another program wrote, and the position is the
// host's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "archive/platform/headless/dos_drives.h"

namespace dos {

namespace {

std::string HandleHosts[HANDLE_LIMIT];

// A bad spot that a test put into one file (HeadlessFsSetReadError): a read
// that starts at the byte at ReadErrorOffset fails; one that reaches it
// delivers the bytes before it, as a disk gives what it could read, so only
// the bytes that fail fail.
std::string ReadErrorHost;
int64_t ReadErrorOffset = -1;

// The handle's position as the host keeps it; -1 on failure.
int64_t PositionOf(const OpenFile& f) { return lseek(f.fd, 0, SEEK_CUR); }

// How many of count bytes a read at the handle's position may deliver; -1:
// the read fails.
int64_t CountBeforeReadError(int handle, OpenFile& f, size_t count) {
    if (ReadErrorOffset < 0 || count == 0 || HandleHosts[handle] != ReadErrorHost) return int64_t(count);
    int64_t pos = PositionOf(f);
    if (pos < 0 || pos > ReadErrorOffset || ReadErrorOffset - pos >= int64_t(count)) return int64_t(count);
    return ReadErrorOffset == pos ? -1 : ReadErrorOffset - pos;
}

ssize_t ReadHandle(OpenFile& f, void* buffer, size_t count) {
    if (f.device) return 0;  // no input waiting: the end at once
    ssize_t n;
    do n = read(f.fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n;
}

}  // namespace

void ReleaseHandle(OpenFile& f) {
    if (&f >= Files && &f < Files + HANDLE_LIMIT) HandleHosts[&f - Files].clear();
}

// A handle on a device: what is written to it goes to the device (counted
// in DeviceBytes), reads find nothing, and no file is made or changed.
static int OpenDevice(const Resolved& r, int access) {
    if (access < 0 || access > 2) return -ERROR_INVALID_ACCESS;
    int handle = AllocHandle(-1, access != 0, r.drive);
    if (handle < 0) return -DOS_ERROR_TOO_MANY_FILES;
    Files[handle].device = uint8_t(r.device + 1);
    Files[handle].archiveSet = 1;  // a device has no attributes
    return handle;
}

// Opens the existing file r for DOS access mode 0 (read), 1 (write) or 2
// (both). Returns a handle, or -error.
int OpenResolved(const Resolved& r, int access) {
    if (r.device >= 0) return OpenDevice(r, access);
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
    HandleHosts[handle] = r.host;
    return handle;
}

// DOS 3Ch-style create: an existing file is cut to length 0 and given the
// attributes, a new one is made. Returns a handle, or -error.
int CreateResolved(const Resolved& r, WORD attributes) {
    if (r.device >= 0) return OpenDevice(r, 2);  // DOS opens the device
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
    RecordNewFile(fd, !r.exists, attributes);
    int handle = AllocHandle(fd, true, r.drive);
    if (handle < 0) {
        close(fd);
        return -DOS_ERROR_TOO_MANY_FILES;
    }
    Files[handle].archiveSet = 1;
    HandleHosts[handle] = r.host;
    return handle;
}

WORD CloseHandle(int handle) {
    OpenFile* f = FileOf(handle);
    if (!f) return DOS_ERROR_INVALID_HANDLE;
    if (f->written && !f->archiveSet) MarkArchive(f->fd);
    int fd = f->fd;
    bool device = f->device;
    ReleaseHandle(*f);
    *f = OpenFile{};
    if (device) return 0;
    return close(fd) == 0 ? 0 : DOS_ERROR_ACCESS_DENIED;
}

// Makes a folder (DOS 39h and 7139h): 0 or a DOS error.
WORD MakeFolderAt(const char* path, Names names) {
    Resolved r;
    WORD err = ResolveForCreate(path, names, r);
    if (err) return err;
    if (r.exists) return DOS_ERROR_ACCESS_DENIED;  // DOS refuses an existing name (a device too) so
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
    if (r.isDir || r.device >= 0 || DriveReadOnly(r.drive)) return DOS_ERROR_ACCESS_DENIED;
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
    int64_t readable = CountBeforeReadError(file, *f, count);
    if (readable < 0) return UINT(HFILE_ERROR);
    ssize_t n = ReadHandle(*f, buffer, size_t(readable));
    return n < 0 ? UINT(HFILE_ERROR) : UINT(n);
}

// A count of 0 sets the file's length to the current position, as the DOS
// write function does.
UINT _lwrite(HFILE file, const char* buffer, UINT count) {
    OpenFile* f = FileOf(file);
    if (!f || !f->writable) return UINT(HFILE_ERROR);
    if (f->device) {
        DeviceBytes[f->device - 1] += count;
        return count;
    }
    f->written = 1;
    if (count == 0) {
        int64_t at = PositionOf(*f);
        return (at < 0 || ftruncate(f->fd, at) != 0) ? UINT(HFILE_ERROR) : 0;
    }
    // A file on a FAT drive stops short of 4 GB, its size being 32-bit.
    if (DriveIsFat(f->drive)) {
        int64_t at = PositionOf(*f);
        if (at < 0 || uint64_t(at) >= FAT_LARGEST_FILE) return UINT(HFILE_ERROR);
        if (uint64_t(at) + count > FAT_LARGEST_FILE) count = UINT(FAT_LARGEST_FILE - uint64_t(at));
    }
    // A drive made full by ARCHIVE_FULL_x takes what fits, then nothing.
    UINT fits = TakeRoom(f->drive, count);
    if (fits == 0) return UINT(HFILE_ERROR);
    UINT done = 0;
    while (done < fits) {
        ssize_t n = write(f->fd, buffer + done, fits - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? done : UINT(HFILE_ERROR);  // a full disk: what fitted
        done += UINT(n);
    }
    return done;
}

// Positions up to limit: a DOS handle's are 32-bit signed, the run-time
// library's 64-bit. As on Windows, a seek before the start is refused and
// leaves the position; one past the limit gets there and reports the error,
// the answer not fitting the call.
static int64_t SeekHandle(int handle, int64_t offset, int origin, int64_t limit) {
    OpenFile* f = FileOf(handle);
    if (f && f->device) return 0;  // a device has no position
    if (!f || origin < 0 || origin > 2) return -1;
    off_t at = lseek(f->fd, off_t(offset), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    return at < 0 || at > limit ? -1 : at;
}

LONG _llseek(HFILE file, LONG offset, int origin) { return LONG(SeekHandle(file, offset, origin, INT32_MAX)); }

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
    int64_t readable = CountBeforeReadError(handle, *f, count);
    if (readable < 0) return -1;
    ssize_t n = ReadHandle(*f, buffer, size_t(readable));
    return n < 0 ? -1 : int(n);
}

int64_t RtSeek(int handle, int64_t offset, int origin) { return SeekHandle(handle, offset, origin, INT64_MAX); }

uint64_t RtLargestFile(const char* path) {
    // As on Win32: judged by the drive letter; a network path is not.
    const bool lettered = path && path[0] && path[1] == ':';
    return lettered && DriveIsFat((path[0] & ~0x20) - 'A') ? FAT_LARGEST_FILE : UINT64_MAX;
}

int RtClose(int handle) { return CloseHandle(handle) ? -1 : 0; }

int RtStat(const char* path, RtFileStatus* status) {
    Resolved r;
    if (Resolve(path, Names::Classic, r) || !r.exists) return -1;
    if (r.device >= 0) {
        // A device answers as a file of no size and no attributes.
        if (status) *status = RtFileStatus{};
        return 0;
    }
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

void HeadlessFsSetReadError(const char* dosPath, long long offset) {
    ReadErrorHost.clear();
    ReadErrorOffset = -1;
    Resolved r;
    if (offset < 0 || !dosPath || Resolve(dosPath, Names::Long, r) || !r.exists) return;
    ReadErrorHost = r.host;
    ReadErrorOffset = offset;
}
