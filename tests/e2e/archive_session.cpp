/*
 * Runs the archive tools as separate processes and gives tests their exit status, output and log.
 * BuildArchive packs an input with mksfx; a Session then runs the result, with folders standing
 * for drives and a script file for the user, both passed through environment variables. RunProcess
 * does the work under both: it feeds input and drains output in one loop and ends a program that
 * runs too long. The log queries of a Session answer for its latest run.
 */
#include "tests/e2e/archive_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace e2e {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "archive-e2e-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) ADD_FAILURE() << "mkdtemp failed: " << strerror(errno);
    path_ = buffer.data();
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Extracted files may be read-only; removal needs write permission on
    // the folders only, which they keep.
    fs::remove_all(path_, ignored);
}

void WriteFile(const fs::path& path, const std::string& data) {
    // A bare file name has no parent path, and there is then no folder to make.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that can't be opened gives an empty string, not a failure, so a program that wrote no log
// shows up as an empty log.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The low bits of such a generator repeat after very few steps, so the lowest eight are dropped
// and 24 bits returned.
static uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

// The same size and seed give the same text each time. Whole words are added until the size is
// reached, and the last one is cut to fit.
std::string TextBytes(size_t size, unsigned seed) {
    static const char* const kWords[] = {"archive ", "folder ", "extract ", "setup ", "wizard ", "product ",
                                         "Lumora ",  "file ",   "the ",     "of ",    "and ",    "\r\n"};
    uint32_t state = seed * 2654435761u + 1;
    std::string out;
    out.reserve(size);
    while (out.size() < size) out += kWords[NextRandom(state) % (sizeof kWords / sizeof kWords[0])];
    out.resize(size);
    return out;
}

// Covers the full range 0 to 255, so zero bytes and line ends occur in the data too.
std::string NoiseBytes(size_t size, unsigned seed) {
    uint32_t state = seed * 2246822519u + 7;
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = (char)(NextRandom(state) & 0xFF);
    return out;
}

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& stdinText, int timeoutSeconds) {
    ProcessResult result;
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Settings inherited from the caller's shell must not steer the program; the ones a test
        // wants are added afterwards from `env`.
        if (entry.rfind("ARCHIVE_", 0) == 0 || entry.rfind("TEMP=", 0) == 0) continue;
        environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Points into the strings of `environment`, which must not grow after this, or the pointers
    // would dangle.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    int input[2], output[2];
    if (pipe(input) != 0 || pipe(output) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    // Standard error joins standard output in one pipe, so the result holds both in the order
    // written.
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    pid_t pid = 0;
    // Doesn't search PATH: argv[0] must be a path to the program.
    int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    // As long as this process held the write end, reading would never reach the end of the output.
    close(output[1]);
    if (spawned != 0) {
        close(input[1]);
        close(output[0]);
        ADD_FAILURE() << "cannot start " << argv[0] << ": " << strerror(spawned);
        return result;
    }

    // Feed standard input and drain the output together, so that neither
    // side can block the other.
    signal(SIGPIPE, SIG_IGN);
    // A pipe may take just part of the text at a time; this is where the next write goes on.
    size_t written = 0;
    // With nothing to send, closing at once lets the program see the end of its input.
    if (stdinText.empty()) {
        close(input[1]);
        input[1] = -1;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool killed = false;
    for (;;) {
        pollfd fds[2];
        int count = 0;
        fds[count++] = {output[0], POLLIN, 0};
        if (input[1] >= 0) fds[count++] = {input[1], POLLOUT, 0};
        // Wakes at least every 200 ms, so the deadline is checked even while the program is
        // silent.
        int ready = poll(fds, count, 200);
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            char buffer[65536];
            ssize_t n = read(output[0], buffer, sizeof buffer);
            // The end comes when the last holder of the write end has closed it.
            if (n <= 0) break;
            result.output.append(buffer, (size_t)n);
        }
        if (input[1] >= 0 && count > 1 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t n = write(input[1], stdinText.data() + written, stdinText.size() - written);
            if (n > 0) written += (size_t)n;
            // A write fails when the program has stopped reading. That ends the feeding but not
            // the run, whose output is still collected.
            if (n < 0 || written == stdinText.size()) {
                close(input[1]);
                input[1] = -1;
            }
        }
        // Kills once and goes on looping, so that output already in the pipe is still read.
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    if (input[1] >= 0) close(input[1]);
    close(output[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal is reported as 128 plus its number, as shells do: a program killed at the deadline
    // gives 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    if (killed) ADD_FAILURE() << argv[0] << " did not end within " << timeoutSeconds << " s";
    return result;
}

void BuildArchive(const fs::path& stub, const fs::path& input, const SetupOptions& setup, const fs::path& output) {
    std::vector<std::string> argv = {MKSFX_PATH, "--stub", stub.string()};
    if (setup.confirmOverwrite) argv.push_back("--confirm-overwrite");
    argv.insert(argv.end(), {"--folder", setup.folder, "--finish", setup.finish, "--title", setup.title,
                             "--description", setup.description, "-o", output.string(), input.string()});
    ProcessResult result = RunProcess(argv, {});
    // The assertion leaves this function only; a calling test goes on unless it checks for the
    // failure.
    ASSERT_EQ(result.status, 0) << "mksfx refused: " << result.output;
}

Session::Session(const fs::path& root) : root_(root) { Drive('C'); }

// Takes effect for runs started after the call. Asking again for the same letter returns the same
// folder.
fs::path Session::Drive(char letter) {
    fs::path folder = root_ / std::string(1, letter);
    fs::create_directories(folder);
    env_[std::string("ARCHIVE_DRIVE_") + letter] = folder.string();
    return folder;
}

int Session::Run(const fs::path& exe, const std::string& script) {
    // The number gives each run files of its own, so a log left by an earlier run is never read as
    // this one's.
    ++runs_;
    fs::path scriptFile = root_ / ("script-" + std::to_string(runs_) + ".txt");
    fs::path logFile = root_ / ("log-" + std::to_string(runs_) + ".txt");
    WriteFile(scriptFile, script);
    std::map<std::string, std::string> env = env_;
    env["ARCHIVE_USER"] = scriptFile.string();
    env["ARCHIVE_LOG"] = logFile.string();
    ProcessResult result = RunProcess({exe.string()}, env);
    output_ = result.output;
    log_.clear();
    std::istringstream lines(ReadFile(logFile));
    for (std::string line; std::getline(lines, line);) log_.push_back(line);
    return result.status;
}

std::vector<std::string> Session::Events(const std::string& word) const {
    std::vector<std::string> found;
    // The word must end where the line does or before a space: "file" finds "file a.txt" but not
    // "files 3".
    for (const std::string& line : log_)
        if (line.rfind(word, 0) == 0 && (line.size() == word.size() || line[word.size()] == ' ')) found.push_back(line);
    return found;
}

// A line must contain every part, in whatever order; an empty list of parts matches all lines.
std::vector<std::string> Session::LinesWith(const std::vector<std::string>& parts) const {
    std::vector<std::string> found;
    for (const std::string& line : log_) {
        bool all = true;
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) found.push_back(line);
    }
    return found;
}

bool Session::Contains(const std::string& part) const { return !LinesWith({part}).empty(); }

// Meant for failure messages: the log followed by what the program printed.
std::string Session::LogText() const {
    std::string text;
    for (const std::string& line : log_) text += line + "\n";
    return text + "--- output ---\n" + output_;
}

}  // namespace e2e
