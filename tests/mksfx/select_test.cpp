// Choosing what of a folder goes in: -x/--exclude patterns in zip's glob
// forms, matched against the path in the archive, and -@/--files-from
// lists of the paths to take.
#include <sys/stat.h>

#include <algorithm>

#include "tests/mksfx/mksfx_harness.h"

namespace mksfxtest {
namespace {

// A tree with one case clash (doc/Index.html, doc/index.html) that no
// build takes whole.
class MksfxSelectTest : public ScratchTest {
  protected:
    // The nine files each hold their own path as content. Two names differ only in case, so the
    // scratch folder must be on a case-sensitive file system. src/[x].c has pattern characters in
    // its name, which tells a quoted '[' from one that opens a set.
    void SetUp() override {
        ScratchTest::SetUp();
        for (const char* file : {"readme.txt", "notes.bak", "doc/Index.html", "doc/index.html", "doc/guide.txt",
                                 "doc/old/draft.bak", "src/a.c", "src/b.h", "src/[x].c"})
            WriteFile(Path("in") / file, file);
        // The stub is 128 bytes long and records 128; ParseArchive in Entries is given the same
        // number, so the two change together.
        WriteFile(Path("stub"), MakeStub(128, 128));
    }
    // The entry names of a build with the given options, or the error.
    std::vector<std::string> Entries(std::vector<std::string> options, const std::string& input = "") {
        std::vector<std::string> command = {MKSFX_PATH, "--stub", "stub"};
        command.insert(command.end(), options.begin(), options.end());
        command.insert(command.end(), {"-o", "setup.exe", "in"});
        // An empty input means that no file is fed to standard input, so an empty list cannot be
        // tested this way.
        if (!input.empty()) WriteFile(Path("stdin.txt"), input);
        const Result r = RunProgram(command, root, input.empty() ? "" : Path("stdin.txt").string());
        // A failed build comes back as a single string, so that a table row that fails shows the
        // error text beside the names it expected. A build of one entry also gives one string;
        // tests of a refusal therefore look at the text as well as the size.
        if (r.status != 0) return {"status " + std::to_string(r.status) + ": " + r.err};
        const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 128);
        std::vector<std::string> names;
        for (const ParsedEntry& e : a.entries) names.push_back(e.name);
        return names;
    }
};

using Names = std::vector<std::string>;

struct SelectCase {
    const char* name;
    std::vector<std::string> options;
    const char* list;  // the contents of list.txt, when options name it
    // Compared whole and in order, by byte value: doc/Index.html would come before doc/guide.txt,
    // and src/[x].c comes before src/a.c.
    Names expected;
};

const SelectCase kSelectCases[] = {
    {"OneNameLeavesTheClashOut",
     {"-x", "doc/Index.html"},
     nullptr,
     {"doc/", "doc/guide.txt", "doc/index.html", "doc/old/", "doc/old/draft.bak", "notes.bak", "readme.txt", "src/",
      "src/[x].c", "src/a.c", "src/b.h"}},
    {"StarCrossesFolders",
     {"--exclude", "*.bak", "-x", "*/Index.html"},
     nullptr,
     {"doc/", "doc/guide.txt", "doc/index.html", "doc/old/", "readme.txt", "src/", "src/[x].c", "src/a.c", "src/b.h"}},
    {"FolderWithEverythingInIt",
     {"-x", "doc/*"},
     nullptr,
     {"notes.bak", "readme.txt", "src/", "src/[x].c", "src/a.c", "src/b.h"}},
    {"QuestionMarkIsOneCharacter",
     {"-x", "doc/*", "-x", "src/?.?"},
     nullptr,
     {"notes.bak", "readme.txt", "src/", "src/[x].c"}},
    {"SetAndRange",
     {"-x", "doc/*", "-x", "src/[a-b].[c]"},
     nullptr,
     {"notes.bak", "readme.txt", "src/", "src/[x].c", "src/b.h"}},
    {"NegatedSet",
     {"-x", "doc/*", "-x", "src/[!a].*", "-x", "[^r]*.bak"},
     nullptr,
     {"readme.txt", "src/", "src/[x].c", "src/a.c"}},
    {"BackslashQuotes",
     {"-x", "doc/*", "-x", "src/\\[x\\].c"},
     nullptr,
     {"notes.bak", "readme.txt", "src/", "src/a.c", "src/b.h"}},
    // As zip judges them: each path on its own, a folder's with its '/'.
    {"FolderEntryAloneKeepsItsContents",
     {"-x", "doc/", "-x", "doc/Index.html", "-x", "src"},
     nullptr,
     {"doc/guide.txt", "doc/index.html", "doc/old/", "doc/old/draft.bak", "notes.bak", "readme.txt", "src/",
      "src/[x].c", "src/a.c", "src/b.h"}},
    {"ListedFilesWithTheFoldersOnTheirWay",
     {"-@", "list.txt"},
     "readme.txt\nsrc/a.c\ndoc/old/draft.bak\n",
     {"doc/", "doc/old/", "doc/old/draft.bak", "readme.txt", "src/", "src/a.c"}},
    {"ListedFolderBringsItsContents",
     {"--files-from", "list.txt"},
     "./doc/old/\r\n\nsrc//\n",
     {"doc/", "doc/old/", "doc/old/draft.bak", "src/", "src/[x].c", "src/a.c", "src/b.h"}},
    {"ListAndExclusions", {"-@", "list.txt", "-x", "*.h", "-x", "src/"}, "src\n", {"src/[x].c", "src/a.c"}},
    {"DotListsEverything",
     {"-@", "list.txt", "-x", "doc/Index.html"},
     ".\n",
     {"doc/", "doc/guide.txt", "doc/index.html", "doc/old/", "doc/old/draft.bak", "notes.bak", "readme.txt", "src/",
      "src/[x].c", "src/a.c", "src/b.h"}},
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of SelectCase;
// without it a failing row is printed as raw bytes.
void PrintTo(const SelectCase& c, std::ostream* os) { *os << c.name; }

// The parameter is added beside the fixture instead of in it, so that plain TEST_F tests can go on
// using MksfxSelectTest.
class MksfxSelectTable : public MksfxSelectTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(MksfxSelectTable, TakesWhatIsChosen) {
    const SelectCase& c = GetParam();
    if (c.list) WriteFile(Path("list.txt"), c.list);
    EXPECT_EQ(Entries(c.options), c.expected);
}

// GoogleTest takes only letters, digits and underscores in these names and wants them unique,
// which binds the name of every new row.
INSTANTIATE_TEST_SUITE_P(Cases, MksfxSelectTable, ::testing::ValuesIn(kSelectCases),
                         [](const ::testing::TestParamInfo<SelectCase>& info) { return std::string(info.param.name); });

TEST_F(MksfxSelectTest, WithoutAChoiceTheClashIsRefused) {
    const Names refused = Entries({});
    // Fatal, because refused[0] is read next and an empty vector has no such element.
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("status 1: mksfx: the names doc/Index.html and doc/index.html differ only in case"),
              std::string::npos)
        << refused[0];
}

TEST_F(MksfxSelectTest, ListFromStandardInput) {
    // The list chooses but does not order: src/b.h is listed first and still comes after
    // readme.txt, with its folder src/ added in front of it.
    EXPECT_EQ(Entries({"-@", "-"}, "src/b.h\nreadme.txt\n"), (Names{"readme.txt", "src/", "src/b.h"}));
}

// What is left out is not looked at closely: a pipe, a broken link or a
// loop there is no reason to refuse the build.
TEST_F(MksfxSelectTest, WhatIsLeftOutIsNotRefused) {
    fs::create_directories(Path("in/junk"));
    // Opening a pipe that has no writer blocks, so a build that opened this one could hang instead
    // of failing.
    ASSERT_EQ(mkfifo(Path("in/junk/pipe").c_str(), 0600), 0);
    fs::create_symlink("missing", Path("in/junk/broken"));
    // From in/junk the target ".." is in itself, so a walk that followed the link would come back
    // to junk again and again.
    fs::create_directory_symlink("..", Path("in/junk/loop"));
    const Names excluded = Entries({"-x", "junk/*", "-x", "doc/*"});
    EXPECT_EQ(excluded, (Names{"notes.bak", "readme.txt", "src/", "src/[x].c", "src/a.c", "src/b.h"}));
    // Here junk is left out just by not being listed, with no pattern that names it.
    WriteFile(Path("list.txt"), "src\n");
    EXPECT_EQ(Entries({"-@", "list.txt"}), (Names{"src/", "src/[x].c", "src/a.c", "src/b.h"}));
    // The counterpart: with junk among the chosen files the same tree is refused, so the two
    // builds above passed because of the choice and not because such files are accepted.
    const Names refused = Entries({"-x", "doc/*"});
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find("in/junk/broken is a symbolic link whose target cannot be read"), std::string::npos)
        << refused[0];
}

struct SelectRefusal {
    const char* name;
    std::vector<std::string> options;
    const char* list;
    // 1 when the list or a path in it is at fault, 2 when the command line itself is.
    int status;
    const char* message;
};

// Blank lines count in the line numbers but give no path, and a '\r' before the line end is
// dropped, so "\n\r\n" is an empty list. TwoLists spells the option both ways to show that they
// are one option.
const SelectRefusal kSelectRefusals[] = {
    {"ListedPathMissing",
     {"-@", "list.txt"},
     "readme.txt\nsrc/c.c\n",
     1,
     "--files-from list.txt: src/c.c is not in in"},
    {"ListedPathAbsolute",
     {"-@", "list.txt"},
     "readme.txt\n/etc/passwd\n",
     1,
     "--files-from list.txt line 2: /etc/passwd is absolute"},
    {"ListedPathLeavesTheFolder",
     {"-@", "list.txt"},
     "src/../../x\n",
     1,
     "--files-from list.txt line 1: src/../../x has a '..' component"},
    {"ListEmpty", {"-@", "list.txt"}, "\n\r\n", 1, "--files-from list.txt lists no path"},
    {"ListMissing", {"-@", "gone.txt"}, nullptr, 1, "cannot read gone.txt"},
    {"TwoLists", {"-@", "list.txt", "--files-from", "list.txt"}, "readme.txt\n", 2, "-@ given twice"},
    {"EmptyPattern", {"-x", ""}, nullptr, 2, "-x needs a pattern"},
};

void PrintTo(const SelectRefusal& c, std::ostream* os) { *os << c.name; }

class MksfxSelectRefusal : public MksfxSelectTest, public ::testing::WithParamInterface<SelectRefusal> {};

TEST_P(MksfxSelectRefusal, RefusedWithNothingWritten) {
    const SelectRefusal& c = GetParam();
    if (c.list) WriteFile(Path("list.txt"), c.list);
    std::vector<std::string> args = {"--stub", "stub"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-o", "setup.exe", "in"});
    const Result r = Mksfx(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Nothing in the test makes setup.exe beforehand, so its absence shows that the refusal came
    // before any output was left behind.
    EXPECT_FALSE(fs::exists(Path("setup.exe")));
}

INSTANTIATE_TEST_SUITE_P(Cases, MksfxSelectRefusal, ::testing::ValuesIn(kSelectRefusals),
                         [](const ::testing::TestParamInfo<SelectRefusal>& info) {
                             return std::string(info.param.name);
                         });

// The choice is made among a folder's files; a ZIP is taken as it is.
TEST_F(MksfxSelectTest, ChoosingFromAZipIsABadCommandLine) {
    ZipEntry entry;
    entry.name = "a.txt";
    entry.data = "a";
    // The pattern *.txt would match a.txt, so the refusal comes from the kind of INPUT and not
    // from a pattern that matches nothing.
    WriteFile(Path("in.zip"), MakeZip({entry}));
    const Result r = Mksfx({"--stub", "stub", "-x", "*.txt", "-o", "setup.exe", "in.zip"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("-x and -@ choose the files of a folder; INPUT in.zip is a ZIP file"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(Path("setup.exe")));
}

}  // namespace
}  // namespace mksfxtest
