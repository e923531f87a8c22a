/*
 * Builds test archives and turns what a run leaves behind into lists that tests can compare.
 * Prepare writes the executable, loads its setup block and sets the destination, and the test then
 * starts the run itself. Afterwards one group of helpers filters the recorded Notifications, and
 * another searches the headless platform's log, where text is stored with escapes.
 */
#include "tests/extract/run_fixture.h"

#include <cstring>
#include <fstream>

FixtureEntry File(const std::string& name, const std::string& data, bool deflate) {
    FixtureEntry e;
    e.name = name;
    e.data = data;
    e.deflate = deflate;
    return e;
}

FixtureEntry Folder(const std::string& name) {
    FixtureEntry e;
    e.name = name;
    e.directory = true;
    e.attributes = 0;
    return e;
}

// The ASSERT leaves only this helper; the calling test goes on after a failure.
void MakeReadOnly(const char* dosPath) {
    DosRegisters regs{};
    DosSegments segs{};
    regs.ax = 0x4301;
    regs.cx = DOS_ATTR_READONLY;
    segs.ds = dosPath;
    ASSERT_EQ(0, DosCall(&regs, &segs));
}

void WriteableAgain(const char* dosPath) {
    DosRegisters regs{};
    DosSegments segs{};
    regs.ax = 0x4301;
    regs.cx = 0;
    segs.ds = dosPath;
    DosCall(&regs, &segs);
}

// Both lists are global: ScriptedOverwrite takes answers from the front of one and only adds to
// the other, so what a test leaves in them outlasts it.
std::vector<uint16_t> Answers;
std::vector<std::string> AskedFor;
uint16_t ScriptedOverwrite(const char* path) {
    AskedFor.push_back(path);
    if (Answers.empty()) return OVERWRITE_NO;
    uint16_t a = Answers.front();
    Answers.erase(Answers.begin());
    return a;
}

std::string Prose(size_t size, uint32_t seed) {
    static const char* words[] = {"archive ", "folder ", "entry ",    "window ",
                                  "bytes ",   "stored ", "deflated ", "setup\r\n"};
    std::string out;
    // Setting the low bit makes the seeds 4 and 5 give the same text.
    uint32_t x = seed | 1;
    while (out.size() < size) {
        x = x * 1103515245u + 12345u;
        // Bits 16 to 18 choose the word, because the lowest bits of such a generator repeat after
        // a few steps.
        out += words[(x >> 16) & 7];
    }
    out.resize(size);
    return out;
}

// A test that calls this again closes ArchiveHandle first.
void RunTest::Prepare(const std::vector<FixtureEntry>& entries, uint8_t confirm, const char* destination) {
    archive_ = BuildArchive(entries, SetupBlockBytes(confirm, "C:\\DEST", "", "Test", "Test archive"));
    InstallExecutable(archive_.bytes);
    LoadSetupBlock();
    ASSERT_GE(ArchiveHandle, 0);
    CreateDestinationFolder("C:\\DEST");
    // The setup block always names C:\DEST, so another destination is put in place last.
    strcpy(DestinationPath, destination);
}

void RunTest::Patch(uint32_t offset, const std::string& bytes) {
    // Opening for both reading and writing keeps the rest of the file; writing alone would empty
    // it.
    std::fstream f(HostPath("ARCHIVE.EXE"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

std::vector<std::string> RunTest::StatusTexts() const {
    std::vector<std::string> out;
    for (const Notification& n : Notifications)
        if (n.message == WM_SFX_PROGRESS && n.hasText) out.push_back(n.text);
    return out;
}

std::vector<WPARAM> RunTest::DoneValues() const {
    std::vector<WPARAM> out;
    for (const Notification& n : Notifications)
        if (n.message == WM_SFX_DONE) out.push_back(n.wParam);
    return out;
}

std::vector<std::string> RunTest::ErrorQuestions() const {
    std::vector<std::string> out;
    for (const std::string& line : HeadlessUiLogEvents("msgbox-open"))
        if (line.find("caption=\"" EXTRACTION_ERROR_CAPTION "\"") != std::string::npos) out.push_back(line);
    return out;
}

std::vector<std::string> RunTest::NotExtractedLines() const {
    std::vector<std::string> out;
    for (const std::string& line : HeadlessUiLogEvents("debug")) {
        size_t at = line.find("text=\"Not extracted: ");
        // Skips the 6 characters of text=" and drops the closing quote, hence 7 off the length.
        // Escapes stay in, so compare with Logged.
        if (at != std::string::npos) out.push_back(line.substr(at + 6, line.size() - at - 7));
    }
    return out;
}

// Puts a backslash before each backslash and quote: C:\DEST becomes C:\\DEST.
std::string RunTest::Logged(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

void RunTest::ExpectFileTimeAndAttributes(const char* dosPath, const FixtureEntry& e) {
    WORD attributes = 0, date = 0, time = 0;
    ASSERT_EQ(0, HeadlessFsGetInfo(dosPath, &attributes, &date, &time)) << dosPath;
    EXPECT_EQ(e.attributes, attributes) << dosPath;
    EXPECT_EQ(e.date, date) << dosPath;
    EXPECT_EQ(e.time, time) << dosPath;
}

INSTANTIATE_TEST_SUITE_P(BothWorlds, RunWorldTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("LongNames") : std::string("ShortNames");
                         });
