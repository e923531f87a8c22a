// Test-facing control of the headless platform's DOS side.
//
// The platform sets itself up from the environment on first use
// (ARCHIVE_DRIVE_A .. ARCHIVE_DRIVE_Z, ARCHIVE_WINVER), so a test that does
// nothing special gets the same drives as the program. These calls let a test
// build its own world instead and look at what the program left on disk in
// DOS terms. DOS paths here are code page 437 bytes, as the DOS calls take
// them; host paths are what the host holds (UTF-8). See docs/headless-dos.md.
#pragma once

#include <string>

#include "archive/platform/windows_api.h"

// Forgets the whole DOS state: closes every open DOS handle, drops all drive
// mappings, current directories and name caches, and sets everything up again
// from the environment.
void HeadlessFsReset();

// Maps drive letter ('A' .. 'Z', either case) onto the host folder; a null
// folder removes the mapping. A read-only drive refuses every change with
// access denied. Returns false for an invalid letter or an empty folder.
bool HeadlessFsMapDrive(char letter, const char* hostFolder, bool readOnly = false);

// Makes drive letter full after bytes more bytes have been written to it:
// _lwrite then writes what still fits and returns that short count, and once
// nothing fits returns HFILE_ERROR, as on a full disk. Removing files gives
// no room back. -1 takes the limit away (mapping a drive does too). The
// environment's ARCHIVE_FULL_x sets the same at start. False for an invalid
// letter.
bool HeadlessFsSetDriveRoom(char letter, long long bytes);

// Makes drive letter a FAT drive, or not: a file there cannot reach 4 GB
// (_lwrite writes what stays below and then fails, as on FAT), and
// RtLargestFile says so. Mapping a drive keeps the setting; the
// environment's ARCHIVE_FAT_x (any value but 0) sets it at start. False for
// an invalid letter.
bool HeadlessFsSetDriveFat(char letter, bool fat);

// Puts a bad spot into the existing file at dosPath: a read (RtRead,
// _lread) through any handle on it that starts at the byte at offset fails
// with -1 / HFILE_ERROR; one that starts before it delivers the bytes up to
// it (a short read); reads that start after it work. Only one file has a bad spot at a time; a null path or a negative
// offset takes it away, and so does HeadlessFsReset.
void HeadlessFsSetReadError(const char* dosPath, long long offset);

// Whether the name cache learns of changes that other programs make in the
// drive folders through inotify (the default). Off, nothing is cached: every
// folder a path goes through is read again, as when the host has no watch to
// spare. Drops all caches. Stays until changed again.
void HeadlessFsSetHostWatching(bool watch);

// Host folder of a drive, or "" when it is not mapped.
std::string HeadlessFsDriveFolder(char letter);

// Host path of a DOS path, resolved as the program's lookups do (case
// insensitive, 8.3 aliases accepted). For a missing last component, the path
// it would have if created with the name as given. "" when the path cannot be
// resolved (missing folder on the way, unmapped drive, escape from the drive).
std::string HeadlessFsHostPath(const char* dosPath);

// DOS attributes (DOS_ATTR_*, with DOS_ATTR_DIRECTORY for a folder), DOS date
// and DOS time of an existing file or folder given by its DOS path. Returns 0
// or the DOS error (2 missing file, 3 missing folder). Null outputs are
// skipped.
int HeadlessFsGetInfo(const char* dosPath, WORD* attributes, WORD* dosDate, WORD* dosTime);
// The same for a host path (which must lie inside a mapped drive folder for
// the result to mean anything to the program).
int HeadlessFsGetHostInfo(const char* hostPath, WORD* attributes, WORD* dosDate, WORD* dosTime);

// The 8.3 alias path that DOS function 7160h gives for an existing DOS path,
// or "" when it does not exist.
std::string HeadlessFsShortPath(const char* dosPath);

// Sets the version word that GetVersion reports (0x0A03 for 3.10, 0x5F03 for
// 3.95), overriding ARCHIVE_WINVER until the next reset.
void HeadlessFsSetVersion(DWORD version);

// Makes GetModuleFileName give dosPath (the program then reads that file as
// its own executable) until the next reset; null or "": the running host
// program, as without a call.
void HeadlessFsSetModulePath(const char* dosPath);

// Makes letter the current drive and, when dir is not null, sets that drive's
// current directory (a DOS path, absolute or relative). Returns 0 or the DOS
// error (3 for an unmapped drive or a missing folder).
int HeadlessFsSetCurrent(char letter, const char* dir);

// Number of DOS handles open now (RtOpen, _lopen, _lcreat and DOS 3Dh
// handles together); a test can check that nothing was left open.
int HeadlessFsOpenHandleCount();

// Bytes the program wrote to a DOS device (CON, PRN, AUX, NUL, COM1 .. COM9,
// LPT1 .. LPT9, CLOCK$, CONIN$, CONOUT$; any case) since the last reset.
// Such names are devices in every folder and never files in a drive folder.
uint64_t HeadlessFsDeviceBytes(const char* device);
