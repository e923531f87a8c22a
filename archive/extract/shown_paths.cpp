// Paths where the program shows them: the status line and the overwrite
// question have room for so many characters and cut the rest, so a long path
// loses its middle rather than its file name.
#include <cstring>

#include "archive/extract/extract.h"

void ShortenPath(const char* path, uint16_t limit, char* out) {
    uint16_t length = (uint16_t)strlen(path);
    if (length > limit) {
        // The root of the drive stays, so that the reader still sees where;
        // then whole trailing components where they fit, and a file name
        // longer than the room keeps its end, the extension.
        const char* tail = path + length - (limit - 6);
        const char* separator = strchr(tail, '\\');
        memcpy(out, path, 3);
        memcpy(out + 3, "...", 3);
        out += 6;
        path = separator ? separator : tail;
    }
    strcpy(out, path);
}
