/*
 * Makes test archives by running real ZIP writers, python3 or zip, in a temporary folder and
 * returning the finished executable as bytes. The Python path lets zipfile append straight to an
 * executable on disk. The Info-ZIP path makes a separate ZIP, shifts its offsets in memory and
 * then joins it to the same image and set-up block. A command that fails is recorded as a failed
 * expectation of the running test, and the function still goes on to return what it reads.
 */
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
        // mkdtemp fills in the X's inside pattern itself, so pattern then names the new folder. On
        // failure path stays empty, and the destructor removes nothing.
        path = mkdtemp(pattern.data()) ? pattern : "";
    }
    ~WriterFolder() {
        std::error_code ignored;
        if (!path.empty()) fs::remove_all(path, ignored);
    }
};

void WriteBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before a command opens it.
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

// Reads a little-endian number from its highest byte down: bytes 34 12 give 0x12, then 0x1234. The
// cast to uint8_t keeps a byte of 0x80 or more from being sign-extended.
uint64_t Get(const std::string& b, size_t at, int size) {
    uint64_t v = 0;
    for (int i = size - 1; i >= 0; --i) v = v << 8 | (uint8_t)b[at + i];
    return v;
}
void Add(std::string& b, size_t at, int size, uint64_t by) {
    uint64_t v = Get(b, at, size) + by;
    for (int i = 0; i < size; ++i) b[at + i] = (char)(v >> (8 * i));
}

// Moves every offset of a plain ZIP (the classic and the ZIP64 records) by
// `by` bytes, for the ZIP to lie behind a prefix of that length: what zip -A
// does, which Info-ZIP's zip refuses for ZIP64 archives.
void ShiftZipOffsets(std::string& zip, uint64_t by) {
    // Searched from the back, so the same four bytes inside earlier entry data are not taken for
    // the end record.
    const size_t end = zip.rfind("PK\5\6", std::string::npos, 4);
    ASSERT_NE(std::string::npos, end);
    uint64_t directory = Get(zip, end + ZIP_END_DIRECTORY_OFFSET, 4);
    if (directory != ZIP_MASK32) Add(zip, end + ZIP_END_DIRECTORY_OFFSET, 4, by);
    if (end >= ZIP_END64_LOCATOR_SIZE && zip.compare(end - ZIP_END64_LOCATOR_SIZE, 4, "PK\6\7") == 0) {
        const size_t locator = end - ZIP_END64_LOCATOR_SIZE;
        // Read before the locator is shifted: zip still starts at its own byte 0, so only the old
        // offsets index into it.
        const size_t record = Get(zip, locator + ZIP_END64_LOCATOR_OFFSET, 8);
        directory = Get(zip, record + ZIP_END64_DIRECTORY_OFFSET, 8);
        Add(zip, locator + ZIP_END64_LOCATOR_OFFSET, 8, by);
        Add(zip, record + ZIP_END64_DIRECTORY_OFFSET, 8, by);
    }
    for (size_t p = directory; zip.compare(p, 4, "PK\1\2") == 0;) {
        const size_t name = Get(zip, p + ZIP_CENTRAL_NAME_LENGTH, 2), extra = Get(zip, p + ZIP_CENTRAL_EXTRA_LENGTH, 2);
        if (Get(zip, p + ZIP_CENTRAL_LOCAL_OFFSET, 4) != ZIP_MASK32) {
            Add(zip, p + ZIP_CENTRAL_LOCAL_OFFSET, 4, by);
        } else {
            // In the ZIP64 field, behind the sizes that it holds too.
            size_t at = p + ZIP_CENTRAL_HEADER_SIZE + name;
            while (Get(zip, at, 2) != ZIP_EXTRA_ZIP64) at += ZIP_EXTRA_HEADER_SIZE + Get(zip, at + 2, 2);
            at += ZIP_EXTRA_HEADER_SIZE;
            // The field holds a size only where the header's own is all ones. With both so, the
            // local offset lies 16 bytes in; with one, 8.
            for (uint32_t field : {ZIP_CENTRAL_UNCOMPRESSED_SIZE, ZIP_CENTRAL_COMPRESSED_SIZE})
                if (Get(zip, p + field, 4) == ZIP_MASK32) at += 8;
            Add(zip, at, 8, by);
        }
        p += ZIP_CENTRAL_HEADER_SIZE + name + extra + Get(zip, p + ZIP_CENTRAL_COMMENT_LENGTH, 2);
    }
}

}  // namespace

std::string PythonZipArchive(const std::string& body) {
    WriterFolder folder;
    fs::path exe = folder.path / "archive.exe";
    // With the end record cut off, zipfile's mode 'a' finds no archive here and starts a new one
    // behind these bytes.
    WriteBytes(exe, ImageAndSetup());
    fs::path script = folder.path / "write.py";
    std::string indented;
    std::istringstream lines(body);
    // The indent puts each line of body inside the script's with block, whose end closes the
    // ZipFile and writes the directory.
    for (std::string line; std::getline(lines, line);) indented += "    " + line + "\n";
    WriteBytes(script,
               "import io, sys, zipfile\n"
               "with zipfile.ZipFile(sys.argv[1], 'a') as z:\n" +
                   indented);
    EXPECT_TRUE(Run("python3 '" + script.string() + "' '" + exe.string() + "'")) << body;
    return ReadBytes(exe);
}

std::string InfoZipArchive(const std::string& options, const std::vector<std::pair<std::string, std::string>>& files) {
    WriterFolder folder;
    fs::path tree = folder.path / "tree";
    fs::create_directories(tree);
    std::string names;
    for (const auto& f : files) {
        WriteBytes(tree / f.first, f.second);
        names += " '" + f.first + "'";
    }
    fs::path zip = folder.path / "plain.zip";
    // Run from inside tree, so that entries get the relative names given in files. The options
    // stay unquoted, so several can be passed in one string.
    EXPECT_TRUE(Run("cd '" + tree.string() + "' && zip -q -X " + options + " '" + zip.string() + "'" + names));
    std::string prefix = ImageAndSetup();
    std::string bytes = ReadBytes(zip);
    // With a prefix of 1000 bytes, a local header at 0 is recorded at 1000, where the join below
    // puts it.
    ShiftZipOffsets(bytes, prefix.size());
    return prefix + bytes;
}
