/*
 * Runs mksfx and other programs for the tests, builds the stubs and ZIP files they are fed, and
 * takes built executables apart again. The fixture makes a scratch folder and starts mksfx there
 * through RunProgram; a test then reads the output back with ReadFile and hands it to
 * ParseArchive, whose entries can go on to EntryContent. The ZIP writer and the parser share the
 * little-endian helpers but no layout code, so a change to a header's layout has to be made in
 * both. Failures of the runners and parsers come back as values (a status of -1, an error text,
 * false), which the test has to check.
 */
#include "tests/mksfx/mksfx_harness.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <cstdio>

#include <zlib.h>

namespace mksfxtest {

// Output goes to two temporary files instead of pipes, so a child that writes a lot cannot block
// on a full pipe while the parent waits for it. A failed fork or wait leaves the status at -1. The
// child's own set-up reports 126 when the folder or the input cannot be opened and 127 when the
// program cannot be started. An empty cwd leaves the child in the caller's folder.
Result RunProgram(const std::vector<std::string>& command, const fs::path& cwd, const std::string& input) {
    std::string outTemplate = (fs::temp_directory_path() / "mksfx-test-out-XXXXXX").string();
    std::string errTemplate = (fs::temp_directory_path() / "mksfx-test-err-XXXXXX").string();
    // mkstemp overwrites the X's in place, so from here on the two strings hold the real names
    // that are read and unlinked below.
    const int outFd = mkstemp(outTemplate.data());
    const int errFd = mkstemp(errTemplate.data());
    Result result;
    const pid_t child = fork();
    if (child == 0) {
        setenv("TZ", "UTC", 1);
        // The folder changes before the input is opened, so a relative input path counts from cwd.
        // _exit skips the exit handlers and stdio buffers that the fork copied from the test
        // process.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        const int in = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        if (in < 0) _exit(126);
        dup2(in, 0);
        dup2(outFd, 1);
        dup2(errFd, 2);
        // The pointers borrow from command, which outlives the exec; execvp needs the null pointer
        // at the end to find where the arguments stop.
        std::vector<char*> argv;
        for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    // wait4 rather than waitpid, because it also returns the resource usage of this one child. A
    // child killed by signal 11 is reported as 128 + 11 = 139.
    if (child > 0 && wait4(child, &status, 0, &usage) == child) {
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.peakKilobytes = usage.ru_maxrss;
    }
    close(outFd);
    close(errFd);
    // The files are read by name and from their start, after the child has been reaped, so its
    // output is complete.
    result.out = ReadFile(outTemplate);
    result.err = ReadFile(errTemplate);
    unlink(outTemplate.c_str());
    unlink(errTemplate.c_str());
    return result;
}

// forkpty gives the child one terminal for input, output and error, so both output streams arrive
// mixed in `out`, while `err` stays empty and peakKilobytes stays 0. Unlike RunProgram it leaves
// TZ as it is.
Result RunOnTerminal(const std::vector<std::string>& args, const fs::path& cwd) {
    Result result;
    struct winsize size = {};
    size.ws_row = 24;
    size.ws_col = 100;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return result;
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> argv = {const_cast<char*>(MKSFX_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MKSFX_PATH, argv.data());
        _exit(127);
    }
    char buffer[4096];
    // The terminal is drained before waitpid: a child that has filled the terminal's buffer blocks
    // in its write and would not exit while the parent waited.
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            result.out.append(buffer, static_cast<size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child has closed the terminal
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A file that cannot be opened gives empty Bytes, the same as an empty file.
Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& data) {
    // A bare file name has an empty parent path, which create_directories would report as an
    // error.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Sets access and modification time to the same whole second; for a symbolic link it is the link's
// own time, not its target's.
void SetTime(const fs::path& path, time_t when) {
    struct timespec times[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Takes the month as 1 to 12, while struct tm counts months from 0 and years from 1900. timegm
// ignores the local time zone, which matches the TZ=UTC that RunProgram gives its child.
time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
    struct tm t = {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return timegm(&t);
}

// Directory order is unspecified, so the names are sorted to make two listings comparable. The
// order is by bytes: "10" comes before "9". Linked folders are listed but not entered.
std::vector<std::string> ListTree(const fs::path& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(entry.path(), root).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Little-endian. The casts to uint8_t come first because char may be signed: a byte 0xFF would
// otherwise widen to -1 and set the bits of the other half. The caller makes sure that both bytes
// exist.
uint16_t Get16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
uint32_t Get32(const Bytes& b, size_t at) { return Get16(b, at) | (static_cast<uint32_t>(Get16(b, at + 2)) << 16); }
// Overwrites two bytes in place and does not grow the buffer; Append16 is the one that adds bytes.
void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v));
    Put16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

namespace {
void Append16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<char>(v & 0xFF));
    b.push_back(static_cast<char>(v >> 8));
}
void Append32(Bytes& b, uint32_t v) {
    Append16(b, static_cast<uint16_t>(v));
    Append16(b, static_cast<uint16_t>(v >> 16));
}

// The fields that local and central headers share, from the version needed
// to the name's length (the time and date are 00:00 on 1 January 1980).
void AppendEntryFields(Bytes& b, const ZipEntry& e, uint32_t crc, uint32_t packed, uint32_t size) {
    Append16(b, 20);
    Append16(b, e.flags);
    Append16(b, e.method);
    Append16(b, 0);
    // Month 1 in the bits from 5 up and day 1 in the low five: (1 << 5) | 1 = 0x21, with a year
    // field of 0 for 1980.
    Append16(b, 0x21);
    Append32(b, crc);
    Append32(b, packed);
    Append32(b, size);
    Append16(b, static_cast<uint16_t>(e.name.size()));
}
}  // namespace

// The records lie 64 bytes apart, each a 16-byte marker with its 4-byte value behind it: with the
// default markerAt the first marker is at 0x40, its value at 0x50 and a second marker at 0x80. The
// last record must end within `size`. `recorded` is not compared with `size`, so a test can make
// the two disagree.
Bytes MakeStub(size_t size, uint32_t recorded, int copies, size_t markerAt) {
    Bytes stub(size, '\0');
    stub[0] = 'M';
    stub[1] = 'Z';
    for (int i = 0; i < copies; ++i) {
        const size_t at = markerAt + static_cast<size_t>(i) * 64;
        stub.replace(at, 16, "SFX:SETUP-OFFSET");
        Put32(stub, at + 16, recorded);
    }
    return stub;
}

// One pass writes local headers and data to `zip` and collects the matching central headers, which
// are appended afterwards. The optional fields change only what the headers record: the bytes
// written are e.data, whatever size or CRC is claimed for them.
Bytes MakeZip(const std::vector<ZipEntry>& entries, const ZipOptions& options) {
    Bytes zip, central;
    for (const ZipEntry& e : entries) {
        const uint32_t offset = static_cast<uint32_t>(zip.size());
        const uint32_t crc = e.crc.value_or(Crc32(e.data));
        const uint32_t size = e.uncompressed.value_or(static_cast<uint32_t>(e.data.size()));
        const uint32_t packed = e.compressedField.value_or(static_cast<uint32_t>(e.data.size()));
        Append32(zip, 0x04034B50);
        AppendEntryFields(zip, e, crc, packed, size);
        Append16(zip, static_cast<uint16_t>(e.localExtra.size()));
        zip += e.name + e.localExtra + e.data;
        Append32(central, 0x02014B50);
        Append16(central, e.madeBy);
        AppendEntryFields(central, e, crc, packed, size);
        Append16(central, static_cast<uint16_t>(e.centralExtra.size()));
        Append16(central, 0);
        Append16(central, e.startDisk);
        Append16(central, 0);
        Append32(central, e.external);
        Append32(central, offset);
        central += e.name + e.centralExtra;
    }
    // Taken before the directory is appended, so it is the directory's start, counted from the
    // ZIP's first byte.
    const uint32_t centralOffset = static_cast<uint32_t>(zip.size());
    zip += central;
    if (options.zip64Locator) {
        // The ZIP64 end record with the same values, and its locator.
        const uint32_t end64 = static_cast<uint32_t>(zip.size());
        const auto append64 = [&](uint64_t v) {
            Append32(zip, static_cast<uint32_t>(v));
            Append32(zip, static_cast<uint32_t>(v >> 32));
        };
        Append32(zip, 0x06064B50);
        // The record's size leaves out its signature and this field: 56 - 12 = 44.
        append64(44);
        Append16(zip, 45);
        Append16(zip, 45);
        Append32(zip, 0);
        Append32(zip, 0);
        append64(entries.size());
        append64(entries.size());
        append64(central.size());
        append64(centralOffset);
        Append32(zip, 0x07064B50);
        Append32(zip, 0);
        append64(end64);
        Append32(zip, 1);
    }
    Append32(zip, 0x06054B50);
    Append16(zip, options.thisDisk);
    Append16(zip, options.centralDisk);
    // A delta of -1 with two entries records 1 entry on this disk against 2 in all.
    Append16(zip, static_cast<uint16_t>(static_cast<int>(entries.size()) + options.diskEntriesDelta));
    Append16(zip, static_cast<uint16_t>(entries.size()));
    Append32(zip, static_cast<uint32_t>(central.size()));
    Append32(zip, centralOffset);
    Append16(zip, static_cast<uint16_t>(options.comment.size()));
    zip += options.comment;
    return zip;
}

// Each failure sets `error` and returns what was parsed so far, through the comma operator.
// Offsets are taken as absolute positions in the file, so in a built executable they have to count
// the stub and the set-up block as well.
ParsedArchive ParseArchive(const Bytes& file, size_t stubLength) {
    ParsedArchive a;
    size_t lowest = 0;
    if (stubLength != 0) {
        // Flag byte, then four NUL-terminated texts.
        if (file.size() <= stubLength) return a.error = "no set-up block", a;
        a.flag = static_cast<uint8_t>(file[stubLength]);
        size_t at = stubLength + 1;
        for (std::string* field : {&a.folder, &a.finish, &a.title, &a.description}) {
            const size_t nul = file.find('\0', at);
            if (nul == std::string::npos) return a.error = "a set-up text has no NUL", a;
            *field = file.substr(at, nul - at);
            at = nul + 1;
        }
        a.blockEnd = at;
        lowest = stubLength;
    }
    // The last end record signature that starts at least 5 bytes before the
    // end, as the program searches.
    size_t found = std::string::npos;
    // The test runs before the decrement, so a 600-byte file is searched from 595 down to `lowest`
    // itself. Stopping there keeps bytes inside the stub from being taken for an end record.
    for (size_t s = file.size() >= 5 ? file.size() - 5 + 1 : 0; s-- > lowest;) {
        if (file.compare(s, 4, "PK\x05\x06") == 0) {
            found = s;
            break;
        }
    }
    if (found == std::string::npos || found + 22 > file.size()) return a.error = "no end record", a;
    a.endRecord = found;
    a.entryCount = Get16(file, found + 10);
    a.centralSize = Get32(file, found + 12);
    a.centralOffset = Get32(file, found + 16);
    a.comment = file.substr(found + 22, Get16(file, found + 20));
    size_t p = a.centralOffset;
    for (uint32_t i = 0; i < a.entryCount; ++i) {
        if (p + 46 > file.size() || Get32(file, p) != 0x02014B50) return a.error = "bad central header", a;
        ParsedEntry e;
        e.madeBy = Get16(file, p + 4);
        e.needed = Get16(file, p + 6);
        e.flags = Get16(file, p + 8);
        e.method = Get16(file, p + 10);
        e.time = Get16(file, p + 12);
        e.date = Get16(file, p + 14);
        e.crc = Get32(file, p + 16);
        e.compressed = Get32(file, p + 20);
        e.uncompressed = Get32(file, p + 24);
        const uint16_t n = Get16(file, p + 28), x = Get16(file, p + 30), c = Get16(file, p + 32);
        e.external = Get32(file, p + 38);
        e.localOffset = Get32(file, p + 42);
        if (p + 46 + n + x + c > file.size()) return a.error = "central header past the end", a;
        e.name = file.substr(p + 46, n);
        e.extra = file.substr(p + 46 + n, x);
        const size_t l = e.localOffset;
        if (l + 30 > file.size() || Get32(file, l) != 0x04034B50) return a.error = "no local header for " + e.name, a;
        if (file.compare(l + 30, Get16(file, l + 26), e.name) != 0) return a.error = "local name differs: " + e.name, a;
        // The data's position comes from the local header's own lengths, because its extra field
        // may differ in size from the central one.
        const size_t data = l + 30 + Get16(file, l + 26) + Get16(file, l + 28);
        if (data + e.compressed > a.centralOffset) return a.error = "data past the directory: " + e.name, a;
        e.data = file.substr(data, e.compressed);
        a.totalBytes += e.uncompressed;
        a.entries.push_back(e);
        p += 46 + n + x + c;
    }
    // The directory must fill the space up to the end record exactly, so an archive with ZIP64
    // records in between is reported as an error here.
    if (p != a.centralOffset + a.centralSize || p != found) return a.error = "directory size differs", a;
    return a;
}

// Does not compare the CRC-32; a caller who wants that checks Crc32(content) against entry.crc.
// After a failed inflation `content` may hold partial output.
bool EntryContent(const ParsedEntry& entry, Bytes& content) {
    if (entry.method == 0) {
        content = entry.data;
        return true;
    }
    if (entry.method != 8) return false;
    z_stream z = {};
    // Negative window bits select raw deflate data without a zlib header, as ZIP entries hold it.
    if (inflateInit2(&z, -15) != Z_OK) return false;
    content.assign(entry.uncompressed, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entry.data.data()));
    z.avail_in = static_cast<uInt>(entry.data.size());
    z.next_out = reinterpret_cast<Bytef*>(content.data());
    z.avail_out = static_cast<uInt>(content.size());
    const int r = inflate(&z, Z_FINISH);
    // The stream must end, fill the recorded size exactly and use up the stored bytes, so a wrong
    // size in either direction fails.
    const bool ok = r == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    inflateEnd(&z);
    return ok;
}

uint32_t Crc32(const Bytes& data) {
    return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Leaves total and count untouched unless the whole line matches.
bool UnzipListTotals(const std::string& listing, uint64_t& total, uint64_t& count) {
    // The last line: "<total length>   <count> file(s)".
    size_t end = listing.find_last_not_of(" \n");
    if (end == std::string::npos) return false;
    const size_t start = listing.rfind('\n', end) + 1;  // npos + 1 == 0
    const std::string line = listing.substr(start, end + 1 - start);
    unsigned long long t = 0, c = 0;
    char word[16] = {};
    if (std::sscanf(line.c_str(), "%llu %llu %15s", &t, &c, word) != 3) return false;
    if (std::strcmp(word, "file") != 0 && std::strcmp(word, "files") != 0) return false;
    total = t;
    count = c;
    return true;
}

void ScratchTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "mksfx-test-XXXXXX").string();
    // mkdtemp fills in the name in place. On failure the assertion leaves SetUp with `root` still
    // empty.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
}

// Uses the error_code overloads throughout, so a failed clean-up does not throw out of the test.
// The iterator enters a folder only when it is incremented, which is after the loop body has
// opened that folder up.
void ScratchTest::TearDown() {
    std::error_code ignored;
    // Read-only folders would keep their contents; open them up first.
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(root, ignored);
}

// Runs in the scratch folder, so relative arguments name files in it.
Result ScratchTest::Mksfx(const std::vector<std::string>& args) const {
    std::vector<std::string> command = {MKSFX_PATH};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram(command, root);
}

}  // namespace mksfxtest
