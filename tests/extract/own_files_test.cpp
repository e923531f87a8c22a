// One run never silently replaces its own files: names that differ only in
// case, exact duplicates, a file and a folder of one name, and two names
// that respell to the same one end as one file, and the one replaced counts
// as not extracted, named in the log with the entry that replaced it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"
#include "tests/support/log_query.h"

namespace {

FixtureEntry Entry(const std::string& name, const std::string& data, uint16_t flags = 0) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.flags = flags;
    if (!name.empty() && name.back() == '/') {
        e.directory = true;
        e.attributes = 0;
    }
    return e;
}

class OwnFilesTest : public ExtractWorld, public ::testing::WithParamInterface<bool> {
  protected:
    void Run(const std::vector<FixtureEntry>& entries) {
        FixtureArchive archive = BuildArchive(entries, SetupBlockBytes(0, "C:\\DEST", "", "Test", "Test archive"));
        InstallExecutable(archive.bytes);
        LoadSetupBlock();
        ASSERT_GE(ArchiveHandle, 0);
        CreateDestinationFolder("C:\\DEST");
        strcpy(DestinationPath, "C:\\DEST");
        HeadlessUiSetScript("");
        ExtractionRun();
        EXPECT_EQ(0, HeadlessUiExitStatus()) << LogText();
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
    static std::vector<std::string> NotExtracted() {
        std::vector<std::string> out;
        for (const std::string& line : Events("debug", {"Not extracted: "})) out.push_back(Field(line, "text"));
        return out;
    }
};

INSTANTIATE_TEST_SUITE_P(BothWorlds, OwnFilesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("LongNames") : std::string("ShortNames");
                         });

TEST_P(OwnFilesTest, AnEntryThatReplacesAFileOfThisRunCountsTheEarlierOne) {
    UseLongNames(GetParam());
    struct Case {
        const char* what;
        std::vector<FixtureEntry> entries;
        const char* onDisk;   // DOS path of what stays
        const char* content;  // its content; null: a folder
        const char* line;     // the log line for the replaced one
    };
    const Case cases[] = {
        {"names that differ only in case",
         {Entry("Read.me", "first"), Entry("READ.ME", "second")},
         "C:\\DEST\\read.me",
         "second",
         "Not extracted: C:\\DEST\\Read.me (replaced by C:\\DEST\\READ.ME)"},
        {"exact duplicates",
         {Entry("dup.txt", "first"), Entry("dup.txt", "second")},
         "C:\\DEST\\dup.txt",
         "second",
         "Not extracted: C:\\DEST\\dup.txt (replaced by C:\\DEST\\dup.txt)"},
        {"a file, then a folder of its name",
         {Entry("forms", "a file"), Entry("forms/", "")},
         "C:\\DEST\\forms",
         nullptr,
         "Not extracted: C:\\DEST\\forms (replaced by C:\\DEST\\forms)"},
        {"two names that respell to one",
         {Entry("\xC9\xCD\xBB.txt", "box"), Entry("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.txt", "kanji", ZIP_FLAG_UTF8)},
         "C:\\DEST\\___.txt",
         "kanji",
         "Not extracted: C:\\DEST\\___.txt (replaced by C:\\DEST\\___.txt)"},
        {"inside a folder, names of both forms",
         {Entry("sub/a.txt", "first"), Entry("SUB\\A.TXT", "second")},
         "C:\\DEST\\sub\\a.txt",
         "second",
         "Not extracted: C:\\DEST\\sub\\a.txt (replaced by C:\\DEST\\SUB\\A.TXT)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<FixtureEntry> entries = c.entries;
        entries.push_back(Entry("other.txt", "other"));
        Run(entries);
        EXPECT_EQ("other", ReadDosFile("C:\\DEST\\other.txt"));
        WORD attributes = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(c.onDisk, &attributes, nullptr, nullptr));
        if (c.content) {
            EXPECT_EQ(c.content, ReadDosFile(c.onDisk));
        } else {
            EXPECT_NE(0, attributes & DOS_ATTR_DIRECTORY);
        }
        EXPECT_EQ((std::vector<std::string>{c.line}), NotExtracted());
        EXPECT_EQ(1, EntriesNotExtracted);
        std::filesystem::remove_all(HostPath("DEST"));
        HeadlessUiClearLog();
    }
}

// What is not the same file is no replacement: a folder entry again, a file
// kept in the overwrite question, names that only look alike.
TEST_P(OwnFilesTest, NoReplacementWhereTheFilesDiffer) {
    UseLongNames(GetParam());
    Run({Entry("dir/", ""), Entry("dir/", ""), Entry("dir/a.txt", "a"), Entry("dir/b.txt", "b"),
         Entry("dir.txt", "dir"), Entry("a b.txt", "ab")});
    EXPECT_TRUE(NotExtracted().empty()) << LogText();
    EXPECT_EQ(0, EntriesNotExtracted);
    EXPECT_EQ("a", ReadDosFile("C:\\DEST\\dir\\a.txt"));
    EXPECT_EQ("b", ReadDosFile("C:\\DEST\\dir\\b.txt"));
}

}  // namespace

namespace {

// The short names' index finds the first free tail as a search from 1
// would: a real name that holds a tailed form is passed over, a name seen
// before (in any case) keeps its tail, and other folders start afresh.
TEST(ShortNameIndex, TailsAreTheFirstFreeOnesInEntryOrder) {
    uint16_t saved = LongNamesSupported;
    LongNamesSupported = 0;
    BeginShortNames();
    struct Case {
        const char* path;
        const char* mapped;
    };
    const Case cases[] = {
        {"C:\\D\\left_frame_1.htm", "C:\\D\\left_fra.htm"},
        {"C:\\D\\left_f~2.htm", "C:\\D\\left_f~2.htm"},
        {"C:\\D\\left_frame_2.htm", "C:\\D\\left_f~1.htm"},
        {"C:\\D\\left_frame_3.htm", "C:\\D\\left_f~3.htm"},
        {"C:\\D\\LEFT_FRAME_2.HTM", "C:\\D\\LEFT_F~1.HTM"},
        {"C:\\D\\left_frame_4.htm", "C:\\D\\left_f~4.htm"},
        {"C:\\E\\left_frame_9.htm", "C:\\E\\left_fra.htm"},
        {"C:\\E\\left_frame_8.htm", "C:\\E\\left_f~1.htm"},
        {"C:\\D\\sub_folder_one\\x.txt", "C:\\D\\sub_fold\\x.txt"},
        {"C:\\D\\sub_folder_two\\x.txt", "C:\\D\\sub_fo~1\\x.txt"},
        {"C:\\D\\SUB_FOLDER_ONE\\y.txt", "C:\\D\\SUB_FOLD\\y.txt"},
    };
    for (const Case& c : cases) {
        char out[PATH_CAPACITY];
        bool tailed = false;
        ASSERT_TRUE(MapEntryPath(c.path, 5, out, &tailed)) << c.path;
        EXPECT_STREQ(c.mapped, out) << c.path;
    }
    EndShortNames();
    LongNamesSupported = saved;
}

}  // namespace
