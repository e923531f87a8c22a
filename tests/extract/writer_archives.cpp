#include "tests/extract/writer_archives.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/extract/extract.h"
#include "tests/extract/archive_fixture.h"

namespace fs = std::filesystem;

namespace {

// A folder of its own for one writer's run, removed with the object.
struct WriterFolder {
    fs::path path;
    WriterFolder() {
        std::string pattern = (fs::temp_directory_path() / "writer-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~WriterFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary).write(bytes.data(), (std::streamsize)bytes.size());
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string Image() { return BuildArchive({}, SetupBlockBytes(0, "C:\\DEST", "", "Test", "Writer")).bytes; }

// The image and set-up block alone: BuildArchive's executable up to its
// ZIP, which for no entries starts with the end record.
std::string ImageAndSetup() {
    std::string image = Image();
    return image.substr(0, image.size() - ZIP_END_RECORD_SIZE);
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

std::string PythonZipArchive(const std::string& body) {
    WriterFolder folder;
    fs::path exe = folder.path / "archive.exe";
    WriteBytes(exe, ImageAndSetup());
    fs::path script = folder.path / "write.py";
    std::string indented;
    std::istringstream lines(body);
    for (std::string line; std::getline(lines, line);) indented += "    " + line + "\n";
    WriteBytes(script, "import io, sys, zipfile\n"
                       "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n" +
                           indented);
    EXPECT_TRUE(Run("python3 '" + script.string() + "' '" + exe.string() + "'")) << body;
    return ReadBytes(exe);
}

std::string InfoZipArchive(const std::string& options,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    WriterFolder folder;
    fs::path tree = folder.path / "tree";
    fs::create_directories(tree);
    std::string names;
    for (const auto& f : files) {
        WriteBytes(tree / f.first, f.second);
        names += " '" + f.first + "'";
    }
    fs::path zip = folder.path / "plain.zip";
    EXPECT_TRUE(Run("cd '" + tree.string() + "' && zip -q -X " + options + " '" + zip.string() + "'" + names));
    fs::path exe = folder.path / "archive.exe";
    WriteBytes(exe, ImageAndSetup() + ReadBytes(zip));
    EXPECT_TRUE(Run("zip -q -A '" + exe.string() + "'"));
    return ReadBytes(exe);
}
