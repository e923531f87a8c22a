// fileinfo DOSPATH: a file as the headless platform's DOS shows it to the
// program, in the line that wininfo prints of a file under Wine:
//
//   file attributes 0x.. date 0x.... time 0x.... size N
//
// The drives come from the environment (ARCHIVE_DRIVE_C, ...), the local
// time from TZ, as for the archive program. DOSPATH is in the OEM code page.
// Exit status 1 when there is no such file.
#include <cstdio>

#include "archive/platform/headless/headless_fs.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fileinfo DOSPATH\n");
        return 2;
    }
    WORD attributes = 0, date = 0, time = 0;
    RtFileStatus status;
    if (HeadlessFsGetInfo(argv[1], &attributes, &date, &time) != 0 || RtStat(argv[1], &status) != 0) return 1;
    std::printf("file attributes 0x%02X date 0x%04X time 0x%04X size %ld\n", attributes & 0x3Fu, date, time,
                static_cast<long>(status.size));
    return 0;
}
