// Archive access and extraction: the set-up block and the ZIP directory, the
// extraction run, path mapping and folder creation, progress notifications.
// Also the program-wide state that the wizard and the run share.
#pragma once

#include <cstdint>

#include "archive/extract/zip_format.h"
#include "archive/platform/windows_api.h"

// ---------------------------------------------------------------------------
// Program-wide state (zero at program start)
// ---------------------------------------------------------------------------
// The set-up block's fields, as SETUP_*_CAPACITY (zip_format.h) gives them.
struct SetupBlock {
    char DefaultFolder[SETUP_FOLDER_CAPACITY];
    char FinishFile[SETUP_FINISH_CAPACITY];
    char Title[SETUP_TITLE_CAPACITY];
    char Description[SETUP_DESCRIPTION_CAPACITY];
};
struct ArchiveSummary {
    int32_t EntryCount;
    int64_t TotalBytes;  // wide, so that a total over 2 GB is never negative
    uint64_t CentralDirOffset;
};

// A path's buffer: 259 characters and the NUL, as DOS and Windows allow.
#define PATH_CAPACITY 260

extern SetupBlock Setup;
extern ArchiveSummary Summary;
extern uint8_t ConfirmOverwrite;
extern int16_t ArchiveHandle;  // -1 until LoadSetupBlock opens the file
extern char ModulePath[PATH_CAPACITY];
extern char DestinationPath[PATH_CAPACITY];
extern uint16_t LongNamesSupported;
extern uint16_t CancelRequested;
extern HWND MainWindow;
extern HINSTANCE AppInstance;
extern int64_t ExtractedBytes;
extern int32_t BytesSincePump;
// Where the central directory ends, as ScanArchiveDirectory found it: the
// file offset of the ZIP end record, or of the ZIP64 end record in front of
// it; 0 when none was found.
extern uint64_t EndRecordOffset;
// Set by ScanArchiveDirectory to the reason the archive cannot be read (no
// end record, a damaged directory), else 0: the summary then stays empty,
// and the program says so at start-up and extracts nothing.
extern const char* ArchiveUnreadable;
// Entries of the current run that were not extracted: failed ones (whatever
// the answer to the error question), ones refused as unsafe, and ones the end
// record promised but the directory did not hold. Set to 0 when the run
// starts; only NoteEntryNotExtracted counts it up. The complete page says the
// files were extracted only while it is 0. An existing file the user chose to
// keep is the user's choice and is not counted.
extern int32_t EntriesNotExtracted;
// How many times the abort question has been answered: a run held for a test
// driver (ARCHIVE_TEST_HOLD) goes on after the next answer.
extern uint16_t AbortAnswers;

// Where the set-up block starts in the executable: the length of the program
// image, which the build writes into this record (zip_format.h).
extern const volatile SetupOffsetRecord SetupBlockOffset;
#define SETUP_BLOCK_OFFSET (SetupBlockOffset.Value)

// Notifications to the main window.
#define WM_SFX_PROGRESS (WM_USER + 500)
#define WM_SFX_DONE (WM_USER + 501)

// Answers of the overwrite question.
#define OVERWRITE_YES 0
#define OVERWRITE_NO 1
#define OVERWRITE_ALL 2

// The overwrite question, asked by the run; the wizard installs AskOverwrite
// here. While it is not installed, every question is answered OVERWRITE_NO,
// as when the dialog cannot be shown.
extern uint16_t (*OverwriteQuestion)(const char* path);

// The end record is looked for in windows of this many bytes, each one
// stepping back ZIP_SEARCH_STEP so that neighbours overlap by 10 bytes.
#define ZIP_SEARCH_WINDOW 1000
#define ZIP_SEARCH_STEP 990

// ---------------------------------------------------------------------------
// Set-up block (setup_block.cpp) and archive directory (directory.cpp)
// ---------------------------------------------------------------------------
// Opens ModulePath as ArchiveHandle, reads the set-up block at
// SETUP_BLOCK_OFFSET and scans the ZIP directory. Reports nothing: a failure
// leaves empty fields and zero counts.
void LoadSetupBlock();
// Spreads count bytes of a set-up block (behind its flag byte) over the four
// text fields of Setup; a title or description longer than its capacity is
// cut, a longer path left empty, and the fields behind it still start where
// the block says.
void SplitSetupFields(const uint8_t* data, int32_t count);
// Finds the ZIP end record from the end of ArchiveHandle, walks the central
// directory and fills Summary (the entries it holds, or the end record's
// count when that is more), or sets ArchiveUnreadable.
void ScanArchiveDirectory();
// Reads count (>= 0) bytes at an absolute offset of ArchiveHandle; the bytes
// read (0 on any failure).
int32_t ReadArchive(uint64_t offset, void* buffer, int32_t count);
// The data of the extra field id of the central header at headerPos (read
// into central), and its length in *size; null when the header has no such
// field (among its first kilobyte of extra fields). Valid until the next call.
const uint8_t* FindExtraField(uint64_t headerPos, const uint8_t* central, uint16_t id, uint16_t* size);
// An entry's sizes and the offset of its local header: the central header's
// own, or the ZIP64 extra field's where the header has all ones. In the order
// that field holds them.
#define ENTRY_UNCOMPRESSED 0
#define ENTRY_COMPRESSED 1
#define ENTRY_LOCAL_OFFSET 2
#define ENTRY_SIZE_VALUES 3
struct EntrySizes {
    uint64_t value[ENTRY_SIZE_VALUES];
};
// Fills sizes for the central header at headerPos; false when a value that
// the header leaves to the ZIP64 extra field is not there.
bool ReadEntrySizes(uint64_t headerPos, const uint8_t* central, EntrySizes* sizes);
// Positions inside the central directory are counted from its start in 32
// bits: a directory is read only as far as this many bytes (some 40 million
// entries), so that a step over one more header cannot wrap.
#define DIRECTORY_SPAN_LIMIT 0x7FFFFFFFu
// Where the header behind the central header at at (read into central)
// begins, both counted from the directory's start.
uint32_t NextHeader(uint32_t at, const uint8_t* central);
// Index of the last end-record signature in the first count bytes of window
// that starts at least 5 bytes before their end; -1 when there is none.
int32_t FindEndSignature(const uint8_t* window, int32_t count);

// ---------------------------------------------------------------------------
// Byte counts (byte_count.cpp)
// ---------------------------------------------------------------------------
// Decimal form of value with ',' between groups of three digits (a negative
// value plainly, as far as 32 bits hold it); out holds at least
// BYTE_COUNT_TEXT_SIZE bytes.
#define BYTE_COUNT_TEXT_SIZE 26
void FormatByteCount(int64_t value, char* out);

// ---------------------------------------------------------------------------
// Progress and notifications
// ---------------------------------------------------------------------------
// The bar's value in thousandths of Summary.TotalBytes from ExtractedBytes.
int32_t ProgressValue();
// Counts bytes about to be written, tells MainWindow the new progress and
// dispatches pending messages after every 100,000 bytes.
void ReportBytesWritten(int32_t count);
#define PUMP_INTERVAL_BYTES 100000
// Removes and dispatches every message waiting in the queue.
void PumpMessages();
// Counts one entry that the run gives up on in EntriesNotExtracted and names
// it in the log: OutputDebugString receives "Not extracted: PATH (REASON)".
// path is the entry's full target path as DestinationPath holds it (or its
// name, when there is no path); reason says why in a few words ("damaged",
// "unsafe name", ...). Neither may be null. Call it once per entry, when
// the entry is given up for good: a check that refuses an entry calls it and
// moves on to the next entry without the error question; an entry that
// failed calls it after the error question was answered No or Cancel (a
// retry that succeeds is no failure).
void NoteEntryNotExtracted(const char* path, const char* reason);

// ---------------------------------------------------------------------------
// Path mapping and folder creation (paths at most 259 characters: the
// buffers are PATH_CAPACITY bytes, above)
// ---------------------------------------------------------------------------
// Longest path that the 8.3 mapping looks at; the rest is cut.
#define MAP_PATH_LIMIT 299
// An entry's path before it is mapped: without long names only its 8.3 form
// has to fit a path.
#define ENTRY_PATH_SIZE (MAP_PATH_LIMIT + 1)
// An 8.3 name and its NUL.
#define SHORT_NAME_SIZE 13

// The 8.3 form of one path component of size bytes into out (SHORT_NAME_SIZE
// bytes): the base before the first dot cut to 8 characters, the extension
// after it to 3, every character a short name cannot hold (a leading dot and
// a dot in the extension included) as '_'. "." gives "", ".." stays. Its
// length.
int32_t ShortComponent(const char* component, int32_t size, char* out);

// 8.3 form of source into destination (PATH_CAPACITY bytes) when long names
// are not supported; an unchanged copy (cut to 259 characters) otherwise.
void MapToShortPath(const char* source, char* destination);
// Whether a component of an entry name ('\' as separator) is a device name
// (CON, PRN, AUX, NUL, COM1 .. COM9, LPT1 .. LPT9, CLOCK$, CONIN$, CONOUT$,
// any case, with or without an extension): such a name opens the device.
bool NameHasDevice(const char* name);
// Gives an entry's name, in place, the one spelling that every call names
// alike: the DOS calls take it in the OEM code page, the file creation
// through OemToAnsi in the Windows one. A character stays only when the two
// code pages share it (OEM to Windows and back gives it again); any other
// (box drawing, Greek letters, raw UTF-8 bytes read as OEM) becomes '_'. A
// name whose flags have ZIP_FLAG_UTF8 is read as UTF-8 and each character
// becomes its OEM byte where the OEM code page has it, else '_' (so the name
// may get shorter). ASCII stays as it is.
void SpellEntryName(char* name, uint16_t flags);
// An entry's name of size bytes as the run places it, in place (size + 1
// bytes): a NUL inside it as '_', spelled by SpellEntryName, '\' as its
// separator, without leading separators. Where long names are supported it
// also takes the form Windows gives it, so that every call names the one
// file: each component without its trailing dots and spaces (unless it has
// nothing else), control characters and ? * < > | " as '_'; without long
// names the 8.3 mapping does the same for its own. True when the name ended
// in a separator (a folder), which is dropped.
bool FormEntryName(char* name, int32_t size, uint16_t flags);
// Why the run refuses to extract an entry name (ENTRY_DEVICE_REASON, or
// ENTRY_COLON_REASON where long names are supported), or 0 for a name that
// may be extracted.
const char* EntryNameRefusal(const char* name);
// The names one run gives out and the files it writes: begun at the start
// of the run, ended at every way out. Between the two, where long names are
// not supported, MapEntryPath gives every entry component the short name it
// got before in the run, else its plain 8.3 form, else (when another name of
// the same folder has that form) the form with the first free numeric tail,
// "LEFT_F~1.HTM"; and NoteWriter knows which entry wrote each file.
void BeginShortNames();
void EndShortNames();
// Records that the entry whose central header lies at headerPos makes the
// file (isFile) or folder at target, a path on disk (any case). The header
// position, + 1, of the entry of this run that wrote a file there before, or
// 0 when none did.
uint32_t NoteWriter(const char* target, uint32_t headerPos, bool isFile);
// The path of an entry on disk into out (PATH_CAPACITY bytes): path is the
// destination folder (its first joinLength characters, a '\' last) and the
// entry's name, at most MAP_PATH_LIMIT characters. With long names an
// unchanged copy. *tailed is set when a component has a numeric tail. False
// when the result would exceed 259 characters.
bool MapEntryPath(const char* path, uint16_t joinLength, char* out, bool* tailed);
// Makes every folder above the last component of path, from the top down,
// skipping a three-character drive prefix. Results are ignored.
void CreateParentFolders(char* path);
// Makes path and every folder above it, '/' counting as '\' too; results
// are ignored.
void CreateFolderTree(const char* path);
// As CreateFolderTree; true when path itself was made by this call.
bool CreateDestinationFolder(const char* path);
// 0 on success, -1 on failure.
int16_t MakeFolder(const char* path);
int16_t RemoveFile(const char* path);
// Short form of an existing path into out; its length, or 0 on failure (and
// 0 without touching out when long names are supported and size < 80).
uint16_t QueryShortName(const char* path, char* out, uint16_t size);
// Issues one DOS call: AX, BX, CX and DX as given, the others zero; ds (and
// es) the segments of the call's path (and buffer), each at offset 0, so
// that DS:DX and DS:SI name the path and ES:DI the buffer. Returns the carry
// (0: success); *axAfter receives AX, the error code after a failure.
WORD CallDos(WORD ax, WORD bx, WORD cx, WORD dx, const void* ds, WORD* axAfter = nullptr, void* es = nullptr);

// ---------------------------------------------------------------------------
// The extraction run
// ---------------------------------------------------------------------------
// Extracts every entry into DestinationPath; always 0.
int16_t ExtractionRun();
// The length of the longest entry name, as the directory records it: what
// the run needs room for behind the destination folder and its '\'.
int16_t LongestEntryName();

// Results of ExtractEntryData.
#define ENTRY_NOT_CREATED 0   // the file could not be created
#define ENTRY_WRITTEN 1       // written whole, with the recorded size and CRC-32
#define ENTRY_DAMAGED 2       // the data does not decode, or not to the recorded size and CRC-32
#define ENTRY_WRITE_FAILED 3  // a write or the close failed (a full disk)
#define ENTRY_READ_FAILED 4   // the archive could not be read
#define ENTRY_BLOCKED 5       // a read-only file stands where its folder is to be
// Creates path and fills it from dataOffset of archive: a copy for method 0,
// the decoder otherwise, checking the bytes written against uncompressedSize
// and crc; a file written whole gets the DOS time and date before it is
// closed. Anything but ENTRY_WRITTEN leaves no file behind (except an
// existing one that could not be created anew).
int16_t ExtractEntryData(const char* path, int16_t archive, uint64_t dataOffset, uint16_t method,
                         uint64_t compressedSize, uint64_t uncompressedSize, uint32_t crc, WORD time, WORD date);
// CRC-32 as ZIP records it, continued over count more bytes: start from 0,
// and pass each result on with the next piece.
uint32_t UpdateCrc32(uint32_t crc, const uint8_t* data, uint32_t count);

// Why a name is refused, as CANNOT_EXTRACT_FORMAT shows it.
#define ENTRY_DEVICE_REASON "its name is reserved for a device"
#define ENTRY_COLON_REASON "its name contains ':'"
#define STATUS_COPYING_AS " Copying: %s as %s"
// Path into out (limit + 1 bytes, limit at least 8) as a place with room
// for limit characters shows it: whole when it fits, else its first three
// characters (the drive's root), "..." for the middle and the trailing
// components that fit (the file name's end when even it does not).
void ShortenPath(const char* path, uint16_t limit, char* out);
// The status field shows 50 characters: it is 200 dialog units wide, and a
// dialog unit is a quarter of the font's average character. The formats'
// own words take 10 of them (" Copying: ", " Skipped: ").
#define STATUS_PATH_CHARS 40
#define STATUS_SKIPPED_OUTSIDE " Skipped: %s"
// Texts of the run.
// The status line and the error messages of one run: the longest message is
// a 259-character path in a text of some 180; a status line may hold two
// paths.
#define RUN_TEXT_SIZE 640
#define STATUS_COPYING " Copying: %s"
#define STATUS_CANCELED " Copy Canceled"
#define EXTRACTION_ERROR_CAPTION "Extraction Error"
// The error question, with the path and the reason.
#define EXTRACTION_ERROR_FORMAT "An error occurred extracting %s (%s).  Would you like to try copying the file again?"
#define REASON_IN_USE "this file might currently be in use"
#define REASON_DAMAGED "the file is damaged in the archive"
#define REASON_WRITE_FAILED "the disk might be full"
#define REASON_READ_FAILED "the archive could not be read"
// What the program cannot extract, said with OK (go on) and Cancel, with the
// path and one of the reasons (the second takes the method).
#define CANNOT_EXTRACT_FORMAT "%s cannot be extracted (%s).  Select 'OK' to continue or 'Cancel' to stop."
#define REASON_ENCRYPTED "it is encrypted"
#define REASON_PATH_TOO_LONG "its path is too long"
#define REASON_READ_ONLY_IN_WAY "a read-only file is there"
#define REASON_UNSUPPORTED_METHOD "it uses compression method %u, which is not supported"
// In the data section, whose step has room where the constants' has none.
extern char REASON_TOO_LARGE[];
// The complete page's first line: every entry extracted, or how many were not.
#define COMPLETE_TEXT "The files have been successfully extracted from the archive."
#define COMPLETE_NOT_EXTRACTED_TEXT "%ld file(s) could not be extracted from the archive."
// Said at start-up when ArchiveUnreadable is set, with its reason.
// (Both in the data section, as REASON_TOO_LARGE.)
extern char ARCHIVE_UNREADABLE_FORMAT[];
// A download cut short has lost its end record; a directory that is not
// where and what its end record says has been damaged or cut: both read so.
extern char ARCHIVE_DAMAGED_REASON[];
