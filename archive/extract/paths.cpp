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

// Appends c to out (length in *used) while room is left for the NUL.
void Put(char* out, int32_t* used, char c) {
    if (*used < PATH_CAPACITY - 1) out[(*used)++] = c;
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

// A copy of path in which '/' is '\', a run of separators is one, and a
// separator at the end is dropped (but not the one of a root like "c:\").
void NormaliseFolder(const char* path, char* out) {
    CopyPath(path, out);
    size_t n = 0;
    for (const char* p = out; *p; ++p) {
        char c = *p == '/' ? '\\' : *p;
        if (c == '\\' && n > 0 && out[n - 1] == '\\') continue;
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
    if (LongNamesSupported != 0) {
        DosRegisters regs;
        DosSegments segs;
        memset(&regs, 0, sizeof regs);
        memset(&segs, 0, sizeof segs);
        regs.dx = 0;
        segs.ds = path;
        regs.cx = cx;
        return DosLongNameCall(function, &regs, &segs) ? -1 : 0;
    }
    char mapped[MAP_PATH_LIMIT + 1];
    MapToShortPath(path, mapped);
    return classic(mapped) == 0 ? 0 : -1;
}

// Upper case of an ASCII letter; other bytes stay.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 'a' + 'A') : c; }

// Whether the component (length bytes) names a device: its base, before the
// first dot and without trailing spaces, is one of the names DOS and Windows
// keep for devices, in any case and with any extension.
bool IsDeviceComponent(const char* component, size_t length) {
    static const char* const devices[] = {"CON",  "PRN",  "AUX",  "NUL",  "COM1",   "COM2",   "COM3",
                                          "COM4", "COM5", "COM6", "COM7", "COM8",   "COM9",   "LPT1",
                                          "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",   "LPT8",
                                          "LPT9", "CLOCK$", "CONIN$", "CONOUT$"};
    size_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    for (const char* device : devices) {
        size_t k = 0;
        while (k < base && device[k] != 0 && AsciiUpper(component[k]) == device[k]) ++k;
        if (k == base && device[k] == 0) return true;
    }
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
    if (NameHasDevice(name)) return ENTRY_DEVICE_TEXT;
    // A ':' would name a drive or, on the file systems of long names, a
    // stream of another file; without long names it becomes '_'.
    if (LongNamesSupported != 0 && strchr(name, ':') != 0) return ENTRY_COLON_TEXT;
    return 0;
}

void MapToShortPath(const char* source, char* destination) {
    int32_t length = 0;
    while (length < MAP_PATH_LIMIT && source[length] != 0) ++length;
    if (LongNamesSupported != 0 || length < 6) {
        CopyPath(source, destination);
        return;
    }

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
        ShortComponent(source + start, i - start, component);
        for (const char* c = component; *c; ++c) Put(destination, &used, *c);
    }
    destination[used] = 0;
}

// ---------------------------------------------------------------------------
// Short names given out by one run
// ---------------------------------------------------------------------------
namespace {

// One slot of the run's table: either which short name a long component got
// in its folder (key with the low bit set), or that a short name is taken
// there (low bit clear). Keys are 64-bit hashes of the folder's mapped path
// and the name, in upper case: two different names sharing one is beyond
// any archive's size.
struct ShortNameSlot {
    uint64_t key;  // 0: free
    char name[SHORT_NAME_SIZE];
    uint8_t tailed;  // the name got a numeric tail
};

ShortNameSlot* Slots = 0;
uint32_t SlotCount = 0;  // a power of two, or 0 without a table
uint32_t SlotsUsed = 0;

// Upper case as DOS folds names: ASCII letters and the code page 437 letters
// that have a capital there.
unsigned char FoldUpper(unsigned char c) {
    static const unsigned char lower[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
    static const unsigned char upper[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};
    if (c >= 'a' && c <= 'z') return (unsigned char)(c - 'a' + 'A');
    for (size_t i = 0; i < sizeof lower; ++i)
        if (c == lower[i]) return upper[i];
    return c;
}

uint64_t HashBytes(uint64_t h, const char* text, int32_t size) {
    for (int32_t i = 0; i < size; ++i) {
        h ^= FoldUpper((unsigned char)text[i]);
        h *= 0x100000001B3ull;  // FNV-1a
    }
    return h;
}

uint64_t NameKey(uint64_t folder, const char* name, int32_t size, bool isLong) {
    uint64_t h = HashBytes(folder, "\\", 1);
    h = HashBytes(h, name, size);
    h = isLong ? (h | 1) : (h & ~(uint64_t)1);
    return h == 0 ? 2 : h;
}

ShortNameSlot* FindSlot(uint64_t key) {
    uint32_t mask = SlotCount - 1;
    for (uint32_t i = (uint32_t)(key >> 32) & mask;; i = (i + 1) & mask)
        if (Slots[i].key == key || Slots[i].key == 0) return &Slots[i];
}

// Room for one more slot; false when the table cannot grow.
bool ReserveSlot() {
    if (SlotsUsed + 1 <= SlotCount / 2) return true;
    uint32_t count = SlotCount ? SlotCount * 2 : 1024;
    ShortNameSlot* grown = (ShortNameSlot*)malloc(count * sizeof(ShortNameSlot));
    if (!grown) return false;
    memset(grown, 0, count * sizeof(ShortNameSlot));
    ShortNameSlot* old = Slots;
    uint32_t oldCount = SlotCount;
    Slots = grown;
    SlotCount = count;
    for (uint32_t i = 0; i < oldCount; ++i)
        if (old[i].key != 0) *FindSlot(old[i].key) = old[i];
    free(old);
    return true;
}

bool Taken(uint64_t folder, const char* name) { return FindSlot(NameKey(folder, name, (int32_t)strlen(name), false))->key != 0; }

// "STEM~N.EXT": the base cut so that base and tail make 8 characters.
void WithTail(const char* plain, uint32_t n, char* out) {
    char digits[10];
    int32_t count = 0;
    do digits[count++] = (char)('0' + n % 10);
    while ((n /= 10) != 0 && count < 6);
    char tail[8];
    int32_t tailSize = 0;
    tail[tailSize++] = '~';
    while (count > 0) tail[tailSize++] = digits[--count];
    int32_t base = 0;
    while (plain[base] != 0 && plain[base] != '.') ++base;
    int32_t keep = base < 8 - tailSize ? base : 8 - tailSize;
    memcpy(out, plain, (size_t)keep);
    memcpy(out + keep, tail, (size_t)tailSize);
    strcpy(out + keep + tailSize, plain + base);
}

// The short name of component (size bytes) in the folder whose mapped path
// hashes to folder, into out: the one it got before in this run, else its
// plain 8.3 form if no other name has that, else the form with the first
// free numeric tail. 1 when the name has a tail.
int16_t AssignShortName(uint64_t folder, const char* component, int32_t size, char* out) {
    ShortComponent(component, size, out);
    if (SlotCount == 0 || out[0] == 0 || out[0] == '.') return 0;
    uint64_t longKey = NameKey(folder, component, size, true);
    ShortNameSlot* known = FindSlot(longKey);
    if (known->key != 0) {
        strcpy(out, known->name);
        return known->tailed;
    }
    if (!ReserveSlot() || !ReserveSlot()) return 0;
    int16_t tailed = 0;
    if (Taken(folder, out)) {
        char plain[SHORT_NAME_SIZE];
        strcpy(plain, out);
        uint32_t n = 1;
        do WithTail(plain, n++, out);
        while (Taken(folder, out));
        tailed = 1;
    }
    known = FindSlot(longKey);
    known->key = longKey;
    strcpy(known->name, out);
    known->tailed = (uint8_t)tailed;
    ++SlotsUsed;
    uint64_t shortKey = NameKey(folder, out, (int32_t)strlen(out), false);
    FindSlot(shortKey)->key = shortKey;
    ++SlotsUsed;
    return tailed;
}

}  // namespace

void BeginShortNames() {
    EndShortNames();
    if (LongNamesSupported == 0) ReserveSlot();
}

void EndShortNames() {
    free(Slots);
    Slots = 0;
    SlotCount = 0;
    SlotsUsed = 0;
}

int16_t MapEntryPath(const char* path, uint16_t joinLength, char* out, int16_t* tailed) {
    *tailed = 0;
    if (LongNamesSupported != 0) {
        if (strlen(path) > PATH_CAPACITY - 1) return 0;
        CopyPath(path, out);
        return 1;
    }
    // The destination folder maps as every other caller maps it.
    char folder[PATH_CAPACITY];
    CopyCut(path, folder, (uint16_t)(joinLength + 1));
    MapToShortPath(folder, out);
    int32_t used = (int32_t)strlen(out);
    const char* p = path + joinLength;
    while (*p != 0) {
        const char* end = p;
        while (*end != 0 && *end != '\\') ++end;
        if (end > p) {
            char name[SHORT_NAME_SIZE];
            uint64_t folderKey = HashBytes(0xCBF29CE484222325ull, out, used);
            if (AssignShortName(folderKey, p, (int32_t)(end - p), name)) *tailed = 1;
            int32_t size = (int32_t)strlen(name);
            if (used + size + (*end == '\\' ? 1 : 0) > PATH_CAPACITY - 1) return 0;
            memcpy(out + used, name, (size_t)size);
            used += size;
            if (*end == '\\') out[used++] = '\\';
            out[used] = 0;
        }
        p = *end ? end + 1 : end;
    }
    return 1;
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

int16_t CreateDestinationFolder(const char* path) {
    char folder[PATH_CAPACITY];
    NormaliseFolder(path, folder);
    if (strlen(folder) < 4) return 0;
    MakeAncestors(folder);
    return MakeFolder(folder) == 0 ? 1 : 0;
}

int16_t MakeFolder(const char* path) { return PathOperation(path, 0x7139, 0, RtMakeDir); }

// CL 25h, CH 0 and SI 0 (no wildcards): the attribute masks do not restrict
// the match.
int16_t RemoveFile(const char* path) { return PathOperation(path, 0x7141, 0x0025, RtRemove); }

uint16_t QueryShortName(const char* path, char* out, uint16_t size) {
    if (LongNamesSupported == 0) return size == 0 ? 0 : CopyCut(path, out, size);
    if (size < 80) return 0;
    DosRegisters regs;
    DosSegments segs;
    memset(&regs, 0, sizeof regs);
    memset(&segs, 0, sizeof segs);
    out[0] = 0;
    // DOS may write a whole path (260 bytes): it writes into a full-sized
    // buffer and out receives what fits.
    char full[PATH_CAPACITY];
    full[0] = 0;
    regs.si = 0;
    segs.ds = path;
    regs.di = 0;
    segs.es = full;
    regs.cx = 0x0001;  // CL 1: short path name, CH 0
    if (DosLongNameCall(0x7160, &regs, &segs)) return 0;
    full[PATH_CAPACITY - 1] = 0;
    return CopyCut(full, out, size);
}

WORD DosLongNameCall(WORD function, DosRegisters* registers, DosSegments* segments) {
    registers->ax = function;
    return DosCall(registers, segments);
}
