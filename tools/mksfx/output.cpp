// Where the executable goes. It is always built in a temporary file first,
// so that a refusal half-way leaves nothing behind and earlier headers can
// be completed once their entry's data is known. At the end the temporary
// file is renamed over OUT when OUT is a regular file or does not exist;
// anything else (a terminal, a pipe, a character device) is written
// through, so that a device node is never replaced by a file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

std::string Reason() { return std::strerror(errno); }

// What a file type is called in messages, for the types OUT may not be.
const char* RefusedType(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISBLK(mode)) return "a block device (a disk or partition); mksfx does not write onto one";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

void WriteFully(int fd, const uint8_t* data, size_t size, const std::string& label) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Refusal("cannot write " + label + ": " + (n < 0 ? Reason() : "nothing written"));
        done += static_cast<size_t>(n);
    }
}

// Copies the finished temporary file to fd.
void CopyTo(OutputFile& output, int fd, const std::string& label) {
    if (lseek(output.fd, 0, SEEK_SET) != 0) throw Refusal("cannot read back " + output.temp + ": " + Reason());
    Bytes chunk(1 << 20);
    for (;;) {
        const ssize_t got = read(output.fd, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Refusal("cannot read back the temporary file: " + Reason());
        if (got == 0) return;
        WriteFully(fd, chunk.data(), static_cast<size_t>(got), label);
    }
}

}  // namespace

OutputFile::~OutputFile() { DiscardOutput(*this); }

void PrepareOutput(OutputFile& output, const std::string& out) {
    output.out = out;
    output.target = out;
    if (out == "-") {
        output.kind = OutputFile::STANDARD_OUTPUT;
        output.label = "standard output";
        if (isatty(STDOUT_FILENO)) throw Refusal("-o -: standard output is a terminal; send it to a file or a pipe");
        return;
    }
    output.label = out;
    struct stat info;
    if (lstat(out.c_str(), &info) != 0) {
        if (errno != ENOENT) throw Refusal("cannot use " + out + " as OUT: " + Reason());
        output.kind = OutputFile::REPLACE;
        return;
    }
    if (S_ISLNK(info.st_mode)) {
        // The link stays; what it leads to is written.
        char resolved[PATH_MAX];
        if (realpath(out.c_str(), resolved) == nullptr)
            throw Refusal(out + " is a symbolic link whose target cannot be reached (" + Reason() +
                          "); give the target's path as OUT");
        output.target = resolved;
        if (stat(resolved, &info) != 0) throw Refusal("cannot use " + output.target + " as OUT: " + Reason());
    }
    if (const char* refused = RefusedType(info.st_mode)) {
        const std::string what = output.target == out ? out : out + " leads to " + output.target + ", which";
        throw Refusal(what + " is " + refused);
    }
    output.kind = S_ISREG(info.st_mode) ? OutputFile::REPLACE : OutputFile::WRITE_THROUGH;
}

void OpenOutput(OutputFile& output) {
    if (output.kind == OutputFile::REPLACE) {
        // Beside the target, so that the rename stays on its file system.
        output.temp = output.target + ".XXXXXX";
        output.fd = mkstemp(output.temp.data());
        if (output.fd < 0) {
            output.temp.clear();
            throw Refusal("cannot create a file beside " + output.target + ": " + Reason());
        }
        return;
    }
    // Nothing is renamed: the file only holds the archive until it is copied
    // through, and is removed from its folder at once.
    const char* folder = std::getenv("TMPDIR");
    std::string temp = std::string(folder && *folder ? folder : "/tmp") + "/mksfx.XXXXXX";
    output.fd = mkstemp(temp.data());
    if (output.fd < 0)
        throw Refusal("cannot create a temporary file in " + temp.substr(0, temp.rfind('/')) + ": " + Reason());
    unlink(temp.c_str());
}

void OutputWrite(OutputFile& output, const uint8_t* data, size_t size) {
    WriteFully(output.fd, data, size, output.temp.empty() ? "the temporary file" : output.temp);
    output.size += size;
}

void OutputWriteAt(OutputFile& output, uint64_t at, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(output.fd, data + done, size - done, static_cast<off_t>(at + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Refusal("cannot write the temporary file: " + (n < 0 ? Reason() : "nothing written"));
        done += static_cast<size_t>(n);
    }
}

void OutputTruncate(OutputFile& output, uint64_t size) {
    if (ftruncate(output.fd, static_cast<off_t>(size)) != 0 ||
        lseek(output.fd, static_cast<off_t>(size), SEEK_SET) != static_cast<off_t>(size))
        throw Refusal("cannot shorten the temporary file: " + Reason());
    output.size = size;
}

void CommitOutput(OutputFile& output) {
    if (output.kind == OutputFile::STANDARD_OUTPUT) {
        CopyTo(output, STDOUT_FILENO, "standard output");
    } else if (output.kind == OutputFile::WRITE_THROUGH) {
        // Opened only now: a pipe's reader may be waiting for the end, and
        // opening a pipe blocks until there is one. No O_CREAT, no O_TRUNC:
        // the node must still be what it was judged to be.
        const int fd = open(output.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) throw Refusal("cannot write " + output.out + ": " + Reason());
        struct stat info;
        if (fstat(fd, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))) {
            close(fd);
            throw Refusal(output.out + " changed while the archive was built; nothing written to it");
        }
        try {
            CopyTo(output, fd, output.out);
        } catch (...) {
            close(fd);
            throw;
        }
        if (close(fd) != 0) throw Refusal("cannot finish writing " + output.out + ": " + Reason());
    } else {
        // An executable, like the stub: rwx as the umask allows.
        const mode_t mask = umask(0);
        umask(mask);
        if (fchmod(output.fd, 0777 & ~mask) != 0 || fsync(output.fd) != 0)
            throw Refusal("cannot finish " + output.temp + ": " + Reason());
        const int fd = output.fd;
        output.fd = -1;
        if (close(fd) != 0) throw Refusal("cannot finish " + output.temp + ": " + Reason());
        // Judged again: what appeared under the name meanwhile must not be
        // replaced unless it is a regular file.
        struct stat info;
        if (lstat(output.target.c_str(), &info) == 0 && !S_ISREG(info.st_mode))
            throw Refusal(output.target + " is no longer a regular file; it is left as it is");
        if (rename(output.temp.c_str(), output.target.c_str()) != 0)
            throw Refusal("cannot write " + output.target + ": " + Reason());
        output.temp.clear();
    }
    DiscardOutput(output);
}

void DiscardOutput(OutputFile& output) {
    if (output.fd >= 0) close(output.fd);
    output.fd = -1;
    if (!output.temp.empty() && output.kind == OutputFile::REPLACE) unlink(output.temp.c_str());
    output.temp.clear();
}

}  // namespace mksfx
