// Folder chains, folder and file services and short names on the headless
// DOS drives, in both long-name worlds; the 8.3 mapping of entry names.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <string>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "tests/extract/test_world.h"

namespace {

class PathsTest : public ExtractWorld, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        ExtractWorld::SetUp();
        UseLongNames(GetParam());
    }
    bool IsFolder(const char* dosPath) {
        WORD attributes = 0;
        return HeadlessFsGetInfo(dosPath, &attributes, nullptr, nullptr) == 0 && (attributes & DOS_ATTR_DIRECTORY) != 0;
    }
    bool Exists(const char* dosPath) { return HeadlessFsGetInfo(dosPath, nullptr, nullptr, nullptr) == 0; }
};

INSTANTIATE_TEST_SUITE_P(BothWorlds, PathsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("LongNames") : std::string("ShortNames");
                         });

TEST_P(PathsTest, DestinationChainIsMadeFromTheTopDown) {
    EXPECT_TRUE(CreateDestinationFolder("C:\\new\\sub\\dir"));
    EXPECT_TRUE(IsFolder("C:\\new"));
    EXPECT_TRUE(IsFolder("C:\\new\\sub"));
    EXPECT_TRUE(IsFolder("C:\\new\\sub\\dir"));
    // Made already: nothing new, so 0.
    EXPECT_FALSE(CreateDestinationFolder("C:\\new\\sub\\dir"));
    // One more level below an existing chain.
    EXPECT_TRUE(CreateDestinationFolder("C:\\new\\sub\\dir\\four"));
    EXPECT_TRUE(IsFolder("C:\\new\\sub\\dir\\four"));
}

TEST_P(PathsTest, ShortDestinationsCallNothing) {
    for (const char* path : {"", "C", "C:", "C:\\", "C:\\\\", "C:/", "C://"}) {
        EXPECT_FALSE(CreateDestinationFolder(path)) << path;
        CreateFolderTree(path);
    }
    EXPECT_TRUE(HostList("").empty());
}

TEST_P(PathsTest, NetworkDestinationsKeepTheirLeadingPair) {
    // The headless drives serve no network names, so nothing may be made;
    // folded into "\server\share\dir" the path would be a folder on C:.
    for (const char* path : {"\\\\server\\share\\dir", "//server/share/dir/", "\\\\server\\\\share"}) {
        EXPECT_FALSE(CreateDestinationFolder(path)) << path;
        CreateFolderTree(path);
    }
    EXPECT_TRUE(HostList("").empty());
}

TEST_P(PathsTest, SlashesAndTrailingSeparatorsAreFolderSeparators) {
    EXPECT_TRUE(CreateDestinationFolder("C:/alpha/beta"));
    EXPECT_TRUE(IsFolder("C:\\alpha\\beta"));
    EXPECT_TRUE(CreateDestinationFolder("C:\\alpha\\gamma\\"));
    EXPECT_TRUE(IsFolder("C:\\alpha\\gamma"));
    EXPECT_TRUE(CreateDestinationFolder("C:\\alpha/delta//"));
    EXPECT_TRUE(IsFolder("C:\\alpha\\delta"));
    CreateFolderTree("C:/one/two/three/");
    EXPECT_TRUE(IsFolder("C:\\one\\two\\three"));
    // Only folders were made, no names with '_' for '/' (the classic calls
    // keep names in capitals).
    std::vector<std::string> names = HostList("");
    for (std::string& name : names)
        for (char& c : name) c = (char)tolower((unsigned char)c);
    EXPECT_EQ((std::vector<std::string>{"alpha", "one"}), names);
}

TEST_P(PathsTest, RecursionEndsOnEveryShape) {
    // Separators only, doubled separators, a path as long as DOS allows.
    std::string slashes = "C:" + std::string(257, '/');
    EXPECT_FALSE(CreateDestinationFolder(slashes.c_str()));
    std::string backslashes = "C:" + std::string(257, '\\');
    EXPECT_FALSE(CreateDestinationFolder(backslashes.c_str()));
    EXPECT_TRUE(CreateDestinationFolder("C:\\x\\\\y"));
    EXPECT_TRUE(IsFolder("C:\\x\\y"));
    std::string deep = "C:";
    for (int i = 0; i < 60; ++i) deep += "\\d";
    EXPECT_TRUE(CreateDestinationFolder(deep.c_str()));
    EXPECT_TRUE(IsFolder(deep.c_str()));
    std::string tooLong = "C:" + std::string(400, '/') + "z";  // cut at 259, still ends
    CreateFolderTree(tooLong.c_str());
    EXPECT_TRUE(IsFolder("C:\\x"));
}

TEST_P(PathsTest, LongFolderNamesFollowTheWorld) {
    EXPECT_TRUE(CreateDestinationFolder("C:\\Long Folder Name\\Second Level"));
    if (GetParam()) {
        EXPECT_EQ(std::vector<std::string>{"Long Folder Name"}, HostList(""));
        EXPECT_EQ(std::vector<std::string>{"Second Level"}, HostList("Long Folder Name"));
    } else {
        // Mapped to 8.3 and created by the classic call.
        EXPECT_EQ(std::vector<std::string>{"LONG_FOL"}, HostList(""));
        EXPECT_EQ(std::vector<std::string>{"SECOND_L"}, HostList("LONG_FOL"));
    }
}

TEST_P(PathsTest, ParentFoldersStopAboveTheLastComponent) {
    char path[PATH_CAPACITY] = "C:\\a\\b\\c.txt";
    CreateParentFolders(path);
    EXPECT_STREQ("C:\\a\\b\\c.txt", path);  // put back as it was
    EXPECT_TRUE(IsFolder("C:\\a"));
    EXPECT_TRUE(IsFolder("C:\\a\\b"));
    EXPECT_FALSE(Exists("C:\\a\\b\\c.txt"));
    EXPECT_EQ(1u, DosList("C:\\a").size());
    EXPECT_EQ(0u, DosList("C:\\a\\b").size());

    char folderEntry[PATH_CAPACITY] = "C:\\q\\r\\";
    CreateParentFolders(folderEntry);
    EXPECT_TRUE(IsFolder("C:\\q\\r"));

    for (const char* tiny : {"", "C:", "C:\\", "C:\\x"}) {
        char buffer[PATH_CAPACITY];
        strcpy(buffer, tiny);
        CreateParentFolders(buffer);
        EXPECT_STREQ(tiny, buffer);
    }
}

TEST_P(PathsTest, MakeFolderAndRemoveFileReportDosResults) {
    EXPECT_EQ(0, MakeFolder("C:\\made"));
    EXPECT_EQ(-1, MakeFolder("C:\\made"));            // exists
    EXPECT_EQ(-1, MakeFolder("C:\\missing\\below"));  // no folder on the way
    WriteDosFile("C:\\made\\file.txt", "x");
    EXPECT_EQ(-1, MakeFolder("C:\\made\\file.txt"));  // a file in the way
    EXPECT_EQ(0, RemoveFile("C:\\made\\file.txt"));
    EXPECT_EQ("<missing>", ReadDosFile("C:\\made\\file.txt"));
    EXPECT_EQ(-1, RemoveFile("C:\\made\\file.txt"));
    EXPECT_EQ(-1, RemoveFile("C:\\made"));  // a folder is no file
    EXPECT_TRUE(IsFolder("C:\\made"));
}

TEST_P(PathsTest, ShortNamesOfExistingPaths) {
    WriteHostFile("Long Folder Name/A long file.text", "x");
    char out[PATH_CAPACITY];
    uint16_t n = QueryShortName("C:\\Long Folder Name\\A long file.text", out, sizeof out);
    if (GetParam()) {
        std::string expected = HeadlessFsShortPath("C:\\Long Folder Name\\A long file.text");
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(expected, out);
        EXPECT_EQ(expected.size(), n);
        EXPECT_EQ(0u, QueryShortName("C:\\nothing.txt", out, sizeof out));

        // A buffer below 80 bytes is not touched.
        char small[79];
        memset(small, '#', sizeof small);
        EXPECT_EQ(0u, QueryShortName("C:\\Long Folder Name\\A long file.text", small, sizeof small));
        EXPECT_EQ('#', small[0]);
        // 80 bytes are enough for the call; the answer is cut to fit.
        char eighty[80];
        EXPECT_EQ(expected.size(), QueryShortName("C:\\Long Folder Name\\A long file.text", eighty, 80));
        EXPECT_EQ(expected, eighty);
    } else {
        // Without long names the path is returned as it is.
        EXPECT_STREQ("C:\\Long Folder Name\\A long file.text", out);
        EXPECT_EQ(strlen(out), n);
        char small[8];
        EXPECT_EQ(7u, QueryShortName("C:\\abcdefghij", small, sizeof small));
        EXPECT_STREQ("C:\\abcd", small);
    }
}

TEST_P(PathsTest, LongNameCallsNeedTheLongNameWorld) {
    WORD ax = 0;
    WORD carry = CallDos(0x7139, 0, 0, 0, "C:\\By Long Call", &ax);
    if (GetParam()) {
        EXPECT_EQ(0, carry);
        EXPECT_TRUE(HostIsFolder("By Long Call"));
    } else {
        EXPECT_NE(0, carry);
        EXPECT_EQ(0x7100, ax);  // the function is missing
        EXPECT_TRUE(HostList("").empty());
    }
}

// ---------------------------------------------------------------------------
// 8.3 mapping
// ---------------------------------------------------------------------------
std::string Map(const std::string& source) {
    // The caller's buffer is exactly PATH_CAPACITY bytes.
    std::unique_ptr<char[]> out(new char[PATH_CAPACITY]);
    MapToShortPath(source.c_str(), out.get());
    return out.get();
}

struct MapCase {
    const char* source;
    const char* mapped;
};

const MapCase ShortMappings[] = {
    {"c:\\Lumora\\misc\\HTML Tutorials.lnk", "c:\\Lumora\\misc\\HTML_Tut.lnk"},
    {"c:\\Lumora\\misc\\HTML Tutorials - Non JavaScript version.lnk", "c:\\Lumora\\misc\\HTML_Tut.lnk"},
    {"c:\\Lumora\\makapage\\picker\\right_frame.htm", "c:\\Lumora\\makapage\\picker\\right_fr.htm"},
    {"c:\\Lumora\\left_frame.htm", "c:\\Lumora\\left_fra.htm"},
    {"c:\\Lumora\\jquery.min.js", "c:\\Lumora\\jquery.min"},
    {"c:\\Lumora\\name.", "c:\\Lumora\\name"},
    {"c:\\Lumora\\.profile", "c:\\Lumora\\_profile"},  // a leading dot is no extension
    {"c:\\Lumora\\.config.json", "c:\\Lumora\\_config.jso"},
    {"c:\\web\\a<b>c|d.txt", "c:\\web\\a_b_c_d.txt"},
    {"c:\\web\\my file:2.html", "c:\\web\\my_file_.htm"},
    {"c:\\web\\\"q\".t\"x", "c:\\web\\_q_.t_x"},
    {"c:\\web\\a/b.txt", "c:\\web\\a_b.txt"},
    {"c:\\web\\*?+,;=[]", "c:\\web\\________"},  // no short name holds these
    {"c:\\web\\*?+,;=[]x.[a]b", "c:\\web\\________._a_"},
    {"c:\\web\\It's(1)!.$$$", "c:\\web\\It's(1)!.$$$"},  // these it does
    {"c:\\web\\{x}~@^`#%&-_.z", "c:\\web\\{x}~@^`#.z"},
    {"c:\\web\\tab\there", "c:\\web\\tab_here"},
    {"c:\\MixedCaseName.Txt", "c:\\MixedCas.Txt"},
    {"c:\\abc\\", "c:\\abc\\"},
    {"c:\\abc", "c:\\abc"},
    {"c:\\a b", "c:\\a_b"},             // 6 characters: mapped
    {"c:\\a ", "c:\\a "},               // 5 characters: unchanged
    {"c:\\a\\\\b", "c:\\a\\\\b"},       // an empty component adds nothing
    {"c:\\a\\.\\bcd", "c:\\a\\\\bcd"},  // nor does a single dot
    {"c:\\a\\..\\bcd", "c:\\a\\..\\bcd"},
    {"c:\\a.b.c.d", "c:\\a.b_c"},  // the extension's own dot cannot stay
    {"c:\\a\\...\\bcd", "c:\\a\\...\\bcd"},
    {"my long name.text", "my long name.text"},  // no '\': the first component only
    {"Drive Part\\long component", "Drive Part\\long_com"},
    {"c:\\12345678.123", "c:\\12345678.123"},
};

TEST(MapToShortPath, EightThreeFormWithoutLongNames) {
    LongNamesSupported = 0;
    for (const MapCase& c : ShortMappings) {
        std::string mapped = Map(c.source);
        EXPECT_EQ(c.mapped, mapped) << c.source;
        EXPECT_LE(mapped.size(), strlen(c.source));
        EXPECT_EQ(mapped, Map(mapped)) << "mapping again changes " << mapped;
    }
}

TEST(MapToShortPath, UnchangedWithLongNames) {
    LongNamesSupported = 1;
    for (const MapCase& c : ShortMappings) EXPECT_EQ(c.source, Map(c.source));
    LongNamesSupported = 0;
}

TEST(MapToShortPath, OverLongComponentsAndPathsAreCut) {
    LongNamesSupported = 0;
    // The extension's dot is found however long the component.
    EXPECT_EQ("c:\\xxxxxxxx.txt", Map("c:\\" + std::string(250, 'x') + ".txt"));
    EXPECT_EQ("c:\\xxxxxxxx.txt\\b", Map("c:\\" + std::string(150, 'x') + ".txt\\b"));

    // 150 short components: the source is cut at 299 characters and the
    // result at 259.
    std::string deep = "c:";
    for (int i = 0; i < 150; ++i) deep += "\\ab";
    std::string mapped = Map(deep);
    EXPECT_EQ(deep.substr(0, PATH_CAPACITY - 1), mapped);

    std::string longFirst(400, 'q');
    EXPECT_EQ(std::string(PATH_CAPACITY - 1, 'q'), Map(longFirst + "\\abc"));

    LongNamesSupported = 1;
    std::string huge = "c:\\" + std::string(500, 'L');
    EXPECT_EQ(huge.substr(0, PATH_CAPACITY - 1), Map(huge));
    LongNamesSupported = 0;
}

}  // namespace

// What an entry's name becomes: in the OEM code page only what the Windows
// code page shares, from UTF-8 (bit 11) the OEM byte where there is one.
TEST(SpellEntryName, OneSpellingForTheDosCallsAndTheFileCreation) {
    struct Case {
        const char* name;
        uint16_t flags;
        const char* spelled;
    };
    const Case cases[] = {
        {"plain/name.txt", 0, "plain/name.txt"},
        {"\x81"
         "ber\\caf\x82.txt",
         0,
         "\x81"
         "ber\\caf\x82.txt"},                         // u and e with accents
        {"\xE1\xA3\x9F\xFF", 0, "\xE1\xA3\x9F\xFF"},  // sharp s, pound, florin, no-break space
        {"\xC9\xCD\xBB.txt", 0, "___.txt"},           // box drawing
        {"\xE0\xF9\x9E\xA9", 0, "____"},              // alpha, bullet, peseta, reversed not: no Windows form
        {"caf\xC3\xA9", 0, "caf__"},                  // raw UTF-8 read as OEM
        {"caf\xC3\xA9/na\xC3\xAFve", ZIP_FLAG_UTF8, "caf\x82/na\x8Bve"},
        {"\xC6\x92\xC2\xA0\xC3\x9F", ZIP_FLAG_UTF8, "\x9F\xFF\xE1"},  // florin, no-break space, sharp s
        {"\xE2\x95\x94.txt", ZIP_FLAG_UTF8, "_.txt"},                 // box drawing: 437 has it, 1252 not
        {"\xE6\x97\xA5\xE6\x9C\xAC.txt", ZIP_FLAG_UTF8, "__.txt"},    // one '_' per character
        {"\xF0\x9F\x98\x80!", ZIP_FLAG_UTF8, "_!"},
        {"\xC3\x80\xC2\x83", ZIP_FLAG_UTF8, "__"},  // A grave (1252 only), a C1 control
        // Overlong forms and broken sequences never become ASCII: no '/'
        // or '.' appears that the name did not have.
        {"a\xC0\xAF..\xE0\x80\xAF"
         "b",
         ZIP_FLAG_UTF8, "a_.._b"},
        {"\xA9x\xC3", ZIP_FLAG_UTF8, "_x_"},
        {"\xC3"
         "a\xE2\x95",
         ZIP_FLAG_UTF8, "_a_"},
    };
    for (const Case& c : cases) {
        char name[64];
        strcpy(name, c.name);
        SpellEntryName(name, c.flags);
        EXPECT_STREQ(c.spelled, name) << c.name;
    }
}
