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

// Gives path the DOS attributes; false when there is nothing at path any
// more (DOS error 2 or 3), which the run learns here for free, whatever
// other refusal the attributes meet.
bool SetDosAttributes(const char* path, WORD attributes) {
    WORD error = 0;
    return CallDos(0x4301, 0, attributes, 0, path, &error) == 0 || (error != 2 && error != 3);
}

// Gives the file being written (output) the recorded DOS date and
// time, through the handle it was written with and before the close, as DOS
// keeps a time set on a handle over its close: opening the file again by
// name for it would cost an open and a close, the dearest calls of a small
// file. A date and time the system refuses (a date of 0, which writers store
// for "unknown", a 31 February, a seconds field of 30) cost only the time:
// the file keeps the one the system gave it, and the log says so.
void SetWrittenFileTime(HFILE output, const char* path, WORD time, WORD date) {
    if (CallDos(0x5701, (WORD)output, time, date, nullptr) == 0) return;
    char line[PATH_CAPACITY + 20];
    wsprintf(line, "Time not set: %s", path);
    OutputDebugString(line);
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
    return CallDos(0x4301, 0, (WORD)(status.attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE)), 0,
                   path) == 0;
}

// The overwrite question for the file on disk at target (without long
// names its 8.3 form, which the question names); true when it may be replaced.
// Yes to All turns the questions off.
bool AskToReplace(const char* target) {
    uint16_t answer = OverwriteQuestion ? OverwriteQuestion(target) : OVERWRITE_NO;
    if (answer == OVERWRITE_ALL) ConfirmOverwrite = 0;
    return answer != OVERWRITE_NO;
}

// The reason the error question gives for an ENTRY_ result.
const char* FailureReason(uint16_t result) {
    switch (result) {
        case ENTRY_DAMAGED: return REASON_DAMAGED;
        case ENTRY_WRITE_FAILED: return REASON_WRITE_FAILED;
        case ENTRY_READ_FAILED: return REASON_READ_FAILED;
        default: return REASON_IN_USE;
    }
}

// Why this program cannot extract the entry to target, into reason; false
// when it can. A file larger than target's file system can hold (4 GB and
// more on FAT) is said before gigabytes are written for nothing; the file
// system is asked only about such a file, since asking costs a call to the
// system (on Windows a volume query) for every entry.
bool CannotExtract(const uint8_t* central, uint64_t size, const char* target, char* reason) {
    uint16_t method = ZipWord(central + ZIP_CENTRAL_METHOD);
    if (ZipWord(central + ZIP_CENTRAL_FLAGS) & ZIP_FLAG_ENCRYPTED)
        strcpy(reason, REASON_ENCRYPTED);
    else if (method != ZIP_METHOD_STORED && method != ZIP_METHOD_DEFLATED)
        wsprintf(reason, REASON_UNSUPPORTED_METHOD, (UINT)method);
    else if (size > 0xFFFFFFFFull && size > RtLargestFile(target))
        strcpy(reason, REASON_TOO_LARGE);
    else
        return false;
    return true;
}

// Counts the entries the end record promised beyond those the directory
// held, with one line in the log for all of them.
void NoteEntriesMissing(int32_t count) {
    char what[24];
    wsprintf(what, "%ld entries", (LONG)count);
    NoteEntryNotExtracted(what, "not in the directory");
    EntriesNotExtracted = (int32_t)((uint32_t)EntriesNotExtracted + (uint32_t)count - 1);
}

// A component that names the folder above or nothing: "..", the forms that
// some file systems read as ".." once trailing dots and spaces are dropped,
// and one of spaces alone, which Windows reads as no name at all. A lone "."
// stays: it names the folder it is in.
bool IsParentStep(const char* component, size_t length) {
    size_t dots = 0;
    for (size_t i = 0; i < length; ++i) {
        if (component[i] == '.')
            ++dots;
        else if (component[i] != ' ')
            return false;
    }
    return length > 0 && !(dots == 1 && length == 1);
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

// Shows one of the run's messages (which name DOS paths) in the Windows
// code page; the button pressed.
int AskUser(char* text, UINT style) {
    // Without a window (the silent mode, or the window closed during the
    // run) nothing is asked: as for a box that cannot be shown, the entry is
    // given up and the run goes on.
    if (!MainWindow) return 0;
    BreakLongRuns(text, RUN_TEXT_SIZE);
    OemToAnsi(text, text);
    return MessageBox(MainWindow, text, EXTRACTION_ERROR_CAPTION, style | MB_ICONEXCLAMATION | MB_TASKMODAL);
}

// Says that the entry in DestinationPath cannot be extracted and why, with
// OK to go on and Cancel to stop (no retry can help), and counts it as not
// extracted. True when the user chose to stop.
bool RefuseEntry(char* text, const char* reason) {
    wsprintf(text, CANNOT_EXTRACT_FORMAT, (LPCSTR)DestinationPath, (LPCSTR)reason);
    int answer = AskUser(text, MB_OKCANCEL);
    NoteEntryNotExtracted(DestinationPath, reason);
    return answer == IDCANCEL;
}

// The way out on a cancel: the bar drops to 0 and the wizard hears of it
// first; the flag then tells it, once the run has returned, to end the
// program. The run's result, 0.
int16_t StopCancelled(uint16_t baseLength) {
    EndShortNames();
    SendProgress(0, STATUS_CANCELED);
    SendMessage(MainWindow, WM_SFX_DONE, 0, 0);
    DestinationPath[baseLength] = 0;
    CancelRequested = 1;
    return 0;
}

// Where one run places the entries' names, and the bounds of what the
// directory and the entries may refer to.
struct RunPlace {
    uint16_t joinLength;    // each name goes here in DestinationPath, behind a '\'
    uint16_t room;          // characters left there for a name
    uint64_t fileSize;      // of the archive
    uint64_t directoryEnd;  // where the central directory ends
};

// How the run goes on after an entry.
enum EntryStep { STEP_NEXT, STEP_AGAIN, STEP_STOP };
// What becomes of an entry once its name has been judged.
enum NamePlan {
    NAME_WRITE,  // its file or folder is made at its target
    NAME_SKIP,   // refused: nothing is touched, the next entry follows
    NAME_STOP    // refused, and the user chose to stop
};
// How an entry's name was read.
enum NameRead {
    NAME_WHOLE,     // read whole
    NAME_TOO_LONG,  // longer than a path can be: only its beginning was read
    NAME_DAMAGED    // it runs past the directory, or could not be read
};

// The central header at headerPos; false when it does not lie whole inside
// the directory or is not a central header (the archive changed since the
// start), and the directory then ends: there is nothing to name the
// remaining entries by.
bool ReadCentralHeader(const RunPlace& run, uint64_t headerPos, uint8_t* central) {
    if (headerPos > run.directoryEnd || run.directoryEnd - headerPos < ZIP_CENTRAL_HEADER_SIZE) return false;
    return ReadArchive(headerPos, central, ZIP_CENTRAL_HEADER_SIZE) == ZIP_CENTRAL_HEADER_SIZE &&
           ZipDword(central) == ZIP_CENTRAL_SIGNATURE;
}

// Reads the entry's name into path (ENTRY_PATH_SIZE bytes, the destination
// and its '\' in front) behind the join, with '\' as its separator and in
// the form every call names alike; *isFolder tells a folder entry. Without
// long names the path may be longer than 259 characters: what has to fit is
// its 8.3 form.
// Info-ZIP on Windows stores '?' in the header's name for each character the
// OEM code page lacks, and the real name, in UTF-8, in the Unicode Path extra
// field. The field names the entry only while its CRC-32 is that of the
// header's name (length bytes at name): a tool that renamed the entry left
// it behind. Its name then replaces the header's (room bytes at most, else
// *read says the name is too long) and *flags mark it as UTF-8. The name's
// length.
int32_t UseUnicodePath(uint64_t headerPos, const uint8_t* central, char* name, int32_t length, uint16_t room,
                       uint16_t* flags, NameRead* read) {
    uint16_t size = 0;
    const uint8_t* field = FindExtraField(headerPos, central, ZIP_EXTRA_UNICODE_PATH, &size);
    if (!field || size < ZIP_UNICODE_PATH_HEADER || field[0] != 1 ||
        ZipDword(field + 1) != UpdateCrc32(0, (const uint8_t*)name, (uint32_t)length))
        return length;
    int32_t unicode = size - ZIP_UNICODE_PATH_HEADER;
    if (unicode > room) {
        unicode = room;
        *read = NAME_TOO_LONG;
    }
    memcpy(name, field + ZIP_UNICODE_PATH_HEADER, (size_t)unicode);
    *flags = (uint16_t)(*flags | ZIP_FLAG_UTF8);
    return unicode;
}

NameRead PlaceEntryName(const RunPlace& run, uint64_t headerPos, const uint8_t* central, char* path, bool* isFolder) {
    uint16_t room = run.room;
    if (room > 0 && LongNamesSupported == 0) room = (uint16_t)(room + (MAP_PATH_LIMIT - (PATH_CAPACITY - 1)));
    uint16_t nameLength = ZipWord(central + ZIP_CENTRAL_NAME_LENGTH);
    NameRead read = nameLength <= room ? NAME_WHOLE : NAME_TOO_LONG;
    uint16_t take = nameLength <= room ? nameLength : room;
    uint64_t nameOffset = headerPos + ZIP_CENTRAL_HEADER_SIZE;
    char* name = path + run.joinLength;
    int32_t got = ReadArchive(nameOffset, name, take);
    if (run.directoryEnd - nameOffset < nameLength || got != take) read = NAME_DAMAGED;
    // Many writers mark folders only by the trailing separator, with the
    // DOS folder bit clear.
    *isFolder = (ZipDword(central + ZIP_CENTRAL_EXTERNAL_ATTRIBUTES) & ZIP_ATTRIBUTE_DIRECTORY) != 0;
    uint16_t flags = ZipWord(central + ZIP_CENTRAL_FLAGS);
    if (read == NAME_WHOLE) got = UseUnicodePath(headerPos, central, name, got, room, &flags, &read);
    if (FormEntryName(name, got, flags)) *isFolder = true;
    return read;
}

// Judges the entry's name in path, maps it to its target on disk (the path
// itself with long names, its 8.3 form with this run's unique short names
// without) and, unless it is refused, says on the status line what becomes
// of it. DestinationPath receives the path that the texts name: the entry's
// own, or its 8.3 form where only that fits.
NamePlan JudgeEntryName(const RunPlace& run, NameRead read, const char* path, char* target, char* text) {
    const char* name = path + run.joinLength;
    if (strlen(path) < PATH_CAPACITY)
        strcpy(DestinationPath, path);
    else
        MapToShortPath(path, DestinationPath);
    // A name that was not read whole is not judged by its piece.
    const char* refusal = read == NAME_DAMAGED ? REASON_DAMAGED : REASON_PATH_TOO_LONG;
    bool skipped = false;
    bool tailed = false;
    if (read == NAME_WHOLE) {
        skipped = LeavesDestination(name);
        refusal = skipped ? 0 : EntryNameRefusal(name);
        if (!skipped && !refusal && !MapEntryPath(path, run.joinLength, target, &tailed))
            refusal = REASON_PATH_TOO_LONG;
    }
    // OK (or a box that could not be shown): the next entry.
    if (refusal) return RefuseEntry(text, refusal) ? NAME_STOP : NAME_SKIP;
    if (skipped) NoteEntryNotExtracted(DestinationPath, "unsafe name");
    // A name that had to take a numeric tail shows it: the short name is
    // what that line is for, so it comes whole (8.3, at most 12
    // characters) and the path gets the rest of the 50 the field shows.
    char shown[PATH_CAPACITY];
    ShortenPath(DestinationPath, tailed ? STATUS_PATH_CHARS - 4 - 12 : STATUS_PATH_CHARS, shown);
    wsprintf(text,
             tailed    ? STATUS_COPYING_AS
             : skipped ? STATUS_SKIPPED_OUTSIDE
                       : STATUS_COPYING,
             (LPCSTR)shown, (LPCSTR)(tailed ? strrchr(target, '\\') + 1 : ""));
    SendProgress((WORD)ProgressValue(), text);
    return skipped ? NAME_SKIP : NAME_WRITE;
}

// Makes a folder entry's folder at target; ENTRY_WRITTEN when it is there
// afterwards, ENTRY_BLOCKED when a read-only file that may not go without
// the question is in its way. *proceed is cleared when the user kept a file
// in its way.
uint16_t MakeEntryFolder(char* target, bool* proceed) {
    CreateParentFolders(target);
    // A file in the folder's way goes as a file would be replaced: after
    // the question when there are questions, and a read-only one never
    // without it.
    RtFileStatus status;
    if (RtStat(target, &status) == 0 && !status.isDirectory) {
        bool asked = ConfirmOverwrite != 0;
        if (asked) *proceed = AskToReplace(target);
        if (!*proceed) return ENTRY_NOT_CREATED;
        if (!asked && (status.attributes & DOS_ATTR_READONLY)) return ENTRY_BLOCKED;
        SetDosAttributes(target, 0);
        RemoveFile(target);
    }
    MakeFolder(target);  // a folder that already exists is fine
    return RtStat(target, &status) == 0 && status.isDirectory ? ENTRY_WRITTEN : ENTRY_NOT_CREATED;
}

// The entry at headerPos (path holds the destination and its '\') is about
// to make the file (isFile) or folder at target: where an earlier entry of
// this run wrote a file there, that one is replaced and counts as not
// extracted, named in the log with the one that replaces it. (Entries whose
// central header lies beyond 4 GB are not recorded.)
void NoteReplaced(const RunPlace& run, const char* path, const char* target, uint64_t headerPos, bool isFile) {
    if (headerPos >= 0xFFFFFFFFu) return;
    uint32_t before = NoteWriter(target, (uint32_t)headerPos, isFile);
    uint8_t central[ZIP_CENTRAL_HEADER_SIZE];
    // A retry of the same entry replaces nothing of another.
    if (before == 0 || before - 1 == headerPos || !ReadCentralHeader(run, before - 1, central)) return;
    char earlier[ENTRY_PATH_SIZE];
    bool isFolder;
    memcpy(earlier, path, run.joinLength);
    PlaceEntryName(run, before - 1, central, earlier, &isFolder);
    earlier[PATH_CAPACITY - 1] = 0;  // for the log, a path's length will do
    char reason[PATH_CAPACITY + 16];
    strcpy(reason, "replaced by ");
    strcat(reason, DestinationPath);
    NoteEntryNotExtracted(earlier, reason);
}

// Where the entry's data begins, into *dataOffset, and its sizes; false when
// they cannot be read or its local header or its data does not lie inside the
// file. Checked before anything on disk is touched: a damaged entry replaces
// nothing.
bool FindEntryData(const RunPlace& run, uint64_t headerPos, const uint8_t* central, EntrySizes* sizes,
                   uint64_t* dataOffset) {
    uint8_t local[ZIP_LOCAL_HEADER_SIZE];
    if (!ReadEntrySizes(headerPos, central, sizes)) return false;
    uint64_t localOffset = sizes->value[ENTRY_LOCAL_OFFSET];
    if (localOffset > run.fileSize || run.fileSize - localOffset < ZIP_LOCAL_HEADER_SIZE ||
        ReadArchive(localOffset, local, sizeof local) != (int32_t)sizeof local ||
        ZipDword(local) != ZIP_LOCAL_SIGNATURE)
        return false;
    *dataOffset = localOffset + ZIP_LOCAL_HEADER_SIZE + ZipWord(local + ZIP_LOCAL_NAME_LENGTH) +
                  ZipWord(local + ZIP_LOCAL_EXTRA_LENGTH);
    return *dataOffset <= run.fileSize && sizes->value[ENTRY_COMPRESSED] <= run.fileSize - *dataOffset;
}

// With the overwrite questions on, asks before an existing file at target is
// replaced and, when it may be, removes it (a read-only one too); 1 unless
// the user kept it.
bool ConfirmReplace(const char* target) {
    // _lopen takes the Windows character set, as _lcreat does: an OEM name
    // handed over unconverted names another file, and the existing one
    // would be replaced without the question.
    char converted[PATH_CAPACITY];
    OemToAnsi(target, converted);
    HFILE existing = _lopen(converted, OF_READ);
    if (existing == HFILE_ERROR) return true;
    _lclose(existing);
    if (!AskToReplace(target)) return false;
    SetDosAttributes(target, 0);  // so that a read-only file can go
    RemoveFile(target);
    return true;
}

// Writes a file entry's data to target and gives it the recorded time; an
// ENTRY_ result.
uint16_t WriteEntryFile(char* target, const uint8_t* central, const EntrySizes& sizes, uint64_t dataOffset) {
    // Replacing is allowed here (no questions, or Yes to All): a read-only
    // file in the way loses that bit and is tried once more.
    uint16_t result;
    for (int attempt = 0;; ++attempt) {
        result = (uint16_t)ExtractEntryData(target, ArchiveHandle, dataOffset, ZipWord(central + ZIP_CENTRAL_METHOD),
                                            sizes.value[ENTRY_COMPRESSED], sizes.value[ENTRY_UNCOMPRESSED],
                                            ZipDword(central + ZIP_CENTRAL_CRC), ZipWord(central + ZIP_CENTRAL_TIME),
                                            ZipWord(central + ZIP_CENTRAL_DATE));
        if (result != ENTRY_NOT_CREATED || attempt > 0 || !ClearReadOnly(target)) break;
    }
    return result;
}

// The error question for an entry that could not be written: Yes tries it
// again; No (or a box that could not be shown) skips it and Cancel stops,
// and both give it up.
EntryStep AskAfterFailure(char* text, uint16_t result) {
    wsprintf(text, EXTRACTION_ERROR_FORMAT, (LPCSTR)DestinationPath, (LPCSTR)FailureReason(result));
    int answer = AskUser(text, MB_YESNOCANCEL);
    if (answer == IDYES) return STEP_AGAIN;
    NoteEntryNotExtracted(DestinationPath, FailureReason(result));
    return answer == IDCANCEL ? STEP_STOP : STEP_NEXT;
}

// After a failure that no retry can mend (the archive holds the entry
// damaged, a read-only file stands where a folder is to be): the refusal
// with OK and Cancel; else the error question.
EntryStep AnswerFailure(char* text, uint16_t result) {
    const char* reason = result == ENTRY_DAMAGED   ? REASON_DAMAGED
                         : result == ENTRY_BLOCKED ? REASON_READ_ONLY_IN_WAY
                                                   : 0;
    if (!reason) return AskAfterFailure(text, result);
    return RefuseEntry(text, reason) ? STEP_STOP : STEP_NEXT;
}

// The folder the last file was written into. An archive lists the files of
// a folder together, so the folders above a file are made for the first of
// them, not asked for again (a call for each folder of the path) for every
// file. Forgotten when an entry fails, so that a retry makes them again.
char FolderMade[PATH_CAPACITY];

void MakeFoldersAbove(char* path) {
    char* name = strrchr(path, '\\');
    if (!name) return;
    *name = 0;
    bool made = strcmp(path, FolderMade) == 0;
    if (!made) strcpy(FolderMade, path);
    *name = '\\';
    if (!made) CreateParentFolders(path);
}

// One entry, whose central header is read: its name, its folder or file,
// its attributes, and the questions on the way.
EntryStep ExtractEntry(const RunPlace& run, uint64_t headerPos, const uint8_t* central, char* text) {
    bool isFolder = false;
    char path[ENTRY_PATH_SIZE];
    memcpy(path, DestinationPath, run.joinLength);
    NameRead read = PlaceEntryName(run, headerPos, central, path, &isFolder);
    char target[PATH_CAPACITY];
    NamePlan plan = JudgeEntryName(run, read, path, target, text);
    if (plan == NAME_STOP) return STEP_STOP;
    if (plan == NAME_SKIP) return STEP_NEXT;

    bool proceed = true;
    uint16_t result = ENTRY_NOT_CREATED;
    uint64_t dataOffset = 0;
    EntrySizes sizes;
    if (isFolder) {
        result = MakeEntryFolder(target, &proceed);
        if (result == ENTRY_WRITTEN) NoteReplaced(run, path, target, headerPos, false);
    } else if (!FindEntryData(run, headerPos, central, &sizes, &dataOffset)) {
        result = ENTRY_DAMAGED;
    } else {
        // What this program cannot extract is said at once: no retry can
        // help, so the question offers only to go on or to stop.
        char why[100];
        if (CannotExtract(central, sizes.value[ENTRY_UNCOMPRESSED], target, why))
            return RefuseEntry(text, why) ? STEP_STOP : STEP_NEXT;
        if (ConfirmOverwrite != 0) proceed = ConfirmReplace(target);
        if (proceed) {
            NoteReplaced(run, path, target, headerPos, true);
            result = WriteEntryFile(target, central, sizes, dataOffset);
        }
    }
    // A file that went from under the run while it was written is not
    // extracted.
    if (result == ENTRY_WRITTEN) {
        if (SetDosAttributes(target, DosAttributesOf(central))) return STEP_NEXT;
        result = ENTRY_WRITE_FAILED;
    }
    // The user kept the existing file: no failure.
    if (!proceed) return STEP_NEXT;
    FolderMade[0] = 0;
    return AnswerFailure(text, result);
}

// A driver outside the process cannot land a click between two entries of a
// small archive on a fast machine. ARCHIVE_TEST_HOLD, a variable only the
// tests set (to anything), makes the run wait after every entry until the
// abort question has been answered (or the window is gone).
bool TestHoldAsked() {
    const char* value = RtGetEnv("ARCHIVE_TEST_HOLD");
    return value && *value;
}

// Dispatches the user's messages, blocking between them, until the abort
// question has been answered since the last hold: a Cancel that came while
// the entries were extracted counts, so that each answer lets the run go on
// by exactly one interval, whenever the click landed.
void HoldForAbortAnswer(uint16_t* answersSeen) {
    MSG msg;
    while (AbortAnswers == *answersSeen && CancelRequested == 0 && GetMessage(&msg, 0, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    *answersSeen = AbortAnswers;
}

}  // namespace

int16_t LongestEntryName() {
    uint16_t longest = 0;
    uint64_t headerPos = Summary.CentralDirOffset;
    uint8_t central[ZIP_CENTRAL_HEADER_SIZE];
    for (int32_t index = 0; index < Summary.EntryCount; ++index) {
        if (ReadArchive(headerPos, central, ZIP_CENTRAL_HEADER_SIZE) != ZIP_CENTRAL_HEADER_SIZE ||
            ZipDword(central) != ZIP_CENTRAL_SIGNATURE)
            break;
        uint16_t length = ZipWord(central + ZIP_CENTRAL_NAME_LENGTH);
        if (length > longest) longest = length;
        headerPos += NextHeader(0, central);
    }
    return (int16_t)longest;
}

int16_t ExtractionRun() {
    // Entry names use '/', the destination may too; from here on both use '\'.
    for (char* p = DestinationPath; *p; ++p)
        if (*p == '/') *p = '\\';
    uint16_t baseLength = (uint16_t)strlen(DestinationPath);
    RunPlace run;
    run.joinLength = baseLength;
    run.room = 0;
    if (run.joinLength > 0 && DestinationPath[run.joinLength - 1] == '\\') {
        run.room = (uint16_t)(PATH_CAPACITY - 1 - run.joinLength);
    } else if (run.joinLength < PATH_CAPACITY - 1) {
        DestinationPath[run.joinLength++] = '\\';
        DestinationPath[run.joinLength] = 0;
        run.room = (uint16_t)(PATH_CAPACITY - 1 - run.joinLength);
    }

    run.fileSize = 0;
    if (ArchiveHandle >= 0) {
        int64_t size = RtSeek(ArchiveHandle, 0, RT_SEEK_END);
        if (size > 0) run.fileSize = (uint64_t)size;
    }
    run.directoryEnd = run.fileSize;
    if (EndRecordOffset != 0 && EndRecordOffset < run.directoryEnd) run.directoryEnd = EndRecordOffset;

    uint64_t headerPos = Summary.CentralDirOffset;
    ExtractedBytes = 0;
    EntriesNotExtracted = 0;
    FolderMade[0] = 0;
    int32_t index = 0;
    char text[RUN_TEXT_SIZE];
    BeginShortNames();
    bool stopped = false;
    bool hold = TestHoldAsked();
    uint16_t answersSeen = AbortAnswers;
    while (index < Summary.EntryCount) {
        PumpMessages();
        if (hold && index != 0) HoldForAbortAnswer(&answersSeen);
        stopped = CancelRequested != 0;
        if (stopped) break;
        uint8_t central[ZIP_CENTRAL_HEADER_SIZE];
        if (!ReadCentralHeader(run, headerPos, central)) break;
        EntryStep step = ExtractEntry(run, headerPos, central, text);
        stopped = step == STEP_STOP;
        if (stopped) break;
        DestinationPath[run.joinLength] = 0;
        // Again: the same entry, from the pump and the cancel test on.
        if (step == STEP_AGAIN) continue;
        headerPos += NextHeader(0, central);
        ++index;
    }
    if (stopped) return StopCancelled(baseLength);
    // The directory ended before the end record's count: the entries it
    // did not hold cannot be named, only counted.
    if (index < Summary.EntryCount && CancelRequested == 0) NoteEntriesMissing(Summary.EntryCount - index);

    EndShortNames();
    DestinationPath[baseLength] = 0;
    if (CancelRequested == 0) SendMessage(MainWindow, WM_SFX_DONE, 1, 0);
    return 0;
}

namespace {

// The decoder's input and output for the entry being written; stored
// entries are copied through its input buffer too.
EntryIo Entry;

// What the decoder writes: counted for the bar and checked as it goes.
uint32_t OutputCrc;
uint64_t OutputBytes;

void CountOutput(const uint8_t* data, int32_t count) {
    if (count <= 0) return;
    OutputCrc = UpdateCrc32(OutputCrc, data, (uint32_t)count);
    OutputBytes += (uint64_t)count;
    ReportBytesWritten(count);
}

// Copies a stored entry from the archive's current position into output;
// an ENTRY_ result.
int16_t CopyStored(int16_t archive, HFILE output, uint64_t size) {
    uint8_t* const buffer = Entry.InputBuffer;
    uint64_t remaining = size;
    while (remaining > 0) {
        unsigned want = remaining < INFLATE_INPUT_SIZE ? (unsigned)remaining : INFLATE_INPUT_SIZE;
        int got = RtRead(archive, buffer, want);
        if (got < 0) return ENTRY_READ_FAILED;
        if (got == 0) return ENTRY_DAMAGED;  // the archive ends inside the entry
        CountOutput(buffer, got);
        if (_lwrite(output, (const char*)buffer, (UINT)got) != (UINT)got) return ENTRY_WRITE_FAILED;
        remaining -= (uint64_t)got;
    }
    return ENTRY_WRITTEN;
}

}  // namespace

int16_t ExtractEntryData(const char* path, int16_t archive, uint64_t dataOffset, uint16_t method,
                         uint64_t compressedSize, uint64_t uncompressedSize, uint32_t crc, WORD time, WORD date) {
    // A writable copy: the folders are made by cutting it at each '\'.
    char target[PATH_CAPACITY];
    strncpy(target, path, PATH_CAPACITY - 1);
    target[PATH_CAPACITY - 1] = 0;
    MakeFoldersAbove(target);

    // Names are stored in the OEM character set; only the creation of the
    // file needs them in the Windows one.
    char converted[PATH_CAPACITY];
    OemToAnsi(target, converted);
    const HFILE output = _lcreat(converted, 0);
    if (output < 0) return ENTRY_NOT_CREATED;

    OutputCrc = 0;
    OutputBytes = 0;
    int16_t result;
    // A position past 2^63 is negative here, and the seek refuses it.
    if (RtSeek(archive, (int64_t)dataOffset, RT_SEEK_SET) < 0) {
        result = ENTRY_READ_FAILED;
    } else if (method == ZIP_METHOD_STORED) {
        // Copied through the decoder's input buffer, counted like the
        // decoder's writes so that the bar reaches its end.
        result = CopyStored(archive, output, compressedSize);
    } else {
        StartEntryIo(&Entry, archive, (int64_t)compressedSize, output, CountOutput);
        result = InflateEntry(&Entry) == 1 ? ENTRY_WRITTEN : ENTRY_DAMAGED;
        if (Entry.InputFailed) result = ENTRY_READ_FAILED;
        if (Entry.OutputFailed) result = ENTRY_WRITE_FAILED;
    }
    // The data is the entry only when it has the recorded size and CRC-32.
    if (result == ENTRY_WRITTEN && (OutputBytes != uncompressedSize || OutputCrc != crc)) result = ENTRY_DAMAGED;
    if (result == ENTRY_WRITTEN) SetWrittenFileTime(output, path, time, date);
    if (_lclose(output) != 0 && result == ENTRY_WRITTEN) result = ENTRY_WRITE_FAILED;
    // A file that is not the entry is not left behind, neither cut short nor
    // empty.
    if (result != ENTRY_WRITTEN) RemoveFile(target);
    return result;
}
