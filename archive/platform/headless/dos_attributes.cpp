// DOS attributes and times of host files.
//
// Read-only is the host's write permission of a file, so that it shows in a
// listing and survives any copy. Hidden, system and archive (and read-only of
// a folder) live in the extended attribute "user.dos" of the file, together
// with the DOS date and time last set through DOS 5701h and the host time
// they were set at. When the host file system has no extended attributes, the
// same record is kept in memory for the life of the process, keyed by the
// file's device and inode. Nothing is ever written as an extra file.
//
// Most files need no record at all: a file without one has the archive bit
// alone (what DOS gives every file written), a folder no bit, and both the
// DOS time of their host modification time. A record is written only when
// the host's own metadata cannot hold the state: hidden or system, no
// archive bit on a file, read-only or archive on a folder, or a DOS time
// that the host time does not give back (out of range, or in an hour that
// the clock skips).
//
// The DOS date and time are also written into the host's modification time
// (local time, 2-second steps), so tools see them. Reading them back takes
// the recorded words while the host time is still the one they were set at
// (so even an out-of-range date comes back as it was set), and otherwise
// converts the host time.
//
// Every call reads the file's mode, times and record from the host, as
// Windows asks its file system each time: whatever another program changed
// is seen by the next call.
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>

#include "archive/platform/headless/dos_drives.h"

namespace dos {
namespace {

constexpr const char* XATTR_NAME = "user.dos";
constexpr WORD STORED_BITS = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
constexpr WORD SETTABLE_BITS = DOS_ATTR_READONLY | STORED_BITS;

struct Record {
    uint8_t magic;  // 'D'
    uint8_t attributes;
    uint8_t hasTime;
    uint8_t reserved;
    uint16_t dosDate;
    uint16_t dosTime;
    int64_t mtimeSec;
    int64_t mtimeNsec;
};

// The memory store, used only where extended attributes are not supported.
using Key = std::pair<dev_t, ino_t>;
std::map<Key, Record>* Memory = nullptr;

std::map<Key, Record>& MemoryStore() {
    if (!Memory) Memory = new std::map<Key, Record>;
    return *Memory;
}

bool Unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

mode_t CreationMode() {
    static mode_t mode = [] {
        mode_t mask = umask(0);
        umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}

// Reads the record of a file given by path (fd < 0) or by fd.
bool Load(const char* path, int fd, const struct stat& st, Record& rec) {
    ssize_t n = fd >= 0 ? fgetxattr(fd, XATTR_NAME, &rec, sizeof rec) : getxattr(path, XATTR_NAME, &rec, sizeof rec);
    if (n == ssize_t(sizeof rec) && rec.magic == 'D') return true;
    if (n < 0 && Unsupported(errno) && Memory) {
        auto found = Memory->find(Key(st.st_dev, st.st_ino));
        if (found != Memory->end()) {
            rec = found->second;
            return true;
        }
    }
    return false;
}

// st: the file's status, or null (then it is read when the memory store
// needs the file's identity).
// Whether the record is kept.
bool Save(const char* path, int fd, const struct stat* st, const Record& rec) {
    int r = fd >= 0 ? fsetxattr(fd, XATTR_NAME, &rec, sizeof rec, 0) : setxattr(path, XATTR_NAME, &rec, sizeof rec, 0);
    if (r == 0) return true;
    if (!Unsupported(errno)) return false;
    struct stat own;
    if (!st) {
        if ((fd >= 0 ? fstat(fd, &own) : stat(path, &own)) != 0) return false;
        st = &own;
    }
    MemoryStore()[Key(st->st_dev, st->st_ino)] = rec;
    return true;
}

bool SameRecord(const Record& a, const Record& b) { return memcmp(&a, &b, sizeof a) == 0; }

Record Empty() {
    Record rec;
    memset(&rec, 0, sizeof rec);
    rec.magic = 'D';
    return rec;
}

// What a file or folder without a record reads as.
Record Implied(bool isDir) {
    Record rec = Empty();
    if (!isDir) rec.attributes = DOS_ATTR_ARCHIVE;
    return rec;
}

void ToDos(const struct timespec& t, WORD& date, WORD& time) {
    time_t seconds = t.tv_sec;
    struct tm tm;
    if (!localtime_r(&seconds, &tm) || tm.tm_year < 80) {
        date = (1 << 5) | 1;  // 1980-01-01 00:00:00, the earliest DOS time
        time = 0;
        return;
    }
    if (tm.tm_year > 207) {
        date = WORD((127 << 9) | (12 << 5) | 31);
        time = WORD((23 << 11) | (59 << 5) | 29);
        return;
    }
    date = WORD(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    time = WORD((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

// The host time of a DOS date and time, read as local time.
time_t FromDos(WORD date, WORD time) {
    struct tm tm;
    memset(&tm, 0, sizeof tm);
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    return mktime(&tm);
}

bool SameTime(const Record& rec, const struct stat& st) {
    return rec.mtimeSec == int64_t(st.st_mtim.tv_sec) && rec.mtimeNsec == int64_t(st.st_mtim.tv_nsec);
}

}  // namespace

WORD ReadInfo(const std::string& host, DosInfo& info) {
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return ErrorFromErrno(errno);
    Record rec;
    bool known = Load(host.c_str(), -1, st, rec);
    info.isDir = S_ISDIR(st.st_mode);
    info.size = st.st_size;
    WORD attributes = known ? rec.attributes : Implied(info.isDir).attributes;
    if (info.isDir) {
        attributes = WORD((attributes & (STORED_BITS | DOS_ATTR_READONLY)) | DOS_ATTR_DIRECTORY);
    } else {
        attributes &= STORED_BITS;
        if (!(st.st_mode & S_IWUSR)) attributes |= DOS_ATTR_READONLY;
    }
    info.attributes = attributes;
    if (known && rec.hasTime && SameTime(rec, st)) {
        info.dosDate = rec.dosDate;
        info.dosTime = rec.dosTime;
    } else {
        ToDos(st.st_mtim, info.dosDate, info.dosTime);
    }
    return 0;
}

WORD SetAttributes(const std::string& host, WORD attributes) {
    if (attributes & ~SETTABLE_BITS) return DOS_ERROR_ACCESS_DENIED;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return ErrorFromErrno(errno);
    const bool isDir = S_ISDIR(st.st_mode);
    Record rec;
    if (!Load(host.c_str(), -1, st, rec)) rec = Implied(isDir);
    const Record before = rec;
    if (isDir) {
        rec.attributes = uint8_t(attributes & (STORED_BITS | DOS_ATTR_READONLY));
    } else {
        rec.attributes = uint8_t(attributes & STORED_BITS);
        const mode_t mode = st.st_mode & 07777;
        const mode_t wanted = (attributes & DOS_ATTR_READONLY) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
        if (wanted != mode && chmod(host.c_str(), wanted) != 0) return ErrorFromErrno(errno);
    }
    // Unchanged, nothing is written: a file without a record keeps none.
    if (!SameRecord(rec, before)) Save(host.c_str(), -1, &st, rec);
    return 0;
}

void RecordNewFile(int fd, bool isNew, WORD attributes) {
    struct stat st;
    mode_t mode;
    if (isNew) {
        mode = CreationMode();
    } else {
        if (fstat(fd, &st) != 0) return;
        mode = st.st_mode & 07777;
    }
    Record rec = Implied(false);
    rec.attributes |= uint8_t(attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM));
    // A plain new file needs no record; a file cut to length loses its old one.
    const bool store = rec.attributes != DOS_ATTR_ARCHIVE;
    bool saved = true;
    if (isNew && Memory && fstat(fd, &st) == 0) Memory->erase(Key(st.st_dev, st.st_ino));  // a reused inode
    if (store) {
        saved = Save(nullptr, fd, isNew ? nullptr : &st, rec);
    } else if (!isNew && fremovexattr(fd, XATTR_NAME) != 0) {
        if (Unsupported(errno) && Memory)
            Memory->erase(Key(st.st_dev, st.st_ino));
        else if (errno != ENODATA)
            saved = false;
    }
    mode_t wanted = mode;
    if (attributes & DOS_ATTR_READONLY)
        wanted = mode & ~mode_t(0222);
    else if (!(mode & S_IWUSR))
        wanted = mode | S_IWUSR;
    if (saved && wanted != mode) fchmod(fd, wanted);
}

void MarkArchive(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    Record rec;
    if (!Load(nullptr, fd, st, rec)) return;  // without a record: archive already
    if (rec.attributes & DOS_ATTR_ARCHIVE) return;
    rec.attributes |= DOS_ATTR_ARCHIVE;
    Save(nullptr, fd, &st, rec);
}

bool DosTimeConvertible(WORD dosDate, WORD dosTime) {
    static const unsigned char days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned year = 1980u + (dosDate >> 9), month = (dosDate >> 5) & 15, day = dosDate & 31;
    if (month < 1 || month > 12 || day < 1) return false;
    bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    unsigned length = days[month - 1] + (month == 2 && leap ? 1u : 0u);
    return day <= length && (dosTime >> 11) <= 23 && ((dosTime >> 5) & 63) <= 59 && (dosTime & 31) <= 29;
}

WORD SetFileTime(int fd, WORD dosDate, WORD dosTime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = FromDos(dosDate, dosTime);
    times[1].tv_nsec = 0;
    const bool timeSet = times[1].tv_sec != time_t(-1);
    if (timeSet && futimens(fd, times) != 0) return ErrorFromErrno(errno);
    struct stat st;
    if (fstat(fd, &st) != 0) return ErrorFromErrno(errno);
    Record rec;
    const bool stored = Load(nullptr, fd, st, rec);
    // Without a record the host time alone serves when it gives the same
    // words back.
    WORD backDate = 0, backTime = 0;
    ToDos(st.st_mtim, backDate, backTime);
    if (!stored && timeSet && backDate == dosDate && backTime == dosTime) return 0;
    if (!stored) rec = Implied(S_ISDIR(st.st_mode));
    rec.hasTime = 1;
    rec.dosDate = dosDate;
    rec.dosTime = dosTime;
    rec.mtimeSec = st.st_mtim.tv_sec;
    rec.mtimeNsec = st.st_mtim.tv_nsec;
    Save(nullptr, fd, &st, rec);
    return 0;
}

void ForgetFile(const std::string& host) {
    if (!Memory) return;
    struct stat st;
    if (stat(host.c_str(), &st) == 0) Memory->erase(Key(st.st_dev, st.st_ino));
}

void ResetAttributeStore() {
    delete Memory;
    Memory = nullptr;
}

}  // namespace dos
