// The archive executable end to end: built with mksfx from a product folder
// made here, run on the headless platform by scripts, checked through its
// event log and the files it leaves in the drive folders.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "tests/e2e/archive_session.h"
#include "tests/support/param_name.h"

namespace {

using e2e::fs::path;

// The product every scenario extracts: two folders and three files, in the
// order mksfx stores them (sorted, folders before their contents):
//   DATA/  DATA/BIG.DAT (noise: stored)  DOCS/  DOCS/GUIDE.TXT  README.TXT
const size_t kBigSize = 300000;
const size_t kGuideSize = 2345;
const size_t kReadmeSize = 1500;
const char kSummary[] = "This archive contains 5 file(s) totaling 303,845 bytes";

class WizardE2eTest : public ::testing::Test {
  protected:
    WizardE2eTest() : session_(tmp_.Path() / "run") {}

    void SetUp() override {
        product_ = tmp_.Path() / "product";
        e2e::WriteFile(product_ / "DATA" / "BIG.DAT", e2e::NoiseBytes(kBigSize, 1));
        e2e::WriteFile(product_ / "DOCS" / "GUIDE.TXT", e2e::TextBytes(kGuideSize, 2));
        e2e::WriteFile(product_ / "README.TXT", e2e::TextBytes(kReadmeSize, 3));
        setup_.title = "Install Lumora v3.0";
        setup_.description = "Lumora v3.0\nThe product notes.";
        setup_.folder = "C:\\DEST";
        setup_.finish = "C:\\DEST\\README.TXT";
    }

    // Builds the archive from the product with the set-up block in setup_.
    void Build() {
        exe_ = tmp_.Path() / ("archive-" + std::to_string(++builds_) + ".exe");
        e2e::BuildArchive(ARCHIVE_PATH, product_, setup_, exe_);
    }
    int Run(const std::string& script) {
        if (exe_.empty()) Build();
        return session_.Run(exe_, script);
    }
    path C() { return session_.Drive('C'); }

    // Every entry of the product is in folder, byte for byte.
    void ExpectAllExtracted(const path& folder) {
        ExpectFile(folder / "DATA" / "BIG.DAT", e2e::NoiseBytes(kBigSize, 1));
        ExpectFile(folder / "DOCS" / "GUIDE.TXT", e2e::TextBytes(kGuideSize, 2));
        ExpectFile(folder / "README.TXT", e2e::TextBytes(kReadmeSize, 3));
    }
    // The file holds exactly data (reported by size, not by content).
    static void ExpectFile(const path& file, const std::string& data) {
        std::string found = e2e::ReadFile(file);
        EXPECT_TRUE(found == data) << file << ": " << found.size() << " bytes, expected " << data.size()
                                   << (e2e::fs::exists(file) ? "" : " (missing)");
    }
    // The program ended normally, as the log says too, and no action was
    // refused or left waiting.
    void ExpectNormalEnd(int status) {
        EXPECT_EQ(status, 1) << session_.LogText();
        EXPECT_TRUE(session_.Contains("exit code=1")) << session_.LogText();
        EXPECT_TRUE(session_.Events("mismatch").empty()) << session_.LogText();
        EXPECT_TRUE(session_.Events("stall").empty()) << session_.LogText();
    }
    // The pages the wizard built, in order, told apart by their titles.
    std::vector<std::string> PagesPainted() {
        std::vector<std::string> pages;
        for (const std::string& line : session_.Events("text")) {
            for (const char* title :
                 {"Destination Directory", "Extracting Files", "Extraction Complete", "Install Lumora v3.0"}) {
                if (line.find("text=\"" + std::string(title) + "\"") != std::string::npos &&
                    (pages.empty() || pages.back() != title))
                    pages.push_back(title);
            }
        }
        return pages;
    }
    bool CompletePageShown() { return session_.Contains("text=\"Finish\""); }

    e2e::TempDir tmp_;
    e2e::Session session_;
    e2e::SetupOptions setup_;
    path product_;
    path exe_;
    int builds_ = 0;
};

const char kToDestination[] = "next\ndestination C:\\DEST\nnext\nanswer yes\n";

TEST_F(WizardE2eTest, FullRunThroughAllFourPages) {
    int status = Run(std::string(kToDestination) + "finish\n");
    ExpectNormalEnd(status);
    ExpectAllExtracted(C() / "DEST");
    EXPECT_EQ(session_.LinesWith({"text=\"" + std::string(kSummary) + "\""}).size(), 1u) << session_.LogText();
    EXPECT_EQ(PagesPainted(), (std::vector<std::string>{"Install Lumora v3.0", "Destination Directory",
                                                        "Extracting Files", "Extraction Complete"}))
        << session_.LogText();
    // The description shows its lines as stored, CR LF between them.
    EXPECT_EQ(session_.LinesWith({"create", "id=103", "text=\"Lumora v3.0\\r\\nThe product notes.\""}).size(), 1u)
        << session_.LogText();
    // One status line per entry, with the full target path, and the bar.
    for (const char* entry : {"DATA", "DATA\\\\BIG.DAT", "DOCS", "DOCS\\\\GUIDE.TXT", "README.TXT"})
        EXPECT_EQ(session_.LinesWith({"status", "text=\" Copying: C:\\\\DEST\\\\" + std::string(entry) + "\""}).size(),
                  1u)
            << entry << "\n"
            << session_.LogText();
    EXPECT_FALSE(session_.LinesWith({"fill", "id=104", "rgb=0,0,255"}).empty());
    // The printed pages show what the user sees.
    EXPECT_NE(session_.Output().find(kSummary), std::string::npos) << session_.Output();
    EXPECT_NE(session_.Output().find("Extraction Complete"), std::string::npos);
}

TEST_F(WizardE2eTest, GeometryOfThePagesFromTheLog) {
    ExpectNormalEnd(Run(std::string(kToDestination) + "finish\n"));
    auto has = [&](const std::vector<std::string>& parts) { return !session_.LinesWith(parts).empty(); };
    // The main window's client area is 480 x 300 pixels.
    EXPECT_TRUE(
        has({"create", "class=\"Calvento Self-Extracting Archive\"", "text=\"Calvento Self-Extracting Archive\""}))
        << session_.LogText();
    // Buttons at y = 266, 100 x 28; Back 152, Next 262, Cancel and Finish 372.
    EXPECT_TRUE(has({"create", "id=101", "text=\"Next >\"", "at=262,266 size=100x28"}));
    EXPECT_TRUE(has({"create", "id=100", "text=\"< Back\"", "at=152,266 size=100x28"}));
    EXPECT_TRUE(has({"create", "id=102", "text=\"Cancel\"", "at=372,266 size=100x28"}));
    EXPECT_TRUE(has({"create", "id=102", "text=\"Finish\"", "at=372,266 size=100x28"}));
    // Bottom rule at y = 254 from 6 to 474.
    EXPECT_TRUE(has({"line", "from=6,254 to=474,254", "width=2"}));
    // Destination edit at (20, 92), 440 x 26.
    EXPECT_TRUE(has({"create", "id=103", "class=\"EDIT\"", "at=20,92 size=440x26"}));
    // Summary line at y = 232 (B = 252, h = 16) and the second rule at 227,
    // centred in the page font's 6-pixel cells.
    std::vector<std::string> summary = session_.LinesWith({"text=\"" + std::string(kSummary) + "\""});
    ASSERT_EQ(summary.size(), 1u);
    std::string at = "at=" + std::to_string((480 - 6 * (int)strlen(kSummary)) / 2) + ",232 ";
    EXPECT_NE(summary[0].find(at), std::string::npos) << summary[0];
    EXPECT_TRUE(has({"line", "from=6,227 to=474,227"}));
    // The progress frame and status line of the extracting page.
    EXPECT_TRUE(has({"create", "id=104", "at=40,166 size=400x24", "style=0x50400007"}));
    EXPECT_TRUE(has({"create", "id=106", "at=40,120 size=400x20", "style=0x5080000C"}));
}

TEST_F(WizardE2eTest, CancelDuringTheRunConfirmed) {
    int status = Run(std::string(kToDestination) + "when Copying: C:\\DEST\\DATA\\BIG.DAT\ncancel\nabort cancel\n");
    ExpectNormalEnd(status);
    // The entry being written when Cancel was pressed is finished; the run
    // stops before the next one, and the complete page never comes.
    ExpectFile(C() / "DEST" / "DATA" / "BIG.DAT", e2e::NoiseBytes(kBigSize, 1));
    EXPECT_FALSE(e2e::fs::exists(C() / "DEST" / "README.TXT"));
    EXPECT_FALSE(e2e::fs::exists(C() / "DEST" / "DOCS" / "GUIDE.TXT"));
    EXPECT_FALSE(CompletePageShown()) << session_.LogText();
    EXPECT_TRUE(session_.Contains("text=\" Copy Canceled\"")) << session_.LogText();
    EXPECT_EQ(session_.LinesWith({"dialog-end", "template=107", "result=108"}).size(), 1u);
    EXPECT_TRUE(session_.Events("shell").empty());
}

TEST_F(WizardE2eTest, CancelDuringTheRunContinued) {
    int status =
        Run(std::string(kToDestination) + "when Copying: C:\\DEST\\DATA\\BIG.DAT\ncancel\nabort continue\nfinish\n");
    ExpectNormalEnd(status);
    EXPECT_EQ(session_.LinesWith({"dialog-end", "template=107", "result=109"}).size(), 1u) << session_.LogText();
    ExpectAllExtracted(C() / "DEST");
    EXPECT_TRUE(CompletePageShown());
    EXPECT_FALSE(session_.Contains("Copy Canceled"));
}

struct CloseCase {
    const char* name;
    const char* script;
    bool complete;
};
void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

class WizardCloseE2eTest : public WizardE2eTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(WizardCloseE2eTest, SystemMenuCloseEndsTheProgram) {
    int status = Run(GetParam().script);
    ExpectNormalEnd(status);
    EXPECT_TRUE(session_.Events("shell").empty()) << session_.LogText();
    EXPECT_EQ(CompletePageShown(), GetParam().complete);
    EXPECT_EQ(session_.LinesWith({"close", "text=\"Calvento Self-Extracting Archive\""}).size(), 1u)
        << session_.LogText();
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WizardCloseE2eTest,
    ::testing::Values(CloseCase{"OnWelcome", "close\n", false}, CloseCase{"OnDestination", "next\nclose\n", false},
                      CloseCase{"OnComplete", "next\ndestination C:\\DEST\nnext\nanswer yes\nclose\n", true},
                      // The end of the script is a Close as well.
                      CloseCase{"ByTheEndOfTheScript", "next\n", false}),
    ParamName());

TEST_F(WizardE2eTest, SystemMenuCloseDuringTheRunStopsIt) {
    int status = Run(std::string(kToDestination) + "when Copying: C:\\DEST\\DATA\\BIG.DAT\nclose\n");
    // The program ends by itself: no window left, no later entry extracted.
    ExpectNormalEnd(status);
    ExpectFile(C() / "DEST" / "DATA" / "BIG.DAT", e2e::NoiseBytes(kBigSize, 1));
    EXPECT_FALSE(e2e::fs::exists(C() / "DEST" / "DOCS"));
    EXPECT_FALSE(e2e::fs::exists(C() / "DEST" / "README.TXT"));
    EXPECT_FALSE(CompletePageShown());
    // Nothing was reported about files after the window went away.
    EXPECT_FALSE(session_.Contains("Copying: C:\\\\DEST\\\\DOCS")) << session_.LogText();
    // Nor was anything sent to the destroyed window's handle.
    EXPECT_TRUE(session_.Events("send-destroyed").empty()) << session_.LogText();
    // The only message box was the question about creating C:\DEST.
    std::vector<std::string> boxes = session_.Events("msgbox-open");
    ASSERT_EQ(boxes.size(), 1u) << session_.LogText();
    EXPECT_NE(boxes[0].find("caption=\"Destination Folder\""), std::string::npos);
}

TEST_F(WizardE2eTest, UnregisteredWindowClassEndsWithZeroShowingNothing) {
    session_.SetEnv("ARCHIVE_REGISTER_FAIL", "1");
    int status = Run("next\n");
    EXPECT_EQ(status, 0) << session_.LogText();
    EXPECT_TRUE(session_.Contains("exit code=0")) << session_.LogText();
    EXPECT_TRUE(session_.Events("create").empty()) << session_.LogText();
    EXPECT_TRUE(session_.Events("wait").empty()) << session_.LogText();
    EXPECT_FALSE(e2e::fs::exists(C() / "DEST"));
}

TEST_F(WizardE2eTest, MainWindowThatCannotBeCreatedEndsWithZero) {
    session_.SetEnv("ARCHIVE_CREATE_FAIL", "1");
    int status = Run("next\n");
    EXPECT_EQ(status, 0) << session_.LogText();
    EXPECT_TRUE(session_.Contains("exit code=0")) << session_.LogText();
    EXPECT_TRUE(session_.Events("wait").empty()) << session_.LogText();
    EXPECT_FALSE(e2e::fs::exists(C() / "DEST"));
}

TEST_F(WizardE2eTest, ScriptedSessionOpensAndAnswersEachDialog) {
    setup_.confirmOverwrite = true;
    e2e::WriteFile(C() / "DEST" / "README.TXT", "kept");
    e2e::WriteFile(C() / "DEST" / "DOCS" / "GUIDE.TXT", "old guide");
    int status =
        Run("next\nnext\nwhen Copying: C:\\DEST\\DATA\\BIG.DAT\ncancel\nabort continue\n"
            "overwrite yes\noverwrite no\nfinish\n");
    ExpectNormalEnd(status);
    // The abort question: its texts, centred, kept on top, and the answer.
    std::vector<std::string> abort = session_.LinesWith({"dialog-open", "template=107"});
    ASSERT_EQ(abort.size(), 1u) << session_.LogText();
    EXPECT_NE(abort[0].find("caption=\"Abort Extraction\""), std::string::npos);
    EXPECT_NE(abort[0].find("centred=1"), std::string::npos) << abort[0];
    EXPECT_NE(abort[0].find("topmost=1"), std::string::npos) << abort[0];
    EXPECT_TRUE(session_.Contains("text=\"The archive has not yet been fully extracted.\""));
    EXPECT_EQ(session_.LinesWith({"dialog-end", "template=107", "result=109"}).size(), 1u);
    // Two overwrite questions, in entry order, each with the whole path.
    std::vector<std::string> overwrite = session_.LinesWith({"dialog-open", "template=108"});
    ASSERT_EQ(overwrite.size(), 2u) << session_.LogText();
    for (const std::string& line : overwrite) {
        EXPECT_NE(line.find("caption=\"Confirm Overwrite\""), std::string::npos) << line;
        EXPECT_NE(line.find("centred=1"), std::string::npos) << line;
    }
    EXPECT_TRUE(
        session_.Contains("text=\"The file \\\"C:\\\\DEST\\\\DOCS\\\\GUIDE.TXT\\\" already exists.  Overwrite it?\""))
        << session_.LogText();
    EXPECT_TRUE(session_.Contains("text=\"The file \\\"C:\\\\DEST\\\\README.TXT\\\" already exists.  Overwrite it?\""));
    EXPECT_EQ(session_.LinesWith({"dialog-end", "template=108", "result=0"}).size(), 2u);
    // Yes replaced the guide; No kept the read-me.
    ExpectFile(C() / "DEST" / "DOCS" / "GUIDE.TXT", e2e::TextBytes(kGuideSize, 2));
    EXPECT_EQ(e2e::ReadFile(C() / "DEST" / "README.TXT"), "kept");
    ExpectFile(C() / "DEST" / "DATA" / "BIG.DAT", e2e::NoiseBytes(kBigSize, 1));
}

}  // namespace

// The destination field scrolls: a path longer than the field is typed and
// used whole (a field that stopped at its width made another folder).
// Without long names, names whose 8.3 forms collide are all extracted, the
// later ones under numeric tails that the status lines show.
TEST_F(WizardE2eTest, CollidingLongNamesAllLandInTheShortNameWorld) {
    std::map<std::string, std::string> files;
    for (int n : {40, 100, 7, 12})
        files["frames/left_frame_" + std::to_string(n) + ".htm"] = "frame " + std::to_string(n);
    files["Program Files/setup.ini"] = "files";
    files["Program Data/setup.ini"] = "data";
    files["HTML Tutorials.lnk"] = "short";
    files["HTML Tutorials - Non JavaScript version.lnk"] = "long";
    for (const auto& [name, data] : files) e2e::WriteFile(product_ / name, data);
    session_.SetEnv("ARCHIVE_WINVER", "3.10");
    int status = Run(std::string(kToDestination) + "finish\n");
    ExpectNormalEnd(status);

    // Every file's contents once under DEST, each under its own short name.
    std::multiset<std::string> found;
    for (const auto& entry : e2e::fs::recursive_directory_iterator(C() / "DEST")) {
        if (!entry.is_regular_file()) continue;
        std::string name = entry.path().filename().string();
        EXPECT_LE(name.size(), 12u) << name;
        found.insert(e2e::ReadFile(entry.path()));
    }
    std::multiset<std::string> expected;
    for (const auto& [name, data] : files) expected.insert(data);
    expected.insert(e2e::NoiseBytes(kBigSize, 1));
    expected.insert(e2e::TextBytes(kGuideSize, 2));
    expected.insert(e2e::TextBytes(kReadmeSize, 3));
    EXPECT_TRUE(found == expected) << found.size() << " files found, " << expected.size() << " expected";
    EXPECT_EQ(session_.LinesWith({"status", " as left_f~"}).size(), 3u) << session_.LogText();
    EXPECT_EQ(session_.LinesWith({"status", "Program Files as Progra~1"}).size(), 1u) << session_.LogText();
}
