// DOS drives on host folders: the drive table and its set-up from the
// environment, the default C: folder, the version setting, the room of a
// full drive, the current drive and directories, and the test controls.
//
// The state is built on first use (from the environment) and reached through
// a pointer, so nothing here runs before main().
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/platform/headless/dos_drives.h"
#include "archive/platform/headless/headless_fs.h"

namespace dos {

// Null until DosState() first builds the state. HeadlessFsReset deletes it, so a State& must not
// be kept across a reset.
State* TheState = nullptr;
// Kept outside State so that the choice survives HeadlessFsReset: InitFromEnvironment reads it for
// each state it builds.
bool WatchHost = true;  // use inotify when the host has it

namespace {

// Turns "major.minor" into a word with the major version in the low byte: "3.1" gives 3 and 10, so
// 0x0A03. Missing or malformed text gives 0x5F03, which is 3.95.
DWORD ParseVersion(const char* text) {
    if (!text || !*text) return 0x5F03;
    char* end = nullptr;
    long major = strtol(text, &end, 10);
    if (end == text || major < 0 || major > 255) return 0x5F03;
    long minor = 0;
    if (*end == '.') {
        const char* digits = end + 1;
        long value = strtol(digits, &end, 10);
        if (end == digits || value < 0) return 0x5F03;
        // "3.1" is 3.10: the minor version counts hundredths.
        minor = (end - digits == 1) ? value * 10 : value;
        // The minor version has one byte of the word, so "3.300" falls back to the default as a
        // whole.
        if (minor > 255) return 0x5F03;
    }
    if (*end != 0) return 0x5F03;
    return DWORD(major) | (DWORD(minor) << 8);
}

// Drives are mapped before the room and FAT switches are read, because SetDrive replaces the whole
// Drive record and would wipe them.
void InitFromEnvironment(State& s) {
    s.notify = WatchHost ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
    bool any = false;
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        char name[] = "ARCHIVE_DRIVE_?";
        // sizeof counts the closing NUL, so index sizeof - 2 is the '?': i = 2 makes
        // ARCHIVE_DRIVE_C.
        name[sizeof name - 2] = char('A' + i);
        const char* folder = getenv(name);
        if (folder && *folder) {
            SetDrive(s, i, NormaliseRoot(folder), false);
            any = true;
        }
    }
    if (!any) {
        // A private folder under the temp directory, so that a program run
        // without any setting never writes where it should not.
        const char* tmp = getenv("TMPDIR");
        // The user id in the name keeps users who share a temp directory apart. Nothing is created
        // yet; MakeDefaultFolder does that.
        std::string root = Join(tmp && *tmp ? tmp : P_tmpdir, "archive-drive-c-" + std::to_string(getuid()));
        SetDrive(s, 2, root, false);
        // Must follow SetDrive, which resets this flag to false.
        s.drives[2].createOnUse = true;
    }
    // C: is current when it is mapped, otherwise the lowest mapped letter: with only D: and F:
    // set, D:.
    s.current = 2;
    if (!s.drives[2].mapped)
        for (int i = 0; i < DRIVE_COUNT; ++i)
            if (s.drives[i].mapped) {
                s.current = i;
                break;
            }
    s.version = ParseVersion(getenv("ARCHIVE_WINVER"));
    for (int i = 0; i < DRIVE_COUNT; ++i) {
        char name[] = "ARCHIVE_FULL_?";
        name[sizeof name - 2] = char('A' + i);
        const char* bytes = getenv(name);
        char* end = nullptr;
        long long room = (bytes && *bytes) ? strtoll(bytes, &end, 10) : -1;
        // The text must be a whole number: "10k" stops at 'k' and leaves the drive without a
        // limit, while "0" makes it full from the start.
        if (room >= 0 && end && *end == 0) s.drives[i].room = room;
        char fat[] = "ARCHIVE_FAT_?";
        fat[sizeof fat - 2] = char('A' + i);
        const char* value = getenv(fat);
        s.drives[i].fat = value && *value && strcmp(value, "0") != 0;
    }
}

}  // namespace

State::~State() {
    if (notify >= 0) close(notify);
}

State& DosState() {
    if (!TheState) {
        TheState = new State;
        InitFromEnvironment(*TheState);
    }
    return *TheState;
}

// Makes the folder absolute, so that a later change of the process's working directory does not
// move the drive. From /home, "data/" becomes "/home/data"; "/" keeps its slash. Symbolic links
// stay as they are.
std::string NormaliseRoot(const char* folder) {
    std::string root(folder);
    if (root.empty()) return root;
    if (root[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) root = Join(cwd, root);
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return root;
}

// Starts from a fresh record: the current directory, room, FAT flag and createOnUse of an earlier
// mapping are lost.
void SetDrive(State& s, int index, const std::string& root, bool readOnly) {
    Drive& d = s.drives[index];
    d = Drive();
    d.mapped = true;
    d.readOnly = readOnly;
    d.root = root;
    // realpath fails for a folder that does not exist yet, such as the default C: folder; the
    // given root then stands in for the real path.
    char* real = realpath(root.c_str(), nullptr);
    d.rootReal = real ? real : root;
    free(real);
}

// Creates the default C: folder. One that exists already is used only when it
// is a real folder of this user; otherwise a fresh private one is made.
void MakeDefaultFolder(Drive& d) {
    d.createOnUse = false;
    // The result is not needed: whether the folder is new or was there before, the lstat check
    // decides if it can be used.
    mkdir(d.root.c_str(), 0700);
    struct stat st;
    // lstat does not follow a symbolic link, so a link at this path fails the S_ISDIR test and a
    // fresh folder is made.
    if (lstat(d.root.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return;
    std::string pattern = d.root + "-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (mkdtemp(buffer.data())) {
        d.root = buffer.data();
        d.rootReal = d.root;
    }
}

bool DriveReadOnly(int drive) {
    State& s = DosState();
    return drive >= 0 && drive < DRIVE_COUNT && s.drives[drive].readOnly;
}

// Grants a partial count when room runs short: with 100 bytes left, a request for 300 returns 100
// and the next returns 0. Room stops at 0 and so never turns into the negative value that means no
// limit.
UINT TakeRoom(int drive, UINT count) {
    State& s = DosState();
    if (drive < 0 || drive >= DRIVE_COUNT || s.drives[drive].room < 0) return count;
    int64_t& room = s.drives[drive].room;
    UINT fits = room < int64_t(count) ? UINT(room) : count;
    room -= fits;
    return fits;
}

// False only for versions 3.00 to 3.11; the default 3.95 has minor 95 and passes.
bool LongNameServices() {
    DWORD v = DosState().version;
    return LOBYTE(v) != 3 || HIBYTE(v) > 11;
}

Names WindowsFileNames() { return LongNameServices() ? Names::Long : Names::Classic; }

// Errors without a case of their own, EACCES and ENOSPC among them, become access denied.
WORD ErrorFromErrno(int err) {
    switch (err) {
        case ENOENT: return DOS_ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP: return DOS_ERROR_PATH_NOT_FOUND;
        case EMFILE:
        case ENFILE: return DOS_ERROR_TOO_MANY_FILES;
        case EBADF: return DOS_ERROR_INVALID_HANDLE;
        case EEXIST: return DOS_ERROR_FILE_EXISTS;
        default: return DOS_ERROR_ACCESS_DENIED;
    }
}

DWORD VersionWord() { return DosState().version; }

// Roots are compared as plain text, so another spelling of the same folder takes another letter. A
// writable mapping of the folder is not reused.
int MapReadOnlyDrive(const std::string& folder) {
    State& s = DosState();
    for (int i = DRIVE_COUNT - 1; i >= 0; --i)
        if (s.drives[i].mapped && s.drives[i].readOnly && s.drives[i].root == folder) return i;
    // Stops at index 2, so A: and B: are not handed out.
    for (int i = DRIVE_COUNT - 1; i >= 2; --i)
        if (!s.drives[i].mapped) {
            SetDrive(s, i, folder, true);
            return i;
        }
    return -1;
}

}  // namespace dos

// ---------------------------------------------------------------------------
// Run-time library: drives and directories
// ---------------------------------------------------------------------------
using namespace dos;

int RtGetDrive() { return DosState().current + 1; }

int RtSetDrive(int drive) {
    State& s = DosState();
    if (drive < 1 || drive > DRIVE_COUNT || !s.drives[drive - 1].mapped) return -1;
    s.current = drive - 1;
    return 0;
}

// The root gives "C:\", a deeper folder "C:\ONE\TWO" without a closing backslash. size includes
// the NUL, so the root needs 4; a buffer that is too small is left untouched.
int RtGetCurrentDir(char* buffer, int size) {
    State& s = DosState();
    std::string dir = std::string(1, char('A' + s.current)) + ":";
    for (auto& c : s.drives[s.current].cwd) dir += "\\" + c;
    if (s.drives[s.current].cwd.empty()) dir += "\\";
    if (!buffer || size <= 0 || dir.size() + 1 > size_t(size)) return -1;
    memcpy(buffer, dir.c_str(), dir.size() + 1);
    return 0;
}

// Sets the directory of the drive that path names, without making that drive current. Resolve also
// succeeds when only the last component is missing, hence the test of exists.
int RtChangeDir(const char* path) {
    Resolved r;
    if (Resolve(path, Names::Classic, r) || !r.exists || !r.isDir) return -1;
    DosState().drives[r.drive].cwd = ComponentsOf(r);
    return 0;
}

const char* RtGetEnv(const char* name) { return name ? getenv(name) : nullptr; }

// ---------------------------------------------------------------------------
// Test control (headless_fs.h)
// ---------------------------------------------------------------------------
void HeadlessFsReset() {
    CloseAllHandles();
    HeadlessFsSetReadError(nullptr, -1);
    memset(DeviceBytes, 0, sizeof DeviceBytes);
    // Deleting the state closes its inotify instance and frees the folder caches it owns. The
    // pointer must be null before DosState() below, which then reads the environment again.
    delete TheState;
    TheState = nullptr;
    ResetAttributeStore();
    DosState();
}

// A null folder unmaps the letter, an empty one is refused. Either change drops the name cache,
// and a new mapping clears room and FAT settings, so set those afterwards.
bool HeadlessFsMapDrive(char letter, const char* hostFolder, bool readOnly) {
    int i = Upper(letter) - 'A';
    if (i < 0 || i >= DRIVE_COUNT) return false;
    State& s = DosState();
    if (!hostFolder) {
        s.drives[i] = Drive();
        DropAll(s);
        return true;
    }
    if (!*hostFolder) return false;
    SetDrive(s, i, NormaliseRoot(hostFolder), readOnly);
    DropAll(s);
    return true;
}

bool HeadlessFsSetDriveFat(char letter, bool fat) {
    int i = Upper(letter) - 'A';
    if (i < 0 || i >= DRIVE_COUNT) return false;
    DosState().drives[i].fat = fat;
    return true;
}

bool dos::DriveIsFat(int drive) {
    State& s = DosState();
    return drive >= 0 && drive < DRIVE_COUNT && s.drives[drive].fat;
}

bool HeadlessFsSetDriveRoom(char letter, long long bytes) {
    int i = Upper(letter) - 'A';
    if (i < 0 || i >= DRIVE_COUNT) return false;
    DosState().drives[i].room = bytes < 0 ? -1 : bytes;
    return true;
}

void HeadlessFsSetHostWatching(bool watch) {
    WatchHost = watch;
    State& s = DosState();
    // The cached folders hold watch numbers of the old inotify instance, so they go before it is
    // closed and replaced.
    DropAll(s);
    if (s.notify >= 0) close(s.notify);
    s.notify = watch ? inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1;
}

std::string HeadlessFsDriveFolder(char letter) {
    int i = Upper(letter) - 'A';
    if (i < 0 || i >= DRIVE_COUNT) return std::string();
    State& s = DosState();
    return s.drives[i].mapped ? s.drives[i].root : std::string();
}

// Does not ask whether the target exists, unlike HeadlessFsShortPath; empty means that Resolve
// failed.
std::string HeadlessFsHostPath(const char* dosPath) {
    Resolved r;
    if (Resolve(dosPath, Names::Long, r)) return std::string();
    return r.host;
}

std::string HeadlessFsShortPath(const char* dosPath) {
    Resolved r;
    if (Resolve(dosPath, Names::Long, r) || !r.exists) return std::string();
    return r.shortDos;
}

// Each output pointer may be null, and none is written when an error is returned.
int HeadlessFsGetHostInfo(const char* hostPath, WORD* attributes, WORD* dosDate, WORD* dosTime) {
    if (!hostPath) return DOS_ERROR_FILE_NOT_FOUND;
    DosInfo info;
    WORD err = ReadInfo(hostPath, info);
    if (err) return err;
    if (attributes) *attributes = info.attributes;
    if (dosDate) *dosDate = info.dosDate;
    if (dosTime) *dosTime = info.dosTime;
    return 0;
}

int HeadlessFsGetInfo(const char* dosPath, WORD* attributes, WORD* dosDate, WORD* dosTime) {
    Resolved r;
    WORD err = Resolve(dosPath, Names::Long, r);
    if (err) return err;
    if (!r.exists) return DOS_ERROR_FILE_NOT_FOUND;
    return HeadlessFsGetHostInfo(r.host.c_str(), attributes, dosDate, dosTime);
}

// Takes effect at once for name rules too, since LongNameServices reads the version on each call.
void HeadlessFsSetVersion(DWORD version) { DosState().version = version & 0xFFFF; }

int HeadlessFsSetCurrent(char letter, const char* dir) {
    int i = Upper(letter) - 'A';
    State& s = DosState();
    if (i < 0 || i >= DRIVE_COUNT || !s.drives[i].mapped) return DOS_ERROR_PATH_NOT_FOUND;
    // Set before dir is resolved, so that a dir without a drive letter refers to the new drive.
    // The drive stays changed even when dir then gives an error.
    s.current = i;
    if (!dir) return 0;
    Resolved r;
    WORD err = Resolve(dir, Names::Long, r);
    if (err) return err;
    if (!r.exists || !r.isDir) return DOS_ERROR_PATH_NOT_FOUND;
    s.drives[r.drive].cwd = ComponentsOf(r);
    return 0;
}

// Null or a name that is no device gives 0, the same as a device without output.
uint64_t HeadlessFsDeviceBytes(const char* device) {
    int i = device ? DeviceOf(device) : -1;
    return i < 0 ? 0 : DeviceBytes[i];
}
