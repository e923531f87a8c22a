// Decoding speed of InflateEntry against zlib's raw inflate and libdeflate,
// every decoder timed from memory only.
//
// The decoder runs through an in-memory door (its reads come from the pack's
// buffer, its window writes land in an output buffer), zlib and libdeflate
// decode buffer to buffer; no file system is touched in the timed loop. Each
// stream's output is checked against the CRC-32 its ZIP entry records (or
// that the benchmark computed when it made the stream), once per decoder,
// outside the timing.
//
// The packs are made at run time, like what users extract:
//   product zip -6      a product tree (programs, libraries, headers, documents
//                       and images taken from this machine's system folders)
//                       zipped by Info-ZIP at level 6;
//   product py -1, -9   the same tree zipped by Python's zipfile at levels 1, 9;
//   text -1, -6, -9     a 50 MB text-like file, deflated by zlib at those levels;
//   tiny                5000 small files (20 .. 2000 bytes, half under 200),
//                       deflated by zlib at level 6: about a third of them
//                       are fixed-Huffman blocks.
// Times are the thread's processor time. It prints each pack's throughput per
// decoder and its ratios (ours / theirs),
// and last the line
//   inflate: ratio-to-zlib R1 ratio-to-libdeflate R2
// where R1 and R2 are the lowest ratios of all packs, so that a loss on any
// class of streams shows.
//
// Argument (optional): the name (or a prefix of it) of one pack to measure.
// Needs zip and python3 for the product packs; without them those packs are
// left out with a note.
#include <libdeflate.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/inflate/inflate.h"
#include "tests/inflate/corpus.h"

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The in-memory door: the three calls the decoder makes.
// ---------------------------------------------------------------------------
namespace {
const uint8_t* DoorInput;
size_t DoorInputLeft;
uint8_t* DoorOutput;
size_t DoorOutputSize;
size_t DoorOutputPos;
}  // namespace

int RtRead(int, void* buffer, unsigned count) {
    size_t n = count < DoorInputLeft ? count : DoorInputLeft;
    memcpy(buffer, DoorInput, n);
    DoorInput += n;
    DoorInputLeft -= n;
    return (int)n;
}

LONG _llseek(HFILE, LONG offset, int) {
    DoorOutputPos = (size_t)offset;
    return offset;
}

UINT _lwrite(HFILE, const char* buffer, UINT count) {
    // A stream that decodes to more than its entry says is cut at the end of
    // the buffer; the CRC check then reports it.
    size_t n = DoorOutputPos < DoorOutputSize ? std::min<size_t>(count, DoorOutputSize - DoorOutputPos) : 0;
    memcpy(DoorOutput + DoorOutputPos, buffer, n);
    DoorOutputPos += count;
    return count;
}

namespace {

struct Stream {
    size_t offset;  // in the pack's data
    size_t packed;
    size_t size;
    uint32_t crc;
};

struct Pack {
    explicit Pack(std::string n) : name(std::move(n)) {}
    std::string name;
    Bytes data;
    std::vector<Stream> streams;
    size_t bytes = 0;  // decoded, all streams
    size_t packed = 0;
    size_t largest = 0;
    void Add(const uint8_t* stream, size_t packedSize, size_t size, uint32_t crc) {
        streams.push_back({data.size(), packedSize, size, crc});
        data.insert(data.end(), stream, stream + packedSize);
        bytes += size;
        packed += packedSize;
        largest = std::max(largest, size);
    }
};

// Each decoder decodes one stream into out (room for stream.size bytes) and
// says whether it reported success.
bool DecodeOurs(const uint8_t* in, const Stream& s, uint8_t* out) {
    DoorInput = in;
    DoorInputLeft = s.packed;
    DoorOutput = out;
    DoorOutputSize = s.size;
    DoorOutputPos = 0;
    // The door reads and writes its buffers whatever the handles.
    static EntryIo io;
    StartEntryIo(&io, 0, (int64_t)s.packed, 0, nullptr);
    return InflateEntry(&io) == 1 && DoorOutputPos == s.size;
}

z_stream Zlib;

bool DecodeZlib(const uint8_t* in, const Stream& s, uint8_t* out) {
    inflateReset(&Zlib);
    Zlib.next_in = const_cast<Bytef*>(in);
    Zlib.avail_in = (uInt)s.packed;
    Zlib.next_out = out;
    Zlib.avail_out = (uInt)s.size;
    return inflate(&Zlib, Z_FINISH) == Z_STREAM_END;
}

libdeflate_decompressor* Libdeflate;

bool DecodeLibdeflate(const uint8_t* in, const Stream& s, uint8_t* out) {
    return libdeflate_deflate_decompress(Libdeflate, in, s.packed, out, s.size, nullptr) == LIBDEFLATE_SUCCESS;
}

typedef bool (*Decoder)(const uint8_t*, const Stream&, uint8_t*);
const Decoder Decoders[3] = {DecodeOurs, DecodeZlib, DecodeLibdeflate};
const char* const DecoderNames[3] = {"ours", "zlib", "libdeflate"};

// The thread's processor time: on a shared machine it leaves out the time
// other programs hold the processor, which wall time would charge to
// whichever decoder was running.
double Now() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

uint32_t Crc(const uint8_t* data, size_t size) { return (uint32_t)crc32(0, data, (uInt)size); }

// ---------------------------------------------------------------------------
// Text like prose and documentation: a vocabulary of 6000 made-up words of
// two to four syllables, drawn with Zipf frequencies, in sentences and lines.
// Its matches are words and phrases, not long repeats.
// ---------------------------------------------------------------------------
Bytes TextLike(size_t size, uint32_t seed) {
    static const char* const syllables[] = {"ka",  "lo",  "mi",  "ren", "tas", "vel", "or",  "an",  "is",  "ul",
                                            "dre", "pon", "sit", "ba",  "que", "ter", "ni",  "mor", "es",  "al",
                                            "chu", "fi",  "gar", "hel", "jo",  "ix",  "zen", "wy",  "pra", "st"};
    std::mt19937 rng(seed);
    std::vector<std::string> words;
    for (int k = 0; k < 6000; k++) {
        std::string w;
        for (int n = 2 + (int)(rng() % 3); n > 0; n--) w += syllables[rng() % 30];
        words.push_back(w);
    }
    std::vector<double> cumulative;
    double total = 0;
    for (size_t r = 0; r < words.size(); r++) cumulative.push_back(total += 1.0 / (double)(r + 1));
    std::uniform_real_distribution<double> pick(0, total);
    Bytes out;
    out.reserve(size + 128);
    size_t line = 0;
    bool capital = true;
    while (out.size() < size) {
        size_t r = (size_t)(std::lower_bound(cumulative.begin(), cumulative.end(), pick(rng)) - cumulative.begin());
        std::string w = words[std::min(r, words.size() - 1)];
        if (capital) w[0] = (char)(w[0] - 'a' + 'A');
        capital = false;
        uint32_t x = rng();
        if (x % 40 == 0) w += " " + std::to_string(rng() % 10000);
        if (x % 11 == 0) {
            w += x % 3 ? "." : x % 2 ? "?" : "!";
            capital = true;
        } else if (x % 7 == 0) {
            w += ",";
        }
        if (line + w.size() > 72) {
            out.push_back('\n');
            if (x % 9 == 0) out.push_back('\n');
            line = 0;
        } else if (line > 0) {
            out.push_back(' ');
            line++;
        }
        out.insert(out.end(), w.begin(), w.end());
        line += w.size();
    }
    out.resize(size);
    return out;
}

// ---------------------------------------------------------------------------
// The product tree: files taken from the system's folders in a fixed way
// (sorted paths, an even stride through each folder, a byte budget each).
// ---------------------------------------------------------------------------
struct Source {
    const char* folder;
    const char* into;
    size_t budget;
};

size_t CopyProductFiles(const fs::path& tree) {
    static const Source sources[] = {
        {"/usr/bin", "BIN", 9000000},
        {"/usr/lib/x86_64-linux-gnu", "LIB", 9000000},
        {"/usr/include", "INCLUDE", 5000000},
        {"/usr/share/doc", "DOC", 3000000},
        {"/usr/share/icons", "IMAGES", 2000000},
        {"/usr/share/man/man1", "MAN", 1000000},
    };
    size_t files = 0;
    for (const Source& source : sources) {
        std::error_code ec;
        std::vector<std::pair<fs::path, size_t>> found;
        size_t total = 0;
        for (auto it =
                 fs::recursive_directory_iterator(source.folder, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_symlink(ec) || !it->is_regular_file(ec)) continue;
            size_t size = (size_t)it->file_size(ec);
            if (ec || size == 0 || size > 4000000) continue;
            found.push_back({it->path(), size});
            total += size;
        }
        std::sort(found.begin(), found.end());
        size_t stride = std::max<size_t>(1, total / source.budget);
        size_t taken = 0;
        for (size_t k = 0; k < found.size() && taken < source.budget; k += stride) {
            fs::path to = tree / source.into / found[k].first.lexically_relative(source.folder);
            fs::create_directories(to.parent_path(), ec);
            if (fs::copy_file(found[k].first, to, fs::copy_options::overwrite_existing, ec)) {
                taken += found[k].second;
                files++;
            }
        }
    }
    return files;
}

uint32_t Read16(const uint8_t* p) { return p[0] | (uint32_t)p[1] << 8; }
uint32_t Read32(const uint8_t* p) { return Read16(p) | Read16(p + 2) << 16; }

// The deflated entries of a ZIP file, found through its central directory.
bool ReadZip(const fs::path& path, Pack& pack) {
    std::ifstream f(path, std::ios::binary);
    Bytes zip((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (zip.size() < 22) return false;
    size_t end = zip.size() - 22;
    while (end > 0 && Read32(&zip[end]) != 0x06054B50) end--;
    if (Read32(&zip[end]) != 0x06054B50) return false;
    size_t at = Read32(&zip[end + 16]);
    for (uint32_t n = Read16(&zip[end + 10]); n > 0; n--) {
        if (at + 46 > zip.size() || Read32(&zip[at]) != 0x02014B50) return false;
        const uint8_t* h = &zip[at];
        uint32_t method = Read16(h + 10), crc = Read32(h + 16), packed = Read32(h + 20), size = Read32(h + 24);
        size_t local = Read32(h + 42);
        at += 46 + Read16(h + 28) + Read16(h + 30) + Read16(h + 32);
        if (method != 8 || local + 30 > zip.size()) continue;
        size_t data = local + 30 + Read16(&zip[local + 26]) + Read16(&zip[local + 28]);
        if (data + packed > zip.size()) return false;
        pack.Add(&zip[data], packed, size, crc);
    }
    return !pack.streams.empty();
}

bool HaveTool(const char* name) {
    std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return system(command.c_str()) == 0;
}

void ProductPacks(const fs::path& work, std::vector<Pack>& packs) {
    if (!HaveTool("zip") || !HaveTool("python3")) {
        printf("(product packs left out: they need zip and python3)\n");
        return;
    }
    fs::path tree = work / "PRODUCT";
    size_t files = CopyProductFiles(tree);
    printf("product tree: %zu files from the system's folders\n", files);
    std::string zip6 = (work / "zip6.zip").string();
    std::string command = "cd '" + tree.string() + "' && zip -q -r -6 -X '" + zip6 + "' .";
    Pack info("product zip -6");
    if (system(command.c_str()) == 0 && ReadZip(zip6, info)) packs.push_back(std::move(info));
    for (int level : {1, 9}) {
        std::string out = (work / ("py" + std::to_string(level) + ".zip")).string();
        command =
            "python3 -c 'import os, sys, zipfile\n"
            "root, out, level = sys.argv[1], sys.argv[2], int(sys.argv[3])\n"
            "with zipfile.ZipFile(out, \"w\", zipfile.ZIP_DEFLATED, compresslevel=level) as z:\n"
            "    for folder, dirs, names in sorted(os.walk(root)):\n"
            "        for name in sorted(names):\n"
            "            p = os.path.join(folder, name)\n"
            "            z.write(p, os.path.relpath(p, root))\n' '" +
            tree.string() + "' '" + out + "' " + std::to_string(level);
        Pack py("product py -" + std::to_string(level));
        if (system(command.c_str()) == 0 && ReadZip(out, py)) packs.push_back(std::move(py));
    }
    std::error_code ec;
    fs::remove_all(tree, ec);
}

void TextPacks(std::vector<Pack>& packs) {
    Bytes text = TextLike(50000000, 7);
    uint32_t crc = Crc(text.data(), text.size());
    for (int level : {1, 6, 9}) {
        Pack p("text -" + std::to_string(level));
        Bytes stream = ZlibDeflate(text, level);
        p.Add(stream.data(), stream.size(), text.size(), crc);
        packs.push_back(std::move(p));
    }
}

void TinyPack(std::vector<Pack>& packs) {
    std::mt19937 rng(11);
    Bytes words = TextLike(400000, 12);
    Pack p("tiny");
    int fixed = 0;
    for (int k = 0; k < 5000; k++) {
        // Sizes spread evenly on a log scale: half of the files under 200 bytes.
        size_t size = (size_t)(20.0 * std::pow(100.0, (double)(rng() % 10000) / 10000.0));
        size_t from = rng() % (words.size() - size);
        Bytes file(words.begin() + (long)from, words.begin() + (long)(from + size));
        if (k % 4 == 3) {  // some small binary files: records and noise
            for (size_t j = 0; j < file.size(); j++)
                if (rng() % 3 == 0) file[j] = (uint8_t)(j % 16 == 0 ? rng() : j & 0x0F);
        }
        Bytes stream = ZlibDeflate(file, 6);
        if (((stream[0] >> 1) & 3) == 1) fixed++;
        p.Add(stream.data(), stream.size(), file.size(), Crc(file.data(), file.size()));
    }
    printf("tiny: %d of %zu streams start with a fixed-Huffman block\n", fixed, p.streams.size());
    packs.push_back(std::move(p));
}

// Decodes the whole pack once with decoder d; false when a stream fails or
// decodes to other bytes than its CRC says.
bool CheckPack(const Pack& pack, int d, Bytes& out) {
    for (const Stream& s : pack.streams) {
        std::fill(out.begin(), out.begin() + (long)s.size, 0xA5);
        if (!Decoders[d](pack.data.data() + s.offset, s, out.data()) || Crc(out.data(), s.size) != s.crc) {
            fprintf(stderr, "inflate_bench: %s decodes a stream of %s wrongly\n", DecoderNames[d], pack.name.c_str());
            return false;
        }
    }
    return true;
}

double TimePack(const Pack& pack, int d, Bytes& out) {
    const Decoder decode = Decoders[d];
    double t0 = Now();
    for (const Stream& s : pack.streams) decode(pack.data.data() + s.offset, s, out.data());
    return Now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    std::string pattern = (fs::temp_directory_path() / "inflate-bench-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        perror("inflate_bench: mkdtemp");
        return 1;
    }
    const fs::path work = name.data();
    inflateInit2(&Zlib, -15);
    Libdeflate = libdeflate_alloc_decompressor();

    std::vector<Pack> packs;
    auto wanted = [&](const char* prefix) {
        return only.empty() || only.rfind(prefix, 0) == 0 || std::string(prefix).rfind(only, 0) == 0;
    };
    if (wanted("product")) ProductPacks(work, packs);
    if (wanted("text")) TextPacks(packs);
    if (wanted("tiny")) TinyPack(packs);
    std::error_code ec;
    fs::remove_all(work, ec);
    packs.erase(std::remove_if(packs.begin(), packs.end(),
                               [&](const Pack& p) { return !only.empty() && p.name.rfind(only, 0) != 0; }),
                packs.end());
    if (packs.empty()) {
        fprintf(stderr, "inflate_bench: no pack to measure\n");
        return 1;
    }

    printf("%-16s %7s %10s %10s | %9s %9s %11s | %6s %6s\n", "pack", "streams", "bytes", "packed", "ours MB/s", "zlib",
           "libdeflate", "R1", "R2");
    double lowestZlib = 1e9, lowestLibdeflate = 1e9;
    bool good = true;
    for (const Pack& pack : packs) {
        Bytes out(pack.largest + 1);
        for (int d = 0; d < 3; d++) good = CheckPack(pack, d, out) && good;
        // Interleaved rounds, at least five and about two seconds per pack;
        // the fastest round of each decoder counts, being the least disturbed
        // by whatever else the machine does.
        double best[3] = {1e9, 1e9, 1e9};
        double spent = 0;
        for (int round = 0; round < 100 && (round < 5 || spent < 2.0); round++) {
            for (int d = 0; d < 3; d++) {
                double t = TimePack(pack, d, out);
                best[d] = std::min(best[d], t);
                spent += t;
            }
        }
        double mbps[3];
        for (int d = 0; d < 3; d++) mbps[d] = (double)pack.bytes / best[d] / 1e6;
        double r1 = mbps[0] / mbps[1], r2 = mbps[0] / mbps[2];
        lowestZlib = std::min(lowestZlib, r1);
        lowestLibdeflate = std::min(lowestLibdeflate, r2);
        printf("%-16s %7zu %10zu %10zu | %9.1f %9.1f %11.1f | %6.3f %6.3f\n", pack.name.c_str(), pack.streams.size(),
               pack.bytes, pack.packed, mbps[0], mbps[1], mbps[2], r1, r2);
        fflush(stdout);
    }
    inflateEnd(&Zlib);
    libdeflate_free_decompressor(Libdeflate);
    if (!good) {
        fprintf(stderr, "inflate_bench: some stream decoded wrongly\n");
        return 1;
    }
    printf("inflate: ratio-to-zlib %.3f ratio-to-libdeflate %.3f\n", lowestZlib, lowestLibdeflate);
    return 0;
}
