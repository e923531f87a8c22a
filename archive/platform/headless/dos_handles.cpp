// The table of open DOS handles: a plain array indexed by the handle.
#include <unistd.h>

#include "archive/platform/headless/dos_drives.h"
#include "archive/platform/headless/headless_fs.h"

namespace dos {

// Open handles share this table: AllocHandle claims the lowest free slot from FIRST_HANDLE up, and
// resetting a slot to OpenFile{} frees it for reuse.
OpenFile Files[HANDLE_LIMIT];

int AllocHandle(int fd, bool writable, int drive) {
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h)
        if (!Files[h].used) {
            Files[h] = OpenFile{};
            Files[h].fd = fd;
            Files[h].used = 1;
            Files[h].writable = uint8_t(writable);
            Files[h].drive = uint8_t(drive);
            return h;
        }
    // The table is full; fd is still open and stays the caller's to close, as OpenResolved does.
    return -1;
}

void CloseAllHandles() {
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h)
        if (Files[h].used) {
            // A device handle carries fd -1, so it has no descriptor to close.
            if (!Files[h].device) close(Files[h].fd);
            ReleaseHandle(Files[h]);
            Files[h] = OpenFile{};
        }
}

}  // namespace dos

using namespace dos;

// Device handles count too, since they occupy slots like files.
int HeadlessFsOpenHandleCount() {
    int n = 0;
    for (int h = FIRST_HANDLE; h < HANDLE_LIMIT; ++h) n += Files[h].used ? 1 : 0;
    return n;
}
