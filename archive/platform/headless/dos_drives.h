// The DOS side of the headless platform, shared by its source files: drive
// letters on host folders, path resolution with DOS name rules, the table of
// open DOS handles and the store of DOS attributes and times.
//
// Nothing here is visible to the program; it sees only the door
// (windows_api.h). Tests reach the same state through headless_fs.h.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/platform/windows_api.h"

namespace dos {

constexpr int DRIVE_COUNT = 26;
constexpr size_t MAX_PATH_CHARS = 259;  // characters of a DOS path, without the NUL
constexpr size_t MAX_NAME_CHARS = 255;  // characters of one long name
constexpr int FIRST_HANDLE = 5;         // 0 .. 4 are the standard devices on DOS
constexpr int HANDLE_LIMIT = 255;       // handles are 5 .. 254

// DOS error codes used internally beyond those of the door.
constexpr WORD ERROR_INVALID_ACCESS = 12;

// One open DOS handle. A plain record in a zero-initialised array, so that
// the table needs no constructor and a handle is found by indexing.
struct OpenFile {
    int fd;
    uint8_t used;
    uint8_t writable;
    uint8_t written;     // data written through this handle since it was opened
    uint8_t archiveSet;  // the archive bit is already recorded for the file
    uint8_t drive;       // 0 = A:
    uint8_t device;      // 1 + the index of the device (DeviceName) it is open on; 0 for a file
};
extern OpenFile Files[HANDLE_LIMIT];

// The open file behind a handle, or null.
inline OpenFile* FileOf(int handle) {
    if (handle < FIRST_HANDLE || handle >= HANDLE_LIMIT || !Files[handle].used) return nullptr;
    return &Files[handle];
}
// A free handle for fd, or -1 when the table is full (the caller closes fd).
int AllocHandle(int fd, bool writable, int drive);
void CloseAllHandles();
// Frees what a handle holds besides its descriptor (its host path).
void ReleaseHandle(OpenFile& f);

// How the last component of a path is named when it is created, and how
// lenient a lookup is.
//   Classic: DOS 3Ch/39h/41h style. A lookup that finds nothing tries the
//            name cut to 8.3; a new name is upper-cased and cut to 8.3, and
//            characters DOS forbids are refused.
//   Long:    the long-name functions. A new name is kept as given (trailing
//            dots and spaces dropped, as Windows does).
enum class Names { Classic, Long };

// A DOS path resolved onto the host.
struct Resolved {
    int drive = 0;        // 0 = A:
    bool exists = false;  // the last component exists
    bool isRoot = false;
    bool isDir = false;      // when it exists
    std::string host;        // host path of the target (existing, or to be created)
    std::string parentHost;  // host folder that holds the target (the root for the root)
    std::string name;        // DOS name of the target, or the DOS name to create
    std::string hostName;    // the same name on the host
    std::string dos;         // full DOS path with the names as stored ("C:\Lumora\misc")
    std::string shortDos;    // the same with every component's 8.3 alias
    int device = -1;         // the last component names a device (index for DeviceName); no host path then
};

// DOS devices: a path whose last component is one of these names (any case,
// any extension, in any folder) is the device, never a file in the drive
// folder. DeviceOf gives the index of the device a component names, or -1.
constexpr int DEVICE_COUNT = 25;
const char* DeviceName(int index);
int DeviceOf(std::string_view component);
// Bytes written to each device since the last reset.
extern uint64_t DeviceBytes[DEVICE_COUNT];

// Resolves path, after reading the change queue (so every change the host
// made before is seen). Returns 0 (also when only the last component is
// missing: then exists is false) or a DOS error: 3 for a missing or invalid
// folder on the way, an unmapped drive, a step above the root or a path that
// is too long; 5 for a symbolic link that leads out of the drive.
WORD Resolve(const char* path, Names names, Resolved& out);
// As Resolve, and when the target does not exist, computes the name it is
// created with (name, host, dos). Error 3 for a name that cannot be created.
WORD ResolveForCreate(const char* path, Names names, Resolved& out);

bool DriveReadOnly(int drive);
// Whether drive holds no file of 4 GB or more, as FAT does (ARCHIVE_FAT_x).
bool DriveIsFat(int drive);
// The largest size of a file on a FAT drive.
#define FAT_LARGEST_FILE 0xFFFFFFFFull
// How many of count bytes a write may add on drive before it is full (the
// ARCHIVE_FULL_x switch), and takes them from its room.
UINT TakeRoom(int drive, UINT count);
// Names of new files created by _lcreat/_lopen: long names in a world with
// long-name support (Windows 3.95), classic ones in Windows 3.10.
Names WindowsFileNames();
bool LongNameServices();

// Character sets (dos_codepage.cpp). DOS names are code page 437 bytes; on
// the host they are stored as UTF-8.
std::string OemNameToHost(const std::string& oem);
// The DOS form of a host name; false when some character has no code page
// 437 form (it becomes '_'). A name that is not UTF-8 is taken byte for byte.
bool HostNameToOem(const std::string& host, std::string& oem);
// Windows (1252) text in code page 437, as KERNEL converts file names before
// it hands them to DOS.
std::string AnsiToOemText(const char* ansi);
unsigned char UpperOem(unsigned char c);

// Keeps the name cache in step with the platform's own changes at once
// (hostName: the name as stored on the host).
void NoteCreated(const std::string& parentHost, const std::string& hostName, bool isDir);
void NoteRemoved(const std::string& parentHost, const std::string& hostName);

// Host errno of a failed call as a DOS error.
WORD ErrorFromErrno(int err);

// Windows version word (low byte major, high byte minor).
DWORD VersionWord();

// DOS path of a host file (real path), when it lies inside a mapped drive.
bool DosPathOfHost(const std::string& hostReal, std::string& dos);
// Maps a free drive letter (Z: downwards) read-only onto folder, or finds the
// one already mapped there; returns its index or -1.
int MapReadOnlyDrive(const std::string& folder);

// ---------------------------------------------------------------------------
// Handles and files (dos_files.cpp)
// ---------------------------------------------------------------------------
// Opens an existing file for DOS access 0 (read), 1 (write), 2 (both):
// a handle, or minus the DOS error.
int OpenResolved(const Resolved& r, int access);
// DOS 3Ch: creates or truncates; a handle, or minus the DOS error.
int CreateResolved(const Resolved& r, WORD attributes);
// 0 or a DOS error.
WORD CloseHandle(int handle);
WORD MakeFolderAt(const char* path, Names names);
WORD RemoveFileAt(const char* path, Names names);

// ---------------------------------------------------------------------------
// Attributes and times (dos_attributes.cpp)
// ---------------------------------------------------------------------------
struct DosInfo {
    bool isDir = false;
    int64_t size = 0;
    WORD attributes = 0;  // DOS attributes, DOS_ATTR_DIRECTORY included
    WORD dosDate = 0;
    WORD dosTime = 0;
};
// 0 or a DOS error.
WORD ReadInfo(const std::string& host, DosInfo& info);
// 4301h on a resolved file or folder: 0 or a DOS error.
WORD SetAttributes(const std::string& host, WORD attributes);
// Records the attributes of a file just created through fd (read-only goes
// into the host's write permission, the others into the store). isNew: the
// file was made by this create (its mode is the one the umask gives).
void RecordNewFile(int fd, bool isNew, WORD attributes);
// Adds the archive bit to the file behind fd (it was written).
void MarkArchive(int fd);
// Whether Windows converts the DOS date and time to a file time: a real
// calendar day (month 1..12, the day within its month, leap years as the
// Gregorian calendar has them), hours 0..23, minutes 0..59 and a seconds
// field of 0..29. Windows refuses the rest, so 5701h does here too.
bool DosTimeConvertible(WORD dosDate, WORD dosTime);
// 5701h on the file open as fd: 0 or a DOS error.
WORD SetFileTime(int fd, WORD dosDate, WORD dosTime);
// Forgets what the store knows about a removed file.
void ForgetFile(const std::string& host);
void ResetAttributeStore();

// ---------------------------------------------------------------------------
// Inside the DOS side: the shared state and the steps of a lookup
// ---------------------------------------------------------------------------
// Name rules (dos_names.cpp).
char Upper(char c);
std::string UpperName(const std::string& s);
// A valid 8.3 name (any letter case).
bool IsShortName(const std::string& name);
// The name a classic lookup also tries: base cut to 8, extension to 3.
std::string CutTo83(const std::string& upper);
// The names that classic and long-name creates store; false for a name that
// cannot be created.
bool ClassicNewName(const std::string& given, std::string& out);
bool LongNewName(const std::string& given, std::string& out);
// Stem and extension of the ~N alias of a long name, and the alias itself.
void AliasParts(const std::string& name, std::string& stem, std::string& ext);
std::string AliasWithTail(const std::string& stem, const std::string& ext, unsigned n);

inline std::string Join(const std::string& dir, const std::string& name) {
    return dir.size() && dir.back() == '/' ? dir + name : dir + "/" + name;
}

enum : uint8_t { TYPE_UNKNOWN, TYPE_FILE, TYPE_DIR, TYPE_LINK };

struct EntryInfo {
    std::string dosName;  // the host name in code page 437
    std::string alias;    // upper-case 8.3 name under which DOS also finds it
    bool lossy = false;   // dosName is not exact: found by its alias only
    uint8_t type = TYPE_UNKNOWN;

    // The DOS name that finds this entry.
    const std::string& Shown() const { return lossy ? alias : dosName; }
};

// One host folder's names. Built by one scan; kept exact afterwards by
// inotify events and by the platform's own changes, so that a lookup never
// scans again.
struct DirCache {
    // Keyed by text, found by any view of it (a lookup builds no string).
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    template <typename T>
    using Map = std::unordered_map<std::string, T, Hash, std::equal_to<>>;
    using Entry = Map<EntryInfo>::value_type;

    int wd = -1;                            // inotify watch, or -1 (the unwatched record)
    std::vector<std::string> paths;         // host paths that lead to this folder
    Map<EntryInfo> entries;                 // host name
    Map<std::vector<std::string>> byUpper;  // upper DOS name -> host names
    Map<std::string> byAlias;               // alias -> host name
    Map<unsigned> nextTail;                 // stem.ext -> N
};

struct Drive {
    bool mapped = false;
    bool readOnly = false;
    bool createOnUse = false;      // the default C: folder, made when first used
    int64_t room = -1;             // bytes that writes may still add; -1: no limit (ARCHIVE_FULL_x)
    bool fat = false;              // no file of 4 GB or more (ARCHIVE_FAT_x)
    std::string root;              // host folder as mapped
    std::string rootReal;          // its real path, for the escape check of links
    std::vector<std::string> cwd;  // current directory: DOS names below the root
};

struct State {
    Drive drives[DRIVE_COUNT];
    int current = 2;  // C:
    DWORD version = 0x5F03;
    std::string modulePath;  // GetModuleFileName's answer when not empty
    int notify = -1;
    std::unordered_map<std::string, DirCache*> byPath;
    std::unordered_map<int, DirCache*> byWatch;
    std::vector<std::unique_ptr<DirCache>> all;
    std::unique_ptr<DirCache> unwatched;  // the last folder scanned without a watch

    ~State();  // closes the inotify instance
};

// The state, built from the environment on first use (dos_drives.cpp).
State& DosState();
extern State* TheState;
extern bool WatchHost;  // use inotify when the host has it
// Creates the default C: folder when it is first used.
void MakeDefaultFolder(Drive& d);
void SetDrive(State& s, int index, const std::string& root, bool readOnly);
std::string NormaliseRoot(const char* folder);

// The name cache (dos_cache.cpp).
void AddName(DirCache& cache, const std::string& name, uint8_t type);
void RemoveName(DirCache& cache, const std::string& name);
void DropAll(State& s);
void Drain(State& s);
DirCache* CacheOf(State& s, const std::string& host);
// The entry that the DOS name component finds in the folder, or null.
DirCache::Entry* Lookup(DirCache& cache, std::string_view component, Names names);
// The type of the entry at host path, asked of the host when not known yet.
uint8_t TypeOf(EntryInfo& info, const std::string& host);

// Whether real (a real host path) lies inside the drive's folder (dos_walk.cpp).
bool InsideRoot(const Drive& d, const std::string& real);
// The DOS names below the root of a resolved path (a current directory).
std::vector<std::string> ComponentsOf(const Resolved& r);

}  // namespace dos
