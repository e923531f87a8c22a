// The world of the archive's fuzz targets: drive C: on a private temporary
// folder, the input installed behind a program image as C:\ARCHIVE.EXE and
// the program-wide state at its start values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes C:\ARCHIVE.EXE (a filler image of SETUP_BLOCK_OFFSET bytes, then the
// input), resets the platform and the program's state and points
// ModulePath at it. The folder C:\DEST exists and is empty.
void FuzzWorldStart(const uint8_t* data, size_t size);
// Closes the executable and checks that no handle was left open.
void FuzzWorldEnd();
// The host folder of drive C:.
const std::string& FuzzDriveFolder();
