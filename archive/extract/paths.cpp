// Path mapping and folder services. Where long names are not supported every
// path is turned into 8.3 form before a classic DOS call sees it; where they
// are, the long-name DOS functions get the path as it is.
#include <cstring>

#include "archive/extract/extract.h"

namespace {

// The seven characters that a short name cannot hold; each becomes '_'.
bool IsReplacedInShortName(char c) {
    return c == ' ' || c == '/' || c == ':' || c == '<' || c == '>' || c == '|' || c == '"';
}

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

}  // namespace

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
        int32_t size = i - start;
        if (size > MAP_COMPONENT_LIMIT) size = MAP_COMPONENT_LIMIT;
        const char* component = source + start;

        int32_t dot = 0;
        while (dot < size && component[dot] != '.') ++dot;
        int32_t baseSize = dot < 8 ? dot : 8;
        for (int32_t k = 0; k < baseSize; ++k)
            Put(destination, &used, IsReplacedInShortName(component[k]) ? '_' : component[k]);
        if (dot < size) {
            int32_t extSize = size - dot - 1;
            if (extSize > 3) extSize = 3;
            if (extSize > 0) {
                Put(destination, &used, '.');
                for (int32_t k = 0; k < extSize; ++k) {
                    char c = component[dot + 1 + k];
                    Put(destination, &used, IsReplacedInShortName(c) ? '_' : c);
                }
            }
        }
    }
    destination[used] = 0;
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
