// The platform as an executable: main.cpp with the environment, the script
// from a file or standard input, the log file, the printed windows and the
// exit statuses. Runs headless_ui_probe (probe_main.cpp).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs a built executable through the shell and judges it from outside, by its exit status and the
// files it leaves. Before each test SetUp makes a temporary directory; a test may write a script
// there, then starts the program with that directory as current, so relative names in the
// environment settings mean files in it. The log, the output and the error text are read back only
// after Run has returned. A file that is not there reads as empty, so a test that indexes log
// lines has to check their number first.
class ProgramTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "headless-ui-program-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string itself, so the pattern must be writable,
        // and it holds the real directory name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Write(const std::string& name, const std::string& text) { std::ofstream(dir + "/" + name) << text; }
    std::string Read(const std::string& name) {
        std::ifstream in(dir + "/" + name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> Lines(const std::string& name) {
        std::vector<std::string> out;
        std::ifstream in(dir + "/" + name);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
    // Runs the probe with the environment settings and returns its status.
    int Run(const std::string& env, const std::string& args = "", const std::string& input = "") {
        // The -u options drop the two settings a developer's shell may have exported; otherwise
        // the test for standard input could read a script file instead. The settings and arguments
        // reach the shell unquoted, so "one two" arrives as two arguments.
        std::string command = "cd " + dir + " && env -u ARCHIVE_USER -u ARCHIVE_LOG " + env + " " + PROBE_PATH + " " +
                              args + " > out.txt 2> err.txt";
        if (!input.empty()) {
            Write("in.txt", input);
            command += " < in.txt";
        } else {
            // An empty input means an immediate end of file, not the terminal of whoever runs the
            // tests, where a read could block.
            command += " < /dev/null";
        }
        int status = std::system(command.c_str());
        // std::system gives a wait status, not an exit code. An abnormal end gives -1, which no
        // exit status from 0 to 255 can equal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir;
};

TEST_F(ProgramTest, ScriptFileLogAndNormalEnd) {
    Write("script.txt", "next\nanswer yes\noverwrite all\ncancel\n");
    EXPECT_EQ(Run("ARCHIVE_USER=script.txt ARCHIVE_LOG=log.txt", "one two"), 1);
    std::vector<std::string> log = Lines("log.txt");
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log.front(), "start screen=640x480 dpi=96 units=8x16 script=\"script.txt\"");
    EXPECT_EQ(log.back(), "exit code=1");
    // The count of live objects must stand directly before the exit line, hence the index from the
    // end.
    EXPECT_EQ(log[log.size() - 2], "gdi-objects live=0");
    std::string all = Read("log.txt");
    EXPECT_NE(all.find("create hwnd=1 id=0 class=\"Probe\" text=\"Probe one two\""), std::string::npos);
    EXPECT_NE(all.find("msgbox-end hwnd="), std::string::npos);
    EXPECT_NE(all.find("dialog-end template=108 result=114"), std::string::npos);
    // The answer "all" has to come back to the program as the dialog's result 114, which the
    // program then writes in its own status line.
    EXPECT_NE(all.find("status hwnd=4 id=106 text=\"overwrite answer 114\""), std::string::npos);
    std::string out = Read("out.txt");
    EXPECT_NE(out.find("=== Probe one two ===\n"), std::string::npos);
    EXPECT_NE(out.find("=== Message: Probe ===\n"), std::string::npos);
    EXPECT_NE(out.find("=== Confirm Overwrite === (dialog 108)\n"), std::string::npos);
    EXPECT_NE(out.find("The file \"X\" already exists."), std::string::npos);
    EXPECT_NE(out.find("> overwrite all\n"), std::string::npos);
    EXPECT_NE(out.find("actions: overwrite yes|all|no, key enter, key escape\n"), std::string::npos);
    EXPECT_EQ(Read("err.txt"), "");
}

TEST_F(ProgramTest, ScriptFromStandardInput) {
    EXPECT_EQ(Run("ARCHIVE_LOG=log.txt", "", "next\nanswer no\ncancel\n"), 1);
    std::vector<std::string> log = Lines("log.txt");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "start screen=640x480 dpi=96 units=8x16 script=stdin");
    EXPECT_EQ(log.back(), "exit code=1");
}

TEST_F(ProgramTest, EndOfScriptClosesTheWindow) {
    Write("script.txt", "");
    EXPECT_EQ(Run("ARCHIVE_USER=script.txt ARCHIVE_LOG=log.txt"), 1);
    std::string all = Read("log.txt");
    EXPECT_NE(all.find("script-end line=0\n"), std::string::npos);
    EXPECT_NE(all.find("close hwnd=1 id=0"), std::string::npos);
}

TEST_F(ProgramTest, MismatchEndsWithStatusThree) {
    Write("script.txt", "next\noverwrite yes\n");
    EXPECT_EQ(Run("ARCHIVE_USER=script.txt ARCHIVE_LOG=log.txt"), 3);
    std::vector<std::string> log = Lines("log.txt");
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "exit code=3");
    EXPECT_EQ(log[log.size() - 2].rfind("mismatch line=2 action=\"overwrite yes\" reason=", 0), 0u);
    EXPECT_NE(Read("err.txt").find("does not fit"), std::string::npos);
}

TEST_F(ProgramTest, UnreadableScriptEndsWithStatusFour) {
    EXPECT_EQ(Run("ARCHIVE_USER=missing.txt ARCHIVE_LOG=log.txt"), 4);
    EXPECT_NE(Read("err.txt").find("missing.txt"), std::string::npos);
    // The log is finished with its exit line even when the script cannot be opened.
    EXPECT_EQ(Lines("log.txt").back(), "exit code=4");
}

TEST_F(ProgramTest, RegisterClassFailureGivesTheProgramsZero) {
    EXPECT_EQ(Run("ARCHIVE_REGISTER_FAIL=1 ARCHIVE_LOG=log.txt"), 0);
    EXPECT_EQ(Lines("log.txt").back(), "exit code=0");
}

TEST_F(ProgramTest, NoLogWithoutArchiveLog) {
    Write("script.txt", "cancel\n");
    EXPECT_EQ(Run("ARCHIVE_USER=script.txt"), 1);
    EXPECT_FALSE(std::filesystem::exists(dir + "/log.txt"));
}

}  // namespace
