// Runs the built archive program the way a user meets it: an executable made
// by mksfx from a product folder, started with its DOS drives on fresh host
// folders, driven by a script, its event log read back afterwards.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

// A fresh folder under the temp directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& Path() const { return path_; }

  private:
    fs::path path_;
};

void WriteFile(const fs::path& path, const std::string& data);
std::string ReadFile(const fs::path& path);
// Deterministic bytes: text that deflates well, or noise that does not.
std::string TextBytes(size_t size, unsigned seed);
std::string NoiseBytes(size_t size, unsigned seed);

struct ProcessResult {
    int status = -1;     // exit status, or 128 + signal
    std::string output;  // standard output and standard error
};

// Runs argv[0] with the environment of this process minus every ARCHIVE_*
// variable and TEMP, plus env. stdinText is fed to standard input. A program
// that does not end within timeoutSeconds is killed (status 128 + 9), so a
// hang fails the test instead of stalling the suite.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                         const std::string& stdinText = "", int timeoutSeconds = 120);

// The set-up block of an archive built by mksfx.
struct SetupOptions {
    std::string folder;
    std::string finish;
    std::string title;
    std::string description;
    bool confirmOverwrite = false;
};

// Builds output from input (a folder or a ZIP) with the given stub; the
// test fails when mksfx refuses.
void BuildArchive(const fs::path& stub, const fs::path& input, const SetupOptions& setup, const fs::path& output);

// One run of an archive executable on the headless platform.
class Session {
  public:
    // drive C is <root>/C; more drives on request.
    explicit Session(const fs::path& root);
    fs::path Drive(char letter);  // creates <root>/<letter> and maps it
    void SetEnv(const std::string& name, const std::string& value) { env_[name] = value; }
    void UnsetEnv(const std::string& name) { env_.erase(name); }

    // Runs exe with the script as ARCHIVE_USER; returns its exit status.
    int Run(const fs::path& exe, const std::string& script);

    const std::vector<std::string>& Log() const { return log_; }
    const std::string& Output() const { return output_; }
    // Log lines that begin with word (followed by a space or the end).
    std::vector<std::string> Events(const std::string& word) const;
    // Log lines that contain every one of the parts.
    std::vector<std::string> LinesWith(const std::vector<std::string>& parts) const;
    bool Contains(const std::string& part) const;
    // The whole log as one text, for failure messages.
    std::string LogText() const;

  private:
    fs::path root_;
    std::map<std::string, std::string> env_;
    std::vector<std::string> log_;
    std::string output_;
    int runs_ = 0;
};

}  // namespace e2e
