// extract_bench: how fast the archive program extracts a product tree on the
// headless platform, against unzip and bsdtar on the same ZIP.
//
// This is the test platform's own figure: users run the Windows stub, whose
// speed bench/wine/wine_extract_bench.sh measures and which is the goal. The
// headless platform asks the host for every DOS call as Windows asks its file
// system, with no buffering of its own, so a change here that speeds the
// program (fewer calls, bigger writes) usually shows under Wine too; one that
// speeds only the headless platform helps no user.
//
// Two trees are generated: a small one (about 500 entries, 2.5 MB, half the
// files stored, half deflated) and one 40 times larger. Each is built into
// two archive executables whose entries carry the attributes real writers
// store: one by mksfx from the folder (archive bit on every file), one by
// mksfx from a ZIP that Info-ZIP's zip made of the folder (no DOS bits, the
// host mode above them, Info-ZIP's extra fields). Each tool then extracts
// each archive into a fresh, empty folder, after a warm-up, several times in
// this one run; the file system is synced before each timed run and the
// tree of the one before is removed outside the timing. Medians are printed
// per archive, and last the line
//   extract-headless: ratio-to-unzip R-small R-large bsdtar-to-unzip B-small B-large
// where R is our time divided by unzip's and B bsdtar's divided by unzip's,
// each over both archives of the size (the sum of their medians).
//
// Then the 8.3 world at scale: COLLISION_NAMES long names in one folder that
// share their 8.3 form (left_frame_00001.htm ...), so that where long names
// are not supported every one but the first takes a numeric tail. The
// program extracts that archive as Windows 3.95 and as Windows 3.10, and
// the last line is
//   extract-collisions: names N long S-long short S-short ratio-short-to-long R
// (medians in seconds; R is the 8.3 world's time over the long-name world's).
//
// Takes no arguments. EXTRACT_BENCH_RUNS overrides the number of timed runs.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

uint32_t NextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
}

void WriteBytes(const fs::path& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), (std::streamsize)data.size());
}

// Text that deflates well (a product's documents and scripts).
std::string TextBytes(size_t size, uint32_t& state) {
    static const char* const kWords[] = {"install ", "product ", "folder ", "driver ", "setup ", "version ", "Lumora ",
                                         "the ",     "of ",      "and ",    "to ",     "file ",  "= 1\r\n",  "\r\n"};
    std::string out;
    out.reserve(size + 16);
    while (out.size() < size) out += kWords[NextRandom(state) % (sizeof kWords / sizeof kWords[0])];
    out.resize(size);
    return out;
}

// Bytes that do not deflate (a product's compressed images and binaries), so
// that mksfx stores them.
std::string NoiseBytes(size_t size, uint32_t& state) {
    std::string out(size, '\0');
    for (size_t i = 0; i < size; ++i) out[i] = (char)(NextRandom(state) & 0xFF);
    return out;
}

struct TreeStats {
    int files = 0;
    int folders = 0;
    uint64_t bytes = 0;
};

// One product: 20 folders in two levels and 480 files of 1 to 9.5 KB,
// alternately text and noise: about 2.5 MB.
void MakeProduct(const fs::path& root, uint32_t seed, TreeStats& stats) {
    uint32_t state = seed * 2654435761u + 12345;
    const int kTop = 4, kSub = 4, kFilesPerFolder = 24;
    int fileNumber = 0;
    for (int t = 0; t < kTop; ++t) {
        fs::path top = root / ("PART" + std::to_string(t));
        fs::create_directories(top);
        ++stats.folders;
        for (int s = 0; s <= kSub; ++s) {
            fs::path folder = s == 0 ? top : top / ("SUB" + std::to_string(s));
            if (s != 0) {
                fs::create_directories(folder);
                ++stats.folders;
            }
            for (int f = 0; f < kFilesPerFolder; ++f, ++fileNumber) {
                size_t size = 1024 + NextRandom(state) % 8704;
                bool text = fileNumber % 2 == 0;
                std::string name = (text ? "DOC" : "BIN") + std::to_string(f) + (text ? ".TXT" : ".DAT");
                WriteBytes(folder / name, text ? TextBytes(size, state) : NoiseBytes(size, state));
                ++stats.files;
                stats.bytes += size;
            }
        }
    }
}

struct Tools {
    std::string archive, mksfx, unzip, bsdtar;
};

std::string FindOnPath(const char* name) {
    const char* path = getenv("PATH");
    std::string list = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        fs::path candidate = fs::path(list.substr(start, end - start)) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return "";
}

// Runs argv with stdout and stderr discarded; returns the exit status.
int Run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("ARCHIVE_", 0) == 0) continue;
        environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp, argp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    for (std::string& arg : args) argp.push_back(arg.data());
    argp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Case {
    std::string name;    // "small", "large"
    std::string writer;  // "mksfx", "zip"
    fs::path exe;
    TreeStats stats;
    int runs;
};

// The three ways of extracting one archive into an empty folder. Each
// returns false when the tool failed.
class Extractors {
  public:
    Extractors(const Tools& tools, const fs::path& work) : tools_(tools), work_(work) {}

    // The archive program, scripted through the whole wizard into C:\OUT,
    // as the Windows version winver.
    bool Archive(const fs::path& exe, const fs::path& destination, const char* winver = "3.95") {
        fs::path drive = destination.parent_path();
        std::string script =
            "next\ndestination C:\\" + destination.filename().string() + "\nnext\nanswer yes\nfinish\n";
        fs::path scriptFile = work_ / "script.txt";
        WriteBytes(scriptFile, script);
        int status = Run(
            {exe.string()},
            {{"ARCHIVE_DRIVE_C", drive.string()}, {"ARCHIVE_USER", scriptFile.string()}, {"ARCHIVE_WINVER", winver}});
        return status == 1;
    }
    bool Unzip(const fs::path& exe, const fs::path& destination) {
        fs::create_directories(destination);
        int status = Run({tools_.unzip, "-qo", exe.string(), "-d", destination.string()});
        return status == 0 || status == 1;  // 1: warnings (the program in front of the ZIP)
    }
    bool Bsdtar(const fs::path& exe, const fs::path& destination) {
        fs::create_directories(destination);
        return Run({tools_.bsdtar, "-xf", exe.string(), "-C", destination.string()}) == 0;
    }

  private:
    const Tools& tools_;
    fs::path work_;
};

const int COLLISION_NAMES = 50000;

// The colliding names' archive, extracted as both worlds; false when a run
// failed or did not leave every file.
bool MeasureCollisions(const Tools& tools, Extractors& extract, const fs::path& work, int runs) {
    fs::path tree = work / "tree-collisions" / "PRODUCT";
    fs::path frames = tree / "frames";
    fs::create_directories(frames);
    for (int i = 1; i <= COLLISION_NAMES; ++i) {
        char name[32];
        snprintf(name, sizeof name, "left_frame_%05d.htm", i);
        WriteBytes(frames / name, std::to_string(i));
    }
    fs::path exe = work / "collisions.exe";
    if (Run({tools.mksfx, "--stub", tools.archive, "--folder", "C:\\OUT", "-o", exe.string(), tree.string()}) != 0) {
        fprintf(stderr, "extract_bench: mksfx failed on the colliding names\n");
        return false;
    }
    fs::remove_all(tree.parent_path());
    std::map<std::string, std::vector<double>> times;
    int folderNumber = 0;
    for (int round = 0; round <= runs; ++round) {  // round 0 warms up
        for (const char* winver : {"3.95", "3.10"}) {
            fs::path drive = work / ("collide" + std::to_string(folderNumber++));
            fs::create_directories(drive);
            sync();
            auto start = std::chrono::steady_clock::now();
            bool ok = extract.Archive(exe, drive / "OUT", winver);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            size_t files = 0;
            std::error_code ec;
            for (auto& entry : fs::recursive_directory_iterator(drive, ec)) files += entry.is_regular_file();
            fs::remove_all(drive);
            if (!ok || files != (size_t)COLLISION_NAMES) {
                fprintf(stderr, "extract_bench: the colliding names as Windows %s: %zu of %d files\n", winver, files,
                        COLLISION_NAMES);
                return false;
            }
            if (round > 0) times[winver].push_back(seconds);
        }
    }
    double longNames = Median(times["3.95"]);
    double shortNames = Median(times["3.10"]);
    printf("extract-collisions: names %d long %.3f short %.3f ratio-short-to-long %.2f\n", COLLISION_NAMES, longNames,
           shortNames, shortNames / longNames);
    return true;
}

uint64_t TreeBytes(const fs::path& root) {
    uint64_t total = 0;
    std::error_code ec;
    for (auto& entry : fs::recursive_directory_iterator(root, ec))
        if (entry.is_regular_file()) total += entry.file_size();
    return total;
}

}  // namespace

int main() {
    Tools tools;
    tools.archive = ARCHIVE_PATH;
    tools.mksfx = MKSFX_PATH;
    tools.unzip = FindOnPath("unzip");
    tools.bsdtar = FindOnPath("bsdtar");
    if (tools.unzip.empty() || tools.bsdtar.empty()) {
        fprintf(stderr, "extract_bench: needs unzip and bsdtar (Debian: unzip, libarchive-tools)\n");
        return 1;
    }
    int runs = 5;
    if (const char* text = getenv("EXTRACT_BENCH_RUNS")) runs = std::max(1, atoi(text));

    std::string tmp = (fs::temp_directory_path() / "extract-bench-XXXXXX").string();
    std::vector<char> buffer(tmp.begin(), tmp.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) {
        perror("extract_bench: mkdtemp");
        return 1;
    }
    fs::path work = buffer.data();

    std::vector<Case> cases;
    for (int scale : {1, 40}) {
        Case c;
        c.name = scale == 1 ? "small" : "large";
        c.runs = scale == 1 ? runs * 2 + 1 : runs;
        fs::path tree = work / ("tree-" + c.name) / "PRODUCT";
        fs::create_directories(tree);
        if (scale == 1) {
            MakeProduct(tree, 1, c.stats);
        } else {
            for (int i = 0; i < scale; ++i) {
                fs::path copy = tree / ("SET" + std::to_string(i));
                fs::create_directories(copy);
                ++c.stats.folders;
                MakeProduct(copy, 100 + i, c.stats);
            }
        }
        fs::path zip = work / (c.name + ".zip");
        std::string zipCommand = "cd '" + tree.string() + "' && zip -q -r '" + zip.string() + "' .";
        if (system(zipCommand.c_str()) != 0) {
            fprintf(stderr, "extract_bench: zip failed on the %s tree\n", c.name.c_str());
            fs::remove_all(work);
            return 1;
        }
        for (const char* writer : {"mksfx", "zip"}) {
            c.writer = writer;
            c.exe = work / (c.name + "-" + c.writer + ".exe");
            const fs::path input = c.writer == "zip" ? zip : tree;
            int status = Run({tools.mksfx, "--stub", tools.archive, "--folder", "C:\\OUT", "--title",
                              "Benchmark " + c.name, "-o", c.exe.string(), input.string()});
            if (status != 0) {
                fprintf(stderr, "extract_bench: mksfx failed on the %s tree (%s)\n", c.name.c_str(), writer);
                fs::remove_all(work);
                return 1;
            }
            printf("extract %s %s: %d files, %d folders, %.1f MB, archive %.1f MB\n", c.name.c_str(), writer,
                   c.stats.files, c.stats.folders, c.stats.bytes / 1e6, fs::file_size(c.exe) / 1e6);
            fflush(stdout);
            cases.push_back(c);
        }
        fs::remove_all(tree.parent_path());
        fs::remove(zip);
    }

    Extractors extract(tools, work);
    std::map<std::string, double> sums;  // per size and tool: the sum of the medians
    bool failed = false;
    for (const Case& c : cases) {
        std::map<std::string, std::vector<double>> times;
        const char* const kTools[] = {"archive", "unzip", "bsdtar"};
        int folderNumber = 0;
        for (int round = 0; round <= c.runs && !failed; ++round) {  // round 0 warms up
            for (const char* tool : kTools) {
                fs::path drive = work / ("drive" + std::to_string(folderNumber++));
                fs::create_directories(drive);
                fs::path destination = drive / "OUT";
                // What the run before wrote goes to the disk now, not while
                // this one runs.
                sync();
                auto start = std::chrono::steady_clock::now();
                bool ok = strcmp(tool, "archive") == 0 ? extract.Archive(c.exe, destination)
                          : strcmp(tool, "unzip") == 0 ? extract.Unzip(c.exe, destination)
                                                       : extract.Bsdtar(c.exe, destination);
                double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                uint64_t bytes = TreeBytes(destination);
                if (!ok || bytes != c.stats.bytes) {
                    fprintf(stderr, "extract_bench: %s on the %s %s archive failed (%llu of %llu bytes)\n", tool,
                            c.name.c_str(), c.writer.c_str(), (unsigned long long)bytes,
                            (unsigned long long)c.stats.bytes);
                    failed = true;
                }
                fs::remove_all(drive);
                if (round > 0) times[tool].push_back(seconds);
            }
        }
        if (failed) break;
        double ours = Median(times["archive"]);
        double unzip = Median(times["unzip"]);
        double bsdtar = Median(times["bsdtar"]);
        printf("extract %s %s: medians of %d runs: archive %.3f s, unzip -qo %.3f s, bsdtar -xf %.3f s\n",
               c.name.c_str(), c.writer.c_str(), c.runs, ours, unzip, bsdtar);
        printf("extract %s %s: archive/unzip %.2f, bsdtar/unzip %.2f\n", c.name.c_str(), c.writer.c_str(), ours / unzip,
               bsdtar / unzip);
        fflush(stdout);
        sums[c.name + " archive"] += ours;
        sums[c.name + " unzip"] += unzip;
        sums[c.name + " bsdtar"] += bsdtar;
    }
    if (!failed) {
        printf("extract-headless: ratio-to-unzip %.2f %.2f bsdtar-to-unzip %.2f %.2f\n",
               sums["small archive"] / sums["small unzip"], sums["large archive"] / sums["large unzip"],
               sums["small bsdtar"] / sums["small unzip"], sums["large bsdtar"] / sums["large unzip"]);
        fflush(stdout);
        failed = !MeasureCollisions(tools, extract, work, std::max(1, runs / 2));
    }
    fs::remove_all(work);
    return failed ? 1 : 0;
}
