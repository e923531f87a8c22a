// Where the executable goes: a regular file is replaced (through a link,
// the link's target), a pipe or a character device is written to and stays
// what it was, "-" is standard output, and what cannot take an archive is
// refused with its name. Only scratch nodes made here are used.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <functional>

#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

class MksfxOutputTest : public ScratchTest {
  protected:
    void SetUp() override {
        ScratchTest::SetUp();
        WriteFile(Path("in/readme.txt"), "read me\n");
        WriteFile(Path("stub"), MakeStub(512, 512));
    }
    Result Build(const std::string& out) const { return Mksfx({"--stub", "stub", "-o", out, "in"}); }
    // The archive built from "in", as any test here expects it.
    static void ExpectArchive(const Bytes& file) {
        const ParsedArchive a = ParseArchive(file, 512);
        ASSERT_EQ(a.error, "");
        ASSERT_EQ(a.entries.size(), 1u);
        EXPECT_EQ(a.entries[0].name, "readme.txt");
    }
    // No temporary file beside OUT or anywhere in the scratch folder.
    void ExpectNoTemporaryFile() const {
        for (const std::string& name : ListTree(root)) EXPECT_EQ(name.find(".exe."), std::string::npos) << name;
    }
};

bool IsRoot() { return geteuid() == 0; }

TEST_F(MksfxOutputTest, PipeIsWrittenThroughAndStaysAPipe) {
    ASSERT_EQ(mkfifo(Path("setup.exe").c_str(), 0600), 0);
    // A reader that is open before mksfx runs, so that its open does not
    // wait; the archive is small enough for the pipe's buffer.
    const int reader = open(Path("setup.exe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Result r = Build("setup.exe");
    Bytes received;
    char chunk[4096];
    for (ssize_t n; (n = read(reader, chunk, sizeof chunk)) > 0;) received.append(chunk, static_cast<size_t>(n));
    close(reader);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat info;
    ASSERT_EQ(lstat(Path("setup.exe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    ExpectArchive(received);
    ExpectNoTemporaryFile();
}

TEST_F(MksfxOutputTest, CharacterDeviceIsWrittenThroughAndStaysADevice) {
    if (!IsRoot()) GTEST_SKIP() << "making a device node needs root";
    // A scratch node for the device that discards what it is given.
    const dev_t device = makedev(1, 3);
    ASSERT_EQ(mknod(Path("setup.exe").c_str(), S_IFCHR | 0600, device), 0);
    const Result r = Build("setup.exe");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("mksfx: wrote setup.exe: 1 entry"), std::string::npos) << r.out;
    struct stat info;
    ASSERT_EQ(lstat(Path("setup.exe").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(info.st_rdev, device);
    ExpectNoTemporaryFile();
}

TEST_F(MksfxOutputTest, SymbolicLinkStaysAndItsTargetIsReplaced) {
    WriteFile(Path("builds/setup.exe"), "previous build");
    fs::create_symlink("builds/setup.exe", Path("setup.exe"));
    const Result r = Build("setup.exe");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(fs::is_symlink(Path("setup.exe")));
    EXPECT_EQ(fs::read_symlink(Path("setup.exe")), "builds/setup.exe");
    ExpectArchive(ReadFile(Path("builds/setup.exe")));
    ExpectNoTemporaryFile();
}

TEST_F(MksfxOutputTest, DashIsStandardOutputWithTheSummaryOnStandardError) {
    const Result r = Build("-");
    ASSERT_EQ(r.status, 0) << r.err;
    ExpectArchive(r.out);
    EXPECT_NE(r.err.find("mksfx: wrote standard output: 1 entry"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(Path("-")));
    EXPECT_EQ(ListTree(root), (std::vector<std::string>{"in", "in/readme.txt", "stub"}));
}

// Standard output sent into the folder being archived is left out of it,
// as OUT is.
TEST_F(MksfxOutputTest, DashIntoTheFolderLeavesItOut) {
    const Result r = RunProgram({"sh", "-c", "exec \"$0\" --stub stub -o - in > in/setup.exe", MKSFX_PATH}, root);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("in/setup.exe is the output file; it is left out"), std::string::npos) << r.err;
    ExpectArchive(ReadFile(Path("in/setup.exe")));
}

TEST_F(MksfxOutputTest, DashIsRefusedOnATerminal) {
    const Result r = RunOnTerminal({"--stub", "stub", "-o", "-", "in"}, root);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("standard output is a terminal"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("MZ"), std::string::npos);
}

// What cannot take an archive is refused by name and left as it was.
struct RefusedTarget {
    const char* name;
    bool needsRoot;
    std::function<void(const fs::path& out)> make;
    const char* message;
};

const RefusedTarget kRefusedTargets[] = {
    {"Folder", false, [](const fs::path& out) { fs::create_directories(out / "kept"); }, "setup.exe is a folder"},
    {"BrokenLink", false, [](const fs::path& out) { fs::create_symlink("missing/setup.exe", out); },
     "setup.exe is a symbolic link whose target cannot be reached"},
    {"LinkToAFolder", false,
     [](const fs::path& out) {
         fs::create_directories(out.parent_path() / "dist");
         fs::create_symlink("dist", out);
     },
     "leads to"},
    {"Socket", false,
     [](const fs::path& out) {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         // Relative to the scratch folder, which the test's program runs in;
         // its absolute path may be longer than a socket address holds.
         const std::string relative = fs::relative(out, fs::current_path()).string();
         std::snprintf(address.sun_path, sizeof address.sun_path, "%s", relative.c_str());
         bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
         close(s);
     },
     "setup.exe is a socket"},
    {"BlockDevice", true, [](const fs::path& out) { mknod(out.c_str(), S_IFBLK | 0600, makedev(7, 200)); },
     "setup.exe is a block device"},
};

void PrintTo(const RefusedTarget& c, std::ostream* os) { *os << c.name; }

class MksfxRefusedOutputTest : public MksfxOutputTest, public ::testing::WithParamInterface<RefusedTarget> {};

TEST_P(MksfxRefusedOutputTest, RefusedByNameAndLeftAsItWas) {
    const RefusedTarget& c = GetParam();
    if (c.needsRoot && !IsRoot()) GTEST_SKIP() << "making a device node needs root";
    const fs::path previous = fs::current_path();
    fs::current_path(root);
    c.make(Path("setup.exe"));
    fs::current_path(previous);
    struct stat before;
    ASSERT_EQ(lstat(Path("setup.exe").c_str(), &before), 0);
    const std::vector<std::string> tree = ListTree(root);
    const Result r = Build("setup.exe");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    struct stat after;
    ASSERT_EQ(lstat(Path("setup.exe").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(ListTree(root), tree);
}

INSTANTIATE_TEST_SUITE_P(Targets, MksfxRefusedOutputTest, ::testing::ValuesIn(kRefusedTargets),
                         [](const ::testing::TestParamInfo<RefusedTarget>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mksfxtest
