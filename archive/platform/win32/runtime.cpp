// The run-time library's file, environment and directory services on Win32.
// Paths are DOS paths, in the OEM code page, and reach Win32 through
// WindowsPath; the paths and values given back are in the OEM code page too.
// RtOpen alone takes its path as it is: the program opens only its own
// executable, by the name GetModuleFileName gives in the Windows code page.
#include "archive/platform/win32/handles.h"

namespace {

// A Win32 environment value is at most 32,767 characters; the buffer sits in
// zero-filled data and costs nothing in the file.
char EnvironmentValue[32768];

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int DriveNumber(char letter) { return (letter & ~0x20) - 'A' + 1; }

// The current directory of the process ("C:\LUMORA"), as a DOS path; 0 when
// it does not fit.
DWORD CurrentDirectory(char* buffer, DWORD size) {
    const DWORD length = GetCurrentDirectoryA(size, buffer);
    if (length == 0 || length >= size) return 0;
    CharToOemA(buffer, buffer);
    return length;
}

}  // namespace

int RtOpen(const char* path) {
    const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    const int number = HandleAdd(file);
    if (number < 0) CloseHandle(file);
    return number;
}

int RtRead(int handle, void* buffer, unsigned count) {
    const HANDLE file = HandleGet(handle);
    DWORD done = 0;
    if (file == INVALID_HANDLE_VALUE || !ReadFile(file, buffer, count, &done, nullptr)) return -1;
    return (int)done;
}

int64_t RtSeek(int handle, int64_t offset, int origin) {
    static const DWORD method[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    const HANDLE file = HandleGet(handle);
    if (file == INVALID_HANDLE_VALUE || origin < RT_SEEK_SET || origin > RT_SEEK_END) return -1;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(file, distance, &position, method[origin])) return -1;
    return position.QuadPart;
}

uint64_t RtLargestFile(const char* dosPath) {
    // The file system of the path's drive, by its root "C:\"; a network
    // path is not judged, and the file is tried.
    const char root[4] = {dosPath[0], ':', '\\', 0};
    char system[16];
    if (dosPath[1] != ':' || !GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, system, sizeof system))
        return UINT64_MAX;
    // FAT and FAT32 (exFAT holds large files).
    return system[0] == 'F' && system[1] == 'A' && system[2] == 'T' ? 0xFFFFFFFFull : UINT64_MAX;
}

int RtClose(int handle) {
    const HANDLE file = HandleRemove(handle);
    if (file == INVALID_HANDLE_VALUE) return -1;
    return CloseHandle(file) ? 0 : -1;
}

int RtStat(const char* dosPath, RtFileStatus* status) {
    char path[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!WindowsPath(dosPath, path) || !GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    status->isDirectory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    status->size =
        (data.nFileSizeHigh != 0 || data.nFileSizeLow > 0x7FFFFFFF) ? 0x7FFFFFFF : (int32_t)data.nFileSizeLow;
    status->attributes = (WORD)(data.dwFileAttributes & (DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM |
                                                         DOS_ATTR_DIRECTORY | DOS_ATTR_ARCHIVE));
    status->dosDate = 0;
    status->dosTime = 0;
    if (!FileTimeToDosLocal(&data.ftLastWriteTime, &status->dosDate, &status->dosTime))
        status->dosDate = status->dosTime = 0;
    return 0;
}

int RtMakeDir(const char* dosPath) {
    char path[MAX_PATH];
    return WindowsPath(dosPath, path) && CreateDirectoryA(path, nullptr) ? 0 : -1;
}

int RtRemove(const char* dosPath) {
    char path[MAX_PATH];
    return WindowsPath(dosPath, path) && DeleteFileA(path) ? 0 : -1;
}

const char* RtGetEnv(const char* name) {
    const DWORD length = GetEnvironmentVariableA(name, EnvironmentValue, sizeof EnvironmentValue);
    if (length == 0) {
        // Set but empty is still set.
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? nullptr : (EnvironmentValue[0] = '\0', EnvironmentValue);
    }
    if (length >= sizeof EnvironmentValue) return nullptr;
    // DOS's environment is OEM text, and a value such as TEMP is a DOS path.
    CharToOemA(EnvironmentValue, EnvironmentValue);
    return EnvironmentValue;
}

int RtGetDrive() {
    char directory[MAX_PATH];
    if (!CurrentDirectory(directory, sizeof directory) || !IsLetter(directory[0]) || directory[1] != ':')
        return 3;  // a UNC current directory: report C:, where DOS would be
    return DriveNumber(directory[0]);
}

int RtSetDrive(int drive) {
    if (drive < 1 || drive > 26) return -1;
    // "X:" alone goes to the drive's own current directory, as DOS does.
    const char path[3] = {(char)('A' + drive - 1), ':', '\0'};
    return SetCurrentDirectoryA(path) ? 0 : -1;
}

int RtGetCurrentDir(char* buffer, int size) {
    if (size <= 0) return -1;
    return CurrentDirectory(buffer, (DWORD)size) ? 0 : -1;
}

int RtChangeDir(const char* dosPath) {
    char path[MAX_PATH];
    if (!WindowsPath(dosPath, path)) return -1;
    // A path on another drive changes that drive's current directory, not
    // the current drive. Win32 keeps the other drives' directories in the
    // environment variables "=X:", which is where this one goes.
    if (IsLetter(path[0]) && path[1] == ':' && DriveNumber(path[0]) != RtGetDrive()) {
        char full[MAX_PATH];
        const DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
        if (length == 0 || length >= sizeof full) return -1;
        const DWORD attributes = GetFileAttributesA(full);
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return -1;
        const char name[4] = {'=', (char)(path[0] & ~0x20), ':', '\0'};
        return SetEnvironmentVariableA(name, full) ? 0 : -1;
    }
    return SetCurrentDirectoryA(path) ? 0 : -1;
}
