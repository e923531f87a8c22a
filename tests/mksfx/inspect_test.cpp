// mksfx --list and --test on archive executables it built, on damaged ones
// and on files that are no archive executables; the 8.3 collision warnings.
#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

// Runs mksfx with command-line arguments and compares its exit status, output and error text.
// Build makes setup.exe from a small fixed tree in the scratch folder, and the listing, testing
// and refusal tests start from that file, the latter two also deriving damaged or cut copies from
// it. The collision tests build from their own names and read the warnings from the error text of
// a successful build. MakeZip, fed by Stored, supplies ZIP inputs that mksfx did not write.
ZipEntry Stored(const std::string& name, const Bytes& data) {
    ZipEntry entry;
    entry.name = name;
    entry.data = data;
    return entry;
}

// An archive executable made without mksfx (which refuses what these tests
// need): a 256-byte stub, an empty set-up block, and the ZIP of `entries`
// with its offsets moved behind them.
Bytes HandMadeArchive(const std::vector<ZipEntry>& entries) {
    const Bytes front = MakeStub(256, 256) + Bytes(5, '\0');
    Bytes zip = MakeZip(entries);
    const size_t end = zip.size() - 22;
    const uint32_t central = Get32(zip, end + 16);
    for (size_t at = central; at < end; at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32))
        Put32(zip, at + 42, Get32(zip, at + 42) + static_cast<uint32_t>(front.size()));
    Put32(zip, end + 16, central + static_cast<uint32_t>(front.size()));
    return front + zip;
}

class MksfxInspectTest : public ScratchTest {
  protected:
    // setup.exe from a small tree with fixed times, behind a 256-byte stub.
    void Build(const std::vector<std::string>& options = {}) {
        WriteFile(Path("in/docs/readme.txt"), Bytes(3000, 'r'));
        WriteFile(Path("in/b.txt"), "bee");
        // Times are set only after both files exist, since creating a file in docs changes the
        // folder's own time. The listing test compares these times literally.
        for (const char* p : {"in/docs/readme.txt", "in/b.txt", "in/docs"})
            SetTime(Path(p), UtcTime(2021, 3, 4, 5, 6, 8));
        WriteFile(Path("stub"), MakeStub(256, 256));
        std::vector<std::string> args = {"--stub", "stub"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {"-o", "setup.exe", "in"});
        const Result r = Mksfx(args);
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(MksfxInspectTest, ListShowsTheSetupBlockAndEveryEntry) {
    // The euro sign is passed as the UTF-8 bytes E2 82 AC and must be listed as the same three
    // bytes.
    Build({"--title", "Install Lumora \xE2\x82\xAC", "--folder", "C:\\LUMORA", "--finish", "C:\\LUMORA\\README.TXT",
           "--confirm-overwrite"});
    const Result r = Mksfx({"--list", "setup.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text is compared, so column widths and entry order count as well. The folder docs/
    // has length 0 but is included in the 3 files; the total is 3 + 0 + 3000.
    EXPECT_EQ(r.out,
              "Archive:  setup.exe\n"
              "Title:     Install Lumora \xE2\x82\xAC\n"
              "Folder:    C:\\LUMORA\n"
              "Finish:    C:\\LUMORA\\README.TXT\n"
              "Overwrite: asks before replacing a file\n"
              "  Length      Date    Time    Name\n"
              "---------  ---------- -----   ----\n"
              "        3  2021-03-04 05:06   b.txt\n"
              "        0  2021-03-04 05:06   docs/\n"
              "     3000  2021-03-04 05:06   docs/readme.txt\n"
              "---------                     -------\n"
              "     3003                     3 files\n");
    EXPECT_EQ(r.err, "");
    // The totals agree with unzip's listing of the same file.
    const Result unzip = RunProgram({"unzip", "-l", "setup.exe"}, root);
    uint64_t total = 0, count = 0;
    ASSERT_TRUE(UnzipListTotals(unzip.out, total, count)) << unzip.out;
    EXPECT_EQ(total, 3003u);
    EXPECT_EQ(count, 3u);
}

TEST_F(MksfxInspectTest, TestPassesWholeArchivesAndNamesDamagedEntries) {
    Build();
    const Result whole = Mksfx({"--test", "setup.exe"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_NE(whole.out.find("    testing: docs/readme.txt"), std::string::npos) << whole.out;
    EXPECT_NE(whole.out.find("No errors detected in setup.exe (3 entries)."), std::string::npos) << whole.out;

    // One bit of the stored b.txt ("bee", the first entry's data), and one
    // byte of the deflated readme.
    Bytes exe = ReadFile(Path("setup.exe"));
    const ParsedArchive a = ParseArchive(exe, 256);
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(a.entries[0].name, "b.txt");
    ASSERT_EQ(a.entries[2].method, 8);
    const auto dataAt = [&](const ParsedEntry& e) {
        return e.localOffset + 30 + Get16(exe, e.localOffset + 26) + Get16(exe, e.localOffset + 28);
    };
    exe[dataAt(a.entries[0]) + 1] ^= 0x04;
    exe[dataAt(a.entries[2]) + a.entries[2].compressed / 2] ^= 0xFF;
    WriteFile(Path("bad.exe"), exe);
    const Result damaged = Mksfx({"--test", "bad.exe"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_NE(damaged.out.find("b.txt                                    damaged: the CRC-32 of its data is"),
              std::string::npos)
        << damaged.out;
    EXPECT_NE(damaged.out.find("docs/                                    OK"), std::string::npos) << damaged.out;
    EXPECT_NE(damaged.out.find("docs/readme.txt                          damaged: "), std::string::npos) << damaged.out;
    EXPECT_EQ(damaged.err, "mksfx: bad.exe: of 3 entries, 2 are damaged: b.txt, docs/readme.txt\n");
}

// An entry the program cannot extract is not a damaged one: --test names
// the two kinds apart.
TEST_F(MksfxInspectTest, TestTellsEntriesTheProgramCannotExtractFromDamagedOnes) {
    ZipEntry whole = Stored("whole.txt", "fine"), secret = Stored("secret.txt", "xxxx"),
             packed = Stored("packed.bz2", "BZh9"), bad = Stored("bad.txt", "data");
    secret.flags = 1;
    packed.method = 12;
    bad.crc = 0x12345678;
    WriteFile(Path("mixed.exe"), HandMadeArchive({whole, secret, packed, bad}));
    const Result r = Mksfx({"--test", "mixed.exe"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("secret.txt                               encrypted; the program cannot decrypt"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("packed.bz2                               compressed with bzip2 (12), which the program "
                         "cannot decode"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.err,
              "mksfx: mixed.exe: of 4 entries, 1 is damaged: bad.txt; 2 the program cannot extract: secret.txt, "
              "packed.bz2\n");
}

// Names reach the terminal as text: control characters as \xNN, a name
// marked as UTF-8 in its own characters.
TEST_F(MksfxInspectTest, NamesAreShownSafelyAndInTheirCharacterSet) {
    ZipEntry escape = Stored("a\x1b]0;owned\x07\x1b[2J.txt", "x"), utf8 = Stored("caf\xC3\xA9.txt", "y"),
             c1 = Stored(
                 "b\xC2\x9B"
                 "2J.txt",
                 "z");
    utf8.flags = c1.flags = 0x800;
    WriteFile(Path("names.exe"), HandMadeArchive({escape, utf8, c1}));
    for (const char* mode : {"--list", "--test"}) {
        SCOPED_TRACE(mode);
        const Result r = Mksfx({mode, "names.exe"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("a\\x1B]0;owned\\x07\\x1B[2J.txt"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("b\\xC2\\x9B2J.txt"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(" caf\xC3\xA9.txt"), std::string::npos) << r.out;
        for (const char c : r.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
    }
}

// The certificate table that a PE header accounts for at the end of the
// file follows the ZIP; the program searches the whole file backwards for
// the end record, so a table that holds a signature of one is refused.
TEST_F(MksfxInspectTest, CertificateTableBehindTheZip) {
    Bytes exe = HandMadeArchive({Stored("a.txt", "data")});
    // A PE32 header at 60h, in the stub, whose security directory (the
    // fifth) is set below.
    Put32(exe, 0x3C, 0x60);
    exe.replace(0x60, 4, Bytes("PE\0\0", 4));
    Put16(exe, 0x78, 0x10B);
    Put32(exe, 0x78 + 92, 16);
    const auto signedWith = [&](const Bytes& certificate) {
        const Bytes table = Bytes("\x00\x00\x00\x00\x00\x02\x02\x00", 8) + certificate;
        Bytes file = exe;
        Put32(file, 0x78 + 96 + 4 * 8, static_cast<uint32_t>(file.size()));
        Put32(file, 0x78 + 96 + 4 * 8 + 4, static_cast<uint32_t>(table.size()));
        return file + table;
    };
    WriteFile(Path("signed.exe"), signedWith("a certificate, signed"));
    const Result listed = Mksfx({"--list", "signed.exe"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("Signed:    a certificate table of 29 bytes follows the archive"), std::string::npos)
        << listed.out;
    EXPECT_EQ(Mksfx({"--test", "signed.exe"}).status, 0);

    WriteFile(Path("unlucky.exe"), signedWith(Bytes("certificate PK\x05\x06 bytes", 23)));
    for (const char* mode : {"--list", "--test"}) {
        const Result r = Mksfx({mode, "unlucky.exe"});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("unlucky.exe: its certificate table contains an end record signature, which the program "
                             "would take for the archive's own"),
                  std::string::npos)
            << r.err;
    }
}

TEST_F(MksfxInspectTest, OtherFilesAreRefused) {
    Build();
    const Bytes exe = ReadFile(Path("setup.exe"));
    WriteFile(Path("plain.zip"), MakeZip({Stored("a.txt", "data")}));
    WriteFile(Path("cut.exe"), exe.substr(0, exe.size() - 10));
    WriteFile(Path("stub.only"), exe.substr(0, 256));
    const struct {
        const char* file;
        const char* message;
    } cases[] = {
        {"plain.zip", "plain.zip: not an archive executable (no set-up offset marker"},
        {"stub.only", "stub.only: not an archive executable (no set-up offset marker"},
        {"cut.exe",
         "cut.exe: not a ZIP file (no end of central directory record) (not an archive executable, or a "
         "damaged one)"},
        {"missing.exe", "cannot read missing.exe"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--list", "--test"}) {
            SCOPED_TRACE(std::string(mode) + " " + c.file);
            const Result r = Mksfx({mode, c.file});
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

// Names whose 8.3 forms meet are warned about, one pair at the component
// where they meet, from a folder and from a ZIP; the build still succeeds.
TEST_F(MksfxInspectTest, ShortNameCollisionsAreWarnedAbout) {
    const std::vector<std::string> colliding = {
        "left/left_frame_100.htm",
        "left/left_frame_40.htm",  // the tail is cut away
        "Program Files A/x.txt",
        "Program Files B/x.txt",  // folders meet: one warning
        ".profile",
        "_profile",  // a leading dot becomes '_'
        "a+b.txt",
        "a=b.txt",  // characters a short name cannot hold
    };
    const std::vector<std::string> apart = {"readme.txt", "readme2.txt", "jquery.min.js", "jquery.js", "x/y.txt"};
    const std::vector<std::string> expected = {
        "the names .profile and _profile have the same 8.3 form _PROFILE",
        "the names Program Files A and Program Files B have the same 8.3 form PROGRAM_",
        "the names a+b.txt and a=b.txt have the same 8.3 form A_B.TXT",
        "the names left/left_frame_100.htm and left/left_frame_40.htm have the same 8.3 form LEFT/LEFT_FRA.HTM",
    };
    std::vector<ZipEntry> entries;
    for (const std::vector<std::string>* names : {&colliding, &apart})
        for (const std::string& name : *names) {
            WriteFile(Path("in") / name, name);
            entries.push_back(Stored(name, name));
        }
    WriteFile(Path("in.zip"), MakeZip(entries));
    WriteFile(Path("stub"), MakeStub(256, 256));
    for (const char* input : {"in", "in.zip"}) {
        SCOPED_TRACE(input);
        const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", input});
        ASSERT_EQ(r.status, 0) << r.err;
        size_t warnings = 0;
        for (size_t at = r.err.find("mksfx: warning: "); at != std::string::npos;
             at = r.err.find("mksfx: warning: ", at + 1))
            ++warnings;
        EXPECT_EQ(warnings, expected.size()) << r.err;
        for (const std::string& warning : expected)
            EXPECT_NE(r.err.find("mksfx: warning: " + warning +
                                 "; where long names are not supported they cannot "
                                 "both keep it\n"),
                      std::string::npos)
                << warning << "\n"
                << r.err;
    }
}

// Past 50 pairs the warnings end with a count.
TEST_F(MksfxInspectTest, ManyShortNameCollisionsEndWithACount) {
    // All 60 names shorten to LONG_NAM.TXT. They count as 59 pairs, one for each name after the
    // first, and not as all 1770 combinations.
    for (int i = 0; i < 60; ++i) WriteFile(Path("in") / ("long_name_" + std::to_string(i) + ".txt"), "x");
    WriteFile(Path("stub"), MakeStub(256, 256));
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    size_t lines = 0;
    for (const char c : r.err) lines += c == '\n';
    // 50 warnings plus the closing count make 51 lines, and the remaining 59 - 50 = 9 pairs appear
    // in that last line. Any other line in the error text would break the count.
    EXPECT_EQ(lines, 51u) << r.err;
    EXPECT_NE(r.err.find("mksfx: warning: 9 more pairs of names have the same 8.3 form\n"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace mksfxtest
