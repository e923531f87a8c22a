// Small-number file handles over Win32 handles.
//
// The program keeps run-time and DOS file handles in 16-bit variables
// (ArchiveHandle is an int16_t, DOS BX is a WORD), so the door hands out the
// numbers DOS would use: 5 and up, below the 0..4 of the standard devices,
// none a multiple of 4 (the form of a Win32 handle), and maps each to the
// Win32 handle it stands for.
#pragma once

#include "archive/platform/windows_api.h"

// The number for the Win32 handle, or -1 when every slot is taken (the handle
// is then left open: the caller closes it).
int HandleAdd(HANDLE file);
// The Win32 handle of a number, or INVALID_HANDLE_VALUE when it is not open.
HANDLE HandleGet(int number);
// Frees the number and returns the Win32 handle it held (INVALID_HANDLE_VALUE
// when it was not open); the caller closes that handle.
HANDLE HandleRemove(int number);

// DOS keeps file times as local time. Win32's LocalFileTimeToFileTime and
// FileTimeToLocalFileTime apply today's offset to every date, which puts a
// summer time an hour off in winter; these use the offset the time zone had
// on the date itself. FALSE for a date or time DOS cannot hold.
BOOL DosLocalToFileTime(WORD date, WORD time, FILETIME* universal);
BOOL FileTimeToDosLocal(const FILETIME* universal, WORD* date, WORD* time);

// The DOS error code for the calling thread's last Win32 error.
WORD DosErrorFromWin32(DWORD error);

// DOS names files in the OEM code page, Win32's A calls in the Windows one.
// WindowsPath gives a DOS path as the A calls read it (what the DOS of
// Windows does with the names it is given), into out (MAX_PATH bytes); null
// for a null path or one longer than MAX_PATH - 1 characters, otherwise out.
const char* WindowsPath(const char* dos, char* out);
