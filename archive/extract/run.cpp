// The extraction run: every central directory entry, in order, into the
// destination folder, with the overwrite and error questions, file times and
// attributes. Every file written is checked against its central header (size
// and CRC-32); one that is not the entry, or could not be written whole, is
// removed again and counts as not extracted. The run reaches the window only
// through its notifications and its message boxes.
#include <cstring>

#include "archive/extract/extract.h"
#include "archive/inflate/inflate.h"

namespace {

// Reads count bytes at an absolute offset of the archive; the bytes read.
int32_t ReadAt(uint32_t offset, void* buffer, int32_t count) {
    if (count <= 0) return 0;
    if (offset > 0x7FFFFFFFu || RtSeek(ArchiveHandle, (int32_t)offset, RT_SEEK_SET) < 0) return 0;
    int got = RtRead(ArchiveHandle, buffer, (unsigned)count);
    return got < 0 ? 0 : got;
}

// Issues one DOS call with the registers it names (DS:DX with offset 0 for a
// path); the others are zero. Returns the carry; axAfter receives AX.
WORD CallDos(WORD ax, WORD bx, WORD cx, WORD dx, const void* ds, WORD* axAfter = nullptr) {
    DosRegisters regs;
    DosSegments segs;
    memset(&regs, 0, sizeof regs);
    memset(&segs, 0, sizeof segs);
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    segs.ds = ds;
    WORD carry = DosCall(&regs, &segs);
    if (axAfter) *axAfter = regs.ax;
    return carry;
}

void SetDosAttributes(const char* path, WORD attributes) { CallDos(0x4301, 0, attributes, 0, path); }

// Gives a written file the recorded DOS date and time through a DOS handle
// opened on its short name; false when that fails.
bool SetDosFileTime(const char* path, WORD time, WORD date) {
    char shortName[PATH_CAPACITY];
    if (QueryShortName(path, shortName, sizeof shortName) == 0) return false;
    WORD handle = 0;
    if (CallDos(0x3D00, 0, 0, 0, shortName, &handle)) return false;  // open, read access
    bool set = CallDos(0x5701, handle, time, date, nullptr) == 0;
    return CallDos(0x3E00, handle, 0, 0, nullptr) == 0 && set;
}

// The attributes an entry's file or folder is given: the DOS bits that the
// attribute call takes (writers store others, such as 0x8000, beside them),
// and for an entry made on Unix without DOS bits, read-only when its mode
// has no write bit.
WORD DosAttributesOf(const uint8_t* central) {
    const WORD settable = DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
    uint32_t external = ZipDword(central + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES);
    WORD dos = (WORD)(external & settable);
    uint16_t mode = (uint16_t)(external >> 16);
    if (dos == 0 && (ZipWord(central + ZIP_CENTRAL_VERSION_MADE_BY) >> 8) == ZIP_MADE_BY_UNIX && mode != 0 &&
        (mode & 0222) == 0)
        dos = DOS_ATTR_READONLY;
    return dos;
}

// Clears the read-only bit of an existing file at path; false when there is
// no such file or it was not read-only.
bool ClearReadOnly(const char* path) {
    RtFileStatus status;
    if (RtStat(path, &status) != 0 || status.isDirectory || !(status.attributes & DOS_ATTR_READONLY)) return false;
    return CallDos(0x4301, 0, (WORD)(status.attributes & ~DOS_ATTR_READONLY & 0x27), 0, path) == 0;
}

// The overwrite question for the file on disk at target (without long
// names its 8.3 form, which the question names, reading it from
// DestinationPath); 1 when it may be replaced. Yes to All turns the
// questions off.
uint16_t AskToReplace(const char* target) {
    uint16_t answer = OVERWRITE_NO;
    if (OverwriteQuestion) {
        char entryPath[PATH_CAPACITY];
        strcpy(entryPath, DestinationPath);
        strcpy(DestinationPath, target);
        answer = OverwriteQuestion();
        strcpy(DestinationPath, entryPath);
    }
    if (answer == OVERWRITE_ALL) ConfirmOverwrite = 0;
    return answer != OVERWRITE_NO;
}

// The reason the error question gives for an ENTRY_ result.
const char* FailureReason(uint16_t result) {
    switch (result) {
        case ENTRY_DAMAGED:
            return REASON_DAMAGED;
        case ENTRY_WRITE_FAILED:
            return REASON_WRITE_FAILED;
        case ENTRY_READ_FAILED:
            return REASON_READ_FAILED;
        default:
            return REASON_IN_USE;
    }
}

// Why this program cannot extract the entry, into reason; false when it can.
bool CannotExtract(const uint8_t* central, char* reason) {
    uint16_t method = ZipWord(central + ZIP_CENTRAL_METHOD);
    if (ZipWord(central + ZIP_CENTRAL_FLAGS) & ZIP_FLAG_ENCRYPTED)
        strcpy(reason, REASON_ENCRYPTED);
    else if (method != ZIP_METHOD_STORED && method != ZIP_METHOD_DEFLATED)
        wsprintf(reason, REASON_UNSUPPORTED_METHOD, (UINT)method);
    else
        return false;
    return true;
}

// Counts the entries the end record promised beyond those the directory
// held, with one line in the log for all of them.
void NoteEntriesMissing(int32_t count) {
    EntriesNotExtracted = (int32_t)((uint32_t)EntriesNotExtracted + (uint32_t)count);
    char line[100];
    wsprintf(line, "Not extracted: %ld entries missing from the directory", (LONG)count);
    OutputDebugString(line);
}

// A component that names the folder above: "..", and the forms that some
// file systems read as ".." once trailing dots and spaces are dropped.
bool IsParentStep(const char* component, size_t length) {
    size_t dots = 0;
    for (size_t i = 0; i < length; ++i) {
        if (component[i] == '.')
            ++dots;
        else if (component[i] != ' ')
            return false;
    }
    return dots >= 2;
}

// Whether an entry name (with '\' separators, leading ones stripped) would
// place its file or folder anywhere but inside the destination folder, or
// nowhere: an empty name or a step up to a parent folder. (A ':' is refused
// by EntryNameRefusal or mapped to '_' by MapToShortPath.)
bool LeavesDestination(const char* name) {
    if (name[0] == 0) return true;
    const char* start = name;
    for (const char* p = name;; ++p) {
        if (*p == '\\' || *p == 0) {
            if (IsParentStep(start, (size_t)(p - start))) return true;
            if (*p == 0) break;
            start = p + 1;
        }
    }
    return false;
}

void SendProgress(WORD value, const char* text) {
    SendMessage(MainWindow, WM_SFX_PROGRESS, (WPARAM)value, (LPARAM)text);
}

// A message box wraps its text at spaces only, so a long path without any
// would make the box wider than the screen: a line break goes after the last
// '\' of every run of BOX_RUN_LIMIT characters without a space (or right
// there, in a name that long).
#define BOX_RUN_LIMIT 48
void BreakLongRuns(char* text, size_t capacity) {
    size_t length = strlen(text);
    size_t runStart = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == ' ' || text[i] == '\n') {
            runStart = i + 1;
            continue;
        }
        if (i - runStart < BOX_RUN_LIMIT || length + 1 >= capacity) continue;
        size_t at = i;
        for (size_t k = i; k > runStart + 1; --k)
            if (text[k - 1] == '\\') {
                at = k;
                break;
            }
        memmove(text + at + 1, text + at, length - at + 1);
        text[at] = '\n';
        ++length;
        runStart = at + 1;
        i = at;
    }
}

// Says that the entry in DestinationPath cannot be extracted and why, with
// OK to go on and Cancel to stop (no retry can help), and counts it as not
// extracted. 1 when the user chose to stop.
int16_t RefuseEntry(char* text, size_t size, const char* reason) {
    wsprintf(text, CANNOT_EXTRACT_FORMAT, (LPCSTR)DestinationPath, (LPCSTR)reason);
    BreakLongRuns(text, size);
    int answer = MessageBox(MainWindow, text, EXTRACTION_ERROR_CAPTION, MB_OKCANCEL | MB_ICONEXCLAMATION | MB_TASKMODAL);
    NoteEntryNotExtracted(DestinationPath, reason);
    return answer == IDCANCEL ? 1 : 0;
}

// The way out on a cancel: the bar drops to 0 and the wizard hears of it.
void StopCancelled(uint16_t baseLength) {
    EndShortNames();
    SendProgress(0, STATUS_CANCELED);
    SendMessage(MainWindow, WM_SFX_DONE, 0, 0);
    DestinationPath[baseLength] = 0;
}

}  // namespace

int16_t ExtractionRun() {
    // Entry names use '/', the destination may too; from here on both use '\'.
    for (char* p = DestinationPath; *p; ++p)
        if (*p == '/') *p = '\\';
    uint16_t baseLength = (uint16_t)strlen(DestinationPath);
    uint16_t joinLength = baseLength;
    // Characters left for an entry's name behind the join.
    uint16_t room = 0;
    if (joinLength > 0 && DestinationPath[joinLength - 1] == '\\') {
        room = (uint16_t)(PATH_CAPACITY - 1 - joinLength);
    } else if (joinLength < PATH_CAPACITY - 1) {
        DestinationPath[joinLength++] = '\\';
        DestinationPath[joinLength] = 0;
        room = (uint16_t)(PATH_CAPACITY - 1 - joinLength);
    }

    // Bounds of what the directory and the entries may refer to.
    uint32_t fileSize = 0;
    if (ArchiveHandle >= 0) {
        int32_t size = RtSeek(ArchiveHandle, 0, RT_SEEK_END);
        if (size > 0) fileSize = (uint32_t)size;
    }
    uint32_t directoryEnd = fileSize;
    if (EndRecordOffset != 0 && EndRecordOffset < directoryEnd) directoryEnd = EndRecordOffset;

    uint32_t headerPos = Summary.CentralDirOffset;
    ExtractedBytes = 0;
    EntriesNotExtracted = 0;
    int32_t index = 0;
    // The longest message is a 259-character path in a text of some 180; a
    // status line may hold two paths.
    char text[640];
    BeginShortNames();
    while (index < Summary.EntryCount) {
        PumpMessages();
        if (CancelRequested != 0) {
            StopCancelled(baseLength);
            return 0;
        }

        // A header that does not lie whole inside the directory ends it:
        // there is nothing to name the remaining entries by.
        uint8_t central[ZIP_CENTRAL_HEADER_SIZE];
        if (headerPos > directoryEnd || directoryEnd - headerPos < ZIP_CENTRAL_HEADER_SIZE) break;
        if (ReadAt(headerPos, central, sizeof central) != (int32_t)sizeof central) break;
        uint16_t nameLength = ZipWord(central + ZIP_CENTRAL_NAME_LENGTH);
        uint32_t nextHeader = headerPos + ZIP_CENTRAL_HEADER_SIZE + nameLength +
                              ZipWord(central + ZIP_CENTRAL_EXTRA_LENGTH) +
                              ZipWord(central + ZIP_CENTRAL_COMMENT_LENGTH);

        // The name goes behind the join, never past the end of the buffer;
        // an entry whose name does not fit, or runs past the directory, is
        // one that cannot be written.
        bool nameWhole = nameLength <= room;
        uint16_t take = nameWhole ? nameLength : room;
        uint32_t nameOffset = headerPos + ZIP_CENTRAL_HEADER_SIZE;
        if (directoryEnd - nameOffset < nameLength) nameWhole = false;
        int32_t got = ReadAt(nameOffset, DestinationPath + joinLength, take);
        if (got != take) nameWhole = false;
        DestinationPath[joinLength + got] = 0;
        char* name = DestinationPath + joinLength;
        SpellEntryName(name, ZipWord(central + ZIP_CENTRAL_FLAGS));
        for (char* p = name; *p; ++p)
            if (*p == '/') *p = '\\';
        // A name from the root ("/etc/x", "\\server\x") is taken as one
        // inside the destination, as other extractors take it.
        size_t lead = 0;
        while (name[lead] == '\\') ++lead;
        if (lead > 0) memmove(name, name + lead, strlen(name + lead) + 1);
        // A folder entry's trailing separator goes; the join's own stays,
        // so that the next entry's name still follows a '\'. Many writers
        // mark folders only so, with the DOS folder bit clear.
        uint32_t attributes = ZipDword(central + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES);
        bool isFolder = (attributes & ZIP_ATTRIBUTE_DIRECTORY) != 0;
        size_t length = strlen(DestinationPath);
        if (length > joinLength && DestinationPath[length - 1] == '\\') {
            DestinationPath[length - 1] = 0;
            isFolder = true;
        }

        // A name that was cut is not judged by its piece: it is refused
        // below as an entry that cannot be written.
        bool skipped = nameWhole && LeavesDestination(name);
        const char* refusal = (nameWhole && !skipped) ? EntryNameRefusal(name) : 0;
        uint16_t proceed = 1;
        uint16_t result = ENTRY_NOT_CREATED;
        // Where the entry goes on disk: DestinationPath itself with long
        // names, its 8.3 form with this run's unique short names without.
        char target[PATH_CAPACITY];
        int16_t tailed = 0;
        if (nameWhole && !skipped && !refusal && !MapEntryPath(DestinationPath, joinLength, target, &tailed))
            nameWhole = false;
        if (refusal) {
            if (RefuseEntry(text, sizeof text, refusal)) {
                StopCancelled(baseLength);
                CancelRequested = 1;
                return 0;
            }
            // OK (or a box that could not be shown): the next entry.
            skipped = true;
        } else {
            if (skipped) NoteEntryNotExtracted(DestinationPath, "unsafe name");
            // A name that had to take a numeric tail shows it.
            if (tailed)
                wsprintf(text, STATUS_COPYING_AS, (LPCSTR)DestinationPath, (LPCSTR)target);
            else
                wsprintf(text, skipped ? STATUS_SKIPPED_OUTSIDE : STATUS_COPYING, (LPCSTR)DestinationPath);
            SendProgress((WORD)ProgressValue(), text);
        }

        if (skipped || !nameWhole) {
            // nothing is touched on disk
        } else if (isFolder) {
            CreateParentFolders(target);
            // A file in the folder's way goes as a file would be replaced:
            // after the question when there are questions, and a read-only
            // one never without it.
            RtFileStatus status;
            if (RtStat(target, &status) == 0 && !status.isDirectory) {
                if (ConfirmOverwrite != 0)
                    proceed = AskToReplace(target);
                if (proceed && (ConfirmOverwrite != 0 || !(status.attributes & DOS_ATTR_READONLY))) {
                    SetDosAttributes(target, 0);
                    RemoveFile(target);
                }
            }
            if (proceed) {
                MakeFolder(target);  // a folder that already exists is fine
                if (RtStat(target, &status) == 0 && status.isDirectory) result = ENTRY_WRITTEN;
            }
        } else {
            // The entry's data must lie inside the file before anything on
            // disk is touched: a damaged entry replaces nothing.
            uint8_t local[ZIP_LOCAL_HEADER_SIZE];
            uint32_t localOffset = ZipDword(central + ZIP_CENTRAL_LOCAL_OFFSET);
            uint32_t compressedSize = ZipDword(central + ZIP_CENTRAL_COMPRESSED_SIZE);
            uint32_t dataOffset = 0;
            bool intact = localOffset <= fileSize && fileSize - localOffset >= ZIP_LOCAL_HEADER_SIZE &&
                          ReadAt(localOffset, local, sizeof local) == (int32_t)sizeof local &&
                          ZipDword(local) == ZIP_LOCAL_SIGNATURE;
            if (intact) {
                dataOffset = localOffset + ZIP_LOCAL_HEADER_SIZE + ZipWord(local + ZIP_LOCAL_NAME_LENGTH) +
                             ZipWord(local + ZIP_LOCAL_EXTRA_LENGTH);
                intact = dataOffset <= fileSize && compressedSize <= fileSize - dataOffset;
            }
            if (!intact) result = ENTRY_DAMAGED;

            // What this program cannot extract is said at once: no retry
            // can help, so the question offers only to go on or to stop.
            char why[100];
            if (intact && CannotExtract(central, why)) {
                proceed = 0;
                if (RefuseEntry(text, sizeof text, why)) {
                    StopCancelled(baseLength);
                    CancelRequested = 1;
                    return 0;
                }
            }

            if (intact && proceed && ConfirmOverwrite != 0) {
                // _lopen takes the Windows character set, as _lcreat does: an
                // OEM name handed over unconverted names another file, and
                // the existing one would be replaced without the question.
                char converted[PATH_CAPACITY];
                OemToAnsi(target, converted);
                HFILE existing = _lopen(converted, OF_READ);
                if (existing != HFILE_ERROR) {
                    _lclose(existing);
                    proceed = AskToReplace(target);
                    if (proceed) {
                        SetDosAttributes(target, 0);  // so that a read-only file can go
                        RemoveFile(target);
                    }
                }
            }
            if (intact && proceed) {
                // Replacing is allowed here (no questions, or Yes to All):
                // a read-only file in the way loses that bit and is tried
                // once more.
                for (int attempt = 0;; ++attempt) {
                    result = (uint16_t)ExtractEntryData(target, ArchiveHandle, dataOffset,
                                                        ZipWord(central + ZIP_CENTRAL_METHOD),
                                                        (int32_t)compressedSize,
                                                        ZipDword(central + ZIP_CENTRAL_UNCOMPRESSED_SIZE),
                                                        ZipDword(central + ZIP_CENTRAL_CRC));
                    if (result != ENTRY_NOT_CREATED || attempt > 0 || !ClearReadOnly(target)) break;
                }
                // The file counts as extracted only with its recorded time.
                if (result == ENTRY_WRITTEN &&
                    !SetDosFileTime(target, ZipWord(central + ZIP_CENTRAL_TIME), ZipWord(central + ZIP_CENTRAL_DATE))) {
                    RemoveFile(target);
                    result = ENTRY_WRITE_FAILED;
                }
            }
        }
        if (result == ENTRY_WRITTEN) {
            SetDosAttributes(target, DosAttributesOf(central));
        }

        if (result != ENTRY_WRITTEN && proceed != 0 && !skipped) {
            wsprintf(text, EXTRACTION_ERROR_FORMAT, (LPCSTR)DestinationPath, (LPCSTR)FailureReason(result));
            BreakLongRuns(text, sizeof text);
            int answer = MessageBox(MainWindow, text, EXTRACTION_ERROR_CAPTION,
                                    MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_TASKMODAL);
            if (answer == IDYES) {
                // The same entry again, from the pump and the cancel test on.
                DestinationPath[joinLength] = 0;
                continue;
            }
            NoteEntryNotExtracted(DestinationPath, FailureReason(result));
            if (answer == IDCANCEL) {
                // The wizard hears of the stop first; the flag then tells it,
                // once the run has returned, to end the program.
                StopCancelled(baseLength);
                CancelRequested = 1;
                return 0;
            }
            // No (or a box that could not be shown): the entry is skipped.
        }

        headerPos = nextHeader;
        DestinationPath[joinLength] = 0;
        ++index;
    }
    // The directory ended before the end record's count: the entries it
    // did not hold cannot be named, only counted.
    if (index < Summary.EntryCount && CancelRequested == 0) NoteEntriesMissing(Summary.EntryCount - index);

    EndShortNames();
    DestinationPath[baseLength] = 0;
    if (CancelRequested == 0) SendMessage(MainWindow, WM_SFX_DONE, 1, 0);
    return 0;
}

namespace {

// What the decoder writes: counted for the bar and checked as it goes.
uint32_t OutputCrc;
uint32_t OutputBytes;

void CountOutput(const uint8_t* data, int32_t count) {
    if (count <= 0) return;
    OutputCrc = UpdateCrc32(OutputCrc, data, (uint32_t)count);
    OutputBytes += (uint32_t)count;
    ReportBytesWritten(count);
}

// Copies a stored entry from the archive's current position into
// EntryOutputFile; an ENTRY_ result.
int16_t CopyStored(int16_t archive, int32_t size) {
    int32_t remaining = size;
    while (remaining > 0) {
        unsigned want = remaining < (int32_t)sizeof EntryInputBuffer ? (unsigned)remaining
                                                                      : (unsigned)sizeof EntryInputBuffer;
        int got = RtRead(archive, EntryInputBuffer, want);
        if (got < 0) return ENTRY_READ_FAILED;
        if (got == 0) return ENTRY_DAMAGED;  // the archive ends inside the entry
        CountOutput(EntryInputBuffer, got);
        if (_lwrite(EntryOutputFile, (const char*)EntryInputBuffer, (UINT)got) != (UINT)got)
            return ENTRY_WRITE_FAILED;
        remaining -= got;
    }
    return ENTRY_WRITTEN;
}

}  // namespace

int16_t ExtractEntryData(const char* path, int16_t archive, uint32_t dataOffset, uint16_t method,
                         int32_t compressedSize, uint32_t uncompressedSize, uint32_t crc) {
    // A writable copy: the folders are made by cutting it at each '\'.
    char target[PATH_CAPACITY];
    strncpy(target, path, PATH_CAPACITY - 1);
    target[PATH_CAPACITY - 1] = 0;
    CreateParentFolders(target);

    // Names are stored in the OEM character set; only the creation of the
    // file needs them in the Windows one.
    char converted[PATH_CAPACITY];
    OemToAnsi(target, converted);
    EntryOutputFile = _lcreat(converted, 0);
    if (EntryOutputFile < 0) return ENTRY_NOT_CREATED;

    OutputCrc = 0;
    OutputBytes = 0;
    int16_t result;
    if (dataOffset > 0x7FFFFFFFu || RtSeek(archive, (int32_t)dataOffset, RT_SEEK_SET) < 0) {
        result = ENTRY_READ_FAILED;
    } else if (method == ZIP_METHOD_STORED) {
        // Copied through the decoder's input buffer, counted like the
        // decoder's writes so that the bar reaches its end.
        result = CopyStored(archive, compressedSize);
    } else {
        EntryBytesConsumed = 0;
        EntryCompressedSize = compressedSize;
        EntryInputFill = 0;
        EntryInputPos = 0;
        EntryArchiveFile = archive;
        EntryOutputFailed = 0;
        InflateWriteHook = CountOutput;
        result = InflateEntry() == 1 ? ENTRY_WRITTEN : ENTRY_DAMAGED;
        InflateWriteHook = nullptr;
        if (EntryOutputFailed) result = ENTRY_WRITE_FAILED;
    }
    // The data is the entry only when it has the recorded size and CRC-32.
    if (result == ENTRY_WRITTEN && (OutputBytes != uncompressedSize || OutputCrc != crc)) result = ENTRY_DAMAGED;
    if (_lclose(EntryOutputFile) != 0 && result == ENTRY_WRITTEN) result = ENTRY_WRITE_FAILED;
    // A file that is not the entry is not left behind, neither cut short nor
    // empty.
    if (result != ENTRY_WRITTEN) RemoveFile(target);
    return result;
}
