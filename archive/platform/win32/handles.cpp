// Small-number file handles over Win32 handles, and DOS error codes.
#include <cstring>

#include "archive/platform/win32/handles.h"

namespace {

// DOS numbers its first free handle 5; a DOS process of the time had 20
// handles in all, and the program never holds more than three at once.
// Multiples of 4 are left out: they are what Win32 handles look like, and
// 5701h takes the handle _lcreat gave as well (see door.cpp).
const int FIRST_HANDLE = 5;
const int HANDLE_SLOTS = 32;

// Zero (not INVALID_HANDLE_VALUE) marks a free slot, so that the table needs
// no initialiser: CreateFile never returns a null handle.
HANDLE Slots[HANDLE_SLOTS];

}  // namespace

int HandleAdd(HANDLE file) {
    for (int i = 0; i < HANDLE_SLOTS; ++i) {
        if (Slots[i] == nullptr && (FIRST_HANDLE + i) % 4 != 0) {
            Slots[i] = file;
            return FIRST_HANDLE + i;
        }
    }
    return -1;
}

HANDLE HandleGet(int number) {
    const int i = number - FIRST_HANDLE;
    if (i < 0 || i >= HANDLE_SLOTS || Slots[i] == nullptr) return INVALID_HANDLE_VALUE;
    return Slots[i];
}

HANDLE HandleRemove(int number) {
    const HANDLE file = HandleGet(number);
    if (file != INVALID_HANDLE_VALUE) Slots[number - FIRST_HANDLE] = nullptr;
    return file;
}

WORD DosErrorFromWin32(DWORD error) {
    switch (error) {
        // Win32 took its first codes from DOS: these mean the same.
        case ERROR_INVALID_FUNCTION:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_TOO_MANY_OPEN_FILES:
        case ERROR_ACCESS_DENIED:
        case ERROR_INVALID_HANDLE:
        case ERROR_FILE_EXISTS: return (WORD)error;
        // DOS reports a name that cannot exist as a path that does not.
        case ERROR_INVALID_NAME:
        case ERROR_DIRECTORY:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE: return DOS_ERROR_PATH_NOT_FOUND;
        // DOS make-directory on an existing name, a file in use and every
        // other refusal are "access denied".
        default: return DOS_ERROR_ACCESS_DENIED;
    }
}

BOOL DosLocalToFileTime(WORD date, WORD time, FILETIME* universal) {
    FILETIME local;
    SYSTEMTIME localParts, universalParts;
    return DosDateTimeToFileTime(date, time, &local) && FileTimeToSystemTime(&local, &localParts) &&
           TzSpecificLocalTimeToSystemTime(nullptr, &localParts, &universalParts) &&
           SystemTimeToFileTime(&universalParts, universal);
}

BOOL FileTimeToDosLocal(const FILETIME* universal, WORD* date, WORD* time) {
    FILETIME local;
    SYSTEMTIME universalParts, localParts;
    return FileTimeToSystemTime(universal, &universalParts) &&
           SystemTimeToTzSpecificLocalTime(nullptr, &universalParts, &localParts) &&
           SystemTimeToFileTime(&localParts, &local) && FileTimeToDosDateTime(&local, date, time);
}

const char* WindowsPath(const char* dos, char* out) {
    if (!dos || strlen(dos) >= MAX_PATH) return nullptr;
    OemToCharA(dos, out);
    return out;
}
