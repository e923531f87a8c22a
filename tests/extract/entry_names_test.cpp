// Names Windows changes or cannot make: every call of the run names the one
// file Windows makes of an entry's name, a path that cannot be made is
// refused with its reason, and nothing of a failed entry stays behind.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"
#include "tests/support/log_query.h"

namespace {

FixtureEntry Entry(const std::string& name, const std::string& data) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    return e;
}

class EntryNamesTest : public ExtractWorld, public ::testing::WithParamInterface<bool> {
  protected:
    // Builds the archive (damage may patch it), loads it as the program
    // does and runs it into C:\DEST with the script answering the boxes.
    void Run(const std::vector<FixtureEntry>& entries, const std::string& script = "",
             const std::function<void(FixtureArchive&)>& damage = nullptr) {
        archive_ = BuildArchive(entries, SetupBlockBytes(0, "C:\\DEST", "", "Test", "Test archive"));
        if (damage) damage(archive_);
        InstallExecutable(archive_.bytes);
        LoadSetupBlock();
        ASSERT_GE(ArchiveHandle, 0);
        CreateDestinationFolder("C:\\DEST");
        strcpy(DestinationPath, "C:\\DEST");
        HeadlessUiSetScript(script.c_str());
        ExtractionRun();
        EXPECT_EQ(0, HeadlessUiExitStatus()) << LogText();
    }
    // The "Extraction Error" boxes shown, as the log has them.
    static std::vector<std::string> Boxes() { return EventsWith("msgbox-open", "caption", EXTRACTION_ERROR_CAPTION); }
    static std::vector<std::string> NotExtracted() {
        std::vector<std::string> out;
        for (const std::string& line : Events("debug", {"Not extracted: "})) out.push_back(Field(line, "text"));
        return out;
    }
    // Every file below the host folder, '/' between folders, sorted.
    std::vector<std::string> Tree(const std::string& relative) const {
        std::vector<std::string> out;
        for (const std::string& name : HostList(relative)) {
            std::string path = relative + "/" + name;
            if (HostIsFolder(path)) {
                for (const std::string& inner : Tree(path)) out.push_back(name + "/" + inner);
            } else {
                out.push_back(name);
            }
        }
        return out;
    }

    FixtureArchive archive_;
};

INSTANTIATE_TEST_SUITE_P(BothWorlds, EntryNamesTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("LongNames") : std::string("ShortNames");
                         });

// Each name lands whole, with its time, under the form the world gives it;
// nothing else appears.
TEST_P(EntryNamesTest, NamesWindowsChangesAreMadeAndFoundByEveryCall) {
    UseLongNames(GetParam());
    struct Case {
        std::string name;
        const char* longForm;   // on the host, long names
        const char* shortForm;  // on the host, 8.3 names
    };
    const Case cases[] = {
        {"name.", "name", "NAME"},
        {"trail../f.txt", "trail/f.txt", "TRAIL._/F.TXT"},
        {"sp ace /f.txt", "sp ace/f.txt", "SP_ACE_/F.TXT"},
        {"end. . /g.txt", "end/g.txt", "END.___/G.TXT"},
        {"file .txt ", "file .txt", "FILE_.TXT"},
        {"a?b.txt", "a_b.txt", "A_B.TXT"},
        {"c*d.txt", "c_d.txt", "C_D.TXT"},
        {"e<f>.txt", "e_f_.txt", "E_F_.TXT"},
        {"g|h.txt", "g_h.txt", "G_H.TXT"},
        {"i\"j.txt", "i_j.txt", "I_J.TXT"},
        {std::string("k\0l.txt", 7), "k_l.txt", "K_L.TXT"},
        {"m\x01n.txt", "m_n.txt", "M_N.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.longForm);
        FixtureEntry e = Entry(c.name, "data of " + std::string(c.longForm));
        e.time = 0x5C6A;
        e.date = 0x5A8F;
        Run({e});
        std::string onHost = GetParam() ? c.longForm : c.shortForm;
        EXPECT_EQ((std::vector<std::string>{onHost}), Tree("DEST"));
        EXPECT_EQ(e.data, ReadHostFile("DEST/" + onHost));
        EXPECT_TRUE(Boxes().empty()) << LogText();
        EXPECT_EQ(0, EntriesNotExtracted);
        WORD date = 0, time = 0;
        std::string dos = "C:\\DEST\\" + onHost;
        for (char& ch : dos)
            if (ch == '/') ch = '\\';
        ASSERT_EQ(0, HeadlessFsGetInfo(dos.c_str(), nullptr, &date, &time));
        EXPECT_EQ(e.date, date);
        EXPECT_EQ(e.time, time);
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        std::filesystem::remove_all(HostPath("DEST"));
        HeadlessUiClearLog();
    }
}

// A failed entry leaves nothing, whatever its name: the removal names the
// file the creation made.
TEST_P(EntryNamesTest, FailedEntryWithANameWindowsChangesLeavesNothing) {
    UseLongNames(GetParam());
    for (const char* name : {"bad.", "bad ", "dir./bad. .", "b?d"}) {
        SCOPED_TRACE(name);
        // The recorded CRC-32 does not match the data: the file is written
        // whole, then found not to be the entry.
        Run({Entry(name, std::string(3000, 'x')), Entry("ok.txt", "ok")}, "answer ok\n",
            [](FixtureArchive& a) { PutDword(a.bytes, a.centralOffsets[0] + ZIP_CENTRAL_CRC, 0x12345678); });
        std::vector<std::string> left = Tree("DEST");
        EXPECT_EQ((std::vector<std::string>{GetParam() ? "ok.txt" : "OK.TXT"}), left);
        EXPECT_EQ(1u, Boxes().size());
        EXPECT_EQ(1, EntriesNotExtracted);
        RtClose(ArchiveHandle);
        ArchiveHandle = -1;
        std::filesystem::remove_all(HostPath("DEST"));
        HeadlessUiClearLog();
    }
}

// A component of spaces alone names nothing Windows can make: it is refused
// as a name that leaves the destination is.
TEST_P(EntryNamesTest, ComponentOfSpacesAloneIsAnUnsafeName) {
    UseLongNames(GetParam());
    Run({Entry("a/ /b.txt", "b"), Entry(" ", "c"), Entry("ok.txt", "ok")});
    EXPECT_EQ((std::vector<std::string>{GetParam() ? "ok.txt" : "OK.TXT"}), Tree("DEST"));
    EXPECT_EQ((std::vector<std::string>{"Not extracted: C:\\DEST\\a\\ \\b.txt (unsafe name)",
                                        "Not extracted: C:\\DEST\\  (unsafe name)"}),
              NotExtracted());
}

// Without long names what has to fit 259 characters is the 8.3 path: long
// names of 253 and 260 characters whose 8.3 path is short are extracted; a
// path that does not fit even so is refused with its reason, once.
TEST_F(EntryNamesTest, ShortNamesJudgeTheMappedPathLength) {
    UseLongNames(false);
    std::string folder(60, 'f');
    std::string n253 = folder + "/" + folder + "/" + folder + "/" + std::string(253 - 3 * 61, 'a') + ".txt";
    std::string n260 = folder + "/" + folder + "/" + folder + "/" + std::string(260 - 3 * 61, 'b') + ".txt";
    ASSERT_EQ(257u, n253.size());
    ASSERT_EQ(264u, n260.size());
    std::string deep;
    for (int i = 0; i < 23; ++i) deep += "folder" + std::to_string(10 + i) + "/";  // 23 x 9 characters
    deep += "x.txt";  // the 8.3 path: 8 + 207 + 5 = 220, fits; with "y" 26 levels deep it does not
    std::string deeper;
    for (int i = 0; i < 31; ++i) deeper += "folder" + std::to_string(10 + i) + "/";
    deeper += "y.txt";
    Run({Entry(n253, "253"), Entry(n260, "260"), Entry(deep, "deep"), Entry(deeper, "deeper")}, "answer ok\n");
    EXPECT_EQ("253", ReadDosFile("C:\\DEST\\ffffffff\\ffffffff\\ffffffff\\aaaaaaaa.txt"));
    EXPECT_EQ("260", ReadDosFile("C:\\DEST\\ffffffff\\ffffffff\\ffffffff\\bbbbbbbb.txt"));
    std::string deepDos = "C:\\DEST\\" + deep;
    for (char& c : deepDos)
        if (c == '/') c = '\\';
    EXPECT_EQ("deep", ReadDosFile(deepDos.c_str()));
    std::vector<std::string> boxes = Boxes();
    ASSERT_EQ(1u, boxes.size()) << LogText();
    EXPECT_NE(std::string::npos, Field(boxes[0], "text").find("(" REASON_PATH_TOO_LONG ")")) << boxes[0];
    EXPECT_EQ("ok,cancel", Field(boxes[0], "buttons"));
    EXPECT_EQ(1, EntriesNotExtracted);
    EXPECT_STREQ("C:\\DEST", DestinationPath);
}

}  // namespace
