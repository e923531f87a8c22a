// Process entry and the few C library functions the program and the compiler
// use. The stub is linked without the C run-time library (its start-up code
// alone would take a third of the room the stub has), so these live here.

// The loops below must stay loops: without this, GCC recognises them as
// memset and memcpy and compiles them into calls of themselves.
#pragma GCC optimize("no-tree-loop-distribute-patterns")

#include <cstddef>

#include "archive/platform/windows_api.h"

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

// What the C run-time library's start-up would hand to WinMain: the module
// instance, the command line behind the program's own name, and the show
// command the starting program asked for.
extern "C" void WinMainCRTStartup() {
    char* line = GetCommandLineA();
    if (*line == '"') {
        ++line;
        while (*line && *line != '"') ++line;
        if (*line == '"') ++line;
    } else {
        while (*line && *line != ' ' && *line != '\t') ++line;
    }
    while (*line == ' ' || *line == '\t') ++line;

    STARTUPINFOA startup;
    startup.cb = sizeof startup;
    GetStartupInfoA(&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;

    ExitProcess((UINT)WinMain(GetModuleHandleA(nullptr), nullptr, line, show));
}

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

extern "C" void* malloc(size_t size) { return HeapAlloc(GetProcessHeap(), 0, size ? size : 1); }

extern "C" void free(void* block) {
    if (block) HeapFree(GetProcessHeap(), 0, block);
}

extern "C" void* memcpy(void* destination, const void* source, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    while (count--) *d++ = *s++;
    return destination;
}

extern "C" void* memmove(void* destination, const void* source, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d < s) {
        while (count--) *d++ = *s++;
    } else {
        while (count) {
            --count;
            d[count] = s[count];
        }
    }
    return destination;
}

extern "C" void* memset(void* destination, int value, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    while (count--) *d++ = (unsigned char)value;
    return destination;
}

extern "C" int memcmp(const void* left, const void* right, size_t count) {
    const unsigned char* a = static_cast<const unsigned char*>(left);
    const unsigned char* b = static_cast<const unsigned char*>(right);
    for (; count; --count, ++a, ++b)
        if (*a != *b) return *a < *b ? -1 : 1;
    return 0;
}

// ---------------------------------------------------------------------------
// Strings
// ---------------------------------------------------------------------------

extern "C" size_t strlen(const char* text) {
    const char* end = text;
    while (*end) ++end;
    return (size_t)(end - text);
}

extern "C" char* strcpy(char* destination, const char* source) {
    char* d = destination;
    while ((*d++ = *source++) != '\0') {
    }
    return destination;
}

// As the C library's: copies at most count characters and pads with NULs;
// a source of count characters or more leaves the destination unterminated.
extern "C" char* strncpy(char* destination, const char* source, size_t count) {
    size_t i = 0;
    for (; i < count && source[i]; ++i) destination[i] = source[i];
    for (; i < count; ++i) destination[i] = '\0';
    return destination;
}

extern "C" char* strcat(char* destination, const char* source) {
    strcpy(destination + strlen(destination), source);
    return destination;
}

extern "C" char* strchr(const char* text, int c) {
    for (;; ++text) {
        if (*text == (char)c) return const_cast<char*>(text);
        if (*text == '\0') return nullptr;
    }
}

extern "C" char* strrchr(const char* text, int c) {
    const char* found = nullptr;
    for (;; ++text) {
        if (*text == (char)c) found = text;
        if (*text == '\0') return const_cast<char*>(found);
    }
}

extern "C" int strcmp(const char* left, const char* right) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(left);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(right);
    while (*a && *a == *b) ++a, ++b;
    return *a == *b ? 0 : (*a < *b ? -1 : 1);
}

extern "C" int strncmp(const char* left, const char* right, size_t count) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(left);
    const unsigned char* b = reinterpret_cast<const unsigned char*>(right);
    for (; count; --count, ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == '\0') return 0;
    }
    return 0;
}
