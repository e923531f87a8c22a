// mksfx_bench: how fast mksfx builds an archive from a documentation tree,
// and how large the ZIP is, against Info-ZIP's `zip -r -9` on the same tree.
//
// Input: the folder given as the only argument, or else a copy of the
// system's documentation folder (/usr/share/doc on Debian), or, when there is
// none, a generated tree. Only names that mksfx accepts for an archive are
// copied (plain ASCII, no two that differ only in case, no device names),
// so that both tools get the same files; links are followed while copying.
// Each tool runs MKSFX_BENCH_RUNS times (default 3), the best time counts.
// mksfx runs with its defaults (smallest output, all cores). Then both
// tools take one large file of noise (MKSFX_BENCH_LARGE_MB, default 256),
// which mksfx deflates in pieces and then stores: the payload that keeps
// the most in memory. Last line:
//   mksfx: ratio-to-zip-9 time T size S peak-memory-mb M
// T is mksfx's wall time divided by zip's; S is the size of mksfx's ZIP (the
// executable without stub and set-up block) divided by zip's file; M is
// mksfx's largest resident set in either run, in MB (goal: below 300).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Copied {
    uint64_t files = 0, bytes = 0, leftOut = 0;
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A name both tools store the same way and that mksfx accepts.
bool PlainName(const std::string& name) {
    if (name.empty() || name.size() > 60 || name.back() == '.' || name[0] == '.') return false;
    for (const char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != '+') return false;
    const std::string base = Lower(name.substr(0, name.find('.')));
    for (const char* device : {"con", "prn", "aux", "nul", "clock$"})
        if (base == device) return false;
    return !(base.size() == 4 && (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) && base[3] >= '1' &&
             base[3] <= '9');
}

void CopyTree(const fs::path& from, const fs::path& to, int depth, std::set<std::pair<dev_t, ino_t>>& seen,
              Copied& copied) {
    std::vector<fs::path> children;
    std::error_code error;
    for (const auto& child : fs::directory_iterator(from, error)) children.push_back(child.path());
    std::sort(children.begin(), children.end());
    std::set<std::string> taken;
    for (const fs::path& child : children) {
        const std::string name = child.filename().string();
        struct stat info;
        if (stat(child.c_str(), &info) != 0) continue;
        const bool folder = S_ISDIR(info.st_mode);
        if ((!folder && !S_ISREG(info.st_mode)) || !PlainName(name) || !taken.insert(Lower(name)).second || depth > 8 ||
            !seen.insert({info.st_dev, info.st_ino}).second) {
            ++copied.leftOut;
            continue;
        }
        if (folder) {
            fs::create_directory(to / name);
            CopyTree(child, to / name, depth + 1, seen, copied);
        } else if (fs::copy_file(child, to / name, error)) {
            ++copied.files;
            copied.bytes += static_cast<uint64_t>(info.st_size);
        }
    }
}

// A tree like a product's documentation when the system has none to copy.
void GenerateTree(const fs::path& to, Copied& copied) {
    static const char* const kWords[] = {"the", "package", "license", "copyright", "version",  "install", "file", "of",
                                         "and", "to",      "changes", "debian",    "upstream", "release", "fixed"};
    std::mt19937 random(7);
    for (int folder = 0; folder < 400; ++folder) {
        const fs::path dir = to / ("pkg" + std::to_string(folder));
        fs::create_directories(dir);
        for (int file = 0; file < 10; ++file) {
            std::string text;
            const size_t size = 200 + random() % 40000;
            while (text.size() < size) text += std::string(kWords[random() % 15]) + (random() % 9 ? " " : ".\n");
            std::ofstream(dir / ("file" + std::to_string(file) + ".txt"), std::ios::binary) << text;
            ++copied.files;
            copied.bytes += text.size();
        }
    }
}

// Runs argv in folder cwd with standard output into `output`; returns the
// wall time in seconds, or a negative value when it failed, and the
// program's largest resident set in MB.
double Timed(const std::vector<std::string>& argv, const fs::path& cwd, const fs::path& output,
             double* peakMegabytes = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(126);
        dup2(out, 1);
        // mksfx warns about names that meet in 8.3 form; not part of the figures.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 2);
        std::vector<char*> args;
        for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    wait4(pid, &status, 0, &usage);
    if (peakMegabytes) *peakMegabytes = std::max(*peakMegabytes, usage.ru_maxrss / 1024.0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path work = fs::temp_directory_path() / ("mksfx_bench." + std::to_string(getpid()));
    const fs::path tree = work / "tree";
    fs::create_directories(tree);
    std::string source = argc > 1 ? argv[1] : "/usr/share/doc";
    Copied copied;
    std::set<std::pair<dev_t, ino_t>> seen;
    if (fs::is_directory(source)) CopyTree(source, tree, 0, seen, copied);
    if (copied.files == 0) {
        source = "a generated tree";
        GenerateTree(tree, copied);
    } else {
        source = "a copy of " + source;
    }
    std::printf(
        "mksfx_bench: input: %s: %llu files, %.1f MB (%llu names left out that mksfx refuses or that "
        "repeat a folder)\n",
        source.c_str(), static_cast<unsigned long long>(copied.files), copied.bytes / 1e6,
        static_cast<unsigned long long>(copied.leftOut));

    const char* runsText = std::getenv("MKSFX_BENCH_RUNS");
    const int runs = std::max(1, runsText ? std::atoi(runsText) : 3);
    double zipBest = 1e30, mksfxBest = 1e30, mksfxPeak = 0, zipPeak = 0;
    for (int run = 0; run < runs; ++run) {
        fs::remove(work / "peer.zip");
        const double zip =
            Timed({"zip", "-r", "-9", "-q", (work / "peer.zip").string(), "."}, tree, work / "zip.out", &zipPeak);
        const double mksfx = Timed({MKSFX_PATH, "--stub", ARCHIVE_PATH, "--quiet", "-o", (work / "sfx").string(), "."},
                                   tree, work / "mksfx.out", &mksfxPeak);
        if (zip < 0 || mksfx < 0) {
            std::fprintf(stderr, "mksfx_bench: %s failed\n", zip < 0 ? "zip -r -9" : "mksfx");
            fs::remove_all(work);
            return 1;
        }
        zipBest = std::min(zipBest, zip);
        mksfxBest = std::min(mksfxBest, mksfx);
    }
    const uint64_t zipSize = fs::file_size(work / "peer.zip");
    const std::string summary = ReadText(work / "mksfx.out");
    const size_t at = summary.rfind("ZIP ");
    const uint64_t ourSize = at == std::string::npos ? 0 : std::strtoull(summary.c_str() + at + 4, nullptr, 10);

    // The large file: noise, so that every piece is kept as deflate data
    // of full size until the writer finds the file must be stored.
    const char* largeText = std::getenv("MKSFX_BENCH_LARGE_MB");
    const uint64_t largeBytes = static_cast<uint64_t>(std::max(1, largeText ? std::atoi(largeText) : 256)) << 20;
    const fs::path large = work / "large";
    fs::create_directories(large);
    {
        std::ofstream noise(large / "noise.bin", std::ios::binary);
        std::mt19937_64 random(11);
        std::vector<uint64_t> block(1 << 17);
        for (uint64_t done = 0; done < largeBytes; done += block.size() * 8) {
            for (uint64_t& word : block) word = random();
            noise.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    double largeMksfxPeak = 0, largeZipPeak = 0;
    const double largeZip =
        Timed({"zip", "-r", "-9", "-q", (work / "large.zip").string(), "."}, large, work / "zip.out", &largeZipPeak);
    const double largeMksfx =
        Timed({MKSFX_PATH, "--stub", ARCHIVE_PATH, "--quiet", "-o", (work / "large.exe").string(), "."}, large,
              work / "mksfx.out", &largeMksfxPeak);
    fs::remove_all(work);
    if (largeZip < 0 || largeMksfx < 0) {
        std::fprintf(stderr, "mksfx_bench: %s failed on the large file\n", largeZip < 0 ? "zip -r -9" : "mksfx");
        return 1;
    }
    std::printf("mksfx_bench: peak memory on the tree: mksfx %.0f MB, zip %.0f MB\n", mksfxPeak, zipPeak);
    std::printf("mksfx_bench: one file of %llu MB of noise: mksfx %.2f s, %.0f MB peak; zip %.2f s, %.0f MB peak\n",
                static_cast<unsigned long long>(largeBytes >> 20), largeMksfx, largeMksfxPeak, largeZip, largeZipPeak);
    std::printf("mksfx_bench: zip -r -9: %.2f s, %llu bytes\n", zipBest, static_cast<unsigned long long>(zipSize));
    std::printf("mksfx_bench: mksfx (level 12, %u threads): %.2f s, %llu bytes of ZIP\n",
                std::max(1u, std::thread::hardware_concurrency()), mksfxBest, static_cast<unsigned long long>(ourSize));
    std::printf("mksfx: ratio-to-zip-9 time %.3f size %.3f peak-memory-mb %.0f\n", mksfxBest / zipBest,
                static_cast<double>(ourSize) / static_cast<double>(zipSize), std::max(mksfxPeak, largeMksfxPeak));
    return ourSize == 0;
}
