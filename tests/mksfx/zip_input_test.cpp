// ZIPs that other writers make and the program extracts: each is built into
// an archive executable, which unzip must then test without a warning (its
// offsets moved exactly) and mksfx --test must find whole. ZIP64 shapes, a
// writer's padding, names from the root or with "./", and header fields that
// unzip holds against an entry are among them.
#include <zlib.h>

#include <functional>

#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

// Makes "in.zip" in the folder.
using MakeInput = std::function<void(const fs::path& dir)>;

struct AcceptedCase {
    const char* name;
    MakeInput make;
    const char* warning;  // a warning expected on stderr, or "" for none
};

MakeInput Python(std::string script) {
    return [=](const fs::path& dir) {
        const Result r = RunProgram({"python3", "-c", "import zipfile\n" + script}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
    };
}

MakeInput Made(std::vector<ZipEntry> entries, ZipOptions options = {}, std::function<void(Bytes&)> change = {}) {
    return [=](const fs::path& dir) {
        Bytes zip = MakeZip(entries, options);
        if (change) change(zip);
        WriteFile(dir / "in.zip", zip);
    };
}

ZipEntry Entry(std::string name, std::function<void(ZipEntry&)> change = {}) {
    ZipEntry e;
    e.name = name;
    e.data = "data of " + name;
    if (change) change(e);
    return e;
}

// A ZIP64 extra field with the given 64-bit values.
Bytes Zip64Extra(std::vector<uint64_t> values) {
    Bytes field("\x01\x00", 2);
    field += static_cast<char>(values.size() * 8);
    field += '\0';
    for (uint64_t v : values)
        for (int i = 0; i < 8; ++i) field += static_cast<char>((v >> (8 * i)) & 0xFF);
    return field;
}

const AcceptedCase kAccepted[] = {
    // A ZIP64 extra field in the local header only, its sizes masked there.
    {"PythonForceZip64",
     Python("z = zipfile.ZipFile('in.zip', 'w', zipfile.ZIP_DEFLATED)\n"
            "for n in ('a.txt', 'b.txt'):\n"
            "    with z.open(n, 'w', force_zip64=True) as f: f.write(n.encode() * 300)\n"
            "z.close()"),
     ""},
    // Offsets in the ZIP64 extra field, the directory's in the ZIP64 end
    // record: every one of them must move.
    {"InfoZipForcedZip64",
     [](const fs::path& dir) {
         WriteFile(dir / "src" / "a.txt", Bytes(5000, 'a'));
         WriteFile(dir / "src" / "docs" / "b.txt", "b");
         const Result r = RunProgram({"zip", "-q", "-r", "-fz", "../in.zip", "."}, dir / "src");
         ASSERT_EQ(r.status, 0) << r.err;
     },
     ""},
    {"Zip64SizesInTheExtraField",
     Made({Entry("a.txt",
                 [](ZipEntry& e) {
                     e.uncompressed = e.compressedField = 0xFFFFFFFF;
                     e.centralExtra = e.localExtra = Zip64Extra({e.data.size(), e.data.size()});
                 })}),
     ""},
    {"Zip64ExtraFieldWithoutMasks", Made({Entry("a.txt", [](ZipEntry& e) { e.centralExtra = Zip64Extra({9}); })}), ""},
    {"Zip64LocatorWithValidClassicFields",
     Made({Entry("a.txt")},
          [] {
              ZipOptions o;
              o.zip64Locator = true;
              return o;
          }()),
     ""},
    // bsdtar names the tree "./" and everything in it "./...".
    {"DotSlashNames",
     Python("z = zipfile.ZipFile('in.zip', 'w')\n"
            "z.writestr('./', '')\n"
            "z.writestr('./docs/', '')\n"
            "z.writestr('./docs/a.txt', 'a')\n"
            "z.close()"),
     ""},
    {"NamesFromTheRoot", Made({Entry("/etc/"), Entry("/etc/a.txt")}), "entry /etc/: the folder attribute was missing"},
    // bsdtar writing to a pipe pads its last block.
    {"PaddingAfterTheEndRecord", Made({Entry("a.txt")}, {}, [](Bytes& zip) { zip += Bytes(10240, '\0'); }),
     "10240 bytes after the end of the archive were left out"},
    {"OneByteAfterTheComment",
     Made(
         {Entry("a.txt")},
         [] {
             ZipOptions o;
             o.comment = "c";
             return o;
         }(),
         [](Bytes& zip) { zip += "x"; }),
     "1 bytes after the end of the archive were left out"},
    // unzip skips an entry that needs version 5.1 and warns about a UTF-8
    // flag in one header only; both are made to match the entry.
    {"VersionNeededAboveWhatTheEntryNeeds",
     Made({Entry("a.txt")}, {},
          [](Bytes& zip) {
              Put16(zip, 4, 51);
              Put16(zip, zip.find("PK\x01\x02") + 6, 51);
          }),
     "entry a.txt: \"version needed to extract\" was 5.1 and is now 2.0"},
    // Info-ZIP on Unix stores UTF-8 unmarked; read in code page 437, the
    // lead byte of a is '_' but its second byte (n with tilde) stays.
    {"UnmarkedUtf8Name", Made({Entry("b\xC3\xA4r.txt", [](ZipEntry& e) { e.madeBy = 0x0314; })}),
     "the program reads it in the OEM code page 437 and writes it as b_\xC3\xB1r.txt"},
    {"Utf8FlagInTheLocalHeaderOnly", Made({Entry("a.txt")}, {}, [](Bytes& zip) { Put16(zip, 6, 0x0800); }),
     "entry a.txt: the local header's UTF-8 flag has been made the central directory's"},
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class MksfxZipInputTest : public ScratchTest, public ::testing::WithParamInterface<AcceptedCase> {
  protected:
    // Builds in.zip into setup.exe and checks it with unzip and mksfx --test.
    void BuildAndCheck(const std::string& warning) {
        WriteFile(Path("stub"), MakeStub(512, 512));
        const Result built = Mksfx({"--stub", "stub", "-o", "setup.exe", "in.zip"});
        ASSERT_EQ(built.status, 0) << built.err;
        if (warning[0] == '\0')
            EXPECT_EQ(built.err, "");
        else
            EXPECT_NE(built.err.find(warning), std::string::npos) << built.err;
        const Result unzip = RunProgram({"unzip", "-t", "setup.exe"}, root);
        EXPECT_EQ(unzip.status, 0) << unzip.out << unzip.err;
        EXPECT_NE(unzip.out.find("No errors detected"), std::string::npos) << unzip.out;
        const Result tested = Mksfx({"--test", "setup.exe"});
        EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    }
};

TEST_P(MksfxZipInputTest, BuildsAnArchiveThatUnzipTestsWithoutWarning) {
    GetParam().make(root);
    ASSERT_FALSE(HasFatalFailure());
    BuildAndCheck(GetParam().warning);
}

INSTANTIATE_TEST_SUITE_P(Writers, MksfxZipInputTest, ::testing::ValuesIn(kAccepted),
                         [](const ::testing::TestParamInfo<AcceptedCase>& info) {
                             return std::string(info.param.name);
                         });

// The names mksfx now lets through land where it judged them: the headless
// program, run through the wizard, puts "./docs/a.txt" and "/etc/b.txt"
// into the destination as docs/a.txt and etc/b.txt, and says it succeeded.
TEST_F(MksfxZipInputTest, DotSlashAndRootNamesExtractInsideTheDestination) {
    Python(
        "z = zipfile.ZipFile('in.zip', 'w')\n"
        "z.writestr('./', '')\n"
        "z.writestr('./docs/', '')\n"
        "z.writestr('./docs/a.txt', 'alpha')\n"
        "z.writestr('/etc/b.txt', 'beta')\n"
        "z.close()")(root);
    const Result built = Mksfx({"--stub", ARCHIVE_STUB_PATH, "--folder", "C:\\DEST", "-o", "setup", "in.zip"});
    ASSERT_EQ(built.status, 0) << built.err;
    fs::create_directories(Path("drive"));
    WriteFile(Path("script.txt"), "next\nnext\nanswer yes\nfinish\n");
    const Result run = RunProgram(
        {"env", "ARCHIVE_DRIVE_C=" + Path("drive").string(), "ARCHIVE_USER=script.txt", Path("setup").string()}, root);
    EXPECT_EQ(run.status, 1) << run.out << run.err;  // the headless platform's normal end
    EXPECT_NE(run.out.find("The files have been successfully extracted"), std::string::npos) << run.out;
    EXPECT_EQ(ListTree(Path("drive")),
              (std::vector<std::string>{"DEST", "DEST/docs", "DEST/docs/a.txt", "DEST/etc", "DEST/etc/b.txt"}));
    EXPECT_EQ(ReadFile(Path("drive/DEST/docs/a.txt")), "alpha");
    EXPECT_EQ(ReadFile(Path("drive/DEST/etc/b.txt")), "beta");
}

// More entries than the end record's 16-bit count: the ZIP64 end record
// holds the count.
TEST_F(MksfxZipInputTest, MoreThan65535EntriesFromTheZip64EndRecord) {
    Python(
        "z = zipfile.ZipFile('in.zip', 'w')\n"
        "for i in range(65536 + 10): z.writestr('f/%d' % i, '')\n"
        "z.close()")(root);
    BuildAndCheck("");
    const Result listed = Mksfx({"--list", "setup.exe"});
    EXPECT_NE(listed.out.find("65546 files"), std::string::npos) << listed.out.substr(listed.out.size() - 200);
}

// The program counts sizes in 64 bits: 2.2 GB in one entry (deflated zeros)
// is no reason to refuse.
TEST_F(MksfxZipInputTest, EntriesOfMoreThan2GiB) {
    const uint64_t size = 2200000000;
    z_stream stream{};
    ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    const Bytes zeros(1 << 20, '\0');
    Bytes packed;
    uLong crc = crc32(0, nullptr, 0);
    char out[1 << 16];
    for (uint64_t done = 0; done < size;) {
        const uInt piece = static_cast<uInt>(std::min<uint64_t>(zeros.size(), size - done));
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), piece);
        done += piece;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = piece;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            deflate(&stream, done == size ? Z_FINISH : Z_NO_FLUSH);
            packed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    ZipEntry e;
    e.name = "zeros.bin";
    e.method = 8;
    e.data = packed;
    e.uncompressed = static_cast<uint32_t>(size);
    e.crc = static_cast<uint32_t>(crc);
    WriteFile(Path("in.zip"), MakeZip({e}));
    WriteFile(Path("stub"), MakeStub(512, 512));
    const Result built = Mksfx({"--stub", "stub", "-o", "setup.exe", "in.zip"});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_NE(built.out.find("1 deflated (2200000000 -> "), std::string::npos) << built.out;
}

}  // namespace
}  // namespace mksfxtest

namespace mksfxtest {
namespace {

// An archive executable as INPUT: its ZIP is taken out and its set-up block's
// values stand where the options give none, so building again from it with
// the same stub gives the same bytes.
class MksfxArchiveInputTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        WriteFile(Path("stub"), MakeStub(512, 512));
        WriteFile(Path("in/readme.txt"), Bytes(4000, 'r'));
        WriteFile(Path("in/docs/a.txt"), "a");
        const Result first =
            Mksfx({"--stub", "stub", "--title", "Install Lumora", "--folder", "C:\\Lumora", "--finish", "readme.txt",
                   "--description", "one\ntwo", "--confirm-overwrite", "-o", "first.exe", "in"});
        ASSERT_EQ(first.status, 0) << first.err;
    }
};

TEST_F(MksfxArchiveInputTest, OurArchiveGivesItsZipAndItsSetupBlock) {
    const Result again = Mksfx({"--stub", "stub", "-o", "again.exe", "first.exe"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(ReadFile(Path("again.exe")) == ReadFile(Path("first.exe")));
    const size_t front = ParseArchive(ReadFile(Path("first.exe")), 512).blockEnd;
    EXPECT_NE(again.err.find("mksfx: note: first.exe is an archive executable: its ZIP is taken out of it (its "
                             "offsets moved down by the " +
                             std::to_string(front) +
                             " bytes in front, its program and set-up block); its set-up block's title, folder, "
                             "finish file, description, question before replacing a file are kept where the options "
                             "give none"),
              std::string::npos)
        << again.err;

    // The options override the block's values, each on its own.
    const Result retitled = Mksfx({"--stub", "stub", "--title", "New", "--finish", "", "-o", "new.exe", "first.exe"});
    ASSERT_EQ(retitled.status, 0) << retitled.err;
    const ParsedArchive a = ParseArchive(ReadFile(Path("new.exe")), 512);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.title, "New");
    EXPECT_EQ(a.finish, "");
    EXPECT_EQ(a.folder, "C:\\Lumora");
    EXPECT_EQ(a.description, "one\r\ntwo");
    EXPECT_EQ(a.flag, 1);
    EXPECT_EQ(a.entries.size(), 3u);
    const Result unzip = RunProgram({"unzip", "-t", "new.exe"}, root);
    EXPECT_EQ(unzip.status, 0) << unzip.out;
}

// Another self-extractor whose offsets zip -A made absolute: the program in
// front goes, the ZIP is the same as built from the plain ZIP.
TEST_F(MksfxArchiveInputTest, SelfExtractorFixedByZipAGivesItsZip) {
    const Result zip = RunProgram({"zip", "-q", "-r", "../plain.zip", "."}, Path("in"));
    ASSERT_EQ(zip.status, 0) << zip.err;
    const Bytes program = "MZ another self-extractor's program" + Bytes(3000, '\x90');
    WriteFile(Path("sfx.exe"), program + ReadFile(Path("plain.zip")));
    const Result fixed = RunProgram({"zip", "-A", "sfx.exe"}, root);
    ASSERT_EQ(fixed.status, 0) << fixed.out << fixed.err;
    ASSERT_EQ(Mksfx({"--stub", "stub", "--title", "T", "-o", "from-zip.exe", "plain.zip"}).status, 0);
    const Result r = Mksfx({"--stub", "stub", "--title", "T", "-o", "from-sfx.exe", "sfx.exe"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("sfx.exe is an archive executable: its ZIP is taken out of it (its offsets moved down by "
                         "the " +
                         std::to_string(program.size()) + " bytes in front, another self-extractor's program)"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(ReadFile(Path("from-sfx.exe")) == ReadFile(Path("from-zip.exe")));
}

}  // namespace
}  // namespace mksfxtest
