// The extraction run on the headless platform, with archives made by code,
// and its overwrite question answered through the wizard's own dialog.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "archive/extract/extract.h"
#include "archive/inflate/inflate.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "archive/ui/ui.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"

namespace {

// Makes a file entry that is stored unless deflate is set. Date, time, attributes, flags and
// method keep the defaults of FixtureEntry, so a test that cares about them sets them afterwards.
FixtureEntry File(const std::string& name, const std::string& data, bool deflate = false) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.deflate = deflate;
    return e;
}

// Makes a folder entry without data. The attributes are set to 0 so that no default file attribute
// comes along; callers normally end the name with '/', as ZIP archives do for folders.
FixtureEntry Folder(const std::string& name) {
    FixtureEntry e;
    e.name = name;
    e.directory = true;
    e.attributes = 0;
    return e;
}

// Returns void because ASSERT_EQ needs that. A failure ends this helper but not the test that
// called it.
void MakeReadOnly(const char* dosPath) {
    DosRegisters regs{};
    DosSegments segs{};
    // DOS function 43h with AL = 1 sets attributes. The value in CX replaces the attributes as a
    // whole, so the archive bit is dropped when read-only is set here.
    regs.ax = 0x4301;
    regs.cx = DOS_ATTR_READONLY;
    segs.ds = dosPath;
    ASSERT_EQ(0, DosCall(&regs, &segs));
}

// The same DOS call with no attribute bits. The result is not checked, so a path that does not
// exist does not fail the test.
void WriteableAgain(const char* dosPath) {
    DosRegisters regs{};
    DosSegments segs{};
    regs.ax = 0x4301;
    regs.cx = 0;
    segs.ds = dosPath;
    DosCall(&regs, &segs);
}

// The overwrite question, answered from a list (No once it is spent).
std::vector<uint16_t> Answers;
// The target paths in the order the questions came. Like Answers it is a global that outlives a
// test, so tests clear it before the run they want to count.
std::vector<std::string> AskedFor;
// Stands in for the dialog through OverwriteQuestion and takes one answer from the front for each
// question. With {OVERWRITE_NO, OVERWRITE_YES} the first existing file is kept and the second
// replaced; a third question would get No and still show in AskedFor.
uint16_t ScriptedOverwrite() {
    // Copied into a string at once, because the run reuses DestinationPath for the next entry and
    // restores it at the end.
    AskedFor.push_back(DestinationPath);
    if (Answers.empty()) return OVERWRITE_NO;
    uint16_t a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
}

// Text that compresses well but not to nothing.
std::string Prose(size_t size, uint32_t seed) {
    // There must be eight words, since the index below is masked with 7.
    static const char* words[] = {"archive ", "folder ", "entry ", "window ", "bytes ", "stored ",
                                  "deflated ", "setup\r\n"};
    std::string out;
    // The text depends on size and seed alone, so a failing test fails the same way each time.
    // Setting the low bit makes neighbouring seeds share a text: 2 and 3 both start from 3.
    uint32_t x = seed | 1;
    while (out.size() < size) {
        // A linear congruential step; the unsigned multiplication wraps at 32 bits on purpose. The
        // index comes from bits 16 to 18 because the low bits of such a generator repeat after a
        // few steps.
        x = x * 1103515245u + 12345u;
        out += words[(x >> 16) & 7];
    }
    // The last word may run up to 8 bytes past the wanted size and is cut here, so that size is
    // exact. A size of 0 gives an empty string.
    out.resize(size);
    return out;
}

// Tests call Prepare, then place files, answers and scripts, call ExtractionRun, and read the
// outcome from the disk, the Notifications and the platform's log. A test with several cases
// closes ArchiveHandle itself and sets it to -1 before it prepares the next one.
class RunTest : public ExtractWorld {
public:
    // Builds the executable, loads it as the program does at start-up and
    // makes the destination folder.
    void Prepare(const std::vector<FixtureEntry>& entries, uint8_t confirm = 0,
                 const char* destination = "C:\\DEST") {
        // The setup block names C:\DEST whatever the destination argument says; the argument
        // reaches the run through DestinationPath below.
        archive_ = BuildArchive(entries, SetupBlockBytes(confirm, "C:\\DEST", "", "Test", "Test archive"));
        InstallExecutable(archive_.bytes);
        LoadSetupBlock();
        // LoadSetupBlock leaves the executable open in ArchiveHandle, which ExtractionRun reads
        // from. A failure here returns from Prepare alone, not from the test.
        ASSERT_GE(ArchiveHandle, 0);
        // Just C:\DEST is made here. A test that passes another destination has to make that
        // folder itself.
        CreateDestinationFolder("C:\\DEST");
        // Comes after LoadSetupBlock, so the run starts from the caller's path whatever loading
        // the block did to it.
        strcpy(DestinationPath, destination);
    }

    // Patches the executable on disk (the open handle sees the change).
    void Patch(uint32_t offset, const std::string& bytes) {
        // Opened for input and output together: output alone would empty the file. Binary mode
        // keeps bytes such as 0x0A as they are.
        std::fstream f(HostPath("ARCHIVE.EXE"), std::ios::in | std::ios::out | std::ios::binary);
        // The offset counts from the start of the executable, as the offsets in archive_ do. Bytes
        // are overwritten in place, so what follows does not move.
        f.seekp(offset);
        f.write(bytes.data(), (std::streamsize)bytes.size());
    }

    // Progress notifications come with a text when an entry starts and without one when just the
    // bar moves; the second kind is left out here.
    std::vector<std::string> StatusTexts() const {
        std::vector<std::string> out;
        for (const Notification& n : Notifications)
            if (n.message == WM_SFX_PROGRESS && n.hasText) out.push_back(n.text);
        return out;
    }
    // 1 reports a run that went through to the end, even with entries refused, and 0 a cancelled
    // one. Returning a list lets a test see a missing or repeated message as well.
    std::vector<WPARAM> DoneValues() const {
        std::vector<WPARAM> out;
        for (const Notification& n : Notifications)
            if (n.message == WM_SFX_DONE) out.push_back(n.wParam);
        return out;
    }
    // The texts of the error questions shown, from the platform's log.
    std::vector<std::string> ErrorQuestions() const {
        // Filtered by caption, so other message boxes do not count. A whole log line is returned,
        // which lets tests look at the text, style, buttons and position.
        std::vector<std::string> out;
        for (const std::string& line : HeadlessUiLogEvents("msgbox-open"))
            if (line.find("caption=\"" EXTRACTION_ERROR_CAPTION "\"") != std::string::npos) out.push_back(line);
        return out;
    }
    // The entries named in the log as not extracted, in order.
    std::vector<std::string> NotExtractedLines() const {
        std::vector<std::string> out;
        for (const std::string& line : HeadlessUiLogEvents("debug")) {
            // The 6 skips the characters text=" and the 7 also takes off the closing quote, so the
            // text has to be the last field of the line. What is left still has the log's escapes,
            // which is why expected values go through Logged.
            size_t at = line.find("text=\"Not extracted: ");
            if (at != std::string::npos) out.push_back(line.substr(at + 6, line.size() - at - 7));
        }
        return out;
    }
    // A text as the log quotes it.
    static std::string Logged(const std::string& text) {
        // Puts a backslash before a quote or a backslash: C:\DEST becomes C:\\DEST. Line breaks
        // are not converted, so a test that expects one writes the two characters \n itself.
        std::string out;
        for (char c : text) {
            if (c == '\\' || c == '"') out += '\\';
            out += c;
        }
        return out;
    }
    // Checks that what the archive records about an entry reached the disk. The three values are
    // compared in their packed DOS form, without conversion.
    void ExpectFileTimeAndAttributes(const char* dosPath, const FixtureEntry& e) {
        WORD attributes = 0, date = 0, time = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(dosPath, &attributes, &date, &time)) << dosPath;
        EXPECT_EQ(e.attributes, attributes) << dosPath;
        EXPECT_EQ(e.date, date) << dosPath;
        EXPECT_EQ(e.time, time) << dosPath;
    }

    // Belongs to the latest Prepare. Its offsets tell tests which bytes to patch, so they must be
    // used before another archive is prepared.
    FixtureArchive archive_;
};

// ---------------------------------------------------------------------------
// A whole archive, in both long-name worlds
// ---------------------------------------------------------------------------
class RunWorldTest : public RunTest, public ::testing::WithParamInterface<bool> {};

// Runs the RunWorldTest cases twice, false without long-name support and true with it; the tests
// pass the value to UseLongNames.
INSTANTIATE_TEST_SUITE_P(BothWorlds, RunWorldTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Gives the two runs readable names in the test output instead of /0
                             // and /1.
                             return info.param ? std::string("LongNames") : std::string("ShortNames");
                         });

// Walks one archive with a folder, stored and deflated files, an empty file and a long name
// through the run, and checks the bytes, times, attributes, spelling, status lines and final
// progress.
TEST_P(RunWorldTest, ExtractsFoldersStoredAndDeflatedEntriesByteForByte) {
    UseLongNames(GetParam());
    // big.bin has 250000 bytes, several times deflate's 32 KB window, and mixes text that
    // compresses well with noise that hardly does. deep.txt lies in a folder without an entry, so
    // the run has to make "sub" on its own.
    std::vector<FixtureEntry> entries = {
        Folder("docs/"),
        File("docs/readme.txt", "Read me first.\r\n"),
        File("docs/big.bin", Prose(200000, 7) + NoiseBytes(50000, 3), true),
        File("docs/sub/deep.txt", Prose(3000, 9), true),  // its folders have no entries
        File("empty.txt", ""),
        File("stored.bin", NoiseBytes(12345, 5)),
        File("Long File Name.text", "long"),
    };
    entries[1].attributes = DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE;
    // DOS packs the time as hours << 11, minutes << 5 and seconds / 2: 9 << 11 is 0x4800 and 1 <<
    // 5 is 0x20. The date is years since 1980 << 9, month << 5 and day, so 29 << 9 gives the
    // 0x3A00.
    entries[1].time = 0x4820;  // 09:01:00
    entries[1].date = 0x3A21;  // 2009-01-01
    entries[3].attributes = DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM;
    entries[5].date = 0x2C41;  // 2002-02-01
    Prepare(entries);
    // Counted after Prepare, so the archive's own handle is included. The same count after the run
    // means that it closed the files it opened.
    int handles = HeadlessFsOpenHandleCount();

    EXPECT_EQ(0, ExtractionRun());
    // The run builds target paths in DestinationPath itself and has to put the user's folder back
    // before it returns.
    EXPECT_STREQ("C:\\DEST", DestinationPath);
    EXPECT_EQ(handles, HeadlessFsOpenHandleCount());

    WORD attributes = 0;
    ASSERT_EQ(0, HeadlessFsGetInfo("C:\\DEST\\docs", &attributes, nullptr, nullptr));
    EXPECT_TRUE(attributes & DOS_ATTR_DIRECTORY);
    EXPECT_EQ(entries[1].data, ReadDosFile("C:\\DEST\\docs\\readme.txt"));
    EXPECT_EQ(entries[2].data, ReadDosFile("C:\\DEST\\docs\\big.bin"));
    EXPECT_EQ(entries[3].data, ReadDosFile("C:\\DEST\\docs\\sub\\deep.txt"));
    EXPECT_EQ("", ReadDosFile("C:\\DEST\\empty.txt"));
    EXPECT_EQ(entries[5].data, ReadDosFile("C:\\DEST\\stored.bin"));
    // Entry 0 is a folder, and entry 6 has a different name on disk in the two worlds, so both are
    // checked apart from this loop.
    for (int i : {1, 2, 3, 4, 5}) {
        std::string path = "C:\\DEST\\" + entries[i].name;
        for (char& c : path)
            if (c == '/') c = '\\';
        ExpectFileTimeAndAttributes(path.c_str(), entries[i]);
    }
    if (GetParam()) {
        EXPECT_EQ("long", ReadDosFile("C:\\DEST\\Long File Name.text"));
        EXPECT_EQ((std::vector<std::string>{"Long File Name.text", "docs", "empty.txt", "stored.bin"}),
                  DosList("C:\\DEST"));
    } else {
        // Mapped to 8.3 and created by the classic calls.
        EXPECT_EQ("long", ReadDosFile("C:\\DEST\\LONG_FIL.TEX"));
        // "Long File Name.text" becomes LONG_FIL.TEX: spaces turn into '_', the base is cut to
        // eight characters and the extension to three.
        EXPECT_EQ((std::vector<std::string>{"DOCS", "EMPTY.TXT", "LONG_FIL.TEX", "STORED.BIN"}),
                  DosList("C:\\DEST"));
    }

    // One status line per entry with its full path as the archive names it.
    EXPECT_EQ((std::vector<std::string>{
                  " Copying: C:\\DEST\\docs", " Copying: C:\\DEST\\docs\\readme.txt",
                  " Copying: C:\\DEST\\docs\\big.bin", " Copying: C:\\DEST\\docs\\sub\\deep.txt",
                  " Copying: C:\\DEST\\empty.txt", " Copying: C:\\DEST\\stored.bin",
                  " Copying: C:\\DEST\\Long File Name.text"}),
              StatusTexts());
    // Stored copies count as well: the bar ends full.
    EXPECT_EQ(Summary.TotalBytes, ExtractedBytes);
    // The next line reads the last notification but one, which needs at least two.
    ASSERT_GE(Notifications.size(), 2u);
    // Progress is sent in thousandths of the total, so the bar stands at 1000 just before the done
    // message.
    EXPECT_EQ((WPARAM)1000, Notifications[Notifications.size() - 2].wParam);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ((UINT)WM_SFX_DONE, Notifications.back().message);
    EXPECT_TRUE(ErrorQuestions().empty());
}

// ---------------------------------------------------------------------------
// Short names without long-name support
// ---------------------------------------------------------------------------
TEST_F(RunTest, CollidingShortFormsGetNumericTailsAndNothingIsLost) {
    // Short forms are what is under test, so the long-name world is switched off instead of
    // running in both.
    UseLongNames(false);
    // Twelve entries leave nine names in C:\DEST: the two spellings of left_frame_40 share one
    // file, and the three "Program Data" entries share one folder. "Program Files" comes first and
    // takes PROGRAM_, so "Program Data" becomes PROGRA~1.
    std::vector<FixtureEntry> entries = {
        File("left_frame_40.htm", "40"),
        File("left_frame_100.htm", "100"),
        File("left_frame_7.htm", "7", true),
        File("LEFT_F~1.HTM", "literal"),        // the tail the second one took
        File("Left_Frame_40.htm", "40 again"),  // the first name again: the same file
        File("Program Files/a.txt", "a"),
        File("Program Data/b.txt", "b"),
        Folder("Program Data/"),
        File("Program Data/c.txt", "c"),
        File("a+b.txt", "plus"),
        File("a=b.txt", "equals"),
        File(std::string(230, 'x') + ".txt", "long"),
    };
    Prepare(entries);
    ExtractionRun();
    EXPECT_TRUE(ErrorQuestions().empty());
    // The later entry wins because long names are compared without regard to case, and confirm is
    // 0, so the file is replaced unasked.
    EXPECT_EQ("40 again", ReadDosFile("C:\\DEST\\LEFT_FRA.HTM"));
    EXPECT_EQ("100", ReadDosFile("C:\\DEST\\LEFT_F~1.HTM"));
    EXPECT_EQ("7", ReadDosFile("C:\\DEST\\LEFT_F~2.HTM"));
    EXPECT_EQ("literal", ReadDosFile("C:\\DEST\\LEFT_F~3.HTM"));
    EXPECT_EQ("a", ReadDosFile("C:\\DEST\\PROGRAM_\\A.TXT"));
    EXPECT_EQ("b", ReadDosFile("C:\\DEST\\PROGRA~1\\B.TXT"));
    EXPECT_EQ("c", ReadDosFile("C:\\DEST\\PROGRA~1\\C.TXT"));
    // Neither '+' nor '=' is allowed in a short name. Both become '_', and the second name moves
    // on to a tail.
    EXPECT_EQ("plus", ReadDosFile("C:\\DEST\\A_B.TXT"));
    EXPECT_EQ("equals", ReadDosFile("C:\\DEST\\A_B~1.TXT"));
    EXPECT_EQ("long", ReadDosFile("C:\\DEST\\XXXXXXXX.TXT"));
    EXPECT_EQ((std::vector<std::string>{"A_B.TXT", "A_B~1.TXT", "LEFT_FRA.HTM", "LEFT_F~1.HTM", "LEFT_F~2.HTM",
                                        "LEFT_F~3.HTM", "PROGRAM_", "PROGRA~1", "XXXXXXXX.TXT"}),
              DosList("C:\\DEST"));
    // The status line tells where a name with a tail went: the short name
    // whole, and the path shortened so that the line fits the 50
    // characters the field shows.
    std::vector<std::string> status = StatusTexts();
    // Entries give one status line each, so status[i] belongs to entries[i]; the indexes below
    // depend on that.
    ASSERT_EQ(entries.size(), status.size());
    // This name was cut to LEFT_FRA.HTM as well, but it got no tail, so the line does not add "as"
    // and a short name.
    EXPECT_EQ(" Copying: C:\\DEST\\left_frame_40.htm", status[0]);
    // With the full path the line would have 52 characters; with "..." in place of "DEST\" it has
    // exactly 50.
    EXPECT_EQ(" Copying: C:\\...left_frame_100.htm as left_f~1.htm", status[1]);
    EXPECT_EQ(" Copying: C:\\DEST\\LEFT_F~1.HTM as LEFT_F~3.HTM", status[3]);
    EXPECT_EQ(" Copying: C:\\...\\b.txt as b.txt", status[6]);
    EXPECT_EQ(" Copying: C:\\DEST\\Program Data as Progra~1", status[7]);
    for (const std::string& line : status) EXPECT_LE(line.size(), 50u) << line;
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

TEST_F(RunTest, ExtractingAgainFindsTheSameShortNamesAndTheQuestionNamesThem) {
    UseLongNames(false);
    std::vector<FixtureEntry> entries = {File("left_frame_40.htm", "40"), File("left_frame_100.htm", "100")};
    // The destination is still empty, so this run asks nothing although confirmation is on.
    Prepare(entries, 1);
    ExtractionRun();
    RtClose(ArchiveHandle);
    ArchiveHandle = -1;
    // The changed text lets the check on LEFT_F~1.HTM tell whether the second run really wrote to
    // that file.
    entries[1].data = "100 new";
    Prepare(entries, 1);
    // One answer for each existing file, in archive order.
    Answers = {OVERWRITE_NO, OVERWRITE_YES};
    AskedFor.clear();
    OverwriteQuestion = ScriptedOverwrite;
    ExtractionRun();
    // The question names the file on disk, and the answer goes to that file.
    EXPECT_EQ((std::vector<std::string>{"C:\\DEST\\left_fra.htm", "C:\\DEST\\left_f~1.htm"}), AskedFor);
    EXPECT_EQ("40", ReadDosFile("C:\\DEST\\LEFT_FRA.HTM"));
    EXPECT_EQ("100 new", ReadDosFile("C:\\DEST\\LEFT_F~1.HTM"));
    // Still two files: the names were matched to what lay on disk instead of getting new tails.
    EXPECT_EQ((std::vector<std::string>{"LEFT_FRA.HTM", "LEFT_F~1.HTM"}), DosList("C:\\DEST"));
    EXPECT_STREQ("C:\\DEST", DestinationPath);
}

// The entry is a folder, but a plain file already has its name. The run has to move that file
// away, keep it or refuse the entry, and report the outcome accordingly.
TEST_P(RunWorldTest, FolderEntryAndAFileOfItsName) {
    UseLongNames(GetParam());
    struct Case {
        const char* what;
        uint8_t confirm;
        bool readOnly;
        uint16_t answer;  // to the overwrite question, when it is asked
        bool replaced;
        size_t asked;
        size_t errors;
    };
    // In the second row nobody is asked and the file is read-only, so it stays and counts as one
    // error. In the fourth row the user says Yes to the same kind of file, and it gives way to the
    // folder.
    const Case cases[] = {
        {"no questions: the file goes", 0, false, OVERWRITE_NO, true, 0, 0},
        {"no questions, read-only: never silently", 0, true, OVERWRITE_NO, false, 0, 1},
        {"asked, No keeps it", 1, false, OVERWRITE_NO, false, 1, 0},
        {"asked, Yes replaces a read-only one", 1, true, OVERWRITE_YES, true, 1, 0},
        {"asked, Yes to All", 1, false, OVERWRITE_ALL, true, 1, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A destination of its own for each case.
        std::string destination = "C:\\DEST\\" + std::to_string(++n);
        // The path the folder entry should get; a plain file is written there first.
        std::string forms = destination + "\\forms";
        CreateDestinationFolder(destination.c_str());
        // Called after the case's own folder was made, because Prepare makes just C:\DEST.
        Prepare({Folder("forms/")}, c.confirm, destination.c_str());
        WriteDosFile(forms.c_str(), "in the way");
        if (c.readOnly) MakeReadOnly(forms.c_str());
        // Set even for the rows that expect no question. If one came all the same, the asked count
        // would show it.
        Answers = {c.answer};
        AskedFor.clear();
        OverwriteQuestion = ScriptedOverwrite;
        // No retry can move a read-only file: the refusal's OK goes on.
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        EXPECT_EQ(0, HeadlessUiExitStatus()) << c.what;
        WORD attributes = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(forms.c_str(), &attributes, nullptr, nullptr)) << c.what;
        // The name exists in both outcomes; the directory attribute tells whether the folder took
        // the file's place.
        EXPECT_EQ(c.replaced, (attributes & DOS_ATTR_DIRECTORY) != 0) << c.what;
        if (!c.replaced) {
            EXPECT_EQ("in the way", ReadDosFile(forms.c_str())) << c.what;
        }
        EXPECT_EQ(c.asked, AskedFor.size()) << c.what;
        EXPECT_EQ(c.errors, ErrorQuestions().size()) << c.what;
        if (c.errors) {
            EXPECT_EQ(std::vector<std::string>{Logged("Not extracted: " + forms + " (" REASON_READ_ONLY_IN_WAY ")")},
                      NotExtractedLines())
                << c.what;
            // OK and Cancel instead of Yes, No and Cancel: the box offers no second attempt.
            EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("buttons=ok,cancel")) << c.what;
        }
        // Keeping the file is the user's choice; a refusal is not.
        EXPECT_EQ((int32_t)c.errors, EntriesNotExtracted) << c.what;
        // The status line goes out before the conflict is met, so it says "Copying" even for a
        // folder that is then kept out. at() throws on an empty list, which fails the test instead
        // of reading past the end.
        EXPECT_EQ(" Copying: " + forms, StatusTexts().at(0));
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());

        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        Notifications.clear();
        HeadlessUiClearLog();
    }
}

// Archive writers record attributes in different ways; this checks which of the recorded values
// the run uses for the file on disk.
TEST_P(RunWorldTest, AttributesAsWritersStoreThem) {
    UseLongNames(GetParam());
    struct Case {
        const char* name;
        uint16_t madeBy;
        uint16_t dos;
        uint16_t mode;
        WORD expected;
    };
    // 0x0014 and 0x003F have the host byte 0, which is DOS, and 0x0314 has 3, which is Unix. A
    // mode of 0100444 lacks the write bits, so unixro.txt becomes read-only; unixdos.txt has the
    // same mode, but its DOS bits 0x20 win.
    const Case cases[] = {
        {"plain.txt", 0x0014, 0x20, 0, DOS_ATTR_ARCHIVE},
        {"sevenzip.txt", 0x003F, 0x8021, 0, DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE},  // 0x8000 beside the bits
        {"hidden.txt", 0x0014, 0x07, 0, DOS_ATTR_READONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM},
        {"unixro.txt", 0x0314, 0, 0100444, DOS_ATTR_READONLY},  // only the mode says read-only
        {"unixrw.txt", 0x0314, 0, 0100644, 0},
        {"unixdos.txt", 0x0314, 0x20, 0100444, DOS_ATTR_ARCHIVE},  // DOS bits given: they hold
        {"dosmode.txt", 0x0014, 0, 0100444, 0},  // a mode from a DOS writer means nothing
    };
    std::vector<FixtureEntry> entries;
    for (const Case& c : cases) {
        FixtureEntry e = File(c.name, c.name);
        e.versionMadeBy = c.madeBy;
        e.attributes = c.dos;
        e.unixMode = c.mode;
        entries.push_back(e);
    }
    Prepare(entries);
    ExtractionRun();
    for (const Case& c : cases) {
        // No case expects this start value, so an attribute that was not filled in cannot pass as
        // the expected 0.
        WORD attributes = 0xFFFF;
        std::string path = std::string("C:\\DEST\\") + c.name;
        ASSERT_EQ(0, HeadlessFsGetInfo(path.c_str(), &attributes, nullptr, nullptr)) << c.name;
        EXPECT_EQ(c.expected, attributes) << c.name;
    }
    EXPECT_EQ(0, EntriesNotExtracted);
}

// Extracts the same read-only files twice. The second run has to get past the attribute of the
// files in its way and set it again on the new ones.
TEST_F(RunTest, ExtractingAgainReplacesReadOnlyFilesItMayReplace) {
    struct Case {
        const char* what;
        uint8_t confirm;
        std::vector<uint16_t> answers;
        size_t asked;
    };
    // One "Yes to All" covers three files, while plain Yes has to be given three times. Without
    // confirmation nothing is asked, and read-only files are replaced too.
    const Case cases[] = {
        {"no questions", 0, {}, 0},
        {"Yes to All at the first", 1, {OVERWRITE_ALL}, 1},
        {"Yes to each", 1, {OVERWRITE_YES, OVERWRITE_YES, OVERWRITE_YES}, 3},
    };
    for (const Case& c : cases) {
        std::vector<FixtureEntry> entries = {File("a.txt", "new a"), File("b.txt", "new b", true),
                                             File("c.txt", "new c")};
        for (FixtureEntry& e : entries) e.attributes = DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE;
        // The first run leaves read-only files, as the archive says.
        Prepare(entries);
        ExtractionRun();
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        // The first run left the files read-only, so the attribute has to go before "old" can be
        // written, and then comes back so that the second run meets it.
        for (const char* path : {"C:\\DEST\\a.txt", "C:\\DEST\\b.txt", "C:\\DEST\\c.txt"})
            WriteableAgain(path), WriteDosFile(path, "old"), MakeReadOnly(path);

        Prepare(entries, c.confirm);
        Answers = c.answers;
        AskedFor.clear();
        OverwriteQuestion = ScriptedOverwrite;
        Notifications.clear();
        ExtractionRun();
        EXPECT_EQ("new a", ReadDosFile("C:\\DEST\\a.txt")) << c.what;
        EXPECT_EQ("new b", ReadDosFile("C:\\DEST\\b.txt")) << c.what;
        EXPECT_EQ("new c", ReadDosFile("C:\\DEST\\c.txt")) << c.what;
        WORD attributes = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo("C:\\DEST\\c.txt", &attributes, nullptr, nullptr));
        // The new file carries the attributes of the archive entry, so replacing did not leave it
        // writeable.
        EXPECT_EQ(DOS_ATTR_READONLY | DOS_ATTR_ARCHIVE, attributes) << c.what;
        EXPECT_EQ(c.asked, AskedFor.size()) << c.what;
        EXPECT_TRUE(ErrorQuestions().empty()) << c.what;
        EXPECT_EQ(0, EntriesNotExtracted) << c.what;
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        // Each case starts without these files. The attribute goes first, because DOS does not
        // delete a read-only file.
        for (const char* path : {"C:\\DEST\\a.txt", "C:\\DEST\\b.txt", "C:\\DEST\\c.txt"}) {
            WriteableAgain(path);
            RemoveFile(path);
        }
        HeadlessUiClearLog();
    }
}

// ---------------------------------------------------------------------------
// Destination and progress
// ---------------------------------------------------------------------------
TEST_F(RunTest, DestinationWithAndWithoutTrailingBackslash) {
    struct Case {
        const char* destination;
        const char* status;
        const char* after;
    };
    // The run adds a backslash just where one is missing, and afterwards leaves the trailing one
    // as the user typed it. A '/' is turned into '\' for good, so "C:/DEST/" comes back as
    // "C:\DEST\".
    const Case cases[] = {
        {"C:\\DEST", " Copying: C:\\DEST\\a.txt", "C:\\DEST"},
        {"C:\\DEST\\", " Copying: C:\\DEST\\a.txt", "C:\\DEST\\"},
        {"C:/DEST", " Copying: C:\\DEST\\a.txt", "C:\\DEST"},  // '/' is '\' from the run on
        {"C:/DEST/", " Copying: C:\\DEST\\a.txt", "C:\\DEST\\"},
    };
    for (const Case& c : cases) {
        // The destination itself serves as the file's contents, so the check below shows that this
        // case wrote the file and not the one before.
        Prepare({File("a.txt", c.destination)});
        strcpy(DestinationPath, c.destination);
        Notifications.clear();
        ExtractionRun();
        EXPECT_EQ(std::vector<std::string>{c.status}, StatusTexts()) << c.destination;
        EXPECT_STREQ(c.after, DestinationPath);
        EXPECT_EQ(c.destination, ReadDosFile("C:\\DEST\\a.txt"));
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
    }
}

// With no entries the run sends just the done message, with no progress or status line, and
// reports success.
TEST_F(RunTest, EntryCountZeroCompletesAtOnce) {
    Prepare({});
    ExtractionRun();
    ASSERT_EQ(1u, Notifications.size());
    EXPECT_EQ((UINT)WM_SFX_DONE, Notifications[0].message);
    EXPECT_EQ((WPARAM)1, Notifications[0].wParam);
    EXPECT_STREQ("C:\\DEST", DestinationPath);

    // No executable at all: the same.
    RtClose(ArchiveHandle);
    ArchiveHandle = -1;
    // A zeroed summary has an entry count of 0, so the run ends before it needs the handle, which
    // is -1 here.
    memset(&Summary, 0, sizeof Summary);
    Notifications.clear();
    ExtractionRun();
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ(1u, Notifications.size());
}

TEST_F(RunTest, StatusCarriesTheProgressBeforeEachEntry) {
    // 800 bytes in all: the second entry starts at 200 / 800 = 250, the
    // third at 1000.
    Prepare({File("one.txt", std::string(200, '1')), File("two.txt", std::string(600, '2'), true),
             Folder("three/")});
    ExtractionRun();
    std::vector<WPARAM> atStatus;
    // Bar updates without a text would add further values in between; the ones wanted are those
    // sent as an entry starts.
    for (const Notification& n : Notifications)
        if (n.hasText) atStatus.push_back(n.wParam);
    EXPECT_EQ((std::vector<WPARAM>{0, 250, 1000}), atStatus);
}

// ---------------------------------------------------------------------------
// The overwrite question
// ---------------------------------------------------------------------------

TEST_F(RunTest, OverwriteQuestionWithEachAnswer) {
    // Here answers feeds ScriptedOverwrite, asked is the number of questions expected, and
    // confirmAfter is the state ConfirmOverwrite should be left in.
    struct Case {
        const char* what;
        std::vector<uint16_t> answers;
        const char* a;  // contents afterwards
        const char* b;
        size_t asked;
        uint8_t confirmAfter;
    };
    // "all" at a.txt switches ConfirmOverwrite to 0, so b.txt is replaced unasked and one question
    // is counted. The other rows are asked twice for three files, since fresh.txt does not exist
    // yet.
    const Case cases[] = {
        {"no, no", {OVERWRITE_NO, OVERWRITE_NO}, "old a", "old b", 2, 1},
        {"yes, no", {OVERWRITE_YES, OVERWRITE_NO}, "new a", "old b", 2, 1},
        {"no, yes", {OVERWRITE_NO, OVERWRITE_YES}, "old a", "new b", 2, 1},
        {"all", {OVERWRITE_ALL}, "new a", "new b", 1, 0},
    };
    for (const Case& c : cases) {
        // fresh.txt stands between the two existing files, which shows that a question before it
        // does not hold it up. The trailing 1 turns confirmation on again after the "all" of an
        // earlier case.
        Prepare({File("a.txt", "new a"), File("fresh.txt", "fresh"), File("b.txt", "new b", true)}, 1);
        WriteDosFile("C:\\DEST\\a.txt", "old a");
        WriteDosFile("C:\\DEST\\b.txt", "old b");
        Answers = c.answers;
        AskedFor.clear();
        OverwriteQuestion = ScriptedOverwrite;
        ExtractionRun();
        EXPECT_EQ(c.a, ReadDosFile("C:\\DEST\\a.txt")) << c.what;
        EXPECT_EQ(c.b, ReadDosFile("C:\\DEST\\b.txt")) << c.what;
        EXPECT_EQ("fresh", ReadDosFile("C:\\DEST\\fresh.txt")) << c.what;
        // ASSERT, because the next check reads the first element.
        ASSERT_EQ(c.asked, AskedFor.size()) << c.what;
        // The question reads the full target path from DestinationPath.
        EXPECT_EQ("C:\\DEST\\a.txt", AskedFor[0]);
        EXPECT_EQ(c.confirmAfter, ConfirmOverwrite) << c.what;
        EXPECT_TRUE(ErrorQuestions().empty()) << c.what;  // keeping a file is no error
        EXPECT_EQ(0, EntriesNotExtracted) << c.what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
        Notifications.clear();
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        // Otherwise fresh.txt would exist in the next case and bring a question of its own. The
        // other two are written anew at the start of each case.
        RemoveFile("C:\\DEST\\fresh.txt");
    }
}

// Names with characters that the Windows code page lacks, and names marked
// as UTF-8: each folder and file under the one spelling SpellEntryName
// gives, so that the files inside a folder land in it.
TEST_P(RunWorldTest, NamesOutsideBothCodePagesHaveOneSpelling) {
    UseLongNames(GetParam());
    // Unmappable characters become '_' one for one: the three box characters give "___". The
    // unflagged bytes C3 A9 count as two characters and give "caf__", while the flagged C3 AF is
    // one character that the OEM code page has as 0x8B.
    std::vector<FixtureEntry> entries = {
        Folder("\xC9\xCD\xBB/"),                      // box drawing
        File("\xC9\xCD\xBB/box.txt", "in the box"),
        File("\xC9x.txt", "top"),
        File("\x81" "ber/\x81.txt", "u"),              // shared by both code pages
        File("caf\xC3\xA9.txt", "raw"),               // UTF-8 without the flag
        File("na\xC3\xAFve/\xE2\x95\x94.txt", "flagged"),
        File("\xE6\x97\xA5\xE6\x9C\xAC.txt", "far east", true),
    };
    // These two entries are marked as UTF-8. The "caf" name holds UTF-8 bytes too but stays
    // unmarked, so its bytes are read as OEM characters.
    entries[5].flags = ZIP_FLAG_UTF8;
    entries[6].flags = ZIP_FLAG_UTF8;
    Prepare(entries);
    ExtractionRun();
    EXPECT_TRUE(ErrorQuestions().empty());
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ("in the box", ReadDosFile("C:\\DEST\\___\\box.txt"));
    EXPECT_EQ("top", ReadDosFile("C:\\DEST\\_x.txt"));
    EXPECT_EQ("u", ReadDosFile("C:\\DEST\\\x81" "ber\\\x81.txt"));
    EXPECT_EQ("raw", ReadDosFile("C:\\DEST\\caf__.txt"));
    EXPECT_EQ("flagged", ReadDosFile("C:\\DEST\\na\x8Bve\\_.txt"));
    EXPECT_EQ("far east", ReadDosFile("C:\\DEST\\__.txt"));
    // Nothing under another spelling.
    EXPECT_EQ(6u, DosList("C:\\DEST").size());
    // box.txt landed in the folder made by the first entry, so the folder and the path of its file
    // were spelled the same way.
    EXPECT_EQ(1u, DosList("C:\\DEST\\___").size());
    // The status line names the entry as it is spelled on disk.
    std::vector<std::string> status = StatusTexts();
    ASSERT_EQ(entries.size(), status.size());
    EXPECT_EQ(" Copying: C:\\DEST\\___\\box.txt", status[1]);
    EXPECT_EQ(" Copying: C:\\DEST\\na\x8Bve\\_.txt", status[5]);
}

// Extracts a name with an OEM character twice. The second run has to find the first file under
// that name, or it would ask nothing and leave a second file beside it.
TEST_F(RunTest, OverwriteQuestionFindsNamesOutsideAscii) {
    // 0x81 is a u with diaeresis in the OEM code page the names are stored in.
    const std::string name = "\x81" "ber.txt";
    Prepare({File(name, "first")}, 1);
    ExtractionRun();
    RtClose(ArchiveHandle);
    ArchiveHandle = -1;

    Prepare({File(name, "second")}, 1);
    Answers = {OVERWRITE_NO};
    AskedFor.clear();
    OverwriteQuestion = ScriptedOverwrite;
    ExtractionRun();
    ASSERT_EQ(1u, AskedFor.size());
    EXPECT_EQ("C:\\DEST\\" + name, AskedFor[0]);
    // The file is opened under the name the listing gives, through the host's own path, so the
    // check on its contents does not depend on the name conversion being tested.
    std::vector<std::string> names = DosList("C:\\DEST");
    ASSERT_EQ(1u, names.size());
    std::ifstream kept(HeadlessFsHostPath("C:\\DEST") + "/" + names[0], std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ("first", contents);
}

// Confirmation is on but OverwriteQuestion is not set. The run takes that as a No, keeps the file
// and still ends normally.
TEST_F(RunTest, NoQuestionInstalledKeepsExistingFiles) {
    Prepare({File("a.txt", "new")}, 1);
    WriteDosFile("C:\\DEST\\a.txt", "old");
    ExtractionRun();
    EXPECT_EQ("old", ReadDosFile("C:\\DEST\\a.txt"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

// A Yes from the user also covers the read-only attribute: the file is replaced without a further
// question or error.
TEST_F(RunTest, YesReplacesAReadOnlyFile) {
    Prepare({File("a.txt", "new")}, 1);
    WriteDosFile("C:\\DEST\\a.txt", "old");
    MakeReadOnly("C:\\DEST\\a.txt");
    Answers = {OVERWRITE_YES};
    AskedFor.clear();
    OverwriteQuestion = ScriptedOverwrite;
    ExtractionRun();
    EXPECT_EQ("new", ReadDosFile("C:\\DEST\\a.txt"));
    EXPECT_EQ(1u, AskedFor.size());
}

// ---------------------------------------------------------------------------
// The error question
// ---------------------------------------------------------------------------
TEST_F(RunTest, FileThatCannotBeCreatedFailsAgainOnYesAndNoSkipsIt) {
    Prepare({File("a.txt", "new"), File("b.txt", "b")}, 0);
    // A folder has the file's name: nothing can create it.
    CreateDestinationFolder("C:\\DEST\\a.txt");
    // Yes makes the run try the entry again, which must fail the same way as the folder is still
    // there; No then gives it up.
    HeadlessUiSetScript("answer yes\nanswer no\n");
    ExtractionRun();
    EXPECT_TRUE(HostIsFolder("DEST/a.txt"));
    EXPECT_EQ("b", ReadDosFile("C:\\DEST\\b.txt"));
    std::vector<std::string> questions = ErrorQuestions();
    // Two boxes: the first failure and the failed retry.
    ASSERT_EQ(2u, questions.size());
    EXPECT_NE(std::string::npos,
              questions[0].find("text=\"" +
                                Logged("An error occurred extracting C:\\DEST\\a.txt (this file might currently "
                                       "be in use).  Would you like to try copying the file again?") +
                                "\""))
        << questions[0];
    // The style is made of 0x2000 for task modal, 0x30 for the exclamation icon and 3 for Yes, No
    // and Cancel.
    EXPECT_NE(std::string::npos, questions[0].find("style=0x00002033")) << questions[0];
    // Yes processed the same entry again from the start.
    EXPECT_EQ((std::vector<std::string>{" Copying: C:\\DEST\\a.txt", " Copying: C:\\DEST\\a.txt",
                                        " Copying: C:\\DEST\\b.txt"}),
              StatusTexts());
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ(0, HeadlessUiExitStatus());
    // Counted once, after the No, and named in the log.
    EXPECT_EQ(1, EntriesNotExtracted);
    EXPECT_EQ(std::vector<std::string>{Logged("Not extracted: C:\\DEST\\a.txt (" REASON_IN_USE ")")},
              NotExtractedLines());
}

// A read error can go away, so this failure offers a retry. The second attempt has to start the
// decoder afresh and write the file whole, with nothing left from the first attempt.
TEST_F(RunTest, RetryAfterAFailedDecodeReadsTheEntryAgain) {
    std::string data = Prose(100000, 11);
    Prepare({File("bad.bin", data, true), File("after.txt", "after")});
    // A bad spot in the archive under the entry's data: the decoder's read
    // fails. The error question's Yes comes once the spot reads again.
    uint32_t dataStart = archive_.localOffsets[0] + ZIP_LOCAL_HEADER_SIZE + 7;
    // The 7 in dataStart is the length of "bad.bin", as the name stands between the local header
    // and the data. The error sits 10 bytes into the compressed data, so decoding has begun when
    // it strikes.
    HeadlessFsSetReadError("C:\\ARCHIVE.EXE", dataStart + 10);
    int copying = 0;
    // The status line is sent before the entry is read. Removing the error at the second one
    // therefore repairs the read just in time for the retry, but not for the first attempt.
    OnNotification = [&](const Notification& n) {
        if (n.hasText && n.text == " Copying: C:\\DEST\\bad.bin" && ++copying == 2)
            HeadlessFsSetReadError(nullptr, -1);
    };
    HeadlessUiSetScript("answer yes\n");
    ExtractionRun();
    EXPECT_EQ(2, copying);
    ASSERT_EQ(1u, ErrorQuestions().size());
    EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_READ_FAILED ")")) << ErrorQuestions()[0];
    EXPECT_EQ(data, ReadDosFile("C:\\DEST\\bad.bin"));
    EXPECT_EQ("after", ReadDosFile("C:\\DEST\\after.txt"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_EQ(0, EntriesNotExtracted);  // the retry helped
    EXPECT_TRUE(NotExtractedLines().empty());
    // Bytes of the failed attempt stay counted.
    EXPECT_GE(ExtractedBytes, Summary.TotalBytes);
}

// Unlike a read error, damaged data stays the same on disk, so the box has OK and Cancel and the
// entry gets a single status line.
TEST_F(RunTest, DamagedDataIsRefusedWithoutARetry) {
    // 0x07 has its three lowest bits set: the last-block flag and block type 3, which deflate
    // reserves. The decoder must stop at the first byte.
    Prepare({File("bad.bin", Prose(100000, 11), true), File("after.txt", "after")});
    // Block type 3 in the first byte: the decoder fails at once, and would
    // fail so again.
    Patch(archive_.localOffsets[0] + ZIP_LOCAL_HEADER_SIZE + 7, "\x07");
    HeadlessUiSetScript("answer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    EXPECT_EQ((std::vector<std::string>{" Copying: C:\\DEST\\bad.bin", " Copying: C:\\DEST\\after.txt"}),
              StatusTexts());
    std::vector<std::string> boxes = ErrorQuestions();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::string::npos, boxes[0].find("(" REASON_DAMAGED ")")) << boxes[0];
    // 0x2031 differs from the error question's 0x2033 in the buttons: 1 is OK and Cancel, 3 is
    // Yes, No and Cancel.
    EXPECT_NE(std::string::npos, boxes[0].find("style=0x00002031")) << boxes[0];
    // "<missing>" is what ReadDosFile returns for a file that does not exist, so an empty file
    // left behind would be noticed too.
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\bad.bin"));
    EXPECT_EQ("after", ReadDosFile("C:\\DEST\\after.txt"));
    EXPECT_EQ(1, EntriesNotExtracted);
}

TEST_F(RunTest, CancelInTheErrorQuestionStopsTheRun) {
    std::vector<FixtureEntry> entries = {File("first.txt", "1"), File("bad.bin", Prose(5000, 2), true),
                                         File("never.txt", "n")};
    Prepare(entries);
    // Damages the second entry, so that one file is finished before the stop and one is still to
    // come.
    Patch(archive_.localOffsets[1] + ZIP_LOCAL_HEADER_SIZE + 7, "\x07");
    // The flag is set once the wizard has heard of the stop.
    int flagAtDone = -1;
    // Reads CancelRequested at the moment the done message arrives. The flag starts at -1 so that
    // a run without a done message cannot pass for one that sent it early.
    OnNotification = [&](const Notification& n) {
        if (n.message == WM_SFX_DONE) flagAtDone = CancelRequested;
    };
    HeadlessUiSetScript("answer cancel\n");
    ExtractionRun();
    EXPECT_EQ(0, flagAtDone);
    EXPECT_EQ("1", ReadDosFile("C:\\DEST\\first.txt"));
    // The file whose decoding failed does not stay with what was written of it.
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\bad.bin"));
    // Just the entry that failed is counted; never.txt was not reached and does not add to the
    // number.
    EXPECT_EQ(1, EntriesNotExtracted);
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\never.txt"));
    EXPECT_EQ(1, CancelRequested);
    EXPECT_STREQ("C:\\DEST", DestinationPath);
    // A cancelled run ends with two notifications: progress 0 with the text " Copy Canceled", then
    // done with 0.
    ASSERT_GE(Notifications.size(), 2u);
    const Notification& last = Notifications.back();
    const Notification& before = Notifications[Notifications.size() - 2];
    EXPECT_EQ((UINT)WM_SFX_DONE, last.message);
    EXPECT_EQ((WPARAM)0, last.wParam);
    EXPECT_EQ((UINT)WM_SFX_PROGRESS, before.message);
    EXPECT_EQ((WPARAM)0, before.wParam);
    EXPECT_EQ(" Copy Canceled", before.text);
}

// ---------------------------------------------------------------------------
// Cancel through the window
// ---------------------------------------------------------------------------
TEST_F(RunTest, CancelDuringALargeEntryIsHonouredAtTheNextEntry) {
    struct Case {
        const char* what;
        bool deflate;
    };
    // Stored and deflated data are written by different paths, and both have to pump messages
    // while they work.
    for (const Case& c : {Case{"deflated", true}, Case{"stored", false}}) {
        std::string big = Prose(400000, 5);
        Prepare({File("big.bin", big, c.deflate), File("next.txt", "next")});
        // A press of Cancel arrives while the big entry is written: it is
        // queued and the run's own pump delivers it.
        bool posted = false;
        // A progress message without a text means that data is being written. The posted flag
        // makes sure that one press is queued, however many updates follow.
        OnNotification = [&](const Notification& n) {
            if (!n.hasText && n.message == WM_SFX_PROGRESS && !posted) {
                posted = true;
                PostMessage(MainWindow, WM_USER + 1, 0, 0);
            }
        };
        // Takes the place of the wizard's handling of Cancel: it runs when the run's own message
        // pump delivers the posted message.
        OnPumpedMessage = [] { CancelRequested = 1; };
        ExtractionRun();
        EXPECT_TRUE(posted) << c.what;
        EXPECT_EQ(big, ReadDosFile("C:\\DEST\\big.bin")) << c.what;  // finished first
        EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\next.txt")) << c.what;
        EXPECT_EQ(std::vector<WPARAM>{0}, DoneValues()) << c.what;
        EXPECT_EQ(" Copy Canceled", StatusTexts().back()) << c.what;
        EXPECT_STREQ("C:\\DEST", DestinationPath);

        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        RemoveFile("C:\\DEST\\big.bin");
        // The flag is global; left at 1 it would cancel the next case before its first entry.
        CancelRequested = 0;
        Notifications.clear();
        // The callback holds a reference to posted, which ends with this round of the loop, so it
        // must not stay installed.
        OnNotification = nullptr;
        OnPumpedMessage = nullptr;
    }
}

// The cancel arrives while the last entry is written, and no further entry follows at which the
// run would report it. It ends with the flag set and sends neither done 1 nor done 0.
TEST_F(RunTest, CancelDuringTheLastEntrySendsNoDone) {
    Prepare({File("big.bin", Prose(300000, 8), true)});
    // Posts a message at every update without a text. Repeated messages do no harm here, because
    // the handler just sets the flag to 1 again.
    OnNotification = [](const Notification& n) {
        if (!n.hasText) PostMessage(MainWindow, WM_USER + 1, 0, 0);
    };
    OnPumpedMessage = [] { CancelRequested = 1; };
    ExtractionRun();
    EXPECT_TRUE(DoneValues().empty());
    EXPECT_EQ(1, CancelRequested);
}

// ---------------------------------------------------------------------------
// Names that would leave the destination
// ---------------------------------------------------------------------------
TEST_F(RunTest, NoEntryWritesOutsideTheDestination) {
    struct Case {
        const char* name;
        bool directory;
        const char* shown;  // the name as the status line shows it
    };
    // The target is C:\DEST\SUB, so "../evil.txt" would land in C:\DEST. "a/../../evil.txt" goes
    // down one step and up two, with the same result. Parts made of dots and spaces are refused
    // like "..", and "/" or an empty name leave nothing to create.
    const Case cases[] = {
        {"../evil.txt", false, "..\\evil.txt"},
        {"a/../../evil.txt", false, "a\\..\\..\\evil.txt"},
        {"..\\evil.txt", false, "..\\evil.txt"},
        {"a/..", false, "a\\.."},
        {"..", true, ".."},
        {"../evil/", true, "..\\evil"},
        {"/../evil.txt", false, "..\\evil.txt"},
        {"/", true, ""},
        {"", false, ""},
        {".. /evil.txt", false, ".. \\evil.txt"},
        {"a/.../evil.txt", false, "a\\...\\evil.txt"},
        {"a/. ./evil.txt", false, "a\\. .\\evil.txt"},
    };
    // Short-name mapping could change a name before it is checked, so both worlds run the same
    // list.
    for (bool longNames : {false, true}) {
        for (const Case& c : cases) {
            UseLongNames(longNames);
            CreateDestinationFolder("C:\\DEST\\SUB");
            // The bad entry comes first and ok.txt second, which shows that the run goes on after
            // it.
            FixtureEntry bad = c.directory ? Folder(c.name) : File(c.name, "evil");
            Prepare({bad, File("ok.txt", "ok")}, 0, "C:\\DEST\\SUB");
            ExtractionRun();
            // SUB alone in C:\DEST means that nothing was written one level up.
            EXPECT_EQ(std::vector<std::string>{"SUB"}, DosList("C:\\DEST")) << c.name;
            EXPECT_EQ(std::vector<std::string>{longNames ? "ok.txt" : "OK.TXT"}, DosList("C:\\DEST\\SUB"))
                << c.name;
            // Not extracted, and the status line says so.
            EXPECT_EQ((std::vector<std::string>{
                          std::string(" Skipped: C:\\DEST\\SUB\\") + c.shown,
                          " Copying: C:\\DEST\\SUB\\ok.txt"}),
                      StatusTexts())
                << c.name;
            EXPECT_TRUE(ErrorQuestions().empty()) << c.name;
            EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << c.name;
            EXPECT_EQ(1, EntriesNotExtracted) << c.name;
            ASSERT_EQ(1u, NotExtractedLines().size()) << c.name;
            EXPECT_NE(std::string::npos, NotExtractedLines()[0].find("(unsafe name)")) << NotExtractedLines()[0];
            EXPECT_STREQ("C:\\DEST\\SUB", DestinationPath);

            RtClose(ArchiveHandle);
            ArchiveHandle = -1;
            RemoveFile("C:\\DEST\\SUB\\ok.txt");
            Notifications.clear();
            HeadlessUiClearLog();
            // Set back so that a cancel in one case could not stop those after it.
            CancelRequested = 0;
        }
    }
    // Nothing landed beside the executable either.
    EXPECT_EQ((std::vector<std::string>{"ARCHIVE.EXE", "DEST"}), DosList("C:\\"));
}

// Names as other writers make them: from the root, with a drive or another
// ':' in them.
TEST_P(RunWorldTest, NamesFromTheRootLandInsideAndColonsAreRefusedOrMapped) {
    bool longNames = GetParam();
    UseLongNames(longNames);
    struct Case {
        const char* name;
        const char* longPath;   // where it lands with long names; null: refused
        const char* shortPath;  // where it lands without
    };
    // "//server/share/unc.txt" loses both slashes and becomes plain folders. "report:stream" is
    // refused with long names; without them it turns into report_stream and is cut to REPORT_S.
    const Case cases[] = {
        {"/abs.txt", "C:\\DEST\\abs.txt", "C:\\DEST\\ABS.TXT"},
        {"\\back.txt", "C:\\DEST\\back.txt", "C:\\DEST\\BACK.TXT"},
        {"//server/share/unc.txt", "C:\\DEST\\server\\share\\unc.txt", "C:\\DEST\\SERVER\\SHARE\\UNC.TXT"},
        {"C:evil.txt", nullptr, "C:\\DEST\\C_EVIL.TXT"},
        {"a/C:/x.txt", nullptr, "C:\\DEST\\A\\C_\\X.TXT"},
        {"report:stream", nullptr, "C:\\DEST\\REPORT_S"},
    };
    std::vector<FixtureEntry> entries;
    // Entries contain their own names, so reading a file back shows which entry was written there.
    for (const Case& c : cases) entries.push_back(File(c.name, c.name));
    Prepare(entries);
    // Three answers for the three refusals with long names; with short names no box comes and they
    // stay unused.
    HeadlessUiSetScript("answer ok\nanswer ok\nanswer ok\n");
    ExtractionRun();
    // Counts the cases without a path in this world: 3 with long names, 0 without.
    size_t refused = 0;
    for (const Case& c : cases) {
        const char* path = longNames ? c.longPath : c.shortPath;
        if (!path) {
            ++refused;
            continue;
        }
        EXPECT_EQ(c.name, ReadDosFile(path)) << c.name;
    }
    std::vector<std::string> questions = ErrorQuestions();
    ASSERT_EQ(refused, questions.size());
    EXPECT_EQ((int32_t)refused, EntriesNotExtracted);
    if (longNames) {
        EXPECT_NE(std::string::npos,
                  questions[0].find(Logged("C:\\DEST\\C:evil.txt cannot be extracted (its name contains ':').  "
                                           "Select 'OK' to continue or 'Cancel' to stop.")))
            << questions[0];
        EXPECT_NE(std::string::npos, questions[0].find("style=0x00002031")) << questions[0];
        // There is no folder "a" in the list, so the refused a/C:/x.txt did not leave its parent
        // folder behind.
        EXPECT_EQ((std::vector<std::string>{"abs.txt", "back.txt", "server"}), DosList("C:\\DEST"));
    }
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

// DOS reserves device names in any folder, in any case and with any extension. Writing to such a
// name would send the data to the device instead of a file.
TEST_P(RunWorldTest, DeviceNamesAreNeverOpened) {
    UseLongNames(GetParam());
    // Six are refused: COM1, com1.log, LPT1, PRN.txt, "Nul .txt", where the space before the dot
    // does not count, and CON/inside.txt, where the folder is the device. COM#, COM10.txt and
    // console just resemble devices and are extracted.
    Prepare({File("x/COM1", "serial"), File("x/com1.log", "serial log"), File("x/LPT1", "printer"),
             File("x/PRN.txt", "printer text"), File("Nul .txt", "nothing"), File("CON/inside.txt", "console"),
             File("x/ok.txt", "ok"), File("x/COM#", "hash"), File("x/COM10.txt", "ten"), File("x/console", "word")});
    HeadlessUiSetScript("answer ok\nanswer ok\nanswer ok\nanswer ok\nanswer ok\nanswer ok\n");
    ExtractionRun();
    // The headless platform counts the bytes sent to its devices; 0 shows that none of the refused
    // entries was written to one.
    for (const char* device : {"COM1", "LPT1", "PRN", "NUL", "CON"})
        EXPECT_EQ(0u, HeadlessFsDeviceBytes(device)) << device;
    std::vector<std::string> questions = ErrorQuestions();
    ASSERT_EQ(6u, questions.size());
    EXPECT_EQ(6, EntriesNotExtracted);
    EXPECT_NE(std::string::npos, NotExtractedLines().at(0).find("(its name is reserved for a device)")) << NotExtractedLines()[0];
    EXPECT_NE(std::string::npos,
              questions[0].find(Logged("C:\\DEST\\x\\COM1 cannot be extracted (its name is reserved for a "
                                       "device).  Select 'OK' to continue or 'Cancel' to stop.")))
        << questions[0];
    // The sixth box belongs to the entry inside CON, so the parts of the path before the file name
    // are checked as well.
    EXPECT_NE(std::string::npos, questions[5].find(Logged("C:\\DEST\\CON\\inside.txt"))) << questions[5];
    EXPECT_EQ("ok", ReadDosFile("C:\\DEST\\x\\ok.txt"));
    // Names that only look like devices are files.
    if (GetParam())
        EXPECT_EQ((std::vector<std::string>{"COM#", "COM10.txt", "console", "ok.txt"}), DosList("C:\\DEST\\x"));
    else
        EXPECT_EQ((std::vector<std::string>{"COM#", "COM10.TXT", "CONSOLE", "OK.TXT"}), DosList("C:\\DEST\\x"));
    // None of them was offered to the status line as a file being copied.
    for (const std::string& status : StatusTexts()) EXPECT_NE(" Copying: C:\\DEST\\x\\COM1", status);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

// Cancel in a refusal ends the run as it does in the error question: the files before it stay, the
// later ones are not begun, and the done value is 0.
TEST_F(RunTest, CancelInARefusalStopsTheRun) {
    Prepare({File("first.txt", "1"), File("aux.c", "code"), File("never.txt", "n")});
    HeadlessUiSetScript("answer cancel\n");
    ExtractionRun();
    EXPECT_EQ("1", ReadDosFile("C:\\DEST\\first.txt"));
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\never.txt"));
    EXPECT_EQ(0u, HeadlessFsDeviceBytes("AUX"));
    EXPECT_EQ(1, CancelRequested);
    EXPECT_EQ(std::vector<WPARAM>{0}, DoneValues());
    EXPECT_EQ(" Copy Canceled", StatusTexts().back());
    EXPECT_STREQ("C:\\DEST", DestinationPath);
}

// ---------------------------------------------------------------------------
// Names that do not fit, damaged entries
// ---------------------------------------------------------------------------
TEST_F(RunTest, JoinedPathsLongerThanTheBufferAreEntriesThatCannotBeWritten) {
    // "C:\DEST\" is 8 characters: 251 more fill the 259.
    std::string fits(251, 'f');
    // 8 + 252 is 260, one character too many. The 4000 characters below are far beyond the limit.
    std::string tooLong(252, 't');
    std::string huge(4000, 'h');
    Prepare({File(fits, "fits"), File(tooLong, "long"), File(huge, "huge"), File("ok.txt", "ok")});
    // No retry can make a path shorter: each is refused with OK and Cancel.
    HeadlessUiSetScript("answer ok\nanswer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    EXPECT_EQ("fits", ReadDosFile(("C:\\DEST\\" + fits).c_str()));
    EXPECT_EQ("ok", ReadDosFile("C:\\DEST\\ok.txt"));
    // No shortened form of the two long names is on the disk.
    EXPECT_EQ((std::vector<std::string>{fits, "ok.txt"}), DosList("C:\\DEST"));
    std::vector<std::string> boxes = ErrorQuestions();
    ASSERT_EQ(2u, boxes.size());
    for (const std::string& box : boxes) {
        EXPECT_NE(std::string::npos, box.find("(" REASON_PATH_TOO_LONG ")")) << box;
        EXPECT_NE(std::string::npos, box.find("buttons=ok,cancel")) << box;
    }
    EXPECT_EQ(2, EntriesNotExtracted);
    EXPECT_STREQ("C:\\DEST", DestinationPath);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

TEST_F(RunTest, ErrorBoxForALongNameWithoutSpacesFitsTheScreen) {
    // A damaged entry of a long name: the error question names it.
    std::string name = std::string(70, 'a') + "/" + std::string(60, 'b') + "/" + std::string(100, 'c') + ".txt";
    // The joined path has 8 + 70 + 1 + 60 + 1 + 104 = 244 characters, so it fits the path limit
    // and the entry fails for its data, not for its name.
    Prepare({File(name, "new")});
    // The file is stored, so its data starts right after the name. The patch turns "new" into
    // "New", which no longer matches the recorded CRC.
    Patch(archive_.localOffsets[0] + ZIP_LOCAL_HEADER_SIZE + (uint32_t)name.size(), "N");
    std::string dos = "C:\\DEST\\" + name;
    for (char& c : dos)
        if (c == '/') c = '\\';
    HeadlessUiSetScript("answer no\n");
    ExtractionRun();
    std::vector<std::string> questions = ErrorQuestions();
    ASSERT_EQ(1u, questions.size());
    const std::string& line = questions[0];
    int x = 0, y = 0, width = 0, height = 0;
    size_t at = line.find(" at=");
    ASSERT_NE(std::string::npos, at) << line;
    // Takes the position and size of the box from its log line; the box must lie within a screen
    // 640 pixels wide.
    ASSERT_EQ(4, sscanf(line.c_str() + at, " at=%d,%d size=%dx%d", &x, &y, &width, &height)) << line;
    EXPECT_GE(x, 0) << line;
    EXPECT_LE(x + width, 640) << line;
    // The path is broken after its separators, and all of it is there.
    EXPECT_NE(std::string::npos, line.find(Logged("C:\\DEST\\") + "\\n" + std::string(48, 'a') + "\\n")) << line;
    std::string joined;
    // Takes out the logged line breaks, which appear as the two characters \n, so that the path
    // can be searched in one piece. No part of this path starts with 'n', so an escaped backslash
    // before a part is not taken for a break.
    for (size_t i = 0; i < line.size(); ++i) {
        if (line.compare(i, 2, "\\n") == 0) {
            ++i;
            continue;
        }
        joined += line[i];
    }
    EXPECT_NE(std::string::npos, joined.find(Logged(dos))) << line;
}

// 8 + 251 characters fill the path completely, with no room left even for the backslash, so the
// entry is refused and the destination has to come back unchanged.
TEST_F(RunTest, DestinationFillingTheBufferLeavesNoRoomForNames) {
    std::string destination = "C:\\DEST\\" + std::string(251, 'd');  // 259 characters
    CreateDestinationFolder(destination.c_str());
    Prepare({File("a.txt", "a")}, 0, destination.c_str());
    HeadlessUiSetScript("answer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    ASSERT_EQ(1u, ErrorQuestions().size());
    EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_PATH_TOO_LONG ")")) << ErrorQuestions()[0];
    EXPECT_EQ(destination, DestinationPath);
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

// Damages the headers of the middle entry in several ways. The run has to find the damage before
// it touches the target, and must go on with the last entry.
TEST_F(RunTest, DamagedEntriesFailCleanlyAndTheRunGoesOn) {
    struct Case {
        const char* what;
        std::function<void(RunTest*, const FixtureArchive&)> damage;
    };
    // Returns a function that writes a 32-bit value at an offset. It captures by value because
    // offset and value are gone by the time a case calls it.
    auto patchDword = [](uint32_t offset, uint32_t value) {
        return [=](RunTest* t, const FixtureArchive&) {
            std::string b(4, '\0');
            PutDword(b, 0, value);
            t->Patch(offset, b);
        };
    };
    // Entry 1 is damaged; entries 0 and 2 are fine.
    std::vector<FixtureEntry> entries = {File("first.txt", "first"), File("bad.txt", Prose(3000, 4), true),
                                         File("last.txt", "last")};
    // Built from the same entries and setup values as Prepare uses, so its offsets also hold for
    // the executables installed in the loop.
    FixtureArchive plan = BuildArchive(entries, SetupBlockBytes(0, "C:\\DEST", "", "Test", "Test archive"));
    uint32_t central = plan.centralOffsets[1];
    uint32_t local = plan.localOffsets[1];
    // 0xFFFFFFF0 is -16 when read as a signed size. An offset 10 bytes before the end leaves too
    // little for a local header. The last row writes four bytes, so it fills the name length and
    // the extra length after it with 0xFFFF each.
    const Case cases[] = {
        {"local signature", patchDword(local, 0x12345678)},
        {"local offset past the end", patchDword(central + ZIP_CENTRAL_LOCAL_OFFSET, 0x7FFFFFF0)},
        {"local offset in the last bytes", patchDword(central + ZIP_CENTRAL_LOCAL_OFFSET,
                                                      (uint32_t)plan.bytes.size() - 10)},
        {"compressed size past the end", patchDword(central + ZIP_CENTRAL_COMPRESSED_SIZE, 0x00F00000)},
        {"negative compressed size", patchDword(central + ZIP_CENTRAL_COMPRESSED_SIZE, 0xFFFFFFF0u)},
        {"local name length past the end", patchDword(local + ZIP_LOCAL_NAME_LENGTH, 0xFFFFFFFFu)},
    };
    for (const Case& c : cases) {
        // Installs a whole executable again, which undoes the damage of the case before.
        Prepare(entries);
        // Confirmation is off, so a run that got as far as opening the target would replace this
        // text.
        WriteDosFile("C:\\DEST\\bad.txt", "keep me");
        c.damage(this, archive_);
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        EXPECT_EQ(0, HeadlessUiExitStatus()) << c.what;
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << c.what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << c.what;
        EXPECT_EQ("keep me", ReadDosFile("C:\\DEST\\bad.txt")) << c.what;  // nothing replaced
        ASSERT_EQ(1u, ErrorQuestions().size()) << c.what;
        // The archive holds it so: no retry can help.
        EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_DAMAGED ")")) << c.what;
        EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("buttons=ok,cancel")) << c.what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << c.what;
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        Notifications.clear();
        HeadlessUiClearLog();
    }
}

// The last directory entry claims a name of 200 bytes, while "last.txt" has 8. The run has to
// notice that the directory ends first and must not make a file out of the bytes behind it.
TEST_F(RunTest, NameRunningPastTheDirectoryFailsCleanly) {
    Prepare({File("first.txt", "first"), File("last.txt", "last")});
    // The last name runs into the end record.
    std::string b(2, '\0');
    PutWord(b, 0, 200);
    Patch(archive_.centralOffsets[1] + ZIP_CENTRAL_NAME_LENGTH, b);
    HeadlessUiSetScript("answer ok\n");
    ExtractionRun();
    EXPECT_EQ(0, HeadlessUiExitStatus());
    EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt"));
    ASSERT_EQ(1u, ErrorQuestions().size());
    EXPECT_NE(std::string::npos, ErrorQuestions()[0].find("(" REASON_DAMAGED ")")) << ErrorQuestions()[0];
    EXPECT_EQ((std::vector<std::string>{"first.txt"}), DosList("C:\\DEST"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
}

TEST_F(RunTest, DirectoryThatCannotBeReadEndsTheRun) {
    // The end record names more entries than the directory holds, or points
    // past the end of the file.
    Prepare({File("first.txt", "first")});
    // The entry count in the end record is a 16-bit field, hence two bytes.
    std::string count(2, '\0');
    PutWord(count, 0, 500);
    Patch(archive_.endOffset + ZIP_END_TOTAL_ENTRIES, count);
    // Prepare has already read the end record into Summary. The executable is closed and loaded
    // again so that the patched count is the one in use.
    RtClose(ArchiveHandle);
    LoadSetupBlock();
    ASSERT_EQ(500, Summary.EntryCount);
    ExtractionRun();
    EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt"));
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_TRUE(ErrorQuestions().empty());
    // The 499 the directory does not hold are not extracted.
    EXPECT_EQ(499, EntriesNotExtracted);
    EXPECT_EQ(std::vector<std::string>{"Not extracted: 499 entries (not in the directory)"},
              NotExtractedLines());

    // Now the directory starts past the end of the file, so not one entry can be read: there is no
    // status line, and all 500 count as not extracted.
    Summary.CentralDirOffset = 0x7FFFFF00;
    Notifications.clear();
    ExtractionRun();
    EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues());
    EXPECT_TRUE(StatusTexts().empty());
    EXPECT_EQ(500, EntriesNotExtracted);
}

// ---------------------------------------------------------------------------
// What is written is the entry, or nothing
// ---------------------------------------------------------------------------
// One entry of the kind under test between two good ones; after the run the
// good ones are there and the bad one is neither there nor half there.
class RunCheckTest : public RunTest {
public:
    // The entry under test has index 1, which the tests rely on when they use localOffsets[1] and
    // centralOffsets[1]. The last file is deflated, so the decoder has to work again after a
    // failure.
    std::vector<FixtureEntry> Around(const FixtureEntry& middle) {
        return {File("first.txt", "first"), middle, File("last.txt", "last", true)};
    }
    // The exact listing is what proves that no partial file is left; the count of 1 covers the
    // entry in the middle.
    void ExpectOnlyTheGoodOnes(const std::string& what) {
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << what;
        EXPECT_EQ((std::vector<std::string>{"first.txt", "last.txt"}), DosList("C:\\DEST")) << what;
        EXPECT_EQ(1, EntriesNotExtracted) << what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << what;
    }
    // The one error question asked, with the reason given.
    void ExpectErrorQuestion(const char* path, const char* reason, const std::string& what) {
        std::vector<std::string> questions = ErrorQuestions();
        ASSERT_EQ(1u, questions.size()) << what;
        char text[600];
        // Uses the program's own format, so the check follows changes in its wording. The path and
        // the reason must fit the 600 bytes together with it.
        wsprintf(text, EXTRACTION_ERROR_FORMAT, path, reason);
        EXPECT_NE(std::string::npos, questions[0].find("text=\"" + Logged(text) + "\"")) << questions[0];
        // 0x2033 has the buttons Yes, No and Cancel: this failure may be tried again.
        EXPECT_NE(std::string::npos, questions[0].find("style=0x00002033")) << questions[0];
        EXPECT_EQ(std::vector<std::string>{Logged(std::string("Not extracted: ") + path + " (" + reason + ")")},
                  NotExtractedLines())
            << what;
    }
    // The one refusal shown (OK and Cancel: no retry can help), with the
    // reason given.
    void ExpectRefusal(const char* path, const char* reason, const std::string& what) {
        std::vector<std::string> boxes = ErrorQuestions();
        ASSERT_EQ(1u, boxes.size()) << what;
        char text[600];
        wsprintf(text, CANNOT_EXTRACT_FORMAT, path, reason);
        EXPECT_NE(std::string::npos, boxes[0].find("text=\"" + Logged(text) + "\"")) << boxes[0];
        // 0x2031 has OK and Cancel, which sets a refusal apart from an error question with the
        // same reason.
        EXPECT_NE(std::string::npos, boxes[0].find("style=0x00002031")) << boxes[0];
        EXPECT_EQ(std::vector<std::string>{Logged(std::string("Not extracted: ") + path + " (" + reason + ")")},
                  NotExtractedLines())
            << what;
    }
    // Puts back what a case may have changed, so that the next one starts with an empty C:\DEST.
    // The -1 values take away the limit on the drive's room and the read error.
    void Reset() {
        if (ArchiveHandle >= 0) RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        // Expects plain files directly in C:\DEST; the cases that use Reset make no folders there.
        for (const std::string& name : DosList("C:\\DEST")) RemoveFile(("C:\\DEST\\" + name).c_str());
        Notifications.clear();
        OnNotification = nullptr;
        HeadlessUiClearLog();
        HeadlessFsSetDriveRoom('C', -1);
        HeadlessFsSetReadError(nullptr, -1);
        CancelRequested = 0;
    }
};

TEST_F(RunCheckTest, DamagedDataFailsItsEntryAndLeavesNoFile) {
    // 100000 bytes in all, so 99999 is the offset of the last one.
    std::string data = Prose(70000, 3) + NoiseBytes(30000, 4);
    struct Case {
        const char* what;
        bool deflate;
        // Offset in the entry's data and the byte xored in; or a patch of
        // the central header's field at offset with value.
        uint32_t dataOffset;
        uint8_t flip;
        uint32_t field;
        uint32_t value;
    };
    // A row either flips bits in the data or patches a field of the central header; a 0 in flip or
    // field means that this kind is not used. The size rows miss the true 100000 by one, which is
    // enough to fail the entry.
    const Case cases[] = {
        {"one bit of stored data", false, 12345, 0x10, 0, 0},
        {"one bit of deflated data", true, 3000, 0x01, 0, 0},
        {"the last stored byte", false, 99999, 0x80, 0, 0},
        {"recorded CRC", false, 0, 0, ZIP_CENTRAL_CRC, 0x12345678},
        {"recorded size larger (stored)", false, 0, 0, ZIP_CENTRAL_UNCOMPRESSED_SIZE, 100001},
        {"recorded size smaller (deflated)", true, 0, 0, ZIP_CENTRAL_UNCOMPRESSED_SIZE, 99999},
    };
    for (const Case& c : cases) {
        Prepare(Around(File("bad.bin", data, c.deflate)));
        // Local header, then the 7 characters of "bad.bin", then the data.
        uint32_t start = archive_.localOffsets[1] + ZIP_LOCAL_HEADER_SIZE + 7;
        // The patch is the byte itself with some bits flipped, so it differs from what was there
        // for sure.
        if (c.flip) Patch(start + c.dataOffset, std::string(1, (char)(archive_.bytes[start + c.dataOffset] ^ c.flip)));
        if (c.field) {
            std::string b(4, '\0');
            PutDword(b, 0, c.value);
            Patch(archive_.centralOffsets[1] + c.field, b);
        }
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        ExpectOnlyTheGoodOnes(c.what);
        // A wrong CRC shows up after the data has been decoded in full, yet the file must still be
        // gone and no retry offered.
        ExpectRefusal("C:\\DEST\\bad.bin", REASON_DAMAGED, c.what);
        Reset();
    }
}

// A full drive is something the user can change, so the entry gets an error question with a retry,
// and the failed attempt must not leave a partial file.
TEST_F(RunCheckTest, FullDriveFailsTheEntryAndRetryHelpsOnceThereIsRoom) {
    std::string data = Prose(150000, 6) + NoiseBytes(20000, 7);
    for (bool deflate : {false, true}) {
        const char* what = deflate ? "deflated" : "stored";
        // Room for the first file and a part of the second.
        Prepare(Around(File("big.bin", data, deflate)));
        HeadlessFsSetDriveRoom('C', 40000);
        // One No for big.bin and one for last.txt.
        HeadlessUiSetScript("answer no\nanswer no\n");
        ExtractionRun();
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << what;
        // Neither is left cut short or empty.
        EXPECT_EQ((std::vector<std::string>{"first.txt"}), DosList("C:\\DEST")) << what;
        // The drive stays full, so the last file fails too.
        std::vector<std::string> questions = ErrorQuestions();
        ASSERT_EQ(2u, questions.size()) << what;
        char text[600];
        wsprintf(text, EXTRACTION_ERROR_FORMAT, "C:\\DEST\\big.bin", REASON_WRITE_FAILED);
        EXPECT_NE(std::string::npos, questions[0].find("text=\"" + Logged(text) + "\"")) << questions[0];
        EXPECT_EQ((std::vector<std::string>{Logged("Not extracted: C:\\DEST\\big.bin (" REASON_WRITE_FAILED ")"),
                                            Logged("Not extracted: C:\\DEST\\last.txt (" REASON_WRITE_FAILED ")")}),
                  NotExtractedLines())
            << what;
        EXPECT_EQ(2, EntriesNotExtracted) << what;
        Reset();

        // Yes once the user has made room: the entry is written whole.
        Prepare(Around(File("big.bin", data, deflate)));
        // The 40000 bytes again hold just a part of the 170000, so the first attempt fails as
        // before.
        HeadlessFsSetDriveRoom('C', 40000);
        int copying = 0;
        // The second status line for big.bin marks the retry. The limit is lifted at that point,
        // as if the user had made room before answering Yes.
        OnNotification = [&](const Notification& n) {
            if (n.hasText && n.text == " Copying: C:\\DEST\\big.bin" && ++copying == 2)
                HeadlessFsSetDriveRoom('C', -1);
        };
        HeadlessUiSetScript("answer yes\n");
        ExtractionRun();
        EXPECT_EQ(2, copying) << what;
        EXPECT_EQ(1u, ErrorQuestions().size()) << what;
        EXPECT_EQ(data, ReadDosFile("C:\\DEST\\big.bin")) << what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << what;
        EXPECT_EQ(0, EntriesNotExtracted) << what;
        Reset();
    }
}

TEST_F(RunCheckTest, ReadErrorsInTheArchiveFailTheEntryAndTheRunGoesOn) {
    // Noise hardly compresses, so an offset of 20000 lies within the entry's data when it is
    // deflated as well as when it is stored.
    std::string data = NoiseBytes(60000, 8);
    struct Case {
        const char* what;
        bool deflate;
        const char* reason;
    };
    // A stored copy meets the read error itself; the decoder is fed a zero
    // in its place, but the failed read is told apart from a damaged stream:
    // a retry may read it.
    const Case cases[] = {{"stored", false, REASON_READ_FAILED}, {"deflated", true, REASON_READ_FAILED}};
    for (const Case& c : cases) {
        Prepare(Around(File("bad.bin", data, c.deflate)));
        // The error stays in place for the whole run but lies in this entry alone, so last.txt
        // behind it can still be read.
        HeadlessFsSetReadError("C:\\ARCHIVE.EXE", archive_.localOffsets[1] + ZIP_LOCAL_HEADER_SIZE + 7 + 20000);
        HeadlessUiSetScript("answer no\n");
        ExtractionRun();
        ExpectOnlyTheGoodOnes(c.what);
        ExpectErrorQuestion("C:\\DEST\\bad.bin", c.reason, c.what);
        Reset();
    }
}

TEST_F(RunCheckTest, FileWhoseTimeCannotBeSetIsNotExtracted) {
    // The file goes from under the run while it is written (its handle still
    // writes): its time cannot be set afterwards.
    Prepare(Around(File("gone.txt", "gone")));
    // Waits for a progress message without a text while gone.txt is the current entry; by then the
    // file has been created and can be removed from the host's folder.
    OnNotification = [&](const Notification& n) {
        if (!n.hasText && n.message == WM_SFX_PROGRESS && StatusTexts().back() == " Copying: C:\\DEST\\gone.txt")
            std::remove(HeadlessFsHostPath("C:\\DEST\\gone.txt").c_str());
    };
    HeadlessUiSetScript("answer no\n");
    ExtractionRun();
    ExpectOnlyTheGoodOnes("time");
    ExpectErrorQuestion("C:\\DEST\\gone.txt", REASON_WRITE_FAILED, "time");
}

// Encrypted entries and unknown methods are refused from their headers, before the target is
// opened, and the box names the reason.
TEST_F(RunCheckTest, WhatThisProgramCannotExtractIsSaidWithItsReason) {
    struct Case {
        const char* what;
        int method;
        uint16_t flags;
        const char* reason;
    };
    // Bit 0 of the flags marks an encrypted entry. It is looked at before the method, so the AES
    // row says "encrypted" and does not complain about method 99.
    const Case cases[] = {
        {"Deflate64", 9, 0, "it uses compression method 9, which is not supported"},
        {"bzip2", 12, 0, "it uses compression method 12, which is not supported"},
        {"LZMA", 14, 0, "it uses compression method 14, which is not supported"},
        {"PPMd", 98, 0, "it uses compression method 98, which is not supported"},
        {"AES", 99, 1, "it is encrypted"},
        {"encrypted stored", 0, 1, "it is encrypted"},
        {"encrypted deflated", 8, 1, "it is encrypted"},
    };
    for (const Case& c : cases) {
        // Just method 8 needs data that is really deflated. The other rows put their method number
        // on stored bytes, which does not matter as the data is never decoded.
        FixtureEntry odd = File("odd.bin", Prose(2000, 1), c.method == 8);
        odd.method = c.method;
        odd.flags = c.flags;
        Prepare(Around(odd));
        WriteDosFile("C:\\DEST\\odd.bin", "kept");  // nothing is touched for it
        HeadlessUiSetScript("answer ok\n");
        ExtractionRun();
        EXPECT_EQ("kept", ReadDosFile("C:\\DEST\\odd.bin")) << c.what;
        EXPECT_EQ("first", ReadDosFile("C:\\DEST\\first.txt")) << c.what;
        EXPECT_EQ("last", ReadDosFile("C:\\DEST\\last.txt")) << c.what;
        EXPECT_EQ(1, EntriesNotExtracted) << c.what;
        // Takes message boxes with any caption, so a second box of another kind would fail the
        // count too.
        std::vector<std::string> boxes = HeadlessUiLogEvents("msgbox-open");
        ASSERT_EQ(1u, boxes.size()) << c.what;
        std::string text = std::string("C:\\DEST\\odd.bin cannot be extracted (") + c.reason +
                           ").  Select 'OK' to continue or 'Cancel' to stop.";
        EXPECT_NE(std::string::npos, boxes[0].find("text=\"" + Logged(text) + "\"")) << boxes[0];
        EXPECT_NE(std::string::npos, boxes[0].find("buttons=ok,cancel")) << boxes[0];
        EXPECT_EQ(std::vector<std::string>{Logged(std::string("Not extracted: C:\\DEST\\odd.bin (") + c.reason + ")")},
                  NotExtractedLines())
            << c.what;
        EXPECT_EQ(std::vector<WPARAM>{1}, DoneValues()) << c.what;
        Reset();
    }

    // Cancel stops the run there.
    FixtureEntry odd = File("odd.bin", "odd");
    // The entry is refused for method 12, and this time the answer is Cancel: last.txt must not be
    // reached.
    odd.method = 12;
    Prepare(Around(odd));
    HeadlessUiSetScript("answer cancel\n");
    ExtractionRun();
    EXPECT_EQ("<missing>", ReadDosFile("C:\\DEST\\last.txt"));
    EXPECT_EQ(1, CancelRequested);
    EXPECT_EQ(std::vector<WPARAM>{0}, DoneValues());
}

// The slash at the end of the name makes an entry a folder. Taken for an empty file, "forms" would
// stand in the way of forms/a.txt.
TEST_P(RunWorldTest, NamesEndingInASlashAreFoldersWhateverTheirAttributes) {
    UseLongNames(GetParam());
    // As Python's writestr, jar, Go and bsdtar store folders: no DOS bit.
    FixtureEntry folder = File("forms/", "");
    folder.attributes = 0;
    FixtureEntry unixFolder = File("images/", "");
    unixFolder.attributes = 0;
    unixFolder.versionMadeBy = 0x0314;
    // 040000 is the directory type in a Unix mode and 0755 its permissions; the DOS attributes
    // stay 0.
    unixFolder.unixMode = 040755;
    Prepare({folder, File("forms/a.txt", "a"), unixFolder, File("images/b.txt", "b")});
    ExtractionRun();
    for (const char* path : {"C:\\DEST\\forms", "C:\\DEST\\images"}) {
        WORD attributes = 0;
        ASSERT_EQ(0, HeadlessFsGetInfo(path, &attributes, nullptr, nullptr)) << path;
        EXPECT_TRUE(attributes & DOS_ATTR_DIRECTORY) << path;
    }
    EXPECT_EQ("a", ReadDosFile(GetParam() ? "C:\\DEST\\forms\\a.txt" : "C:\\DEST\\FORMS\\A.TXT"));
    EXPECT_EQ("b", ReadDosFile(GetParam() ? "C:\\DEST\\images\\b.txt" : "C:\\DEST\\IMAGES\\B.TXT"));
    EXPECT_TRUE(ErrorQuestions().empty());
    EXPECT_EQ(0, EntriesNotExtracted);
}

// The run with the wizard's own "Confirm Overwrite" question, answered by
// the scripted user on the headless platform.
class RunDialogTest : public ExtractWorld {};

// Here the answers pass through the wizard's real dialog and not through ScriptedOverwrite, so
// buttons, keys and the text of the question are covered as well.
TEST_F(RunDialogTest, OverwriteDialogAnswersDecideEachFile) {
    struct Case {
        const char* script;
        const char* a;
        const char* b;
        const char* c;
        size_t dialogs;
    };
    // In the last row Enter answers Yes for a.txt and Escape No for b.txt, and the first
    // "overwrite no" goes to c.txt. "overwrite all" at b.txt spares the third dialog, hence the 2.
    const Case cases[] = {
        {"overwrite no\noverwrite no\noverwrite no\n", "old", "old", "old", 3},
        {"overwrite yes\noverwrite no\noverwrite yes\n", "new a", "old", "new c", 3},
        {"overwrite no\noverwrite all\n", "old", "new b", "new c", 2},
        {"key enter\nkey escape\noverwrite no\noverwrite no\noverwrite no\n", "new a", "old", "old", 3},
    };
    for (const Case& c : cases) {
        // RunDialogTest is not built on RunTest and has no Prepare, so the steps are spelled out
        // here: build, install, load the setup block, make the folder and set the path.
        std::vector<FixtureEntry> entries(3);
        entries[0].name = "a.txt";
        entries[0].data = "new a";
        entries[1].name = "b.txt";
        entries[1].data = "new b";
        entries[1].deflate = true;
        entries[2].name = "c.txt";
        entries[2].data = "new c";
        // The 1 asks for confirmation before files are replaced; without it no dialog would open.
        FixtureArchive a = BuildArchive(entries, SetupBlockBytes(1, "", "", "", ""));
        InstallExecutable(a.bytes);
        LoadSetupBlock();
        CreateDestinationFolder("C:\\DEST");
        for (const char* name : {"C:\\DEST\\a.txt", "C:\\DEST\\b.txt", "C:\\DEST\\c.txt"}) WriteDosFile(name, "old");
        strcpy(DestinationPath, "C:\\DEST");
        // The run reaches the dialog through this hook, so it has to be set before ExtractionRun.
        OverwriteQuestion = AskOverwrite;
        HeadlessUiClearLog();
        HeadlessUiSetScript(c.script);

        ExtractionRun();
        EXPECT_EQ(c.a, ReadDosFile("C:\\DEST\\a.txt")) << c.script;
        EXPECT_EQ(c.b, ReadDosFile("C:\\DEST\\b.txt")) << c.script;
        EXPECT_EQ(c.c, ReadDosFile("C:\\DEST\\c.txt")) << c.script;
        std::vector<std::string> opened = HeadlessUiLogEvents("dialog-open");
        EXPECT_EQ(c.dialogs, opened.size()) << c.script;
        ASSERT_FALSE(opened.empty());
        // The question names the full target path.
        std::vector<std::string> items = HeadlessUiLogEvents("dialog-item");
        bool named = false;
        // The log escapes quotes and backslashes, and the literal escapes them once more for C++,
        // so the text searched for is the path with doubled backslashes.
        for (const std::string& line : items)
            named = named || line.find("The file \\\"C:\\\\DEST\\\\a.txt\\\" already exists.  Overwrite it?") !=
                                 std::string::npos;
        EXPECT_TRUE(named) << c.script;
        EXPECT_EQ(0, HeadlessUiExitStatus()) << HeadlessUiStopReason();
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        Notifications.clear();
    }
}

}  // namespace
