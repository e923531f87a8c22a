// Names: classic 8.3 creation, long names, case-insensitive lookup, the 8.3
// aliases of DOS 7160h, missing folders and attempts to leave a drive.
#include <cstring>

#include "tests/platform/fs/fs_fixture.h"

namespace {

// Checks how DOS, KERNEL and runtime-style calls map the names they are given to files on the
// host, and back to 8.3 aliases. Most tests arrange files on one side and verify them on the
// other: they create through a call and list the host folder, or write on the host and open
// through a call. Tables hold a null where a call must refuse or find nothing. The version set by
// HeadlessFsSetVersion decides whether _lcreat cuts names to 8.3 or keeps them long, so tests that
// depend on it set it first.
struct CreateCase {
    const char* given;   // name after "C:\"
    const char* stored;  // name on the host, or null: refused
};

class NamesTest : public DriveTest {
  protected:
    // _lcreat of each name in C:\, and what the host holds afterwards: the
    // stored name, or nothing at all for a refused one.
    template <size_t N>
    void ExpectCreates(const CreateCase (&cases)[N]) {
        for (const CreateCase& c : cases) {
            SCOPED_TRACE(c.given);
            std::string path = std::string("C:\\") + c.given;
            HFILE f = _lcreat(path.c_str(), 0);
            if (!c.stored) {
                EXPECT_EQ(HFILE_ERROR, f);
                EXPECT_TRUE(ListHost("").empty()) << "a refused name leaves nothing behind";
                continue;
            }
            // ASSERT leaves the whole helper, so the remaining cases are skipped; the trace above
            // names the one that failed.
            ASSERT_NE(HFILE_ERROR, f);
            EXPECT_EQ(0, _lclose(f));
            EXPECT_EQ((std::vector<std::string>{c.stored}), ListHost(""));
            // Removed on the host side, so the next case also depends on the drive noticing a
            // deletion it did not make itself.
            std::filesystem::remove(Host(c.stored));
        }
    }
};

TEST_F(NamesTest, ClassicCreateStoresUpperCase83OrRefuses) {
    HeadlessFsSetVersion(0x0A03);  // Windows 3.10: _lcreat is a classic DOS create
    // Stored names are upper case, with the base cut to eight characters and the extension to
    // three: "longfilename.text" becomes LONGFILE plus TEX. Cutting is not applied to forbidden
    // characters, a second dot or an empty base as in ".profile"; those refuse the whole name. The
    // u-umlaut row goes from Windows byte 0xFC to OEM 0x81, is upper-cased to 0x9A, and is stored
    // as the UTF-8 bytes C3 9C.
    const CreateCase cases[] = {
        {"readme.txt", "README.TXT"},
        {"longfilename.text", "LONGFILE.TEX"},
        {"name.", "NAME"},
        {"under_score~1.x", "UNDER_SC.X"},
        {"It's(1)!.$$$", "IT'S(1)!.$$$"},
        {"\xFC"
         "ber.txt",
         "\xC3\x9C"
         "BER.TXT"},  // Windows u-umlaut: OEM 0x81, upper 0x9A
        {"\x81"
         "x.txt",
         "_X.TXT"},  // no such Windows character
        {"a+b.txt", nullptr},
        {"a b.txt", nullptr},
        {"a;b", nullptr},
        {"a=b", nullptr},
        {"a,b", nullptr},
        {"x[1].txt", nullptr},
        {"a*b", nullptr},
        {"a?b", nullptr},
        {"a|b", nullptr},
        {"a<b", nullptr},
        {"a\"b", nullptr},
        {".profile", nullptr},
        {"a.b.c", nullptr},
    };
    ExpectCreates(cases);
}

TEST_F(NamesTest, ClassicCallsRefuseForbiddenNamesWithTheDosError) {
    DosRegisters regs = {};
    // SetUp left the version at 0x5F03, so this shows that RtMakeDir follows the classic rules
    // even where _lcreat keeps long names.
    EXPECT_EQ(-1, RtMakeDir("C:\\a+b"));
    EXPECT_EQ(-1, RtMakeDir("C:\\two words"));
    EXPECT_EQ(0, RtMakeDir("C:\\newfolder"));
    // "newfolder" has nine letters and loses the last one. Being the only entry, it also proves
    // that the two refused names created nothing.
    EXPECT_EQ((std::vector<std::string>{"NEWFOLDE"}), ListHost(""));
    // 3Dh creates nothing and reports a missing name as file not found.
    EXPECT_EQ(1, OpenDos("C:\\a+b.txt", 0, regs));
    // On failure the call returns 1 and AX carries the error code; on success AX would be the
    // handle.
    EXPECT_EQ(DOS_ERROR_FILE_NOT_FOUND, regs.ax);
}

TEST_F(NamesTest, LongNameWorldKeepsNamesAsGiven) {
    HeadlessFsSetVersion(0x5F03);  // Windows 3.95: _lcreat keeps long names
    // Characters such as + ; = , [ ] that the classic table refuses are legal here, as are several
    // dots and a leading dot. Trailing dots and spaces are stripped together, so "trailing. . " is
    // stored as "trailing", while ". ." strips down to nothing and is refused. The tab row covers
    // control characters.
    const CreateCase cases[] = {
        {"Long File Name.html", "Long File Name.html"},
        {"a+b;c=d,e[f].txt", "a+b;c=d,e[f].txt"},
        {"jquery.min.js", "jquery.min.js"},
        {".profile", ".profile"},
        {"trailing. . ", "trailing"},
        {"a<b", nullptr},
        {"a>b", nullptr},
        {"a|b", nullptr},
        {"a:b", nullptr},
        {"a\"b", nullptr},
        {"a*b", nullptr},
        {"a?b", nullptr},
        {"tab\there", nullptr},
        {". .", nullptr},
    };
    ExpectCreates(cases);
}

TEST_F(NamesTest, NonAsciiNamesAreUtf8OnTheHost) {
    // KERNEL calls take Windows text, DOS calls code page 437 bytes; the host
    // holds the UTF-8 form of the DOS name.
    HFILE f = _lcreat(
        "C:\\\xFC"
        "ber Stra\xDF"
        "e.txt",
        0);  // "über Straße.txt" in 1252
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    // The Windows bytes FC and DF arrive on the host as the UTF-8 pairs C3 BC and C3 9F, with the
    // case kept as given.
    EXPECT_EQ((std::vector<std::string>{"\xC3\xBC"
                                        "ber Stra\xC3\x9F"
                                        "e.txt"}),
              ListHost(""));
    DosRegisters regs = {};
    // The same name in code page 437, where u-umlaut is 0x81 and sharp s is 0xE1. In the
    // upper-case spelling below, 0x81 becomes 0x9A but 0xE1 stays, as the page has no capital for
    // it.
    const char* oem =
        "C:\\\x81"
        "ber Stra\xE1"
        "e.txt";
    EXPECT_EQ(0, Call(0x4301, oem, regs, DOS_ATTR_HIDDEN));
    EXPECT_EQ(0, Call(0x4301,
                      "C:\\\x9A"
                      "BER STRA\xE1"
                      "E.TXT",
                      regs, DOS_ATTR_HIDDEN))
        << "upper case of 437";
    // The space is dropped and the first six characters left, U-umlaut and BERST, take the number.
    // The result is in OEM bytes, like the path that went in.
    EXPECT_EQ(
        "C:\\"
        "\x9A"
        "BERST~1.TXT",
        ShortPath(oem));
    // Reading the attribute back through the lower-case spelling confirms that the calls above
    // reached the file created at the start.
    WORD a = 0;
    EXPECT_EQ(0, HeadlessFsGetInfo(oem, &a, nullptr, nullptr));
    EXPECT_EQ(DOS_ATTR_HIDDEN, a);
    EXPECT_EQ(HFILE_ERROR, _lopen(oem, OF_READ)) << "OEM bytes read as Windows text name another file";

    // A host name with characters code page 437 lacks is reached by its alias.
    WriteHost("\xE6\x97\xA5\xE6\x9C\xAC.txt", "cjk");
    // Both characters turn into underscores in the alias, but the plain underscore spelling is not
    // a name of the file. Only the form with the tilde number finds it.
    EXPECT_EQ(-1, RtOpen("C:\\__.txt"));
    int h = RtOpen("C:\\__~1.TXT");
    EXPECT_GE(h, 0);
    EXPECT_EQ(0, RtClose(h));
    // A host name that is not UTF-8 is taken byte for byte.
    WriteHost("raw\xFF.bin", "raw");
    // The 0xFF byte must match exactly, while the ASCII letters around it still match in either
    // case.
    h = RtOpen("C:\\RAW\xFF.BIN");
    EXPECT_GE(h, 0);
    EXPECT_EQ(0, RtClose(h));
}

// Every call reads a path as Windows does (measured under Wine): its last
// name without trailing dots and spaces, a folder on the way without one
// trailing dot. So a file made as "name." is reached as "name." by every
// later call, and a folder name with a trailing space leads nowhere.
TEST_F(NamesTest, TrailingDotsAndSpacesAsWindowsReadsAPath) {
    HeadlessFsSetVersion(0x5F03);
    DosRegisters regs = {};
    // The dot is dropped at creation. Each call below spells the name with a different tail, so
    // all of them have to strip it the same way to reach the one file "name".
    HFILE f = _lcreat("C:\\name.", 0);
    ASSERT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    EXPECT_EQ((std::vector<std::string>{"name"}), ListHost(""));
    EXPECT_EQ(0, Call(0x4301, "C:\\name. ", regs, DOS_ATTR_HIDDEN)) << "attributes";
    EXPECT_EQ("C:\\NAME", ShortPath("C:\\name.")) << "short name";
    ASSERT_EQ(0, OpenDos("C:\\name..", 0, regs)) << "open";
    EXPECT_EQ(0, CloseDos(regs.ax));
    EXPECT_EQ(0, Call(0x7141, "C:\\name.", regs)) << "delete";
    EXPECT_TRUE(ListHost("").empty());

    struct Case {
        const char* folder;  // made by 7139h
        const char* file;    // then created by _lcreat
        const char* stored;  // the host's folder/file, or null: the file is not made
    };
    // 7139h strips the folder's whole tail, as it is the last name there, but the path to the file
    // strips at most one dot from it. So "trail." is made as "trail" and found again. "two.." is
    // made as "two" but then looked for as "two.", and "sp ace " keeps its space when passed
    // through, so neither file can be created.
    const Case cases[] = {
        {"C:\\trail.", "C:\\trail.\\f.txt", "trail/f.txt"},
        {"C:\\two..", "C:\\two..\\f.txt", nullptr},
        {"C:\\sp ace ", "C:\\sp ace \\f.txt", nullptr},
        {"C:\\plain", "C:\\plain\\f.txt. ", "plain/f.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(0, Call(0x7139, c.folder, regs));
        f = _lcreat(c.file, 0);
        EXPECT_EQ(c.stored != nullptr, f != HFILE_ERROR);
        if (f != HFILE_ERROR) _lclose(f);
        if (c.stored) {
            EXPECT_TRUE(HostExists(c.stored));
        }
    }
    // All four folders exist, so the two refused files failed at the lookup of their folder and
    // not because 7139h had failed.
    EXPECT_EQ((std::vector<std::string>{"plain", "sp ace", "trail", "two"}), ListHost(""));
}

TEST_F(NamesTest, LongMakeFolderKeepsTheNameClassicCutsIt) {
    DosRegisters regs = {};
    EXPECT_EQ(0, Call(0x7139, "C:\\Program Files", regs));
    // The parent has to exist already: a missing folder on the way is an error, not something
    // 7139h creates.
    EXPECT_EQ(0, Call(0x7139, "C:\\Program Files\\Sub Folder", regs));
    EXPECT_TRUE(std::filesystem::is_directory(Host("Program Files/Sub Folder")));
    // Only the new last name is cut, "anotherfolder" to ANOTHERF. The long parent is matched whole
    // and without regard to case.
    EXPECT_EQ(0, RtMakeDir("C:\\program files\\anotherfolder"));
    EXPECT_EQ((std::vector<std::string>{"ANOTHERF", "Sub Folder"}), ListHost("Program Files"));
}

struct LookupCase {
    const char* dosPath;
    const char* contents;  // of the file found, or null: not found
};

TEST_F(NamesTest, LookupsIgnoreCaseSeparatorsAndAcceptAliases) {
    MakeHostFolder("Sub Dir/Deeper");
    WriteHost("ReadMe.Txt", "readme");
    WriteHost("Sub Dir/File.dat", "file");
    WriteHost("Sub Dir/Deeper/Long Document Name.text", "deep");
    // A current directory other than the root is needed to tell the relative rows apart:
    // "FILE.DAT" and "C:FILE.DAT" start in \Sub Dir, while "\readme.txt" starts at the root.
    ASSERT_EQ(0, HeadlessFsSetCurrent('C', "\\Sub Dir"));
    // The rows that find a file vary case, slash direction, doubled separators, dot folders and
    // aliases, also mixed within one path. The last three must fail: an incomplete extension
    // matches nothing, a wildcard is not expanded by open, and ~2 was never handed out because
    // only one folder has that stem.
    const LookupCase cases[] = {
        {"C:\\README.TXT", "readme"},
        {"c:\\readme.txt", "readme"},
        {"C:/ReadMe.Txt", "readme"},
        {"C:\\SUB DIR\\FILE.DAT", "file"},
        {"c:/sub dir/file.dat", "file"},
        {"C:\\sub dir/FILE.dat", "file"},
        {"C:\\SUBDIR~1\\FILE.DAT", "file"},
        {"C:\\SUBDIR~1\\DEEPER\\LONGDO~1.TEX", "deep"},
        {"C:\\Sub Dir\\.\\Deeper\\..\\File.dat", "file"},
        {"FILE.DAT", "file"},
        {"C:FILE.DAT", "file"},
        {"deeper\\long document name.TEXT", "deep"},
        {"..\\readme.txt", "readme"},
        {"\\readme.txt", "readme"},
        {"C:\\SUB DIR\\\\FILE.DAT", "file"},
        {"C:\\README.TX", nullptr},
        {"C:\\READ*.TXT", nullptr},
        {"C:\\SUBDIR~2\\FILE.DAT", nullptr},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.dosPath);
        int h = RtOpen(c.dosPath);
        if (!c.contents) {
            EXPECT_EQ(-1, h);
            continue;
        }
        ASSERT_GE(h, 0);
        char buffer[16] = {};
        int n = RtRead(h, buffer, sizeof buffer);
        // Each file holds different text, so this proves which file was opened and not merely that
        // one was. A failed read gives a negative count, which is turned into an empty string
        // rather than a huge length.
        EXPECT_EQ(std::string(c.contents), std::string(buffer, n > 0 ? n : 0));
        EXPECT_EQ(0, RtClose(h));
    }
}

TEST_F(NamesTest, ClassicLookupAlsoFindsTheNameCutTo83) {
    WriteHost("LONGFILE.TXT", "cut");
    // No file has the long name, so the path matches only after "LongFileName" is cut to its first
    // eight letters, LONGFILE.
    int h = RtOpen("C:\\LongFileName.txt");
    ASSERT_GE(h, 0) << "DOS cuts a long name it is given to 8.3";
    EXPECT_EQ(0, RtClose(h));
    HeadlessFsSetVersion(0x5F03);
    EXPECT_EQ(HFILE_ERROR, _lopen("C:\\LongFileName.txt", OF_READ)) << "a long-name lookup does not cut";
}

TEST_F(NamesTest, ExactSpellingWinsWhenTheHostHoldsBothCases) {
    // Needs a host file system that tells upper from lower case; on any other the second write
    // would replace the first file.
    WriteHost("a.txt", "lower");
    WriteHost("A.TXT", "upper");
    for (const char* path : {"C:\\a.txt", "C:\\A.TXT"}) {
        int h = RtOpen(path);
        ASSERT_GE(h, 0);
        char buffer[8] = {};
        RtRead(h, buffer, 8);
        // Index 3 is the first letter after "C:\". The five bytes read leave zeros in the rest of
        // the buffer, which terminate the string.
        EXPECT_STREQ(path[3] == 'a' ? "lower" : "upper", buffer);
        RtClose(h);
    }
    // Both still have distinct 8.3 names.
    std::string one = ShortPath("C:\\a.txt"), two = ShortPath("C:\\A.TXT");
    // Both names would be A.TXT in upper case, so at least one has to get another alias. Which one
    // does is left open on purpose here.
    EXPECT_NE(one, two);
    EXPECT_FALSE(one.empty());
    EXPECT_FALSE(two.empty());
}

TEST_F(NamesTest, CurrentDirectoryFollowsDosRules) {
    MakeHostFolder("Lumora/Misc");
    EXPECT_EQ(0, RtChangeDir("c:\\LUMORA"));
    char dir[64];
    ASSERT_EQ(0, RtGetCurrentDir(dir, sizeof dir));
    // The path was given in upper case, but the directory is reported as the host spells it.
    EXPECT_STREQ("C:\\Lumora", dir) << "the folder's own spelling";
    EXPECT_EQ(0, RtChangeDir("misc"));
    ASSERT_EQ(0, RtGetCurrentDir(dir, sizeof dir));
    EXPECT_STREQ("C:\\Lumora\\Misc", dir);
    EXPECT_EQ(0, RtChangeDir(".."));
    ASSERT_EQ(0, RtGetCurrentDir(dir, sizeof dir));
    EXPECT_STREQ("C:\\Lumora", dir);
    // "C:\Lumora" has nine characters and needs a tenth byte for the terminator, so a size of 9 is
    // just too small.
    EXPECT_EQ(-1, RtGetCurrentDir(dir, 9)) << "does not fit";
    EXPECT_EQ(-1, RtChangeDir("C:\\NOWHERE"));
    WriteHost("PLAIN.TXT", "x");
    EXPECT_EQ(-1, RtChangeDir("C:\\PLAIN.TXT"));

    std::string d = base_ + "/d";
    std::filesystem::create_directories(d + "/WORK");
    ASSERT_TRUE(HeadlessFsMapDrive('D', d.c_str()));
    EXPECT_EQ(0, RtChangeDir("D:\\WORK"));
    // Drives are numbered from 1 for A:, so 3 is C: and 4 is D:. The change above only set the
    // directory that D: remembers, which shows once D: is made current.
    EXPECT_EQ(3, RtGetDrive()) << "a drive in the path does not change the current drive";
    EXPECT_EQ(0, RtSetDrive(4));
    ASSERT_EQ(0, RtGetCurrentDir(dir, sizeof dir));
    EXPECT_STREQ("D:\\WORK", dir);
    // 17 is a valid letter with no folder mapped to it, while 0 and 27 fall outside the 26
    // letters. A refused change must leave D: current, as the check after them confirms.
    EXPECT_EQ(-1, RtSetDrive(17));
    EXPECT_EQ(-1, RtSetDrive(0));
    EXPECT_EQ(-1, RtSetDrive(27));
    EXPECT_EQ(4, RtGetDrive());
    EXPECT_EQ(0, RtSetDrive(3));
    ASSERT_EQ(0, RtGetCurrentDir(dir, sizeof dir));
    EXPECT_STREQ("C:\\Lumora", dir) << "each drive keeps its own directory";
}

struct AliasCase {
    const char* name;
    const char* alias;
};

TEST_F(NamesTest, ShortPathGivesStableTildeAliases) {
    // A name that is already valid 8.3 is only upper-cased. Any other drops spaces and extra dots,
    // swaps characters like + for an underscore, and gets a tilde number after at most six
    // characters of the base. Numbers follow sorted order: "HTML Tutorials - Non..." comes before
    // "HTML Tutorials.lnk" because a space sorts before a dot, so it takes ~1.
    const AliasCase cases[] = {
        {"HTML Tutorials.lnk", "HTMLTU~2.LNK"},
        {"HTML Tutorials - Non JavaScript version.lnk", "HTMLTU~1.LNK"},
        {"readme.txt", "README.TXT"},
        {"ALREADY.DOS", "ALREADY.DOS"},
        {"jquery.min.js", "JQUERY~1.JS"},
        {".profile", "PROFIL~1"},
        {"a+b.txt", "A_B~1.TXT"},
        {"Program Files", "PROGRA~1"},
        {"x.longext", "X~1.LON"},
        {"NAME.", "NAME~1"},
    };
    // Each file contains its own name, so opening it by alias later shows which file the alias
    // leads to.
    for (const AliasCase& c : cases) WriteHost(c.name, c.name);
    Remap();  // a fresh look at the folder: its names in sorted order
    for (const AliasCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = std::string("C:\\") + c.name;
        // A host name with a trailing dot is reached only by its alias: a
        // path's last name loses its trailing dots, as on Windows.
        std::string expected = path.back() == '.' ? std::string() : std::string("C:\\") + c.alias;
        EXPECT_EQ(expected, ShortPath(path.c_str()));
        // The alias leads back to the same file.
        int h = RtOpen((std::string("C:\\") + c.alias).c_str());
        ASSERT_GE(h, 0);
        char buffer[64] = {};
        // One byte less than the buffer keeps a terminating zero for the string comparison.
        RtRead(h, buffer, sizeof buffer - 1);
        EXPECT_STREQ(c.name, buffer);
        EXPECT_EQ(0, RtClose(h));
    }
    // A name added later gets the next number; the others keep theirs.
    WriteHost("HTML Tutorials (old).lnk", "old");
    EXPECT_EQ("C:\\HTMLTU~3.LNK", ShortPath("C:\\HTML Tutorials (old).lnk"));
    WriteHost("HTML Tutorials (new).lnk", "new");
    EXPECT_EQ("C:\\HTMLTU~4.LNK", ShortPath("C:\\HTML Tutorials (new).lnk"));
    EXPECT_EQ("C:\\HTMLTU~2.LNK", ShortPath("C:\\HTML Tutorials.lnk"));
    EXPECT_EQ("C:\\HTMLTU~1.LNK", ShortPath("C:\\HTML Tutorials - Non JavaScript version.lnk"));
}

TEST_F(NamesTest, AliasesAvoidRealShortNames) {
    // This file's real name is exactly the alias that the long name would get first, so the long
    // name has to move on to ~2.
    WriteHost("HTMLTU~1.LNK", "real short");
    WriteHost("HTML Tutorials.lnk", "long");
    EXPECT_EQ("C:\\HTMLTU~2.LNK", ShortPath("C:\\HTML Tutorials.lnk"));
    EXPECT_EQ("C:\\HTMLTU~1.LNK", ShortPath("C:\\htmltu~1.lnk"));
    // A real short name that turns up later takes its name back.
    WriteHost("Other Name.txt", "other");
    EXPECT_EQ("C:\\OTHERN~1.TXT", ShortPath("C:\\Other Name.txt"));
    // The alias ~1 has already been given out when a real file of that name appears. The real name
    // wins, and the long name must get a different number on the same stem.
    WriteHost("OTHERN~1.TXT", "real");
    std::string moved = ShortPath("C:\\Other Name.txt");
    EXPECT_NE("C:\\OTHERN~1.TXT", moved);
    EXPECT_EQ(0u, moved.find("C:\\OTHERN~"));
}

TEST_F(NamesTest, ManyAliasesOfOneStemStayDistinct) {
    std::vector<std::string> aliases;
    // 120 files on one stem take the numbers to three digits. The stem shrinks to make room and
    // keep the base within eight characters: FILENU~1, then FILEN~10, then FILE~100.
    for (int i = 0; i < 120; ++i) WriteHost("file number " + std::to_string(i) + ".txt", std::to_string(i));
    for (int i = 0; i < 120; ++i) {
        std::string path = "C:\\file number " + std::to_string(i) + ".txt";
        std::string alias = ShortPath(path.c_str());
        ASSERT_FALSE(alias.empty());
        // Three characters for "C:\" plus at most twelve for a full 8.3 name with its dot.
        ASSERT_LE(alias.size(), 3u + 12u) << alias;
        int h = RtOpen(alias.c_str());
        ASSERT_GE(h, 0) << alias;
        char buffer[8] = {};
        RtRead(h, buffer, 7);
        EXPECT_EQ(std::to_string(i), buffer) << alias;
        RtClose(h);
        aliases.push_back(alias);
    }
    // adjacent_find sees only neighbouring duplicates and binary_search needs ordered input, so
    // both depend on this sort.
    std::sort(aliases.begin(), aliases.end());
    EXPECT_EQ(aliases.end(), std::adjacent_find(aliases.begin(), aliases.end()));
    EXPECT_TRUE(std::binary_search(aliases.begin(), aliases.end(), "C:\\FILEN~10.TXT"));
    EXPECT_TRUE(std::binary_search(aliases.begin(), aliases.end(), "C:\\FILE~100.TXT"));
}

TEST_F(NamesTest, ShortPathOfADeepPath) {
    MakeHostFolder("Program Files/My Long Folder");
    WriteHost("Program Files/My Long Folder/Some Document.text", "x");
    // Every part of the path gets the alias it has in its own folder, and the answer uses
    // backslashes and a capital drive letter whatever the input used.
    EXPECT_EQ("C:\\PROGRA~1\\MYLONG~1\\SOMEDO~1.TEX", ShortPath("c:/program files/my long folder/some document.text"));
    // The root has no name to shorten and comes back as it is.
    EXPECT_EQ("C:\\", ShortPath("C:\\"));
    EXPECT_EQ("C:\\PROGRA~1", HeadlessFsShortPath("C:\\Program Files"));
}

TEST_F(NamesTest, ShortPathErrorsLeaveTheBufferAlone) {
    MakeHostFolder("DIR");
    // The first two rows separate a missing last name from a missing folder on the way. The other
    // two use a folder that exists, so only the value in CL can be the cause of the error.
    struct {
        const char* path;
        WORD cl;
        WORD error;
    } cases[] = {
        {"C:\\DIR\\MISSING.TXT", 1, DOS_ERROR_FILE_NOT_FOUND},
        {"C:\\NODIR\\MISSING.TXT", 1, DOS_ERROR_PATH_NOT_FOUND},
        {"C:\\DIR", 0, DOS_ERROR_INVALID_FUNCTION},
        {"C:\\DIR", 2, DOS_ERROR_INVALID_FUNCTION},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The call is set up by hand because the ShortPath helper always passes 1 in CX and hides
        // its buffer when the call fails.
        char out[260] = "untouched";
        DosRegisters regs = {};
        DosSegments segs = {};
        segs.ds = c.path;
        segs.es = out;
        regs.ax = 0x7160;
        regs.cx = c.cl;
        EXPECT_EQ(1, DosCall(&regs, &segs));
        // The carry is reported both as the return value and in the register block, and the two
        // must agree.
        EXPECT_EQ(1, regs.cflag);
        EXPECT_EQ(c.error, regs.ax);
        EXPECT_STREQ("untouched", out);
    }
}

TEST_F(NamesTest, DeviceNamesAreDevicesInEveryFolderAndWorld) {
    MakeHostFolder("x");
    WriteHost("x/com1.txt.bak", "a file");  // the base is "com1.txt": no device
    for (DWORD version : {DWORD(0x0A03), DWORD(0x5F03)}) {
        HeadlessFsSetVersion(version);
        HeadlessFsReset();
        ASSERT_TRUE(HeadlessFsMapDrive('C', c_.c_str()));
        // Set again after the reset, as Remap does, so the loop does not depend on what a reset
        // does to the version.
        HeadlessFsSetVersion(version);
        struct Case {
            const char* path;
            const char* device;
        };
        // The text before the first dot decides, in any case and without its trailing space:
        // "Aux.tar.gz" is AUX and "Nul .txt" is NUL. The folder in front makes no difference.
        const Case cases[] = {
            {"C:\\x\\COM1", "COM1"},      {"C:\\x\\com1.log", "COM1"},   {"C:\\x\\LPT1", "LPT1"},
            {"C:\\x\\PRN.txt", "PRN"},    {"C:\\Nul .txt", "NUL"},       {"C:\\x\\clock$", "CLOCK$"},
            {"C:\\x\\Aux.tar.gz", "AUX"}, {"C:\\x\\conout$", "CONOUT$"}, {"C:\\x\\lpt9.x", "LPT9"},
        };
        for (const Case& c : cases) {
            // COM1 occurs twice in the table, so the byte count is compared with its value before
            // the write, not with zero.
            uint64_t before = HeadlessFsDeviceBytes(c.device);
            HFILE h = _lcreat(c.path, 0);
            ASSERT_NE(HFILE_ERROR, h) << c.path;
            EXPECT_EQ(5u, _lwrite(h, "data!", 5)) << c.path;
            char buffer[4];
            // Reading a device gives end of file at once, not an error.
            EXPECT_EQ(0u, _lread(h, buffer, sizeof buffer)) << c.path;
            // DOS takes a time for a device handle and keeps nothing.
            DosRegisters regs = {};
            regs.ax = 0x5701;
            regs.bx = WORD(h);
            regs.cx = 0x5C6A;
            regs.dx = 0x5A8F;
            DosSegments segs = {};
            EXPECT_EQ(0, DosCall(&regs, &segs)) << c.path;
            EXPECT_EQ(0, _lclose(h));
            EXPECT_EQ(before + 5, HeadlessFsDeviceBytes(c.device)) << c.path;

            // Opened, it is the device again; never a file or a folder.
            ASSERT_EQ(0, OpenDos(c.path, 2, regs)) << c.path;
            // AX holds the handle from the open just above, so it has to be closed before the next
            // call overwrites the registers.
            EXPECT_EQ(0, CloseDos(regs.ax));
            EXPECT_NE(0, Call(0x4301, c.path, regs, 0)) << c.path;
            EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax) << c.path;
            EXPECT_EQ(-1, RtMakeDir(c.path)) << c.path;
            EXPECT_EQ(-1, RtRemove(c.path)) << c.path;
        }
        // A device is no folder to go through.
        EXPECT_EQ(HFILE_ERROR, _lcreat("C:\\CON\\file.txt", 0));
        // Neither the folder nor the root gained an entry, so all the successful creates above
        // went to devices and none made a file.
        EXPECT_EQ((std::vector<std::string>{"com1.txt.bak"}), ListHost("x")) << version;
        EXPECT_EQ((std::vector<std::string>{"x"}), ListHost("")) << version;
    }
    // Names that only look like devices are files.
    HFILE h = _lcreat("C:\\x\\COM10.txt", 0);
    ASSERT_NE(HFILE_ERROR, h);
    _lclose(h);
    h = _lcreat("C:\\x\\CONSOLE", 0);
    ASSERT_NE(HFILE_ERROR, h);
    _lclose(h);
    // The loop ended in the long-name version, which is why "COM10.txt" keeps its lower-case
    // extension. A second digit or further letters after a device name make it an ordinary name.
    EXPECT_EQ((std::vector<std::string>{"COM10.txt", "CONSOLE", "com1.txt.bak"}), ListHost("x"));
}

TEST_F(NamesTest, MissingFolderIsPathNotFound) {
    WriteHost("FILE.TXT", "x");
    DosRegisters regs = {};
    // One folder missing, two missing in a row, and a plain file used as if it were a folder: all
    // three have to give the same error from every call below.
    const char* missing[] = {"C:\\NOPE\\X.TXT", "C:\\NOPE\\DEEPER\\X.TXT", "C:\\FILE.TXT\\X.TXT"};
    for (const char* path : missing) {
        SCOPED_TRACE(path);
        EXPECT_EQ(1, OpenDos(path, 0, regs));
        EXPECT_EQ(DOS_ERROR_PATH_NOT_FOUND, regs.ax);
        EXPECT_EQ(1, Call(0x7139, path, regs));
        EXPECT_EQ(DOS_ERROR_PATH_NOT_FOUND, regs.ax);
        EXPECT_EQ(1, Call(0x7141, path, regs));
        EXPECT_EQ(DOS_ERROR_PATH_NOT_FOUND, regs.ax);
        EXPECT_EQ(1, Call(0x4301, path, regs));
        EXPECT_EQ(DOS_ERROR_PATH_NOT_FOUND, regs.ax);
        EXPECT_EQ(HFILE_ERROR, _lcreat(path, 0));
        EXPECT_EQ(-1, RtMakeDir(path));
        RtFileStatus st;
        EXPECT_EQ(-1, RtStat(path, &st));
        // This function returns the DOS error number itself, here 3 for path not found, and
        // accepts null for results that are not wanted.
        EXPECT_EQ(3, HeadlessFsGetInfo(path, nullptr, nullptr, nullptr));
    }
    // The contrast to the loop: the folder exists and only the last name is missing, so the error
    // is file not found.
    EXPECT_EQ(1, OpenDos("C:\\MISSING.TXT", 0, regs));
    EXPECT_EQ(DOS_ERROR_FILE_NOT_FOUND, regs.ax);
    EXPECT_EQ((std::vector<std::string>{"FILE.TXT"}), ListHost(""));
}

TEST_F(NamesTest, NothingOutsideTheDriveIsReachable) {
    std::string outside = base_ + "/outside";
    std::filesystem::create_directory(outside);
    std::ofstream(outside + "/SECRET.TXT") << "secret";
    // This copy lies directly beside the C: folder, exactly where a ".." that climbed above the
    // drive's root would arrive.
    std::ofstream(base_ + "/SECRET.TXT") << "secret";
    MakeHostFolder("IN");
    WriteHost("IN/OK.TXT", "ok");
    std::filesystem::create_directory_symlink(outside, Host("OUTLINK"));
    std::filesystem::create_symlink(outside + "/SECRET.TXT", Host("FILELINK.TXT"));
    std::filesystem::create_symlink(Host("IN/OK.TXT"), Host("INLINK.TXT"));
    // The target does not exist, so a create that followed this link would make a new file outside
    // the drive.
    std::filesystem::create_symlink(base_ + "/nothing-here", Host("DANGLING.TXT"));
    // The paths try to leave by climbing above the root from different starting points, by links
    // to a folder and to a file, and by a network share name.
    const char* refused[] = {
        "C:\\..\\SECRET.TXT",
        "C:\\IN\\..\\..\\SECRET.TXT",
        "..\\SECRET.TXT",
        "C:..\\SECRET.TXT",
        "C:\\...\\SECRET.TXT",
        "C:\\OUTLINK\\SECRET.TXT",
        "C:\\FILELINK.TXT",
        "C:\\DANGLING.TXT",
        "\\\\server\\share\\SECRET.TXT",
        "C:\\IN\\..\\..\\outside\\SECRET.TXT",
    };
    for (const char* path : refused) {
        SCOPED_TRACE(path);
        // Each path goes through reading, creating, writing, deleting, making a folder and
        // changing attributes, since a check in one call would say nothing about the others.
        EXPECT_EQ(-1, RtOpen(path));
        EXPECT_EQ(HFILE_ERROR, _lcreat(path, 0));
        EXPECT_EQ(HFILE_ERROR, _lopen(path, OF_WRITE));
        EXPECT_EQ(-1, RtRemove(path));
        EXPECT_EQ(-1, RtMakeDir(path));
        DosRegisters regs = {};
        EXPECT_EQ(1, Call(0x4301, path, regs, DOS_ATTR_READONLY));
        EXPECT_EQ(1, Call(0x7141, path, regs));
        // An empty string is how HeadlessFsHostPath reports that a path has no place on the drive.
        EXPECT_EQ("", HeadlessFsHostPath(path));
    }
    // Creating through a link that leads out is refused too.
    EXPECT_EQ(HFILE_ERROR, _lcreat("C:\\OUTLINK\\NEW.TXT", 0));
    DosRegisters regs = {};
    EXPECT_EQ(1, Call(0x7139, "C:\\OUTLINK\\NEWDIR", regs));
    EXPECT_EQ(DOS_ERROR_ACCESS_DENIED, regs.ax);
    std::vector<std::string> left;
    // The outside folder is read directly, as ListHost works only below C:. One remaining name and
    // unchanged contents show that no call above got through.
    for (auto& e : std::filesystem::directory_iterator(outside)) left.push_back(e.path().filename().string());
    EXPECT_EQ((std::vector<std::string>{"SECRET.TXT"}), left);
    EXPECT_EQ("secret", [&] {
        std::ifstream in(outside + "/SECRET.TXT");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    // A host-style absolute path is a path on the current drive.
    EXPECT_EQ("", HeadlessFsHostPath("/etc/passwd"));
    EXPECT_EQ(-1, RtOpen("/etc/passwd"));
    MakeHostFolder("etc");
    WriteHost("etc/passwd", "drive's own");
    EXPECT_EQ(Host("etc/passwd"), HeadlessFsHostPath("/etc/passwd"));
    int own = RtOpen("/etc/passwd");
    ASSERT_GE(own, 0);
    char text[32] = {};
    RtRead(own, text, sizeof text - 1);
    EXPECT_STREQ("drive's own", text);
    EXPECT_EQ(0, RtClose(own));
    // A link that stays inside the drive works.
    int h = RtOpen("C:\\INLINK.TXT");
    EXPECT_GE(h, 0);
    EXPECT_EQ(0, RtClose(h));
}

TEST_F(NamesTest, OverlongPathsAndNamesAreRefused) {
    std::string longPath = "C:\\" + std::string(300, 'A');
    EXPECT_EQ(HFILE_ERROR, _lcreat(longPath.c_str(), 0));
    std::string longName = "C:\\" + std::string(256, 'b');
    EXPECT_EQ(HFILE_ERROR, _lcreat(longName.c_str(), 0));
    // The longest name accepted is 255 characters. The case before it is one longer and is
    // refused, which pins the limit from both sides.
    std::string fits = "C:\\" + std::string(255, 'b');
    HFILE f = _lcreat(fits.c_str(), 0);
    EXPECT_NE(HFILE_ERROR, f);
    EXPECT_EQ(0, _lclose(f));
    // Just the fitting name exists, so the two refused creates left nothing behind.
    EXPECT_TRUE(ListHost("").size() == 1);
}

TEST_F(NamesTest, CacheSeesChangesMadeByTheHost) {
    MakeHostFolder("DIR");
    WriteHost("DIR/FIRST.TXT", "1");
    int h = RtOpen("C:\\DIR\\FIRST.TXT");  // the folder is cached now
    ASSERT_GE(h, 0);
    RtClose(h);
    WriteHost("DIR/Second.txt", "2");
    // A listing remembered from the first open would lack this file, so the lookup has to notice
    // that the folder has changed since.
    h = RtOpen("C:\\DIR\\SECOND.TXT");
    EXPECT_GE(h, 0) << "a file the host added at once";
    RtClose(h);
    std::filesystem::remove(Host("DIR/FIRST.TXT"));
    EXPECT_EQ(-1, RtOpen("C:\\DIR\\FIRST.TXT"));
    std::filesystem::rename(Host("DIR"), Host("Renamed"));
    // The folder was renamed as a whole, so what was remembered under its old name must not be
    // used any more.
    EXPECT_EQ(-1, RtOpen("C:\\DIR\\SECOND.TXT"));
    h = RtOpen("C:\\RENAMED\\SECOND.TXT");
    EXPECT_GE(h, 0);
    RtClose(h);
    // A new folder takes over the old name. It must be read afresh, with neither the former DIR's
    // files nor the earlier failed lookup standing in the way.
    std::filesystem::create_directory(Host("DIR"));
    WriteHost("DIR/THIRD.TXT", "3");
    h = RtOpen("C:\\dir\\third.txt");
    EXPECT_GE(h, 0);
    RtClose(h);
}

TEST_F(NamesTest, FoldersWithoutChangeNotificationAreReadEachTime) {
    // Without notification a remembered listing could go stale unnoticed, so the steps below mix
    // the drive's own changes with changes by the host and look each one up straight away.
    HeadlessFsSetHostWatching(false);
    MakeHostFolder("DIR");
    WriteHost("DIR/FIRST.TXT", "1");
    int h = RtOpen("C:\\DIR\\first.txt");
    ASSERT_GE(h, 0);
    RtClose(h);
    HFILE f = _lcreat("C:\\DIR\\OWN.TXT", 0);
    ASSERT_NE(HFILE_ERROR, f);
    _lclose(f);
    h = RtOpen("c:\\dir\\own.txt");
    EXPECT_GE(h, 0);
    RtClose(h);
    // The drive's own create and delete have to show up in the next lookup just as host changes
    // do.
    EXPECT_EQ(0, RtRemove("C:\\DIR\\OWN.TXT"));
    EXPECT_EQ(-1, RtOpen("C:\\DIR\\OWN.TXT"));
    // What the host does between two calls is seen by the next one, under
    // any spelling and alias.
    WriteHost("DIR/Host Made.txt", "h");
    h = RtOpen("C:\\DIR\\HOSTMA~1.TXT");
    EXPECT_GE(h, 0);
    RtClose(h);
    std::filesystem::remove(Host("DIR/FIRST.TXT"));
    EXPECT_EQ(-1, RtOpen("C:\\DIR\\FIRST.TXT")) << "a vanished file is not opened";
    std::filesystem::rename(Host("DIR"), Host("Moved"));
    h = RtOpen("C:\\MOVED\\host made.txt");
    EXPECT_GE(h, 0);
    RtClose(h);
    EXPECT_EQ(-1, RtOpen("C:\\DIR\\host made.txt"));
    // SetUp does not set this itself, so the test puts it back for those that run after it.
    HeadlessFsSetHostWatching(true);
}

TEST_F(NamesTest, ThousandsOfCreatedFilesAreAllFound) {
    ASSERT_EQ(0, RtMakeDir("C:\\BULK"));
    // Names run from F0.DAT to F2999.DAT and all fit 8.3, so this is about finding entries in a
    // large, growing folder, not about aliases.
    for (int i = 0; i < 3000; ++i) {
        std::string path = "C:\\BULK\\F" + std::to_string(i) + ".DAT";
        HFILE f = _lcreat(path.c_str(), 0);
        ASSERT_NE(HFILE_ERROR, f);
        ASSERT_EQ(0, _lclose(f));
    }
    // Opens every seventh file from 2999 down to 3, which is 429 lookups. The lower-case spelling
    // means that none of them matches the stored name exactly.
    for (int i = 2999; i >= 0; i -= 7) {
        std::string path = "c:\\bulk\\f" + std::to_string(i) + ".dat";
        int h = RtOpen(path.c_str());
        ASSERT_GE(h, 0) << path;
        RtClose(h);
    }
    // The exact count shows that no create replaced or lost another file, including those the loop
    // above skipped.
    EXPECT_EQ(3000u, ListHost("BULK").size());
}

}  // namespace
