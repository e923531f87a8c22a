// The extraction run on the headless platform, with archives made by code:
// the fixture and helpers the run's test files share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "archive/extract/extract.h"
#include "archive/platform/headless/headless_fs.h"
#include "archive/platform/headless/headless_ui.h"
#include "archive/ui/ui.h"
#include "tests/extract/archive_fixture.h"
#include "tests/extract/test_world.h"

FixtureEntry File(const std::string& name, const std::string& data, bool deflate = false);
FixtureEntry Folder(const std::string& name);

void MakeReadOnly(const char* dosPath);
void WriteableAgain(const char* dosPath);

// The overwrite question, answered from a list (No once it is spent).
extern std::vector<uint16_t> Answers;
extern std::vector<std::string> AskedFor;
uint16_t ScriptedOverwrite(const char* path);

// Text that compresses well but not to nothing.
std::string Prose(size_t size, uint32_t seed);

class RunTest : public ExtractWorld {
  public:
    // Builds the executable, loads it as the program does at start-up and
    // makes the destination folder.
    void Prepare(const std::vector<FixtureEntry>& entries, uint8_t confirm = 0, const char* destination = "C:\\DEST");

    // Patches the executable on disk (the open handle sees the change).
    void Patch(uint32_t offset, const std::string& bytes);

    std::vector<std::string> StatusTexts() const;
    std::vector<WPARAM> DoneValues() const;
    // The texts of the error questions shown, from the platform's log.
    std::vector<std::string> ErrorQuestions() const;
    // The entries named in the log as not extracted, in order.
    std::vector<std::string> NotExtractedLines() const;
    // A text as the log quotes it.
    static std::string Logged(const std::string& text);
    void ExpectFileTimeAndAttributes(const char* dosPath, const FixtureEntry& e);

    FixtureArchive archive_;
};

// The run in both long-name worlds (the parameter: long names supported).
class RunWorldTest : public RunTest, public ::testing::WithParamInterface<bool> {};
