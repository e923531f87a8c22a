// Decoding speed of InflateEntry against zlib's raw inflate and libdeflate.
//
// Every decoder does the same work per stream: open the compressed file on a
// DOS drive of the headless platform, read it through the door (RtRead, 5000
// bytes at a time), decode, and write the output file through the door in
// pieces of 32 KB (_llseek + _lwrite), then close both. libdeflate decodes
// whole buffers only, so it reads the whole stream first and writes the
// output in the same pieces afterwards.
//
// The corpus is made in a temporary folder: web pages, scripts, already
// compressed data, binaries, and one large text-like file, each at levels 1,
// 6 and 9. Output: MB/s (of decoded bytes) per stream and decoder, the
// median ratios per class, and last the line
//   inflate: ratio-to-zlib R1 ratio-to-libdeflate R2
// with the medians over the whole corpus (R = our throughput / theirs).
#include <libdeflate.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "archive/inflate/inflate.h"
#include "archive/platform/headless/headless_fs.h"
#include "tests/inflate/corpus.h"

namespace {

const char* const CompressedPath = "C:\\STREAM.DEF";
const char* const OutputPath = "C:\\OUT.BIN";

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void WritePieces(HFILE out, const uint8_t* data, size_t size) {
    for (size_t at = 0; at < size; at += 32768) {
        UINT n = (UINT)std::min<size_t>(32768, size - at);
        _llseek(out, (LONG)at, 0);
        _lwrite(out, (const char*)data + at, n);
    }
}

bool RunOurs(size_t compressedSize, size_t) {
    int in = RtOpen(CompressedPath);
    HFILE out = _lcreat(OutputPath, 0);
    EntryArchiveFile = (int16_t)in;
    EntryOutputFile = out;
    EntryCompressedSize = (int32_t)compressedSize;
    EntryBytesConsumed = 0;
    EntryInputFill = 0;
    EntryInputPos = 0;
    int16_t ok = InflateEntry();
    _lclose(out);
    RtClose(in);
    return ok == 1;
}

bool RunZlib(size_t, size_t) {
    static uint8_t input[5000];
    static uint8_t piece[32768];
    int in = RtOpen(CompressedPath);
    HFILE out = _lcreat(OutputPath, 0);
    z_stream z{};
    inflateInit2(&z, -15);
    LONG written = 0;
    int rc = Z_OK;
    z.next_out = piece;
    z.avail_out = sizeof piece;
    for (;;) {
        if (z.avail_in == 0) {
            int n = RtRead(in, input, sizeof input);
            if (n <= 0) break;
            z.next_in = input;
            z.avail_in = (uInt)n;
        }
        rc = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out == 0 || rc == Z_STREAM_END) {
            UINT n = (UINT)(sizeof piece - z.avail_out);
            _llseek(out, written, 0);
            _lwrite(out, (const char*)piece, n);
            written += (LONG)n;
            z.next_out = piece;
            z.avail_out = sizeof piece;
        }
        if (rc != Z_OK) break;
    }
    inflateEnd(&z);
    _lclose(out);
    RtClose(in);
    return rc == Z_STREAM_END;
}

bool RunLibdeflate(size_t compressedSize, size_t decodedSize) {
    static std::vector<uint8_t> input, output;
    static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    input.resize(compressedSize + 5000);
    output.resize(decodedSize + 1);
    int in = RtOpen(CompressedPath);
    HFILE out = _lcreat(OutputPath, 0);
    size_t have = 0;
    for (;;) {
        int n = RtRead(in, input.data() + have, 5000);
        if (n <= 0) break;
        have += (size_t)n;
    }
    size_t actual = 0;
    libdeflate_result r = libdeflate_deflate_decompress(d, input.data(), have, output.data(), output.size(), &actual);
    if (r == LIBDEFLATE_SUCCESS) WritePieces(out, output.data(), actual);
    _lclose(out);
    RtClose(in);
    return r == LIBDEFLATE_SUCCESS;
}

struct Item {
    std::string cls;
    std::string name;
    Bytes data;
};

// Scripts: mostly code words with more punctuation and indentation.
Bytes Script(size_t size, uint32_t seed) {
    static const char* const words[] = {"function ", "var ", "let ", "const ", "return ", "if (", ") {\n",
                                        "}\n", "  ", "    ", "this.", "=== ", "null", "undefined", ", ",
                                        "(", ")", ";\n", "document.querySelector('", "')", ".addEventListener('click', ",
                                        "=> ", "[", "]", "i++", "length", "async ", "await ", "fetch(url)", ".then("};
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        uint32_t r = rng();
        const char* w = words[(r % 30) * ((r >> 8) % 30) / 30];
        out.insert(out.end(), w, w + strlen(w));
        if (r % 9 == 0) {
            char name[16];
            int n = snprintf(name, sizeof name, "v%u", (unsigned)(rng() % 500));
            out.insert(out.end(), name, name + n);
        }
    }
    out.resize(size);
    return out;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Optional: the name of one class to measure alone.
    const std::string only = argc > 1 ? argv[1] : "";
    // A memory-backed folder when the system has one, so that the disk's
    // moods do not drown the decoders' differences; else the temp folder.
    std::string base = std::filesystem::temp_directory_path().string();
    std::error_code shm;
    if (std::filesystem::is_directory("/dev/shm", shm)) base = "/dev/shm";
    std::string pattern = base + "/inflate-bench-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        perror("mkdtemp");
        return 1;
    }
    const std::string folder = name.data();
    HeadlessFsReset();
    HeadlessFsMapDrive('C', folder.c_str());

    std::vector<Item> items;
    for (int k = 0; k < 3; k++) items.push_back({"web", "page" + std::to_string(k), WebText(300000 + 200000 * k, 100 + k)});
    for (int k = 0; k < 3; k++) items.push_back({"script", "script" + std::to_string(k), Script(250000 + 150000 * k, 200 + k)});
    for (int k = 0; k < 2; k++) items.push_back({"compressed", "packed" + std::to_string(k), RandomBytes(600000, 300 + k)});
    for (int k = 0; k < 2; k++) items.push_back({"binary", "binary" + std::to_string(k), BinaryData(800000, 400 + k)});
    items.push_back({"large text", "large", WebText(12000000, 500)});

    typedef bool (*Runner)(size_t, size_t);
    const Runner runners[3] = {RunOurs, RunZlib, RunLibdeflate};
    const char* const names[3] = {"ours", "zlib", "libdeflate"};

    std::vector<double> toZlib, toLibdeflate;
    std::map<std::string, std::vector<double>> classZlib, classLibdeflate;
    bool allGood = true;
    printf("%-11s %-8s %5s %9s %9s | %9s %9s %11s | %6s %6s\n", "class", "stream", "level", "bytes", "packed",
           "ours", "zlib", "libdeflate", "R1", "R2");
    for (const Item& item : items) {
        if (!only.empty() && item.cls != only) continue;
        for (int level : {1, 6, 9}) {
            Bytes stream = ZlibDeflate(item.data, level);
            {
                std::ofstream f(folder + "/STREAM.DEF", std::ios::binary);
                f.write((const char*)stream.data(), (std::streamsize)stream.size());
            }
            // Correctness once per decoder.
            for (int d = 0; d < 3; d++) {
                bool ok = runners[d](stream.size(), item.data.size());
                std::ifstream f(folder + "/OUT.BIN", std::ios::binary);
                Bytes out((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
                if (!ok || out != item.data) {
                    fprintf(stderr, "%s: %s level %d decoded wrongly\n", names[d], item.name.c_str(), level);
                    allGood = false;
                }
            }
            // Interleaved timing runs, about 0.25 s per decoder and stream;
            // the fastest run of each counts, being the least disturbed by
            // whatever else the machine does.
            std::vector<double> times[3];
            double spent = 0;
            for (int rep = 0; rep < 200 && (rep < 7 || spent < 0.75); rep++) {
                for (int d = 0; d < 3; d++) {
                    double t0 = Now();
                    runners[d](stream.size(), item.data.size());
                    double t = Now() - t0;
                    times[d].push_back(t);
                    spent += t;
                }
            }
            double mbps[3];
            for (int d = 0; d < 3; d++) mbps[d] = item.data.size() / *std::min_element(times[d].begin(), times[d].end()) / 1e6;
            double r1 = mbps[0] / mbps[1], r2 = mbps[0] / mbps[2];
            toZlib.push_back(r1);
            toLibdeflate.push_back(r2);
            classZlib[item.cls].push_back(r1);
            classLibdeflate[item.cls].push_back(r2);
            printf("%-11s %-8s %5d %9zu %9zu | %9.1f %9.1f %11.1f | %6.3f %6.3f\n", item.cls.c_str(),
                   item.name.c_str(), level, item.data.size(), stream.size(), mbps[0], mbps[1], mbps[2], r1, r2);
            fflush(stdout);
        }
    }
    printf("\nmedian ratios by class (MB/s ours / theirs):\n");
    for (auto& [cls, r] : classZlib)
        printf("  %-11s ratio-to-zlib %.3f (lowest %.3f)  ratio-to-libdeflate %.3f\n", cls.c_str(), Median(r),
               *std::min_element(r.begin(), r.end()), Median(classLibdeflate[cls]));

    HeadlessFsReset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!allGood) {
        fprintf(stderr, "inflate_bench: some stream decoded wrongly\n");
        return 1;
    }
    printf("inflate: ratio-to-zlib %.3f ratio-to-libdeflate %.3f\n", Median(toZlib), Median(toLibdeflate));
    return 0;
}
