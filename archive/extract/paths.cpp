// Path mapping and folder services. Where long names are not supported every
// path is turned into 8.3 form before a classic DOS call sees it; where they
// are, the long-name DOS functions get the path as it is.
#include <cstdlib>
#include <cstring>

#include "archive/extract/extract.h"

namespace {

// Whether a short name can hold c: letters, digits, the punctuation DOS
// allows and the bytes from 128 up. Every other character (space, + , ; = [ ]
// * ? < > | " : / and control characters) becomes '_'.
bool ShortNameChar(char c) {
    unsigned char u = (unsigned char)c;
    if (u >= 128 || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')) return true;
    return u != 0 && strchr("!#$%&'()-@^_`{}~", u) != 0;
}

char ShortChar(char c) { return ShortNameChar(c) ? c : '_'; }

// Appends c to out while room is left for the NUL; *used counts every
// character, stored or not.
void Put(char* out, int32_t* used, char c) {
    if (*used < PATH_CAPACITY - 1) out[*used] = c;
    ++*used;
}

// Copies as much of source as fits a buffer of size bytes (at least 1) and
// ends the copy; its length.
uint16_t CopyCut(const char* source, char* destination, uint16_t size) {
    uint16_t n = 0;
    while (n + 1 < size && source[n] != 0) {
        destination[n] = source[n];
        ++n;
    }
    destination[n] = 0;
    return n;
}

void CopyPath(const char* source, char* destination) { CopyCut(source, destination, PATH_CAPACITY); }

// A copy of path in which '/' is '\', a run of separators is one (except the
// two that begin a network name, "\\server\share"), and a separator at the
// end is dropped (but not the one of a root like "c:\").
void NormaliseFolder(const char* path, char* out) {
    CopyPath(path, out);
    size_t n = 0;
    for (const char* p = out; *p; ++p) {
        char c = *p == '/' ? '\\' : *p;
        if (c == '\\' && n > 1 && out[n - 1] == '\\') continue;
        out[n++] = c;
    }
    out[n] = 0;
    if (n > 3 && out[n - 1] == '\\') out[--n] = 0;
}

// Makes every ancestor of the normalised path whose own path has at least 4
// characters, from the top down: the prefixes in front of each '\' from
// index 4 on. Each one is shorter than the path, so the chain always ends.
void MakeAncestors(char* path) {
    for (size_t i = 4; path[i] != 0; ++i) {
        if (path[i] != '\\') continue;
        path[i] = 0;
        MakeFolder(path);
        path[i] = '\\';
    }
}

// One folder or file operation on path: the long-name DOS function (DS:DX =
// path, CX as given) where long names are supported, else the classic
// run-time call on the 8.3 form. 0 on success, -1 on failure.
int16_t PathOperation(const char* path, WORD function, WORD cx, int (*classic)(const char*)) {
    if (LongNamesSupported != 0) return CallDos(function, 0, cx, 0, path) ? -1 : 0;
    char mapped[MAP_PATH_LIMIT + 1];
    MapToShortPath(path, mapped);
    return classic(mapped) == 0 ? 0 : -1;
}

char AsciiUpperOf(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// Whether the component (length bytes) names a device: its base, before the
// first dot and without trailing spaces, is one of the names DOS and Windows
// keep for devices, in any case and with any extension.
bool IsDeviceComponent(const char* component, size_t length) {
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    if (base < 3 || base > 7) return false;
    char word[9];
    for (size_t k = 0; k < base; ++k) word[k] = AsciiUpperOf(component[k]);
    // COM1 .. COM9 and LPT1 .. LPT9 as COM# and LPT# (a real '#' is none).
    if (base == 4 && word[3] == '#') return false;
    if (base == 4 && word[3] >= '1' && word[3] <= '9') word[3] = '#';
    word[base] = ' ';
    word[base + 1] = 0;
    for (const char* d = " CON PRN AUX NUL COM# LPT# CLOCK$ CONIN$ CONOUT$ "; *d; ++d)
        if (d[0] == ' ' && strncmp(d + 1, word, base + 1) == 0) return true;
    return false;
}

}  // namespace

int32_t ShortComponent(const char* component, int32_t size, char* out) {
    int32_t dots = 0;
    while (dots < size && component[dots] == '.') ++dots;
    int32_t n = 0;
    if (dots == size) {
        // "." adds nothing; ".." and other runs of dots stay for the
        // lookups to judge.
        if (size > 1)
            while (n < size && n < SHORT_NAME_SIZE - 1) out[n++] = '.';
        out[n] = 0;
        return n;
    }
    // A leading dot is part of the base (as '_'); the extension follows the
    // first dot after it, wherever in the component that is.
    int32_t dot = component[0] == '.' ? 1 : 0;
    while (dot < size && component[dot] != '.') ++dot;
    for (int32_t k = 0; k < dot && k < 8; ++k) out[n++] = ShortChar(component[k]);
    if (dot + 1 < size) {
        out[n++] = '.';
        for (int32_t k = dot + 1; k < size && k < dot + 4; ++k) out[n++] = ShortChar(component[k]);
    }
    out[n] = 0;
    return n;
}

bool NameHasDevice(const char* name) {
    const char* start = name;
    for (const char* p = name;; ++p) {
        if (*p == '\\' || *p == 0) {
            if (p > start && IsDeviceComponent(start, (size_t)(p - start))) return true;
            if (*p == 0) return false;
            start = p + 1;
        }
    }
}

const char* EntryNameRefusal(const char* name) {
    if (NameHasDevice(name)) return ENTRY_DEVICE_REASON;
    // A ':' would name a drive or, on the file systems of long names, a
    // stream of another file; without long names it becomes '_'.
    if (LongNamesSupported != 0 && strchr(name, ':') != 0) return ENTRY_COLON_REASON;
    return 0;
}

namespace {

// One character through OemToAnsi or AnsiToOem.
typedef BOOL(WINAPI* CodePageCall)(LPCSTR, LPSTR);
unsigned char Converted(CodePageCall call, unsigned char c) {
    char text[2] = {(char)c, 0};
    call(text, text);
    return (unsigned char)text[0];
}

}  // namespace

void SpellEntryName(char* name, uint16_t flags) {
    char* out = name;
    for (const unsigned char* p = (const unsigned char*)name; *p;) {
        unsigned char c = *p++;
        if (c < 0x80) {
            *out++ = (char)c;
            continue;
        }
        // The Windows character it stands for, or 0.
        unsigned char ansi;
        if (flags & ZIP_FLAG_UTF8) {
            // A lead byte and the continuation bytes behind it are one
            // character. Only two-byte ones can be shared: the Windows code
            // page holds U+00A0 .. U+00FF at those numbers and U+0192 (the
            // florin, which the OEM code page has too) at 83h.
            uint32_t u = c & 0x1F;
            int count = 0;
            for (; (*p & 0xC0) == 0x80; ++p, ++count) u = (u << 6) | (*p & 0x3F);
            bool pair = count == 1 && c >= 0xC0 && c < 0xE0;
            ansi = !pair ? 0 : u == 0x192 ? 0x83 : (u >= 0xA0 && u <= 0xFF) ? (unsigned char)u : 0;
        } else {
            ansi = Converted(OemToAnsi, c);
        }
        // Kept only when the OEM code page has it and it comes back the same.
        unsigned char oem = Converted(AnsiToOem, ansi);
        bool shared =
            ansi >= 0x80 && oem >= 0x80 && Converted(OemToAnsi, oem) == ansi && ((flags & ZIP_FLAG_UTF8) || oem == c);
        *out++ = shared ? (char)oem : '_';
    }
    *out = 0;
}

namespace {

// Characters no long name may hold: Windows refuses to create a file whose
// name has one (a ':' is judged apart, by EntryNameRefusal).
bool RefusedInLongName(unsigned char c) {
    return c < 32 || c == '?' || c == '*' || c == '<' || c == '>' || c == '|' || c == '"';
}

}  // namespace

bool FormEntryName(char* name, int32_t size, uint16_t flags) {
    // A NUL inside a name would cut it short, and the file would be made
    // under the piece in front of it.
    for (int32_t i = 0; i < size; ++i)
        if (name[i] == 0) name[i] = '_';
    name[size] = 0;
    SpellEntryName(name, flags);
    char* out = name;
    char* component = name;  // where the current component begins in out
    for (const char* p = name;; ++p) {
        char c = *p == '/' ? '\\' : *p;
        if (c != '\\' && c != 0) {
            *out++ = (LongNamesSupported != 0 && RefusedInLongName((unsigned char)c)) ? '_' : c;
            continue;
        }
        // Windows drops the trailing dots and spaces of a name it creates
        // but looks a folder up by the name as given: every call gets the
        // name without them. A component of dots and spaces alone stays, for
        // the run to refuse.
        char* end = out;
        while (end > component && (end[-1] == '.' || end[-1] == ' ')) --end;
        if (LongNamesSupported != 0 && end > component) out = end;
        if (c == 0) break;
        // A name from the root ("/etc/x", "\\server\x") is taken as one
        // inside the destination, as other extractors take it.
        if (out == name) continue;
        *out++ = '\\';
        component = out;
    }
    bool folder = out > name && out[-1] == '\\';
    if (folder) --out;
    *out = 0;
    return folder;
}

// ---------------------------------------------------------------------------
// The names one run has given out
// ---------------------------------------------------------------------------
namespace {

// One table of keys of 64 bits, open addressing, at most half full, kept
// for the run: every lookup costs about one probe however many names a
// folder holds. A folder is known by a hash of its mapped path, a name by a
// hash of its letters in upper case; the kinds of keys differ in the
// folder's bits:
// - (folder, long name): the numeric tail it got, + 1 (1: none);
// - (folder ^ TAKEN_KEY, short name): 1, the short name is taken there;
// - (folder ^ NEXT_TAIL_KEY, plain form): the lowest tail that may be free
//   for that form (all below it are taken, and nothing taken is ever
//   given back, so the search for the first free tail starts there);
// - (path ^ WRITER_KEY, second hash of the path): where the central header
//   of the entry that wrote the file there lies, + 1; WRITER_NONE for a
//   folder.
// Two different names that share both halves of a key are beyond any
// archive's size; two short names that share a hash only cost the later
// one a needless tail.
struct NameSlot {
    uint32_t a;
    uint32_t b;
    uint32_t value;  // 0: a free slot
};
const uint32_t TAKEN_KEY = 0x9E3779B9u;
const uint32_t NEXT_TAIL_KEY = 0x7F4A7C15u;
const uint32_t WRITER_KEY = 0x85EBCA6Bu;
const uint32_t WRITER_NONE = 0xFFFFFFFFu;

NameSlot* Slots = 0;
uint32_t SlotMask = 0;  // slots - 1
uint32_t SlotsUsed = 0;

// FNV-1a over the bytes in upper case, names being found in any case.
uint32_t HashName(const char* text, int32_t size, uint32_t h = 2166136261u) {
    for (int32_t i = 0; i < size; ++i) h = (h ^ (uint8_t)AsciiUpperOf(text[i])) * 16777619u;
    return h;
}

// The slot of key (a, b), or the free one where it would go.
NameSlot* Probe(uint32_t a, uint32_t b) {
    uint32_t i = (a * 2654435761u ^ b) & SlotMask;
    while (Slots[i].value != 0 && (Slots[i].a != a || Slots[i].b != b)) i = (i + 1) & SlotMask;
    return &Slots[i];
}

// Room for count more keys; false when there is no memory for it (the run
// then goes on without: plain 8.3 forms, no record of what it wrote).
bool Reserve(uint32_t count) {
    if ((SlotsUsed + count) * 2 <= SlotMask) return true;
    uint32_t size = SlotMask ? (SlotMask + 1) * 2 : 1024;
    NameSlot* grown = (NameSlot*)malloc(size * sizeof(NameSlot));
    if (!grown) return false;
    memset(grown, 0, size * sizeof(NameSlot));
    NameSlot* old = Slots;
    uint32_t oldSize = old ? SlotMask + 1 : 0;
    Slots = grown;
    SlotMask = size - 1;
    for (uint32_t i = 0; i < oldSize; ++i)
        if (old[i].value) *Probe(old[i].a, old[i].b) = old[i];
    free(old);
    return true;
}

// The value of key (a, b), 0 for a new key; a value not 0 is set first
// (with the room Reserve made).
uint32_t Key(uint32_t a, uint32_t b, uint32_t value = 0) {
    NameSlot* slot = Probe(a, b);
    if (value != 0) {
        SlotsUsed += slot->value == 0;
        slot->a = a;
        slot->b = b;
        slot->value = value;
    }
    return slot->value;
}

// "STEM~N.EXT": the base cut so that base and tail make 8 characters.
void WithTail(const char* plain, uint32_t n, char* out) {
    char tail[8];
    int32_t tailSize = 7;
    do tail[tailSize--] = (char)('0' + n % 10);
    while ((n /= 10) != 0 && tailSize > 1);
    tail[tailSize] = '~';
    int32_t base = 0;
    while (plain[base] != 0 && plain[base] != '.') ++base;
    int32_t keep = tailSize < base ? tailSize : base;
    memcpy(out, plain, (size_t)keep);
    memcpy(out + keep, tail + tailSize, (size_t)(8 - tailSize));
    strcpy(out + keep + 8 - tailSize, plain + base);
}

uint32_t HashOf(const char* text) { return HashName(text, (int32_t)strlen(text)); }

// The short name of component (size bytes) in folder into out: the one it
// got before in this run, else its plain 8.3 form if no other name has that,
// else the form with the first free numeric tail. True when it has a tail.
bool AssignShortName(uint32_t folder, const char* component, int32_t size, char* out) {
    ShortComponent(component, size, out);
    if (out[0] == 0 || out[0] == '.' || !Reserve(3)) return false;
    char plain[SHORT_NAME_SIZE];
    strcpy(plain, out);
    uint32_t name = HashName(component, size);
    uint32_t tail = Key(folder, name);  // the tail it got, + 1
    if (tail == 0) {
        uint32_t plainHash = HashOf(plain);
        tail = 1;
        if (Key(folder ^ TAKEN_KEY, plainHash)) {
            tail = Key(folder ^ NEXT_TAIL_KEY, plainHash);
            if (tail == 0) tail = 1;
            do WithTail(plain, tail++, out);
            while (Key(folder ^ TAKEN_KEY, HashOf(out)));
            Key(folder ^ NEXT_TAIL_KEY, plainHash, tail);
        }
        Key(folder ^ TAKEN_KEY, HashOf(out), 1);
        Key(folder, name, tail);
    } else if (tail > 1) {
        WithTail(plain, tail - 1, out);
    }
    return tail > 1;
}

}  // namespace

void BeginShortNames() { EndShortNames(); }

void EndShortNames() {
    free(Slots);
    Slots = 0;
    SlotMask = 0;
    SlotsUsed = 0;
}

uint32_t NoteWriter(const char* target, uint32_t headerPos, bool isFile) {
    if (!Reserve(1)) return 0;
    int32_t size = (int32_t)strlen(target);
    uint32_t a = HashName(target, size) ^ WRITER_KEY;
    uint32_t b = HashName(target, size, 0x811C9DC5u ^ 0x5BD1E995u);
    uint32_t before = Key(a, b);
    Key(a, b, isFile ? headerPos + 1 : WRITER_NONE);
    return before == WRITER_NONE ? 0 : before;
}

namespace {

// The 8.3 form of source into destination; the components that begin at or
// after entryStart take this run's unique short names (*tailed is set when
// one has a numeric tail), the others their plain form. The length the whole
// form needs; the buffer gets at most 259 characters of it.
int32_t MapPath(const char* source, char* destination, int32_t entryStart, bool* tailed) {
    int32_t length = 0;
    while (length < MAP_PATH_LIMIT && source[length] != 0) ++length;
    int32_t used = 0;
    int32_t i = 0;
    // The first component (normally the drive) stays as it is.
    while (i < length && source[i] != '\\') Put(destination, &used, source[i++]);
    while (i < length) {
        // source[i] is a '\'; the component runs to the next one.
        Put(destination, &used, '\\');
        int32_t start = ++i;
        while (i < length && source[i] != '\\') ++i;
        char component[SHORT_NAME_SIZE];
        if (start >= entryStart && used < PATH_CAPACITY)
            *tailed |= AssignShortName(HashName(destination, used), source + start, i - start, component);
        else
            ShortComponent(source + start, i - start, component);
        for (const char* c = component; *c; ++c) Put(destination, &used, *c);
    }
    destination[used < PATH_CAPACITY - 1 ? used : PATH_CAPACITY - 1] = 0;
    return used;
}

}  // namespace

void MapToShortPath(const char* source, char* destination) {
    bool tailed = false;
    if (LongNamesSupported != 0 || strlen(source) < 6)
        CopyPath(source, destination);
    else
        MapPath(source, destination, MAP_PATH_LIMIT + 1, &tailed);
}

bool MapEntryPath(const char* path, uint16_t joinLength, char* out, bool* tailed) {
    *tailed = false;
    size_t length = strlen(path);
    if (length > MAP_PATH_LIMIT || (LongNamesSupported != 0 && length > PATH_CAPACITY - 1)) return false;
    if (LongNamesSupported != 0) {
        CopyPath(path, out);
        return true;
    }
    return MapPath(path, out, joinLength, tailed) <= PATH_CAPACITY - 1;
}

void CreateParentFolders(char* path) {
    if (strlen(path) <= 3) return;
    for (char* p = path + 3; *p; ++p) {
        if (*p != '\\') continue;
        *p = 0;
        MakeFolder(path);
        *p = '\\';
    }
}

void CreateFolderTree(const char* path) {
    char folder[PATH_CAPACITY];
    NormaliseFolder(path, folder);
    if (strlen(folder) < 4) return;
    MakeAncestors(folder);
    MakeFolder(folder);
}

bool CreateDestinationFolder(const char* path) {
    char folder[PATH_CAPACITY];
    NormaliseFolder(path, folder);
    if (strlen(folder) < 4) return false;
    MakeAncestors(folder);
    return MakeFolder(folder) == 0;
}

int16_t MakeFolder(const char* path) { return PathOperation(path, 0x7139, 0, RtMakeDir); }

// CL 25h, CH 0 and SI 0 (no wildcards): the attribute masks do not restrict
// the match.
int16_t RemoveFile(const char* path) { return PathOperation(path, 0x7141, 0x0025, RtRemove); }

uint16_t QueryShortName(const char* path, char* out, uint16_t size) {
    if (LongNamesSupported == 0) return size == 0 ? 0 : CopyCut(path, out, size);
    if (size < 80) return 0;
    out[0] = 0;
    // DOS may write a whole path (260 bytes): it writes into a full-sized
    // buffer and out receives what fits.
    char full[PATH_CAPACITY];
    full[0] = 0;
    // DS:SI the path, ES:DI the buffer; CL 1: short path name, CH 0.
    if (CallDos(0x7160, 0, 0x0001, 0, path, nullptr, full)) return 0;
    full[PATH_CAPACITY - 1] = 0;
    return CopyCut(full, out, size);
}

WORD CallDos(WORD ax, WORD bx, WORD cx, WORD dx, const void* ds, WORD* axAfter, void* es) {
    DosRegisters regs;
    DosSegments segs;
    memset(&regs, 0, sizeof regs);
    memset(&segs, 0, sizeof segs);
    regs.ax = ax;
    regs.bx = bx;
    regs.cx = cx;
    regs.dx = dx;
    segs.ds = ds;
    segs.es = es;
    WORD carry = DosCall(&regs, &segs);
    if (axAfter) *axAfter = regs.ax;
    return carry;
}
