// File handles: the KERNEL calls (_lcreat, _lopen, _lclose, _lread, _lwrite,
// _llseek) and the run-time library's file services (RtOpen, RtRead, RtSeek,
// RtClose, RtStat, RtMakeDir, RtRemove), all on one table of DOS handles.
//
// A handle is an array index, no lookup of any name. Its position is kept in
// user space, so that a seek to where the handle already is costs nothing.
// Handles made by RtOpen (read-only) also read through two buffers of their
// own, so that the many small reads and seeks of a ZIP directory walk become
// a few large reads: a read at or past the end of what a buffer holds asks
// the host (so a file that grew is read on), and a write through any other handle on the
// same file drops the buffered bytes, so a read sees what the platform wrote.
// Changes that another program makes to a file while it is open through
// RtOpen are noticed at the next seek (by the file's change time and size);
// reads that follow each other without a seek may still give bytes read
// before such a change.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>

#include "archive/platform/headless/dos_drives.h"

namespace dos {

constexpr size_t AHEAD_SIZE = 32768;  // one read buffer
constexpr int AHEAD_SLOTS = 2;        // the directory and the entry data, as a ZIP is read

struct ReadAhead {
    struct Slot {
        int64_t start = 0;
        size_t length = 0;  // 0: empty
        unsigned lastUse = 0;
        char data[AHEAD_SIZE];
    } slots[AHEAD_SLOTS];
    unsigned clock = 0;
    bool checkDue = false;       // a seek came since the bytes were last checked against the file
    bool fixed = false;          // the running program's own file: the host lets nobody change it
    struct timespec ctime = {};  // the file's change time and size when the bytes were read
    int64_t size = -1;
};

namespace {

int BufferedHandles = 0;  // open handles with read buffers
std::string HandleHosts[HANDLE_LIMIT];

// A bad spot that a test put into one file (HeadlessFsSetReadError): a read
// that starts at the byte at ReadErrorOffset fails; one that reaches it
// delivers the bytes before it, as a disk gives what it could read, so only
// the bytes that fail fail.
std::string ReadErrorHost;
int64_t ReadErrorOffset = -1;

// How many of count bytes a read at the handle's position may deliver; -1:
// the read fails.
int64_t CountBeforeReadError(int handle, const OpenFile& f, size_t count) {
    if (ReadErrorOffset < 0 || count == 0 || !(f.ahead || f.posKnown)) return int64_t(count);
    if (f.pos > ReadErrorOffset || ReadErrorOffset - f.pos >= int64_t(count) || HandleHosts[handle] != ReadErrorHost)
        return int64_t(count);
    return ReadErrorOffset == f.pos ? -1 : ReadErrorOffset - f.pos;
}

bool Identify(OpenFile& f) {
    if (f.identified) return true;
    struct stat st;
    if (fstat(f.fd, &st) != 0) return false;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.identified = 1;
    return true;
}

void DropBuffers(OpenFile& reader) {
    for (auto& slot : reader.ahead->slots) slot.length = 0;
}

// A writer on an existing file: when a buffered handle reads the same file,
// its writes must drop that handle's buffers.
void NoteWriter(OpenFile& writer) {
    if (BufferedHandles == 0 || !Identify(writer)) return;
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h) {
        OpenFile& r = Files[h];
        if (r.used && r.ahead && r.dev == writer.dev && r.ino == writer.ino) {
            writer.sharesReader = 1;
            DropBuffers(r);
        }
    }
}

// The file behind writer changed: buffered readers of it forget their bytes.
void WroteThrough(OpenFile& writer) {
    if (!writer.sharesReader) return;
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h) {
        OpenFile& r = Files[h];
        if (r.used && r.ahead && r.dev == writer.dev && r.ino == writer.ino) DropBuffers(r);
    }
}

// At a seek: the buffered bytes stay only while the file's change time and
// size are those it had when they were read (another program wrote it).
void CheckBuffers(OpenFile& f, const struct stat& st) {
    ReadAhead& a = *f.ahead;
    if (a.size != int64_t(st.st_size) || a.ctime.tv_sec != st.st_ctim.tv_sec || a.ctime.tv_nsec != st.st_ctim.tv_nsec) {
        DropBuffers(f);
        a.size = st.st_size;
        a.ctime = st.st_ctim;
    }
}

// Whether st is the file of the running program. The host refuses to write
// or cut that file while it runs (text file busy), so its bytes and size
// cannot change under a handle.
bool RunningProgram(const struct stat& st) {
    static struct stat self;
    static int known = -1;
    if (known < 0) known = stat("/proc/self/exe", &self) == 0 ? 1 : 0;
    return known == 1 && self.st_dev == st.st_dev && self.st_ino == st.st_ino && S_ISREG(st.st_mode);
}

// Gives a new RtOpen handle its buffers, and tells the writers of the same
// file that it reads there.
void MakeBuffered(OpenFile& f) {
    struct stat st;
    if (fstat(f.fd, &st) != 0) return;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.identified = 1;
    f.ahead = new ReadAhead;
    f.ahead->size = st.st_size;
    f.ahead->ctime = st.st_ctim;
    f.ahead->fixed = RunningProgram(st);
    ++BufferedHandles;
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h) {
        OpenFile& w = Files[h];
        if (w.used && w.writable && Identify(w) && w.dev == f.dev && w.ino == f.ino) w.sharesReader = 1;
    }
}

ssize_t ReadAtHost(int fd, void* buffer, size_t count, int64_t at) {
    ssize_t n;
    do n = pread(fd, buffer, count, off_t(at));
    while (n < 0 && errno == EINTR);
    return n;
}

// A read at the handle's position through its buffers: -1 on a host error
// before any byte.
ssize_t BufferedRead(OpenFile& f, char* out, size_t count) {
    ReadAhead& a = *f.ahead;
    size_t total = 0;
    while (count > 0) {
        ReadAhead::Slot* hit = nullptr;
        for (auto& slot : a.slots)
            if (slot.length && f.pos >= slot.start && f.pos < slot.start + int64_t(slot.length)) hit = &slot;
        if (hit && a.checkDue) {
            // The first buffered read after a seek: the bytes stay only while
            // the file is as it was when they were read.
            a.checkDue = false;
            struct stat st;
            if (fstat(f.fd, &st) != 0) return total ? ssize_t(total) : -1;
            CheckBuffers(f, st);
            continue;
        }
        if (hit) {
            size_t at = size_t(f.pos - hit->start);
            size_t take = std::min(count, hit->length - at);
            memcpy(out + total, hit->data + at, take);
            hit->lastUse = ++a.clock;
            f.pos += int64_t(take);
            total += take;
            count -= take;
            continue;
        }
        if (count >= AHEAD_SIZE) {  // large reads go straight to the caller
            ssize_t n = ReadAtHost(f.fd, out + total, count, f.pos);
            if (n < 0) return total ? ssize_t(total) : -1;
            f.pos += n;
            total += size_t(n);
            break;
        }
        ReadAhead::Slot* victim = &a.slots[0];  // an empty slot, else the least recently used
        for (auto& slot : a.slots)
            if (victim->length != 0 && (slot.length == 0 || slot.lastUse < victim->lastUse)) victim = &slot;
        ssize_t n = ReadAtHost(f.fd, victim->data, AHEAD_SIZE, f.pos);
        if (n < 0) return total ? ssize_t(total) : -1;
        if (n == 0) break;  // the end of the file
        victim->start = f.pos;
        victim->length = size_t(n);
        victim->lastUse = ++a.clock;
    }
    return ssize_t(total);
}

ssize_t ReadHandle(OpenFile& f, void* buffer, size_t count) {
    if (f.device) return 0;  // no input waiting: the end at once
    if (f.ahead) return BufferedRead(f, static_cast<char*>(buffer), count);
    if (DescriptorOf(f) < 0) return -1;
    ssize_t n;
    do n = read(f.fd, buffer, count);
    while (n < 0 && errno == EINTR);
    if (n > 0 && f.posKnown) f.pos += n;
    return n;
}

}  // namespace

int DescriptorOf(OpenFile& f) {
    if (f.deferred) {
        const std::string& host = HandleHosts[&f - Files];
        int fd = open(host.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return -1;
        f.fd = fd;
        f.deferred = 0;
        f.pos = 0;
        f.posKnown = 1;
    }
    return f.fd;
}

void ReleaseHandle(OpenFile& f) {
    if (f.ahead) {
        delete f.ahead;
        f.ahead = nullptr;
        --BufferedHandles;
    }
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

const std::string& HostPathOf(int handle) {
    static const std::string none;
    return FileOf(handle) ? HandleHosts[handle] : none;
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
    if (!writing && KnownReadableFile(r.host)) {
        // The platform's own file, just made: the open cannot fail, so it
        // waits until the handle is used for more than its time (a run
        // opens each file it wrote only to set the time).
        int handle = AllocHandle(-1, false, r.drive);
        if (handle < 0) return -DOS_ERROR_TOO_MANY_FILES;
        Files[handle].deferred = 1;
        HandleHosts[handle] = r.host;
        return handle;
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
    if (writing) NoteWriter(Files[handle]);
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
    RecordNewFile(fd, r.host, !r.exists, attributes);
    int handle = AllocHandle(fd, true, r.drive);
    if (handle < 0) {
        close(fd);
        return -DOS_ERROR_TOO_MANY_FILES;
    }
    Files[handle].archiveSet = 1;
    HandleHosts[handle] = r.host;
    if (r.exists) NoteWriter(Files[handle]);  // cut to length 0: readers drop their bytes
    return handle;
}

WORD CloseHandle(int handle) {
    OpenFile* f = FileOf(handle);
    if (!f) return DOS_ERROR_INVALID_HANDLE;
    if (f->written && !f->archiveSet) {
        MarkArchive(f->fd);
        ForgetKnownRecord(HandleHosts[handle]);
    }
    int fd = f->fd;
    bool deferred = f->deferred || f->device;
    ReleaseHandle(*f);
    *f = OpenFile{};
    if (deferred) return 0;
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
    WroteThrough(*f);
    if (count == 0) {
        off_t at = f->posKnown ? off_t(f->pos) : lseek(f->fd, 0, SEEK_CUR);
        return (at < 0 || ftruncate(f->fd, at) != 0) ? UINT(HFILE_ERROR) : 0;
    }
    // A file on a FAT drive stops short of 4 GB, its size being 32-bit.
    if (DriveIsFat(f->drive)) {
        off_t at = f->posKnown ? off_t(f->pos) : lseek(f->fd, 0, SEEK_CUR);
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
        if (n <= 0) {
            f->posKnown = 0;                         // unsure what a failed write left
            return done ? done : UINT(HFILE_ERROR);  // a full disk: what fitted
        }
        done += UINT(n);
        if (f->posKnown) f->pos += n;
    }
    return done;
}

// Positions up to limit: a DOS handle's are 32-bit signed, the run-time
// library's 64-bit.
static int64_t SeekHandle(int handle, int64_t offset, int origin, int64_t limit) {
    OpenFile* f = FileOf(handle);
    if (f && f->device) return 0;  // a device has no position
    if (!f || origin < 0 || origin > 2 || DescriptorOf(*f) < 0) return -1;
    if (f->ahead || (f->posKnown && origin != 2)) {
        // The position lives here; only the end of the file needs the host.
        int64_t base = f->pos;
        struct stat st;
        if (origin == 2 && f->ahead && f->ahead->fixed) {
            st.st_size = off_t(f->ahead->size);
        } else if (origin == 2) {
            if (fstat(f->fd, &st) != 0) return -1;
            if (f->ahead) {
                CheckBuffers(*f, st);
                f->ahead->checkDue = false;
            }
        } else if (f->ahead && !f->ahead->fixed) {
            f->ahead->checkDue = true;  // checked at the first read from the buffers
        }
        if (origin == 0) {
            base = 0;
        } else if (origin == 2) {
            base = st.st_size;
        }
        // No offset a caller passes can overflow the sum: a file is far
        // smaller than 2^62 bytes.
        if (offset > INT64_MAX / 2 || offset < -(INT64_MAX / 2)) return -1;
        int64_t at = base + offset;
        if (at < 0 || at > limit) return -1;  // refused: the position stays
        if (!f->ahead && at != f->pos && lseek(f->fd, off_t(at), SEEK_SET) < 0) return -1;
        f->pos = at;
        return at;
    }
    off_t at = lseek(f->fd, off_t(offset), origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END);
    if (at < 0) return -1;
    f->pos = at;
    f->posKnown = 1;
    if (at > limit) return -1;
    return at;
}

LONG _llseek(HFILE file, LONG offset, int origin) { return LONG(SeekHandle(file, offset, origin, INT32_MAX)); }

// ---------------------------------------------------------------------------
// Run-time library
// ---------------------------------------------------------------------------
int RtOpen(const char* path) {
    Resolved r;
    if (Resolve(path, Names::Classic, r)) return -1;
    int handle = OpenResolved(r, 0);
    if (handle < 0) return -1;
    if (Files[handle].device) return handle;
    if (DescriptorOf(Files[handle]) < 0) {
        CloseHandle(handle);
        return -1;
    }
    MakeBuffered(Files[handle]);
    return handle;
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
