// Archive executables as other ZIP writers make them: the filler image and a
// set-up block, as BuildArchive makes them, then the ZIP that the writer
// appends, its offsets absolute in the file as the program reads them.
#pragma once

#include <string>
#include <utility>
#include <vector>

// Python's zipfile: body is Python code that writes the archive through `z`,
// a ZipFile appending to the executable (zipfile and io are imported).
std::string PythonZipArchive(const std::string& body);

// Info-ZIP's zip run on a folder of the given files (name, contents), with
// the options (such as "-fz"), behind the image; its offsets are moved as
// zip -A moves them.
std::string InfoZipArchive(const std::string& options, const std::vector<std::pair<std::string, std::string>>& files);
