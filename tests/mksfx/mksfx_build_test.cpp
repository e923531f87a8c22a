// mksfx builds: from a folder and from a ZIP made by Info-ZIP, checked with
// our own parser, with zlib, and with Info-ZIP's unzip.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>

#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

// The seconds are even because DOS times count in steps of two. An odd value would come back one
// second off and break the exact st_mtime comparison after unzip.
const time_t kFixedTime = UtcTime(2021, 3, 4, 5, 6, 8);
// DOS time packs the hour from bit 11, the minute from bit 5 and half the seconds below that:
// 05:06:08 gives 10240 + 192 + 4 = 0x28C4.
const uint16_t kFixedDosTime = (5 << 11) | (6 << 5) | (8 / 2);
// DOS date packs the years since 1980 from bit 9, the month from bit 5 and the day below: 4 March
// 2021 gives 20992 + 96 + 4 = 0x5264.
const uint16_t kFixedDosDate = ((2021 - 1980) << 9) | (3 << 5) | 4;

// The 400 lines repeat after every 17, which gives 10961 bytes that deflate to well under a
// quarter. The folder test relies on that ratio, so less repetitive text could fail it.
Bytes Compressible() {
    Bytes text;
    for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 17) + " of the read-me text\n";
    return text;
}

// The generator's sequence is fixed by its seed, so repeated calls with equal arguments return
// equal bytes. Tests depend on this when they call TreeFiles() again to get the expected contents.
Bytes Random(size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes data(size, '\0');
    for (char& c : data) c = static_cast<char>(generator() & 0xFF);
    return data;
}

struct FixtureFile {
    const char* path;  // relative, UTF-8; a trailing '/' makes a folder
    Bytes content;
    bool readOnly;
};

// A tree whose sorted order is not the order of its full paths ("a-b.txt"
// sorts before "a/x.txt" by path, but folder "a" and its contents come first).
std::vector<FixtureFile> TreeFiles() {
    // The rows stand in the order the archive must list them, because the folder test compares row
    // i with entry i. The sizes matter too: the four files that end up stored have 1, 10, 5000 and
    // 0 bytes, the 5011 expected in the summary line.
    return {
        {"a/", "", false},
        {"a/x.txt", Compressible(), false},
        {"a-b.txt", "b", false},
        {"caf\xC3\xA9.txt", "read only\n", true},
        {"docs/", "", false},
        {"docs/empty/", "", false},
        {"docs/noise.bin", Random(5000, 7), false},
        {"zero.dat", "", false},
    };
}

// Builds the files in the order given, so a caller can vary the creation order, and then sets all
// times in a second pass. Adding a file to a folder updates that folder's time, so one combined
// loop would leave some folders with the current time.
void MakeTree(const fs::path& root, const std::vector<FixtureFile>& files) {
    fs::create_directories(root);
    for (const FixtureFile& f : files) {
        const fs::path path = root / f.path;
        if (std::string(f.path).back() == '/') {
            fs::create_directories(path);
        } else {
            WriteFile(path, f.content);
            // The mode changes only after the content is written, since a file without write
            // permission could not normally be opened for writing.
            if (f.readOnly) chmod(path.c_str(), 0444);
        }
    }
    // Times last, the folders' after their contents were made.
    for (const FixtureFile& f : files) SetTime(root / f.path, kFixedTime);
    SetTime(root, kFixedTime);
}

// The name as stored: code page 437 for the one non-ASCII character used.
std::string Stored(const std::string& utf8) {
    // Two UTF-8 bytes become the single byte 0x82, so the nine bytes of the accented name become
    // eight. Only the first occurrence is replaced, and a name without it is returned unchanged,
    // which one test uses to recognise plain ASCII names.
    const size_t at = utf8.find("\xC3\xA9");
    return at == std::string::npos ? utf8 : utf8.substr(0, at) + "\x82" + utf8.substr(at + 2);
}

class MksfxBuildTest : public ScratchTest {
  protected:
    // Checks with Info-ZIP that the executable is sound and agrees with our
    // own parse: no error in any entry and the same count and total size.
    void CheckWithUnzip(const fs::path& exe, const ParsedArchive& parsed) {
        const Result test = RunProgram({"unzip", "-t", exe.string()}, root);
        EXPECT_EQ(test.status, 0) << test.out << test.err;
        EXPECT_NE(test.out.find("No errors detected"), std::string::npos) << test.out;
        EXPECT_EQ(test.err, "");  // no "extra bytes" warning: the offsets were moved
        const Result list = RunProgram({"unzip", "-l", exe.string()}, root);
        ASSERT_EQ(list.status, 0) << list.out << list.err;
        uint64_t total = 0, count = 0;
        ASSERT_TRUE(UnzipListTotals(list.out, total, count)) << list.out;
        // Both counts from the parse, the length of the entry list and entryCount, must equal the
        // one unzip prints, so a count that disagrees with the directory is noticed.
        EXPECT_EQ(count, parsed.entries.size());
        EXPECT_EQ(count, parsed.entryCount);
        EXPECT_EQ(total, parsed.totalBytes);
    }
};

TEST_F(MksfxBuildTest, FromFolderEveryEntryAsTheProgramNeedsIt) {
    const std::vector<FixtureFile> files = TreeFiles();
    MakeTree(Path("in"), files);
    const Bytes stub = MakeStub(4096, 4096);
    WriteFile(Path("stub"), stub);
    WriteFile(Path("about.txt"), "First line\nSecond line\r\n\nLast line\n");
    const Result r =
        Mksfx({"--stub", "stub", "--confirm-overwrite", "--folder", "C:\\LUMORA", "--finish", "C:\\LUMORA\\README.TXT",
               "--title", "Install Lumora \xE2\x82\xAC", "--description-file", "about.txt", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;

    const Bytes exe = ReadFile(Path("setup.exe"));
    ASSERT_GT(exe.size(), stub.size());
    EXPECT_EQ(exe.substr(0, stub.size()), stub);
    const ParsedArchive a = ParseArchive(exe, stub.size());
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.flag, 1);
    EXPECT_EQ(a.folder, "C:\\LUMORA");
    EXPECT_EQ(a.finish, "C:\\LUMORA\\README.TXT");
    EXPECT_EQ(a.title, "Install Lumora \x80");  // the euro sign in code page 1252
    EXPECT_EQ(a.description, "First line\r\nSecond line\r\n\r\nLast line");
    // The ZIP begins right behind the description's NUL.
    EXPECT_EQ(Get32(exe, a.blockEnd), 0x04034B50u);
    EXPECT_EQ(a.comment, "");
    EXPECT_EQ(a.endRecord + 22, exe.size());

    ASSERT_EQ(a.entries.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        const FixtureFile& f = files[i];
        const ParsedEntry& e = a.entries[i];
        SCOPED_TRACE(f.path);
        const bool folder = std::string(f.path).back() == '/';
        EXPECT_EQ(e.name, Stored(f.path));
        EXPECT_EQ(e.madeBy >> 8, 0);  // MS-DOS host: readers take the DOS attributes
        EXPECT_EQ(e.time, kFixedDosTime);
        EXPECT_EQ(e.date, kFixedDosDate);
        EXPECT_EQ(e.extra, "");
        EXPECT_EQ(e.external, folder ? 0x10u : f.readOnly ? 0x21u : 0x20u);
        EXPECT_GE(e.localOffset, a.blockEnd);
        Bytes content;
        ASSERT_TRUE(EntryContent(e, content));
        EXPECT_EQ(content, f.content);
        EXPECT_EQ(e.uncompressed, f.content.size());
        EXPECT_EQ(e.crc, Crc32(f.content));
    }
    // Deflated where it shrinks, stored where it does not.
    EXPECT_EQ(a.entries[1].method, 8);  // a/x.txt
    EXPECT_LT(a.entries[1].compressed, a.entries[1].uncompressed / 4);
    EXPECT_EQ(a.entries[2].method, 0);  // a-b.txt, one byte
    EXPECT_EQ(a.entries[6].method, 0);  // docs/noise.bin, random
    EXPECT_EQ(a.entries[6].compressed, 5000u);
    EXPECT_EQ(a.entries[7].method, 0);  // zero.dat
    CheckWithUnzip(Path("setup.exe"), a);

    // The summary line tells the counts and sizes.
    const uint64_t deflatedIn = a.entries[1].uncompressed, deflatedOut = a.entries[1].compressed;
    EXPECT_NE(
        r.out.find("8 entries: 3 folders, 4 stored (5011 bytes), 1 deflated (" + std::to_string(deflatedIn) + " -> " +
                   std::to_string(deflatedOut) + " bytes); " + std::to_string(exe.size()) + " bytes = stub 4096"),
        std::string::npos)
        << r.out;
}

// Complements the parser's checks with a real extraction: Info-ZIP unpacks the executable into
// "out", and the files on disk are compared with the fixture. Folders are checked only for
// existence.
TEST_F(MksfxBuildTest, FromFolderUnzipRestoresContentTimesAndReadOnly) {
    MakeTree(Path("in"), TreeFiles());
    WriteFile(Path("stub"), MakeStub(512, 512));
    ASSERT_EQ(Mksfx({"--stub", "stub", "-o", "setup.exe", "in"}).status, 0);
    const Result unzip = RunProgram({"unzip", "-q", "setup.exe", "-d", "out"}, root);
    ASSERT_EQ(unzip.status, 0) << unzip.out << unzip.err;
    for (const FixtureFile& f : TreeFiles()) {
        if (Stored(f.path) != f.path) continue;  // unzip's own name conversion is not ours to test
        SCOPED_TRACE(f.path);
        const fs::path path = Path("out") / f.path;
        ASSERT_TRUE(fs::exists(path));
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        if (std::string(f.path).back() != '/') {
            EXPECT_EQ(ReadFile(path), f.content);
            // DOS times carry no time zone, so this equality holds only if unzip reads them in the
            // same zone in which mksfx wrote them.
            EXPECT_EQ(info.st_mtime, kFixedTime);
        }
    }
    // unzip maps the DOS read-only bit to a file without write permission.
    bool sawReadOnly = false;
    // The file is looked up by its ASCII prefix, since the byte behind "caf" depends on how unzip
    // converts the name. rfind with position 0 matches only at the start of the name.
    for (const auto& entry : fs::directory_iterator(Path("out"))) {
        if (entry.path().filename().string().rfind("caf", 0) != 0) continue;
        sawReadOnly = true;
        EXPECT_EQ(entry.status().permissions() & fs::perms::owner_write, fs::perms::none);
        EXPECT_EQ(ReadFile(entry.path()), "read only\n");
    }
    // Without this check the loop would pass even if no such file had been extracted.
    EXPECT_TRUE(sawReadOnly);
}

// A directory may list its files in an order that depends on how they were made, so equal output
// shows that mksfx does not pass that order on. The times must match as well, which MakeTree sees
// to.
TEST_F(MksfxBuildTest, SameTreeGivesTheSameBytes) {
    // Two trees with equal contents made in opposite orders.
    std::vector<FixtureFile> files = TreeFiles();
    MakeTree(Path("one"), files);
    std::reverse(files.begin(), files.end());
    // The folders are made first and in reverse too, so their creation order differs from that of
    // the first tree instead of following from the files.
    for (const FixtureFile& f : files)
        if (std::string(f.path).back() == '/') fs::create_directories(Path("two") / f.path);
    MakeTree(Path("two"), files);
    WriteFile(Path("stub"), MakeStub(1024, 1024));
    ASSERT_EQ(Mksfx({"--stub", "stub", "-o", "one.exe", "one"}).status, 0);
    ASSERT_EQ(Mksfx({"--stub", "stub", "-o", "two.exe", "two"}).status, 0);
    const Bytes one = ReadFile(Path("one.exe"));
    // Two empty results would compare equal, so this makes sure there is something to compare.
    EXPECT_FALSE(one.empty());
    EXPECT_EQ(one, ReadFile(Path("two.exe")));
}

TEST_F(MksfxBuildTest, EmptyFolderGivesAnArchiveWithNoEntries) {
    fs::create_directories(Path("in"));
    WriteFile(Path("stub"), MakeStub(256, 256));
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes exe = ReadFile(Path("setup.exe"));
    const ParsedArchive a = ParseArchive(exe, 256);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.entryCount, 0);
    // The flag is 1 only in the build with --confirm-overwrite; here the option is not given.
    EXPECT_EQ(a.flag, 0);
    EXPECT_EQ(exe.size(), 256u + 5 + 22);  // stub, flag and four empty texts, end record
    EXPECT_NE(r.out.find("0 entries"), std::string::npos);
}

TEST_F(MksfxBuildTest, FieldsAndNamesAtTheirLimitsAreAccepted) {
    // Names: 240 characters (a folder entry's '/' counted), components of 199.
    const std::string top(199, 'd');
    const std::string file(240 - 200, 'f');
    fs::create_directories(Path("in") / top);
    WriteFile(Path("in") / top / file, "x");
    // Folder + '\' + name exactly 259 characters.
    const std::string folder = "C:\\" + std::string(259 - 1 - 240 - 3, 'p');
    WriteFile(Path("stub"), MakeStub(100, 100));
    const std::string finish(299, 'F'), title(79, 'T'), description(999, 'D');
    const Result r = Mksfx({"--stub", "stub", "--folder", folder, "--finish", finish, "--title", title, "--description",
                            description, "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 100);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.folder, folder);
    EXPECT_EQ(a.finish, finish);
    EXPECT_EQ(a.title, title);
    EXPECT_EQ(a.description, description);
    ASSERT_EQ(a.entries.size(), 2u);
    EXPECT_EQ(a.entries[0].name, top + "/");
    EXPECT_EQ(a.entries[1].name, top + "/" + file);
    EXPECT_EQ(folder.size() + 1 + a.entries[1].name.size(), 259u);
    CheckWithUnzip(Path("setup.exe"), a);
}

// Covers the text given on the command line, where the folder test covers the file. A line that
// already ends in CR LF must not gain a second CR.
TEST_F(MksfxBuildTest, DescriptionTextLinesAreJoinedWithCrLf) {
    fs::create_directories(Path("in"));
    WriteFile(Path("stub"), MakeStub(64 + 20, 84));
    ASSERT_EQ(Mksfx({"--stub", "stub", "--description", "one\ntwo\r\nthree", "-o", "setup.exe", "in"}).status, 0);
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 84);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.description, "one\r\ntwo\r\nthree");
}

// Notepad begins a UTF-8 file with a byte-order mark; it is no character of
// the description.
TEST_F(MksfxBuildTest, DescriptionFileByteOrderMarkIsSkipped) {
    fs::create_directories(Path("in"));
    WriteFile(Path("stub"), MakeStub(64 + 20, 84));
    WriteFile(Path("about.txt"),
              "\xEF\xBB\xBF"
              "Caf\xC3\xA9\r\nnext\r\n");
    const Result r = Mksfx({"--stub", "stub", "--description-file", "about.txt", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 84);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.description, "Caf\xE9\r\nnext");
}

// The summary counts in words: "1 entry", "1 folder".
TEST_F(MksfxBuildTest, SummaryCountsSingularAndPlural) {
    WriteFile(Path("stub"), MakeStub(128, 128));
    const struct {
        std::vector<std::string> files;
        const char* counts;
    } cases[] = {
        {{"a.txt"}, ": 1 entry: 0 folders, 1 stored"},
        {{"d/a.txt"}, ": 2 entries: 1 folder, 1 stored"},
        {{"d/a.txt", "e/b.txt"}, ": 4 entries: 2 folders, 2 stored"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counts);
        fs::remove_all(Path("in"));
        for (const std::string& f : c.files) WriteFile(Path("in/" + f), "x");
        const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.counts), std::string::npos) << r.out;
    }
}

// The default thread count follows the cores the process may run on, not
// the machine's: taskset (or a container) allows fewer.
TEST_F(MksfxBuildTest, DefaultThreadsFollowTheAffinityMask) {
    const Result r = RunProgram({"taskset", "-c", "0", MKSFX_PATH, "--help"}, root);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mksfx may run on, here 1)"), std::string::npos) << r.out;
}

// Takes a finished ZIP as input instead of a folder. The test undoes the expected offset changes
// in a copy of the output's ZIP part and then requires it to equal the input byte for byte, so any
// other change is caught.
TEST_F(MksfxBuildTest, FromInfoZipArchiveOnlyTheOffsetsMove) {
    MakeTree(Path("in"), TreeFiles());
    // Info-ZIP deflates the text, stores the noise, and keeps a comment.
    WriteFile(Path("comment.txt"), "Archive comment kept as it is\n");
    // With -z, zip reads the archive comment from standard input, which the last argument
    // supplies. Running inside "in" keeps that folder's name out of the entries, and writing to
    // the parent keeps the archive from including itself.
    const Result zip = RunProgram({"zip", "-q", "-r", "-z", "../input.zip", "."}, Path("in"), Path("comment.txt"));
    ASSERT_EQ(zip.status, 0) << zip.err;
    const Bytes original = ReadFile(Path("input.zip"));
    // A start of 0 parses a plain ZIP with no stub in front, so the offsets in "before" count from
    // the start of the ZIP.
    const ParsedArchive before = ParseArchive(original, 0);
    ASSERT_EQ(before.error, "");
    ASSERT_EQ(before.entries.size(), TreeFiles().size());

    const Bytes stub = MakeStub(8192, 8192);
    WriteFile(Path("stub"), stub);
    const Result r = Mksfx({"--stub", "stub", "--title", "T", "-o", "setup.exe", "input.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes exe = ReadFile(Path("setup.exe"));
    EXPECT_EQ(exe.substr(0, stub.size()), stub);
    const ParsedArchive after = ParseArchive(exe, stub.size());
    ASSERT_EQ(after.error, "");
    EXPECT_EQ(after.title, "T");
    const size_t base = after.blockEnd;
    // The output is exactly stub, block and input; no byte of the ZIP may be added or dropped.
    ASSERT_EQ(exe.size(), base + original.size());
    EXPECT_EQ(after.comment, "Archive comment kept as it is");
    EXPECT_EQ(after.centralOffset, before.centralOffset + base);

    // Every stored offset moved by the length of stub and block; nothing
    // else changed.
    Bytes zipPart = exe.substr(base);
    ASSERT_EQ(after.entries.size(), before.entries.size());
    // p walks the central directory headers inside zipPart. That string begins at the ZIP's first
    // byte, so the input's own directory offset is the right starting point.
    size_t p = before.centralOffset;
    for (size_t i = 0; i < before.entries.size(); ++i) {
        SCOPED_TRACE(before.entries[i].name);
        EXPECT_EQ(after.entries[i].localOffset, before.entries[i].localOffset + base);
        // The local header offset is the four-byte field at 42 in a central header. Writing the
        // old value back undoes the move for this entry.
        Put32(zipPart, p + 42, before.entries[i].localOffset);
        // A central header has 46 fixed bytes followed by the name and the extra field: a 7-byte
        // name with 24 extra bytes moves p by 77. Entry comments would come next, but zip was not
        // asked to write any here.
        p += 46 + before.entries[i].name.size() + before.entries[i].extra.size();
        Bytes content;
        ASSERT_TRUE(EntryContent(after.entries[i], content));
        EXPECT_EQ(Crc32(content), after.entries[i].crc);
    }
    // The end record holds the directory's offset at byte 16, the last field that had to move.
    Put32(zipPart, before.endRecord + 16, before.centralOffset);
    EXPECT_TRUE(zipPart == original);
    bool sawDeflated = false, sawStored = false;
    for (const ParsedEntry& e : after.entries) {
        // Checks that the input exercised both methods. Folders and the empty file are stored
        // anyway, so only a stored entry with content counts.
        sawDeflated |= e.method == 8;
        sawStored |= e.method == 0 && e.uncompressed > 0;
    }
    EXPECT_TRUE(sawDeflated && sawStored);
    CheckWithUnzip(Path("setup.exe"), after);
    const Result comment = RunProgram({"unzip", "-z", "setup.exe"}, root);
    EXPECT_NE(comment.out.find("Archive comment kept as it is"), std::string::npos) << comment.out;
}

// zip writing to a pipe cannot go back to its local headers: it sets
// general-purpose bit 3 and leaves their CRC and sizes 0, with a data
// descriptor behind the data. Such headers agree with the directory.
TEST_F(MksfxBuildTest, FromStreamedInfoZipArchiveWithDataDescriptors) {
    MakeTree(Path("in"), TreeFiles());
    // The pipe makes the output unseekable for zip. The shell returns the status of cat, so a
    // failure of zip itself has to show in the parse and the counts below.
    const Result zip = RunProgram({"sh", "-c", "zip -q -r - a docs | cat > ../streamed.zip"}, Path("in"));
    ASSERT_EQ(zip.status, 0) << zip.err;
    const Bytes original = ReadFile(Path("streamed.zip"));
    const ParsedArchive before = ParseArchive(original, 0);
    ASSERT_EQ(before.error, "");
    size_t described = 0;  // files whose local header has bit 3 and no CRC
    // In a local header the flags are at byte 6 and the CRC at byte 14; the value 8 is bit 3. Each
    // entry that meets both conditions adds one.
    for (const ParsedEntry& e : before.entries)
        described += (Get16(original, e.localOffset + 6) & 8) && Get32(original, e.localOffset + 14) == 0;
    // If zip had gone back and filled in its headers, the rest of the test would say nothing about
    // streamed archives, so it stops here.
    ASSERT_EQ(described, 2u);  // a/x.txt, docs/noise.bin
    WriteFile(Path("stub"), MakeStub(128, 128));
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "streamed.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
    ASSERT_EQ(a.error, "");
    // Only "a" and "docs" were packed: three folders and two files.
    EXPECT_EQ(a.entries.size(), 5u);
    CheckWithUnzip(Path("setup.exe"), a);
    EXPECT_EQ(Mksfx({"--test", "setup.exe"}).status, 0);
}

TEST_F(MksfxBuildTest, FolderEntryWithoutItsAttributeGetsIt) {
    // Some tools mark folders only by the trailing '/' and Unix mode bits;
    // the program tells folders by the DOS bit 0x10.
    ZipEntry folder, file;
    folder.name = "dir/";
    // The upper 16 bits hold the Unix mode, here a directory with permissions 755. The lower byte,
    // where DOS keeps its attributes, is 0, so the folder bit is absent.
    folder.external = 0x41ED0000;
    file.name = "dir/f.txt";
    file.data = "data";
    file.external = 0x81A40000;
    folder.madeBy = file.madeBy = 0x0314;  // Unix
    WriteFile(Path("in.zip"), MakeZip({folder, file}));
    WriteFile(Path("stub"), MakeStub(128, 128));
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The repair is reported on the error stream, but the build still succeeds with status 0.
    EXPECT_NE(r.err.find("dir/: the folder attribute was missing"), std::string::npos) << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.entries.size(), 2u);
    // Only the bit 0x10 is added: 0x41ED0000 becomes 0x41ED0010 and the Unix mode stays. The
    // file's attributes must not change at all.
    EXPECT_EQ(a.entries[0].external, 0x41ED0010u);
    EXPECT_EQ(a.entries[1].external, 0x81A40000u);
}

// A name marked as UTF-8 is taken as it is; mksfx says which characters
// the program cannot keep.
TEST_F(MksfxBuildTest, NamesMarkedAsUtf8AreTakenWithAWordOnWhatBecomesUnderscores) {
    ZipEntry kept, lossy;
    kept.name = "caf\xC3\xA9/na\xC3\xAFve.txt";
    // The first character is a box-drawing one, found in code page 437 but not in 1252, and the
    // second is in neither. Both kinds must be reported.
    lossy.name = "\xE2\x95\x94\xE6\x97\xA5.txt";
    kept.data = lossy.data = "data";
    // Bit 11, 0x800, is the ZIP flag that says the name is UTF-8.
    kept.flags = lossy.flags = 0x800;
    WriteFile(Path("in.zip"), MakeZip({kept, lossy}));
    WriteFile(Path("stub"), MakeStub(128, 128));
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in.zip"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("caf\xC3\xA9"), std::string::npos) << r.err;
    // There is one underscore per character, not per byte: six bytes become two underscores.
    EXPECT_NE(r.err.find("entry \xE2\x95\x94\xE6\x97\xA5.txt: the program writes '_' for the characters that the "
                         "OEM and Windows code pages do not share: __.txt"),
              std::string::npos)
        << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.entries.size(), 2u);
    // The message concerns only what the program will write later; in the archive both names keep
    // their original bytes.
    EXPECT_EQ(a.entries[0].name, kept.name);
    EXPECT_EQ(a.entries[1].name, lossy.name);
}

TEST_F(MksfxBuildTest, DosTimesKeepTheirRangeAndTwoSecondSteps) {
    struct Case {
        const char* name;
        time_t when;
        uint16_t date, time;
    };
    const Case cases[] = {
        {"odd.txt", UtcTime(1999, 12, 31, 23, 59, 59), ((1999 - 1980) << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29},
        {"first.txt", UtcTime(1980, 1, 1, 0, 0, 0), (0 << 9) | (1 << 5) | 1, 0},
        {"early.txt", UtcTime(1975, 6, 1, 12, 0, 0), (0 << 9) | (1 << 5) | 1, 0},
        {"late.txt", UtcTime(2110, 1, 1, 0, 0, 0), (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
    };
    for (const Case& c : cases) {
        WriteFile(Path("in") / c.name, c.name);
        SetTime(Path("in") / c.name, c.when);
    }
    WriteFile(Path("stub"), MakeStub(128, 128));
    ASSERT_EQ(Mksfx({"--stub", "stub", "-o", "setup.exe", "in"}).status, 0);
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
    ASSERT_EQ(a.error, "");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto e =
            std::find_if(a.entries.begin(), a.entries.end(), [&](const ParsedEntry& p) { return p.name == c.name; });
        ASSERT_NE(e, a.entries.end());
        EXPECT_EQ(e->date, c.date);
        EXPECT_EQ(e->time, c.time);
    }
}

// The first build leaves its output inside the input folder, so the second finds it there. Taken
// in, it would put the previous executable into each new one.
TEST_F(MksfxBuildTest, EarlierBuildInsideTheFolderIsLeftOut) {
    WriteFile(Path("in/f.txt"), "text");
    WriteFile(Path("stub"), MakeStub(128, 128));
    ASSERT_EQ(Mksfx({"--stub", "stub", "-o", "in/setup.exe", "in"}).status, 0);
    const Result again = Mksfx({"--stub", "stub", "-o", "in/setup.exe", "in"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("setup.exe is the output file; it is left out"), std::string::npos) << again.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("in/setup.exe")), 128);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.entries.size(), 1u);
    EXPECT_EQ(a.entries[0].name, "f.txt");
}

// The package's version, which the build takes from its one source.
TEST_F(MksfxBuildTest, VersionIsThePackages) {
    const Result r = Mksfx({"--version"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string("mksfx (calvento) ") + PACKAGE_VERSION + "\n");
    EXPECT_EQ(Mksfx({"--version", "--version"}).status, 2);
}

TEST_F(MksfxBuildTest, HelpDocumentsEveryOption) {
    const Result r = Mksfx({"--help"});
    EXPECT_EQ(r.status, 0);
    for (const char* option :
         {"--stub STUB", "--confirm-overwrite", "--folder TEXT", "--finish TEXT", "--title TEXT", "--description TEXT",
          "--description-file FILE", "-o OUT", "INPUT", "--help", "--best", "-9", "--threads N", "--quiet",
          "--no-follow", "--exclude PATTERN", "--files-from FILE", "--version"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Links are followed as zip follows them: to files and to folders, inside
// the tree and outside it; each link becomes an ordinary entry.
TEST_F(MksfxBuildTest, SymbolicLinksAreFollowed) {
    WriteFile(Path("in/real/f.txt"), "inside");
    WriteFile(Path("outer/g.txt"), "outside");
    fs::create_directory_symlink("real", Path("in/inside"));
    fs::create_directory_symlink("../outer", Path("in/outside"));
    fs::create_symlink("../outer/g.txt", Path("in/file.lnk"));
    WriteFile(Path("stub"), MakeStub(128, 128));
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
    ASSERT_EQ(a.error, "");
    const std::vector<std::pair<std::string, Bytes>> expected = {
        {"file.lnk", "outside"},      {"inside/", ""}, {"inside/f.txt", "inside"}, {"outside/", ""},
        {"outside/g.txt", "outside"}, {"real/", ""},   {"real/f.txt", "inside"}};
    ASSERT_EQ(a.entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(a.entries[i].name, expected[i].first);
        Bytes content;
        ASSERT_TRUE(EntryContent(a.entries[i], content));
        EXPECT_EQ(content, expected[i].second);
        EXPECT_EQ(a.entries[i].external, expected[i].first.back() == '/' ? 0x10u : 0x20u);
    }
}

// A tree of many files of mixed kinds, some large enough to keep several
// workers and the read-ahead bound busy.
void MakeMixedTree(const fs::path& root) {
    static const char* const kWords[] = {"the",     "archive", "folder", "setup", "file", "name", "of",   "to",   "and",
                                         "extract", "program", "window", "page",  "next", "back", "user", "drive"};
    std::mt19937 words(3);
    for (int i = 0; i < 60; ++i) {
        Bytes text = "<html><body>\n";
        for (int word = 0; word < 200 + i * 150; ++word)
            text += std::string(kWords[words() % 17]) + (words() % 11 == 0 ? ".</p>\n<p>" : " ");
        WriteFile(root / ("d" + std::to_string(i % 7)) / ("page" + std::to_string(i) + ".htm"), text);
        WriteFile(root / ("d" + std::to_string(i % 7)) / ("blob" + std::to_string(i) + ".bin"), Random(700 * i, i));
    }
    WriteFile(root / "big.txt", Bytes(3 << 20, 'x') + Random(1 << 20, 99));
}

// The archive made with one thread is the reference. Workers may finish in any order, so an equal
// result shows that entries are written in sorted order and that compression does not depend on
// the thread count.
TEST_F(MksfxBuildTest, ThreadCountDoesNotChangeTheArchive) {
    MakeMixedTree(Path("in"));
    WriteFile(Path("stub"), MakeStub(256, 256));
    ASSERT_EQ(Mksfx({"--stub", "stub", "--threads", "1", "-o", "one.exe", "in"}).status, 0);
    const Bytes one = ReadFile(Path("one.exe"));
    ASSERT_EQ(ParseArchive(one, 256).error, "");
    for (const char* threads : {"2", "7", "64"}) {
        SCOPED_TRACE(threads);
        ASSERT_EQ(Mksfx({"--stub", "stub", "--threads", threads, "-o", "many.exe", "in"}).status, 0);
        EXPECT_TRUE(ReadFile(Path("many.exe")) == one);
    }
    // Without --threads the count is left to mksfx, and the bytes must still be the same.
    ASSERT_EQ(Mksfx({"--stub", "stub", "-o", "default.exe", "in"}).status, 0);
    EXPECT_TRUE(ReadFile(Path("default.exe")) == one);
}

// Files of 2 MB and more are deflated in 1 MB pieces joined into one
// stream: the pieces' final blocks (dynamic Huffman for text, fixed or
// stored ones for zeros and noise) are made not final. zlib, unzip and
// libdeflate (--test) decode the joined stream to the file, at every level.
TEST_F(MksfxBuildTest, LargeFilesAreDeflatedInPiecesThatJoin) {
    Bytes text;
    // The product wraps in 32-bit unsigned arithmetic, which is well defined, and scatters the row
    // numbers: row 0 gives 0, row 1 gives 74675. The text compresses without being a plain
    // repetition.
    for (int i = 0; text.size() < (5 << 20) / 2; ++i) text += "row " + std::to_string(i * 2654435761u % 99991) + ";\n";
    // Text up to 2.5 MB, noise up to 3.5 MB, zeros up to 5 MB and three more bytes. Both changes
    // of content fall inside a 1 MB piece, and the length is not a multiple of the piece size.
    const Bytes large = text.substr(0, (5 << 20) / 2) + Random(1 << 20, 5) + Bytes((3 << 20) / 2, '\0') + "end";
    WriteFile(Path("in/large.dat"), large);
    WriteFile(Path("in/small.txt"), "small");
    WriteFile(Path("stub"), MakeStub(128, 128));
    for (const char* level : {"-1", "-6", "--best"}) {
        SCOPED_TRACE(level);
        const Result r = Mksfx({"--stub", "stub", level, "-o", "setup.exe", "in"});
        ASSERT_EQ(r.status, 0) << r.err;
        const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
        ASSERT_EQ(a.error, "");
        ASSERT_EQ(a.entries[0].name, "large.dat");
        EXPECT_EQ(a.entries[0].method, 8);
        // The noise, a fifth of the file, cannot shrink, so the text and the zeros must both be
        // compressed well to get below half.
        EXPECT_LT(a.entries[0].compressed, large.size() / 2);
        Bytes content;
        ASSERT_TRUE(EntryContent(a.entries[0], content));
        EXPECT_TRUE(content == large);
        CheckWithUnzip(Path("setup.exe"), a);
        const Result test = Mksfx({"--test", "setup.exe"});
        EXPECT_EQ(test.status, 0) << test.out << test.err;
    }
}

// A large file that deflating does not shrink is stored, whole and exact,
// though its pieces went out deflated before that was known.
TEST_F(MksfxBuildTest, LargeFileThatDoesNotShrinkIsStored) {
    const Bytes noise = Random((3 << 20) + 17, 9);
    WriteFile(Path("in/noise.bin"), noise);
    WriteFile(Path("in/z.txt"), "after the noise");
    WriteFile(Path("stub"), MakeStub(128, 128));
    for (const char* level : {"-1", "--best"}) {
        SCOPED_TRACE(level);
        const Result r = Mksfx({"--stub", "stub", level, "-o", "setup.exe", "in"});
        ASSERT_EQ(r.status, 0) << r.err;
        const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
        ASSERT_EQ(a.error, "");
        ASSERT_EQ(a.entries.size(), 2u);
        EXPECT_EQ(a.entries[0].method, 0);
        EXPECT_EQ(a.entries[0].needed, 10);
        EXPECT_EQ(a.entries[0].flags, 0);
        EXPECT_EQ(a.entries[0].crc, Crc32(noise));
        EXPECT_TRUE(a.entries[0].data == noise);
        EXPECT_EQ(a.entries[1].data, "after the noise");
        CheckWithUnzip(Path("setup.exe"), a);
    }
}

// Entries go to the output as they are made: 600 MB of file data (a sparse
// file, nothing of it on disk) pass through far less memory than that, at
// the default thread count.
TEST_F(MksfxBuildTest, MemoryDoesNotGrowWithThePayload) {
    constexpr uint64_t SIZE = 600ull << 20;
    fs::create_directories(Path("in"));
    const int fd = open(Path("in/zeros.bin").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(SIZE)), 0);
    close(fd);
    WriteFile(Path("stub"), MakeStub(128, 128));
    // A sanitized build keeps freed memory aside (256 MB by default) to
    // catch uses after free; that is not memory the archive needs.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string options = sanitizer ? sanitizer : "";
    const std::string smaller = (options.empty() ? "" : options + ":") + "quarantine_size_mb=16";
    setenv("ASAN_OPTIONS", smaller.c_str(), 1);
    const Result r = Mksfx({"--stub", "stub", "-1", "-o", "setup.exe", "in"});
    if (sanitizer)
        setenv("ASAN_OPTIONS", options.c_str(), 1);
    else
        unsetenv("ASAN_OPTIONS");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 deflated (" + std::to_string(SIZE) + " -> "), std::string::npos) << r.out;
    EXPECT_LT(r.peakKilobytes, 300 * 1024) << "peak memory " << r.peakKilobytes / 1024 << " MB";
    const Result test = RunProgram({"unzip", "-tq", "setup.exe"}, root);
    EXPECT_EQ(test.status, 0) << test.out << test.err;
}

// -0 stores, -1 to -9 and --best deflate harder and harder; every level
// gives sound entries, marked with the flags zip uses for its levels.
TEST_F(MksfxBuildTest, LevelsFromStoreToBest) {
    MakeMixedTree(Path("in"));
    WriteFile(Path("stub"), MakeStub(256, 256));
    struct Level {
        const char* option;
        uint16_t flags;
    };
    // Flag bits 1 and 2 tell how hard deflate worked: 2 for maximum, 4 for fast, 6 for fastest, 0
    // for normal. Keep --best last, because the check at the end uses the setup.exe that this row
    // leaves behind.
    const Level levels[] = {{"-0", 0}, {"-1", 6}, {"-2", 4}, {"-6", 0}, {"-9", 2}, {"--best", 2}};
    std::map<std::string, uint64_t> textBytes;  // the compressible entries' stored bytes
    for (const Level& level : levels) {
        SCOPED_TRACE(level.option);
        const Result r = Mksfx({"--stub", "stub", level.option, "-o", "setup.exe", "in"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes exe = ReadFile(Path("setup.exe"));
        const ParsedArchive a = ParseArchive(exe, 256);
        ASSERT_EQ(a.error, "");
        for (const ParsedEntry& e : a.entries) {
            if (std::string(level.option) == "-0") {
                EXPECT_EQ(e.method, 0) << e.name;
            }
            // The level bits have a meaning only for deflated data, so stored entries are passed
            // over and the flags in the "-0" row are not compared.
            if (e.method == 8) {
                EXPECT_EQ(e.flags, level.flags) << e.name;
            }
            Bytes content;
            ASSERT_TRUE(EntryContent(e, content)) << e.name;
            EXPECT_EQ(Crc32(content), e.crc) << e.name;
            if (e.name.find(".htm") != std::string::npos) textBytes[level.option] += e.compressed;
        }
        CheckWithUnzip(Path("setup.exe"), a);
    }
    // Each step must make the pages strictly smaller in total. Only the .htm files count, since
    // the random blobs would hide the difference between levels.
    EXPECT_GT(textBytes["-0"], textBytes["-1"]);
    EXPECT_GT(textBytes["-1"], textBytes["-6"]);
    EXPECT_GT(textBytes["-6"], textBytes["--best"]);
    // --best is also what no level option gives.
    ASSERT_EQ(Mksfx({"--stub", "stub", "-o", "default.exe", "in"}).status, 0);
    // At this point setup.exe still holds the result of the last round, which was --best.
    EXPECT_EQ(ReadFile(Path("default.exe")), ReadFile(Path("setup.exe")));
}

// --stub win32, win64 and headless name the stubs installed beside mksfx:
// BIN/../lib/calvento/ as installed. A copy of mksfx with stubs laid out
// so in a scratch prefix uses them; without them the names are refused.
TEST_F(MksfxBuildTest, NamedStubsAreFoundBesideTheProgram) {
    fs::create_directories(Path("prefix/bin"));
    fs::create_directories(Path("prefix/lib/calvento"));
    fs::copy_file(MKSFX_PATH, Path("prefix/bin/mksfx"));
    const std::string mksfx = Path("prefix/bin/mksfx").string();
    fs::create_directories(Path("in"));
    WriteFile(Path("in/a.txt"), "a");

    const Result none = RunProgram({mksfx, "-o", "setup.exe", "in"}, root);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("--stub win32: the Windows stub (32-bit) (archive.exe) is not installed beside mksfx"),
              std::string::npos)
        << none.err;
    EXPECT_FALSE(fs::exists(Path("setup.exe")));

    const struct {
        const char* name;
        const char* file;
        size_t size;
    } stubs[] = {{"win32", "archive.exe", 2048}, {"win64", "archive64.exe", 3072}, {"headless", "archive", 4096}};
    for (const auto& stub : stubs) {
        SCOPED_TRACE(stub.name);
        const Result missing = RunProgram({mksfx, "--stub", stub.name, "-o", "setup.exe", "in"}, root);
        EXPECT_EQ(missing.status, 1);
        EXPECT_NE(missing.err.find(std::string("(") + stub.file + ") is not installed"), std::string::npos)
            << missing.err;
        WriteFile(Path("prefix/lib/calvento") / stub.file, MakeStub(stub.size, stub.size));
        std::vector<std::string> command = {mksfx, "-o", "setup.exe", "in"};
        if (std::string(stub.name) != "win32") command.insert(command.begin() + 1, {"--stub", stub.name});
        const Result found = RunProgram(command, root);
        ASSERT_EQ(found.status, 0) << found.err;
        EXPECT_EQ(ParseArchive(ReadFile(Path("setup.exe")), stub.size).error, "");
        EXPECT_NE(found.out.find("stub " + std::to_string(stub.size) + " "), std::string::npos) << found.out;
    }
    // A path is a path, even when it spells a name.
    WriteFile(Path("win32"), MakeStub(1024, 1024));
    const Result path = RunProgram({mksfx, "--stub", "./win32", "-o", "setup.exe", "in"}, root);
    ASSERT_EQ(path.status, 0) << path.err;
    EXPECT_NE(path.out.find("stub 1024 "), std::string::npos) << path.out;
}

// The stubs the build makes, when it has made them: the same checks. The
// stub's length is its set-up offset, whatever its format.
class MksfxRealStubTest : public MksfxBuildTest {
  protected:
    // Runs the main checks with a stub from the build tree. A skip or a failed ASSERT ends only
    // this function, so a caller with further checks must ask whether it may go on.
    void BuildWith(const std::string& stubPath) {
        if (stubPath.empty() || !fs::exists(stubPath)) GTEST_SKIP() << "this build has not made the stub " << stubPath;
        MakeTree(Path("in"), TreeFiles());
        const Result r = Mksfx({"--stub", stubPath, "--title", "Real stub", "-o", "setup.exe", "in"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Bytes stub = ReadFile(stubPath);
        const Bytes exe = ReadFile(Path("setup.exe"));
        EXPECT_EQ(exe.substr(0, stub.size()), stub);
        const ParsedArchive a = ParseArchive(exe, stub.size());
        ASSERT_EQ(a.error, "");
        EXPECT_EQ(a.title, "Real stub");
        EXPECT_EQ(a.entries.size(), TreeFiles().size());
        CheckWithUnzip(Path("setup.exe"), a);
    }
};

#ifndef ARCHIVE_STUB_PATH
// Lets the file compile when the build does not define the path; BuildWith skips the test if it
// finds no stub there.
#define ARCHIVE_STUB_PATH ""
#endif
#ifndef ARCHIVE_WIN32_STUB_PATH
#define ARCHIVE_WIN32_STUB_PATH ""
#endif

TEST_F(MksfxRealStubTest, HeadlessStub) { BuildWith(ARCHIVE_STUB_PATH); }

TEST_F(MksfxRealStubTest, WindowsStub) {
    BuildWith(ARCHIVE_WIN32_STUB_PATH);
    // Without this condition the read below would also run after a skip, when there may be no stub
    // file to open.
    if (!IsSkipped() && !HasFatalFailure()) {
        // "MZ" are the first two bytes of a DOS or Windows executable, so this catches a path that
        // leads to a stub in another format.
        EXPECT_EQ(ReadFile(ARCHIVE_WIN32_STUB_PATH).compare(0, 2, "MZ"), 0);
    }
}

}  // namespace
}  // namespace mksfxtest
