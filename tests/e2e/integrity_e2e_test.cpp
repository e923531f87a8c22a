// What the archive executable says about what it could not extract: damaged
// entries, methods it does not have, a full drive, an archive in the ZIP64
// form. The archives are made by mksfx and then damaged here.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "tests/e2e/archive_session.h"

namespace {

using e2e::fs::path;

uint32_t Dword(const std::string& b, size_t at) {
    return (uint32_t)(uint8_t)b[at] | (uint32_t)(uint8_t)b[at + 1] << 8 | (uint32_t)(uint8_t)b[at + 2] << 16 |
           (uint32_t)(uint8_t)b[at + 3] << 24;
}
uint16_t Word(const std::string& b, size_t at) { return (uint16_t)((uint8_t)b[at] | (uint8_t)b[at + 1] << 8); }

// Where the records of an executable's ZIP lie (its offsets are absolute).
struct Layout {
    size_t end = 0;
    std::map<std::string, size_t> central;  // by name
};

Layout Read(const std::string& exe) {
    Layout l;
    l.end = exe.rfind(std::string("PK\x05\x06", 4));
    size_t at = Dword(exe, l.end + 16);
    for (uint16_t i = 0; i < Word(exe, l.end + 10); ++i) {
        uint16_t name = Word(exe, at + 28);
        l.central[exe.substr(at + 46, name)] = at;
        at += 46 + name + Word(exe, at + 30) + Word(exe, at + 32);
    }
    return l;
}

// The first byte of an entry's data.
size_t DataOf(const std::string& exe, size_t central) {
    size_t local = Dword(exe, central + 42);
    return local + 30 + Word(exe, local + 26) + Word(exe, local + 28);
}

class IntegrityE2eTest : public ::testing::Test {
  protected:
    IntegrityE2eTest() : session_(tmp_.Path() / "run") {}

    // Builds an archive of the named files (text, so that they deflate) and
    // returns the executable's bytes.
    std::string Build(const std::vector<std::string>& names) {
        path product = tmp_.Path() / "product";
        unsigned seed = 0;
        for (const std::string& name : names) e2e::WriteFile(product / name, e2e::TextBytes(20000, ++seed));
        e2e::SetupOptions setup;
        setup.title = "Integrity";
        setup.folder = "C:\\DEST";
        exe_ = tmp_.Path() / "archive.exe";
        e2e::BuildArchive(ARCHIVE_PATH, product, setup, exe_);
        return e2e::ReadFile(exe_);
    }
    void Save(const std::string& bytes) { e2e::WriteFile(exe_, bytes); }
    // Log lines with the text, quoted as the log quotes it.
    size_t Said(const std::string& word, const std::string& text) {
        return session_.LinesWith({word, "text=\"" + text + "\""}).size();
    }

    e2e::TempDir tmp_;
    e2e::Session session_;
    path exe_;
};

const char kToDestination[] = "next\nnext\nanswer yes\n";

TEST_F(IntegrityE2eTest, DamagedAndUnsupportedEntriesAreNotExtractedAndTheEndSaysSo) {
    std::string exe = Build({"DAMAGED.TXT", "GOOD.TXT", "ODD.TXT"});
    Layout l = Read(exe);
    // One bit of the damaged entry's data; the odd one claims bzip2.
    size_t data = DataOf(exe, l.central.at("DAMAGED.TXT"));
    exe[data + 100] ^= 0x04;
    exe[l.central.at("ODD.TXT") + 10] = 12;
    Save(exe);

    int status = session_.Run(exe_, std::string(kToDestination) + "answer ok\nanswer ok\nfinish\n");
    EXPECT_EQ(status, 1) << session_.LogText();
    path dest = session_.Drive('C') / "DEST";
    EXPECT_EQ(e2e::ReadFile(dest / "GOOD.TXT"), e2e::TextBytes(20000, 2));
    EXPECT_FALSE(e2e::fs::exists(dest / "DAMAGED.TXT"));
    EXPECT_FALSE(e2e::fs::exists(dest / "ODD.TXT"));
    // No retry can mend what the archive holds damaged: OK and Cancel.
    EXPECT_EQ(session_
                  .LinesWith({"msgbox-open",
                              "C:\\\\DEST\\\\DAMAGED.TXT cannot be extracted (the file is damaged "
                              "in the archive).",
                              "buttons=ok,cancel"})
                  .size(),
              1u)
        << session_.LogText();
    EXPECT_EQ(session_
                  .LinesWith({"msgbox-open",
                              "C:\\\\DEST\\\\ODD.TXT cannot be extracted (it uses compression "
                              "method 12, which is not supported)."})
                  .size(),
              1u)
        << session_.LogText();
    // The complete page counts them, the log names them.
    EXPECT_EQ(Said("text", "2 file(s) could not be extracted from the archive."), 1u) << session_.LogText();
    EXPECT_EQ(Said("text", "The files have been successfully extracted from the archive."), 0u);
    EXPECT_EQ(Said("debug", "Not extracted: C:\\\\DEST\\\\DAMAGED.TXT (the file is damaged in the archive)"), 1u)
        << session_.LogText();
    EXPECT_EQ(Said("debug",
                   "Not extracted: C:\\\\DEST\\\\ODD.TXT (it uses compression method 12, which is not "
                   "supported)"),
              1u)
        << session_.LogText();
}

TEST_F(IntegrityE2eTest, FullDriveLeavesNoFileCutShort) {
    Build({"A.TXT", "B.TXT", "C.TXT"});
    // Room for the first file and a part of the second.
    session_.SetEnv("ARCHIVE_FULL_C", "30000");
    int status = session_.Run(exe_, std::string(kToDestination) + "answer no\nanswer no\nfinish\n");
    EXPECT_EQ(status, 1) << session_.LogText();
    path dest = session_.Drive('C') / "DEST";
    EXPECT_EQ(e2e::ReadFile(dest / "A.TXT"), e2e::TextBytes(20000, 1));
    EXPECT_FALSE(e2e::fs::exists(dest / "B.TXT"));
    EXPECT_FALSE(e2e::fs::exists(dest / "C.TXT"));
    EXPECT_EQ(session_.LinesWith({"msgbox-open", "(the disk might be full)"}).size(), 2u) << session_.LogText();
    EXPECT_EQ(Said("text", "2 file(s) could not be extracted from the archive."), 1u) << session_.LogText();
}

TEST_F(IntegrityE2eTest, ArchivesThatCannotBeReadAreRefusedAtStartUp) {
    const std::string good = Build({"A.TXT", "B.TXT"});
    const Layout l = Read(good);
    struct Case {
        const char* what;
        std::string exe;
        const char* reason;
    };
    std::vector<Case> cases;
    // A download cut short: the end record is gone.
    cases.push_back({"cut", good.substr(0, l.central.at("B.TXT")), "it is incomplete or damaged"});
    {
        // The directory's offset misses its first header.
        std::string exe = good;
        exe[l.end + 16] = (char)(exe[l.end + 16] + 3);
        cases.push_back({"missed directory", exe, "it is incomplete or damaged"});
    }
    {
        std::string exe = good;
        for (int i = 0; i < 4; ++i) exe[l.end + 16 + i] = '\xFF';  // the directory's offset would be in a ZIP64 record
        cases.push_back({"ZIP64 values without a ZIP64 end record", exe, "it is incomplete or damaged"});
    }
    for (const Case& c : cases) {
        Save(c.exe);
        int status = session_.Run(exe_, "answer ok\n");
        EXPECT_EQ(status, 0) << c.what << session_.LogText();
        std::string text = std::string("The self-extractor cannot read this archive (") + c.reason + ").";
        EXPECT_EQ(session_.LinesWith({"msgbox-open", text}).size(), 1u) << c.what << session_.LogText();
        EXPECT_TRUE(session_.LinesWith({"create", "Calvento Self-Extracting Archive", "class=\"Calvento"}).empty())
            << c.what << session_.LogText();
        EXPECT_FALSE(e2e::fs::exists(session_.Drive('C') / "DEST")) << c.what;
    }
}

}  // namespace
