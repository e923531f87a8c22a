// mksfx: builds an archive executable (stub + set-up block + ZIP) from a
// folder or from an existing ZIP file. Shared declarations of its parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/extract/zip_format.h"

namespace mksfx {

using Bytes = std::vector<uint8_t>;

// Everything the tool refuses is reported by throwing a Refusal; main prints
// its text and ends with a non-zero status before anything is written.
struct Refusal : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---------------------------------------------------------------------------
// Limits of the program that carries the payload
// ---------------------------------------------------------------------------
// The run joins destination + '\' + entry name in a 260-byte buffer.
constexpr size_t PROGRAM_PATH_MAX = 259;
// MapToShortPath handles one component at a time in a 200-byte buffer.
constexpr size_t PROGRAM_COMPONENT_MAX = 199;
// Longest stored entry name we accept (a folder entry's trailing '/'
// included): leaves 18 characters for a destination such as C:\APPS\PRODUCT.
constexpr size_t NAME_MAX_LENGTH = 240;
// The end record's entry count is 16 bits wide.
constexpr size_t ENTRY_COUNT_MAX = 65535;
// Sizes and offsets are 32-bit signed values in the program.
constexpr uint64_t PROGRAM_SIZE_MAX = 0x7FFFFFFF;

// ---------------------------------------------------------------------------
// Writing little-endian ZIP fields (the records' layout, and ZipWord and
// ZipDword to read them, are the program's: archive/extract/zip_format.h)
// ---------------------------------------------------------------------------
// DOS attributes, the low byte of an entry's external attributes.
constexpr uint32_t DOS_READ_ONLY = 0x01;
constexpr uint32_t DOS_DIRECTORY = ZIP_ATTRIBUTE_DIRECTORY;
constexpr uint32_t DOS_ARCHIVE = 0x20;

// "1 entry", "2 entries".
inline std::string Counted(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

inline void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Append16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Append32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// ---------------------------------------------------------------------------
// Character sets
// ---------------------------------------------------------------------------
// UTF-8 text to OEM code page 437. Returns false (and the offending
// character in `bad`) when a character has no code in the page or the text is
// not valid UTF-8.
bool Utf8ToCp437(const std::string& text, std::string& out, std::string& bad);
// UTF-8 text to the Windows code page 1252, the same contract.
bool Utf8ToCp1252(const std::string& text, std::string& out, std::string& bad);
// OEM code page 437 bytes back to UTF-8, for messages.
std::string Cp437ToUtf8(const std::string& oem);
// A stored name for messages: as it is when ASCII, else from code page 437.
std::string ShownName(const std::string& oem);
// Text for the terminal: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 as \xNN, so that a name cannot send the terminal commands.
std::string Printable(const std::string& text);
// Windows code page 1252 bytes to UTF-8, for messages; bytes without a
// character become '?'.
std::string Cp1252ToUtf8(const std::string& text);

// ---------------------------------------------------------------------------
// The welcome page's title
// ---------------------------------------------------------------------------
// A warning when the title (code page 1252) is wider than the page that
// centres it, naming its width and the part the page shows; else "".
std::string TitleWidthWarning(const std::string& title);

// ---------------------------------------------------------------------------
// Entry names
// ---------------------------------------------------------------------------
// Checks a stored entry name (OEM bytes, '/' separated, a folder's with its
// trailing '/') against what the program can extract. `destination` is the
// default folder of the set-up block (may be empty). Returns an empty string
// when the name is fine, otherwise the reason.
std::string CheckEntryName(const std::string& name, const std::string& destination);
// Checks the set-up block's default folder (code page 1252) as names are
// checked: a drive and root (C:\\) or a network share first, then components
// that DOS and Windows can create. Empty when it is fine, else the reason.
std::string CheckDestinationFolder(const std::string& folder);
// The length checks of CheckEntryName alone, for a name of `length` bytes.
std::string CheckNameLength(size_t length, const std::string& destination);
// The key under which two names collide on a DOS or Windows drive.
std::string CaseFoldKey(const std::string& name);
// Warnings for names (as stored) whose 8.3 forms, made as the program makes
// them where long names are not supported, are the same: one per pair, at
// the first component where they meet; the first 50 pairs, then a count.
std::vector<std::string> ShortNameCollisions(const std::vector<std::string>& names);

// ---------------------------------------------------------------------------
// Reading ZIP archives
// ---------------------------------------------------------------------------
// One entry of a central directory, checked against its local header. Sizes
// and the offset are the real ones, from the ZIP64 extra field where the
// header holds their masks.
struct ZipItem {
    std::string name;  // as stored
    Bytes extra;       // the central header's extra field
    size_t centralHeader = 0;
    size_t localHeader = 0;
    uint8_t host = 0;
    uint16_t flags = 0, localFlags = 0, method = 0, time = 0, date = 0;
    uint16_t needed = 0, localNeeded = 0;  // "version needed to extract"
    uint32_t crc = 0, external = 0, startDisk = 0;
    uint64_t compressed = 0, uncompressed = 0, localOffset = 0;
    // Where the local header's offset is stored: the central header's field,
    // or 8 bytes in its ZIP64 extra field (wideOffset).
    size_t localOffsetField = 0;
    bool wideOffset = false;
    uint64_t dataOffset = 0;  // where its data begins
};
struct ZipDirectory {
    size_t endRecord = 0;
    size_t zipEnd = 0;  // the byte behind the end record's comment
    // The ZIP64 end record and its locator, when the archive uses them.
    size_t end64 = std::string::npos, locator = std::string::npos;
    uint64_t centralOffset = 0, centralSize = 0, entries = 0;
    std::vector<ZipItem> items;
};
// Reads the directory of the ZIP that ends at or before the end of `zip` and
// whose offsets count from the first byte of `zip`; nothing of it lies
// before zipStart. Refuses (messages begin with `label`) multi-disk and
// damaged archives, including a local header that disagrees with its
// central header about the name, the method, the CRC-32 or the sizes.
ZipDirectory ReadZipDirectory(const Bytes& zip, const std::string& label, size_t zipStart);
// The same, where the ZIP ends at `end` (a signed file's certificate table
// follows it).
ZipDirectory ReadZipDirectoryEndingAt(const Bytes& zip, const std::string& label, size_t zipStart, size_t end);
// Empty when the entry's data decodes to its recorded size and CRC-32;
// otherwise what is wrong.
std::string CheckItemData(const Bytes& zip, const ZipItem& item);
// A compression method as messages name it: "bzip2 (12)".
std::string MethodName(uint16_t method);

// An archive executable read back: the set-up block (texts in code page
// 1252) and the ZIP behind it.
struct ArchiveFile {
    Bytes bytes;
    uint8_t flag = 0;
    std::string folder, finish, title, description;
    size_t zipStart = 0;
    size_t signature = 0;  // where a certificate table begins; the size when unsigned
    ZipDirectory directory;
};
ArchiveFile ReadArchiveData(Bytes bytes, const std::string& label);
// The set-up block of an archive executable, found as the program finds it
// through the marker's recorded offset, with a marker that starts before
// `limit`; fills the texts, the flag and zipStart. False when there is none.
bool FindSetupBlock(const Bytes& file, size_t limit, ArchiveFile& archive);
// Where a signed image's certificate table begins, when its PE header
// accounts for one that ends the file; else the file's size.
size_t CertificateTableStart(const Bytes& file);
// mksfx --list and --test; they return the exit status.
int ListArchive(const std::string& path);
int TestArchive(const std::string& path);

// ---------------------------------------------------------------------------
// The output
// ---------------------------------------------------------------------------
// OUT as judged before anything is built. The executable is written to a
// temporary file (fd), which CommitOutput renames over a regular file (or
// a name that does not exist yet), or copies through to standard output, a
// pipe or a character device; a symbolic link is followed to its target.
// Folders, block devices and sockets are refused. An OutputFile that is not
// committed removes its temporary file.
struct OutputFile {
    enum Kind { REPLACE, WRITE_THROUGH, STANDARD_OUTPUT };
    Kind kind = REPLACE;
    std::string out;     // as given; "-" for standard output
    std::string target;  // what is replaced or written: OUT, or where its link leads
    std::string label;   // OUT for messages
    std::string temp;    // the temporary file beside the target, while it has a name
    int fd = -1;
    uint64_t size = 0;  // bytes written so far
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();
};
void PrepareOutput(OutputFile& output, const std::string& out);
// Creates the temporary file; nothing exists before.
void OpenOutput(OutputFile& output);
// Appends at the end.
void OutputWrite(OutputFile& output, const uint8_t* data, size_t size);
// Overwrites bytes already written (a header completed after its data).
void OutputWriteAt(OutputFile& output, uint64_t at, const uint8_t* data, size_t size);
// Drops everything from `size` on; the next write goes there.
void OutputTruncate(OutputFile& output, uint64_t size);
void CommitOutput(OutputFile& output);
void DiscardOutput(OutputFile& output);

// ---------------------------------------------------------------------------
// Payloads
// ---------------------------------------------------------------------------
struct PayloadStats {
    size_t entries = 0;
    size_t folders = 0;
    size_t stored = 0;
    size_t deflated = 0;
    uint64_t storedBytes = 0;  // data bytes of stored files
    uint64_t deflatedIn = 0;   // uncompressed bytes of deflated files
    uint64_t deflatedOut = 0;  // their compressed bytes
    uint64_t totalUncompressed = 0;
    std::vector<std::string> warnings;
};

// Counts one entry: a folder, or a file of size bytes stored or deflated
// into compressed (method).
inline void CountEntry(PayloadStats& stats, bool folder, uint16_t method, uint64_t size, uint64_t compressed) {
    ++stats.entries;
    if (folder) {
        ++stats.folders;
    } else if (method == ZIP_METHOD_DEFLATED) {
        ++stats.deflated;
        stats.deflatedIn += size;
        stats.deflatedOut += compressed;
    } else {
        ++stats.stored;
        stats.storedBytes += size;
    }
}

// A ZIP archive whose stored offsets already count `base` bytes in front.
struct Payload {
    Bytes zip;
    size_t endRecord = 0;  // position of the end record in zip
    PayloadStats stats;
};

// The one-line progress bar on standard error (files and bytes done, of the
// total, and the rate), drawn only when `enabled`.
struct ProgressLine {
    bool enabled = false;
    uint64_t totalFiles = 0, totalBytes = 0;
    double started = 0, drawn = 0;  // seconds on the monotonic clock
    bool visible = false;
};
void ProgressStart(ProgressLine& line, uint64_t totalFiles, uint64_t totalBytes);
// Redraws the line, at most ten times a second.
void ProgressShow(ProgressLine& line, uint64_t files, uint64_t bytes);
// Removes the line.
void ProgressEnd(ProgressLine& line);

// What of a folder goes in: everything but the names an exclude pattern
// matches (zip -x's glob forms, on the name as in the archive, a folder's
// with its trailing '/'); with a list, only the listed paths, the folders
// on the way to them and everything inside a listed folder.
struct Selection {
    std::vector<std::string> excludes;
    bool listing = false;
    std::set<std::string> listed;   // as in the archive, without a trailing '/'; "" is the whole folder
    std::set<std::string> leading;  // the folders on the way to a listed path
    bool Excludes(const std::string& name) const;
    // One path of a list, relative to INPUT; `where` begins any refusal.
    void AddListed(const std::string& path, const std::string& where);
    // A list of one path a line (LF or CR LF), empty lines skipped.
    void ReadList(const Bytes& text, const std::string& label);
};

constexpr int LEVEL_BEST = 12;  // libdeflate's slowest and best
struct FolderOptions {
    int level = LEVEL_BEST;  // 0: store everything; 1 to 12: libdeflate's levels
    unsigned threads = 0;    // 0: DefaultThreadCount()
    bool followLinks = true;
    Selection selection;
    std::string listLabel;  // how messages name the list: "--files-from FILE"
    ProgressLine* progress = nullptr;
};

// One per core that this process may run on (its CPU affinity).
unsigned DefaultThreadCount();

// A file or folder of the input folder, as it goes into the archive.
struct FolderEntry {
    std::string hostPath;
    std::string name;  // UTF-8, '/' separated, a folder's with a trailing '/'
    std::string oem;   // the name as stored, in code page 437
    bool folder = false;
    uint64_t size = 0;
    int64_t mtime = 0;
    uint32_t mode = 0;
};
struct FolderPlan {
    std::vector<FolderEntry> entries;  // in archive order
    uint64_t totalBytes = 0;
    std::vector<std::string> warnings;
};
// Scans `folder` and checks every name (see docs/mksfx.md); nothing is
// read or written yet. The file `output` ("-": what standard output
// writes to), when it lies in the tree (an earlier build), is left out.
FolderPlan ScanFolder(const std::string& folder, const std::string& destination, const std::string& output,
                      const FolderOptions& options);
// Appends the ZIP of the plan to `output`, whose bytes so far (stub and
// set-up block) count in front of every stored offset.
PayloadStats WriteFolder(const FolderPlan& plan, const FolderOptions& options, OutputFile& output);
// The program finds the end record by searching backwards for the last
// signature that starts at least 5 bytes before the end of the file; bytes
// behind the real record at `endRecord` (its own fields, the comment) must
// not form one.
void CheckEndRecordIsFound(const Bytes& tail, size_t endRecord);

// Checks the bytes of a ZIP and moves every stored offset by base; messages
// begin with `label`.
Payload RelocateZipData(Bytes zip, const std::string& label, const std::string& destination, uint64_t base);

// What an input that is itself an archive executable held in front of its
// ZIP: another self-extractor's program (an unzipsfx that zip -A fixed), or
// ours with its set-up block.
struct EmbeddedArchive {
    size_t front = 0;      // bytes in front of the ZIP; 0: a plain ZIP
    size_t signature = 0;  // bytes of a certificate table behind it
    bool hasSetupBlock = false;
    ArchiveFile setup;  // the set-up block's values (texts in code page 1252)
};
// When `data` holds a ZIP behind other bytes, as an archive executable does,
// replaces it by that ZIP alone with its offsets moved down to count from its
// start, and says what was in front.
EmbeddedArchive TakeOutZip(Bytes& data, const std::string& label);

// Joining deflate streams (each a complete stream from libdeflate): finds
// the bit where the final block of `data` begins and the bit where it ends.
bool FindFinalBlock(const uint8_t* data, size_t size, uint64_t& finalStart, uint64_t& end);
// Appends `piece` to `out` with its final block made not final and an empty
// stored block behind it, so that another stream can follow at the next
// byte. False when the piece cannot be walked.
bool AppendNonFinal(Bytes& out, const Bytes& piece);

// Reads a whole file; throws a Refusal naming it when it cannot.
Bytes ReadWholeFile(const std::string& path);
// The same for an input ZIP, of any size (ZIP64 archives pass 4 GiB).
Bytes ReadZipFile(const std::string& path);

}  // namespace mksfx
