// mksfx --stub FILE [options] -o OUT INPUT
//
// Writes an archive executable: the stub (the program image, whose recorded
// SETUP_BLOCK_OFFSET must equal its length), the set-up block, and a ZIP
// archive whose stored offsets count from the first byte of the executable.
// Everything is checked first; the executable is built in a temporary file
// that at the end is renamed over OUT or copied through to it (see
// output.cpp), so a refusal leaves nothing behind.
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/extract/zip_format.h"
#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

// Run prints this on standard error after a command-line error, with exit status 2, and on
// standard output in front of HELP for -h. HELP begins with an empty line to keep the two apart.
const char USAGE[] =
    "usage: mksfx [--stub STUB] [-0 ... -9 | --best] [--threads N] [--quiet]\n"
    "             [--no-follow] [--confirm-overwrite] [--folder TEXT] [--finish TEXT]\n"
    "             [--title TEXT] [--description TEXT | --description-file FILE]\n"
    "             [-x PATTERN]... [-@ FILE] -o OUT INPUT\n"
    "       mksfx --list FILE\n"
    "       mksfx --test FILE\n"
    "       mksfx --version\n";

const char HELP[] =
    "\n"
    "Builds an archive executable OUT: the stub, a set-up block, and a ZIP archive\n"
    "made from INPUT, which is a folder, an existing ZIP file, or an archive\n"
    "executable (its ZIP is taken out, its set-up block gives the defaults).\n"
    "\n"
    "  --stub STUB             the archive program to carry the payload: win32 (the\n"
    "                          default), win64 or headless for the stubs installed\n"
    "                          with mksfx, or the path of a stub as the build made it\n"
    "                          (its recorded set-up offset equals its length)\n"
    "  -0, -1, ..., -9         how hard to compress the files of a folder: -0 stores\n"
    "                          them, -1 (fastest) to -9 are libdeflate's levels 1 to 9\n"
    "  --best                  libdeflate's level 12, the smallest archive (the default)\n"
    "  --threads N             compress on N threads (default: one per core that\n"
    "                          mksfx may run on, here {threads}); the archive is the\n"
    "                          same whatever N is\n"
    "  -q, --quiet             no progress line (shown on standard error when it is a\n"
    "                          terminal)\n"
    "  --no-follow             refuse symbolic links in the folder (by default links\n"
    "                          to files and folders are followed, a loop is refused)\n"
    "  --confirm-overwrite     ask the user before an existing file is overwritten\n"
    "                          (without it, existing files are replaced silently)\n"
    "  --folder TEXT           default destination folder, e.g. C:\\PRODUCT (a drive\n"
    "                          or \\\\server\\share first; at most 259 characters,\n"
    "                          ASCII); empty: the program's fallback\n"
    "  --finish TEXT           file opened when the user presses Finish, e.g.\n"
    "                          C:\\PRODUCT\\README.TXT (at most 299 characters)\n"
    "  --title TEXT            title of the welcome page (at most 79 characters)\n"
    "  --description TEXT      description of the welcome page (at most 999\n"
    "                          characters); its lines are joined with CR LF\n"
    "  --description-file FILE the description read from FILE (UTF-8 text)\n"
    "  -x, --exclude PATTERN   leave out what PATTERN matches: zip -x's glob forms\n"
    "                          (* any characters, / included; ? one character;\n"
    "                          [abc], [a-z], [!abc] one of a set or not), matched\n"
    "                          against the path in the archive, a folder's with its\n"
    "                          trailing /; may be given again\n"
    "  -@, --files-from FILE   take only the paths listed in FILE (one a line,\n"
    "                          relative to INPUT; - reads standard input): a listed\n"
    "                          folder with everything in it, and the folders on the\n"
    "                          way to each path\n"
    "  -o OUT                  the executable to write: a file that exists is replaced\n"
    "                          (through a symbolic link, its target); a pipe or a\n"
    "                          character device is written to; - is standard output\n"
    "  --list FILE             print the set-up block and the entries of the archive\n"
    "                          executable FILE, as unzip -l does\n"
    "  --test FILE             decode every entry of FILE and check its size and\n"
    "                          CRC-32; exit status 0 only when every entry is whole\n"
    "  --version               the version of mksfx and its package\n"
    "  -h, --help              this text\n"
    "\n"
    "Texts are UTF-8 and are stored in the Windows code page 1252. From a folder,\n"
    "entries are stored in a stable order (sorted, folders before their contents),\n"
    "names in the OEM code page 437, with DOS dates, times and attributes; files are\n"
    "deflated, or stored when that does not make them smaller.\n"
    "From a ZIP file, the data is kept as it is and only its offsets are moved; every\n"
    "entry is decoded and checked against its CRC-32 first.\n"
    "Entry names may have at most 240 characters and no component over 199; with\n"
    "--folder, folder + '\\' + name must fit in 259 characters.\n"
    "From a folder, ZIP64 records are written where the archive needs them (a size\n"
    "or offset of 4 GiB or more, more than 65535 entries), and only there.\n"
    "Refused, with nothing written: texts over their capacities, names the program\n"
    "cannot create, encrypted entries, methods other than stored and deflated,\n"
    "multi-disk archives, damaged entries. Names that have the same 8.3 form are\n"
    "warned about.\n"
    "Exit status: 0 written, 1 refused or failed, 2 bad command line.\n";

// ParseCommandLine fills this; ReadFileList and TakeSetupDefaults add to it before the set-up
// block is built. For list, test, out and filesFrom an empty string means "not given". The texts
// may be given as empty on purpose, so for them `given` and the two have... flags tell the
// difference.
struct Options {
    std::string list, test;  // --list FILE, --test FILE
    std::string stub = "win32", out, input;
    bool confirmOverwrite = false;
    FolderOptions folderOptions;
    bool quiet = false;
    bool version = false;  // --version
    std::string folder, finish, title, description, descriptionFile;
    std::string filesFrom;  // -@ FILE; "-" is standard input
    bool haveDescription = false, haveDescriptionFile = false;
    // Levels are recorded under the one name "a level". Operands, -q, -h, -x and --no-follow are
    // not recorded at all, so Given answers false for them.
    std::vector<std::string> given;  // the options given, as OptionName spells them
};

// True even when the option's value was empty: with --title "" the empty title stands and is not
// filled from an old archive. The name must be spelled as recorded, for example "--title" or "-o".
bool Given(const Options& options, const std::string& option) {
    for (const std::string& g : options.given)
        if (g == option) return true;
    return false;
}

// Kept apart from Refusal because it ends with the usage text and exit status 2 instead of 1. Run
// catches it around ParseCommandLine only; thrown from a later step it would pass both of the
// later handlers.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The long options without a short form have codes above the characters.
enum {
    // OptionName takes every code below 256 for a character, so the numbering must not begin
    // lower.
    OPT_STUB = 256,
    OPT_BEST,
    OPT_THREADS,
    OPT_NO_FOLLOW,
    OPT_CONFIRM_OVERWRITE,
    OPT_FOLDER,
    OPT_FINISH,
    OPT_TITLE,
    OPT_DESCRIPTION,
    OPT_DESCRIPTION_FILE,
    OPT_LIST,
    OPT_TEST,
    OPT_VERSION
};

// A long option whose code is a character shares the case of its short form in ParseCommandLine,
// and messages name it by that form: --exclude without a value is reported as "-x needs a value".
// The row of nulls ends the table for getopt_long.
const option LONG_OPTIONS[] = {
    {"stub", required_argument, nullptr, OPT_STUB},
    {"best", no_argument, nullptr, OPT_BEST},
    {"threads", required_argument, nullptr, OPT_THREADS},
    {"quiet", no_argument, nullptr, 'q'},
    {"no-follow", no_argument, nullptr, OPT_NO_FOLLOW},
    {"confirm-overwrite", no_argument, nullptr, OPT_CONFIRM_OVERWRITE},
    {"folder", required_argument, nullptr, OPT_FOLDER},
    {"finish", required_argument, nullptr, OPT_FINISH},
    {"title", required_argument, nullptr, OPT_TITLE},
    {"description", required_argument, nullptr, OPT_DESCRIPTION},
    {"description-file", required_argument, nullptr, OPT_DESCRIPTION_FILE},
    {"list", required_argument, nullptr, OPT_LIST},
    {"test", required_argument, nullptr, OPT_TEST},
    {"exclude", required_argument, nullptr, 'x'},
    {"files-from", required_argument, nullptr, '@'},
    {"version", no_argument, nullptr, OPT_VERSION},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};
// '-': the operands come back in their place (code 1), whatever
// POSIXLY_CORRECT says; ':': a missing value is told apart from an unknown
// option.
const char SHORT_OPTIONS[] = "-:0123456789qho:x:@:";

// An option as the messages name it: "-o", "--title".
std::string OptionName(int code) {
    // 'o' gives "-o"; OPT_TITLE is not below 256 and is looked up in the table, which gives
    // "--title".
    if (code < 256) return std::string("-") + static_cast<char>(code);
    // The closing row has a null name, so the name is tested before it is used.
    for (const option& o : LONG_OPTIONS)
        if (o.name && o.val == code) return std::string("--") + o.name;
    return "?";
}

// Throws UsageError for a bad command line. The result is only complete at the last return, where
// `out` is not empty and `input` is set; after help, --version, --list or --test it comes back
// early without them, so the caller must deal with those first. An unknown option is an error even
// when -h was read before it.
Options ParseCommandLine(int argc, char** argv, bool& help) {
    Options options;
    help = false;
    std::vector<std::string> given;
    // Refuses a second use of an option that holds one value. All levels come in under the same
    // name, so "-5 --best" fails just as "-5 -5" does, with a message of its own.
    const auto once = [&](const std::string& option) {
        for (const std::string& g : given)
            if (g == option)
                throw UsageError(option == "a level" ? "more than one level given" : option + " given twice");
        given.push_back(option);
    };
    std::vector<std::string> positional;
    // Keeps getopt_long from printing its own messages; the UsageError carries the text instead.
    opterr = 0;
    optind = 1;
    for (;;) {
        // getopt_long moves optind on only when a word is used up. For the unknown Z in "-Zq"
        // optind still equals `before` and the word is argv[optind]; for "-Z" alone it has moved,
        // and the word is the one before it.
        const int before = optind;
        const int code = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (code == -1) break;
        if (code == '?') {
            // The word just read (still the current one inside a group of
            // short options); a long option without its "=value".
            const std::string word = argv[optind > before ? optind - 1 : optind];
            // Only a long option is cut at its "="; a group of short options is named whole, so
            // "-Zq" is reported as "-Zq".
            throw UsageError("unknown option " + (word.rfind("--", 0) == 0 ? word.substr(0, word.find('=')) : word));
        }
        // On ':' optopt holds the code of the option whose value is missing.
        if (code == ':') throw UsageError(OptionName(optopt) + " needs a value");
        // Operands and these options may come again: -x collects its patterns, and the others set
        // the same value each time. Operands are counted after the loop.
        if (code != 1 && code != 'q' && code != 'h' && code != 'x' && code != OPT_NO_FOLLOW)
            once(code == OPT_BEST || (code >= '0' && code <= '9') ? "a level" : OptionName(code));
        // optarg is null for an option without a value, and a std::string must not be made from a
        // null pointer.
        const std::string value = optarg ? optarg : "";
        switch (code) {
            case 1: positional.push_back(value); break;
            case 'h': help = true; break;
            case OPT_VERSION: options.version = true; break;
            case 'q': options.quiet = true; break;
            case OPT_NO_FOLLOW: options.folderOptions.followLinks = false; break;
            case OPT_CONFIRM_OVERWRITE: options.confirmOverwrite = true; break;
            case OPT_BEST: options.folderOptions.level = LEVEL_BEST; break;
            case OPT_THREADS: {
                char* end = nullptr;
                const unsigned long threads = std::strtoul(value.c_str(), &end, 10);
                // strtoul stops at the first character that is no digit, so "8x" leaves `end` on
                // the x and is refused. "-1" wraps round to the largest unsigned long and a number
                // too long for the type gives that same value; both fail the limit of 1024.
                if (value.empty() || *end != '\0' || threads == 0 || threads > 1024)
                    throw UsageError("--threads needs a number from 1 to 1024");
                options.folderOptions.threads = static_cast<unsigned>(threads);
                break;
            }
            case OPT_LIST: options.list = value; break;
            case OPT_TEST: options.test = value; break;
            case 'x':
                if (value.empty()) throw UsageError("-x needs a pattern");
                options.folderOptions.selection.excludes.push_back(value);
                break;
            case '@': options.filesFrom = value; break;
            case OPT_STUB: options.stub = value; break;
            case 'o': options.out = value; break;
            case OPT_FOLDER: options.folder = value; break;
            case OPT_FINISH: options.finish = value; break;
            case OPT_TITLE: options.title = value; break;
            case OPT_DESCRIPTION:
                options.description = value;
                options.haveDescription = true;
                break;
            case OPT_DESCRIPTION_FILE:
                options.descriptionFile = value;
                options.haveDescriptionFile = true;
                break;
            // Only the digits get here, since every other code has its own case: '7' - '0' gives
            // level 7. A new option without a case would end up here and set a nonsensical level.
            default: options.folderOptions.level = code - '0'; break;  // -0 .. -9
        }
    }
    for (int i = optind; i < argc; ++i) positional.push_back(argv[i]);  // after "--"
    // Stored before the early returns, so it is filled in whichever way the function returns.
    options.given = given;
    // Help and version skip the checks below, so they work without -o and INPUT.
    if (help || options.version) return options;
    if (!options.list.empty() || !options.test.empty()) {
        // The single recorded option is --list or --test itself; both together, or either with
        // another recorded option, make two. The patterns are tested separately because -x is not
        // recorded. -q and --no-follow, also unrecorded, are let through.
        if (given.size() != 1 || !positional.empty() || !options.folderOptions.selection.excludes.empty())
            throw UsageError("--list FILE and --test FILE take nothing else");
        return options;
    }
    if (options.haveDescription && options.haveDescriptionFile)
        throw UsageError("--description and --description-file exclude each other");
    if (options.out.empty()) throw UsageError("-o OUT is required");
    if (positional.size() != 1)
        throw UsageError(positional.empty() ? "INPUT (a folder or a ZIP file) is required" : "more than one INPUT");
    options.input = positional[0];
    return options;
}

// The stub's recorded set-up offset must be its own length: the program
// reads the set-up block there, and the ZIP offsets are counted from there.
void CheckStub(const std::string& path, const Bytes& stub) {
    size_t found = std::string::npos;
    // The bound leaves room for the marker and the four bytes behind it, so the ZipDword below
    // stays inside the stub. With a stub shorter than that the loop does not run, and the stub is
    // refused as having no marker.
    for (size_t i = 0; i + SETUP_OFFSET_MARKER_LENGTH + 4 <= stub.size(); ++i) {
        if (std::memcmp(&stub[i], SETUP_OFFSET_MARKER, SETUP_OFFSET_MARKER_LENGTH) != 0) continue;
        if (found != std::string::npos)
            throw Refusal("the stub " + path +
                          " holds the set-up offset marker twice; cannot tell which is the program's");
        // The search goes on after a hit, because a second marker would leave open which number
        // the program uses.
        found = i;
    }
    if (found == std::string::npos)
        throw Refusal("the stub " + path +
                      " has no set-up offset marker (\"" SETUP_OFFSET_MARKER
                      "\"); it is not an archive program as the build makes it");
    // The offset stands directly behind the marker.
    const uint32_t recorded = ZipDword(&stub[found + SETUP_OFFSET_MARKER_LENGTH]);
    // For example, a recorded offset of 40960 in a file of 50000 bytes is refused with the
    // question about a payload, as the surplus may be one; a file shorter than its recorded offset
    // is refused without the question.
    if (recorded != stub.size())
        throw Refusal("the stub " + path + " is " + std::to_string(stub.size()) +
                      " bytes long, but the set-up offset recorded in it is " + std::to_string(recorded) +
                      (stub.size() > recorded ? " (does it already carry a payload?)" : "") +
                      "; the set-up block must start where the stub ends (stubfix makes them agree)");
}

// A text of the set-up block: UTF-8 in, code page 1252 out, within capacity.
std::string SetupText(const std::string& option, const std::string& text, size_t capacity, bool singleLine,
                      bool asciiOnly) {
    std::string out, bad;
    // Converted first, so that the checks below and the capacity count the bytes that are stored:
    // an e with an acute accent takes two bytes in UTF-8 but one in code page 1252.
    if (!Utf8ToCp1252(text, out, bad))
        throw Refusal(option + ": the text cannot be written in the Windows code page 1252: " + bad);
    for (const char c : out) {
        // Where char is signed, a byte such as 0xE9 would be negative and the test for non-ASCII
        // characters would miss it.
        const uint8_t b = static_cast<uint8_t>(c);
        if (b == 0) throw Refusal(option + ": the text contains a NUL byte, which would end it early");
        // The description is passed with singleLine false, as its CR LF line ends would be refused
        // here.
        if (singleLine && (b < 0x20 || b == 0x7F)) throw Refusal(option + ": the text contains a control character");
        if (asciiOnly && b >= 0x80)
            throw Refusal(option +
                          ": the folder must be ASCII; the program converts the destination along with the "
                          "entry names from the OEM code page, which would change other characters");
    }
    // The capacity is the number of characters without the closing NUL; BuildSetupBlock passes
    // each constant less one.
    if (out.size() > capacity)
        throw Refusal(option + ": the text is " + std::to_string(out.size()) +
                      " characters long; the program holds at most " + std::to_string(capacity));
    return out;
}

// The description's lines (ended by LF, CR LF or CR) joined with CR LF; a
// line end at the very end of the text ends the last line.
std::string JoinLines(const std::string& text) {
    // Starts with one empty line, so lines.back() exists from the first character on and an empty
    // text gives an empty result.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            // Steps over the LF of a CR LF pair, which would otherwise count as a second line end
            // and add an empty line.
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(text[i]);
        }
    }
    // "a\n" splits into "a" and an empty line, which is dropped. Only one is dropped: "a\n\n"
    // keeps its blank line and becomes "a\r\n".
    if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\r\n" : "") + lines[i];
    return joined;
}

// Lays out the flag byte, then folder, finish, title and description in code page 1252, each ended
// by a NUL. An empty text still takes its NUL, so the block has at least 5 bytes; with the folder
// C:\A alone it has 1 + 5 + 3 = 9. Must run after TakeSetupDefaults, or the values of an old
// archive would be missing.
Bytes BuildSetupBlock(const Options& options) {
    const std::string folder = SetupText("--folder", options.folder, SETUP_FOLDER_CAPACITY - 1, true, true);
    // The answer is the problem in words, and empty when there is none.
    const std::string folderProblem = CheckDestinationFolder(folder);
    if (!folderProblem.empty()) throw Refusal("--folder " + folder + ": " + folderProblem);
    const std::string finish = SetupText("--finish", options.finish, SETUP_FINISH_CAPACITY - 1, true, false);
    const std::string title = SetupText("--title", options.title, SETUP_TITLE_CAPACITY - 1, true, false);
    std::string description = options.description;
    std::string option = "--description";
    if (options.haveDescriptionFile) {
        const Bytes raw = ReadWholeFile(options.descriptionFile);
        description.assign(raw.begin(), raw.end());
        // Editors on Windows (Notepad) begin UTF-8 files with a byte-order
        // mark; it is no part of the text.
        if (description.rfind("\xEF\xBB\xBF", 0) == 0) description.erase(0, 3);
        option = "--description-file " + options.descriptionFile;
    }
    // The lines are joined before the length is checked, because a lone LF grows to CR LF: "a\nb"
    // has 3 characters but counts as 4.
    description = SetupText(option, JoinLines(description), SETUP_DESCRIPTION_CAPACITY - 1, false, false);

    Bytes block;
    block.push_back(options.confirmOverwrite ? 1 : 0);
    // The fields have no tags or lengths, so this order is the format. The cast gives the last
    // pointer the same type as the others, which the braced list needs, as `description` is the
    // only one that is not const.
    for (const std::string* field : {&folder, &finish, &title, static_cast<const std::string*>(&description)}) {
        block.insert(block.end(), field->begin(), field->end());
        block.push_back(0);
    }
    // The flag byte is left out of the count. The subtraction cannot wrap, as the block holds at
    // least 5 bytes here.
    if (block.size() - 1 > SETUP_BLOCK_READ_SIZE)
        throw Refusal("the set-up block is " + std::to_string(block.size() - 1) +
                      " bytes behind its flag byte; the program reads only " + std::to_string(SETUP_BLOCK_READ_SIZE));
    return block;
}

// Collects everything up to the end of the input in memory, in pieces of up to 64 KiB; a read may
// return less than a full piece.
Bytes ReadStandardInput() {
    Bytes data;
    uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
        // A signal that interrupts the read is no failure; the read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw Refusal(std::string("cannot read standard input: ") + std::strerror(errno));
        if (got == 0) return data;
        data.insert(data.end(), chunk, chunk + got);
    }
}

// -@ FILE: the paths to take, one a line.
void ReadFileList(Options& options) {
    // A file that is really named "-" has to be given as "./-".
    const bool standardInput = options.filesFrom == "-";
    FolderOptions& folder = options.folderOptions;
    // The label is kept in the folder options as well as used here, so that it travels with the
    // selection to ScanFolder.
    folder.listLabel = "--files-from " + (standardInput ? std::string("standard input") : options.filesFrom);
    folder.selection.ReadList(standardInput ? ReadStandardInput() : ReadWholeFile(options.filesFrom), folder.listLabel);
    if (folder.selection.listed.empty()) throw Refusal(folder.listLabel + " lists no path");
}

// The set-up block of an archive executable given as INPUT: its values stand
// where the options give none. Returns what was taken.
std::vector<std::string> TakeSetupDefaults(Options& options, const ArchiveFile& old) {
    std::vector<std::string> taken;
    const auto take = [&](const char* option, std::string& field, const std::string& value, const char* what) {
        // An option on the command line wins even when its value is empty. An empty old value is
        // passed over, so that the note does not list it as taken.
        if (Given(options, option) || value.empty()) return;
        // The old block holds code page 1252, the options hold UTF-8. BuildSetupBlock converts
        // back, so the byte 0xE9 becomes C3 A9 here and 0xE9 again there.
        field = Cp1252ToUtf8(value);
        taken.push_back(what);
    };
    take("--title", options.title, old.title, "title");
    take("--folder", options.folder, old.folder, "folder");
    take("--finish", options.finish, old.finish, "finish file");
    // Two options can give the description, but `take` looks at one name only. Without this test
    // the old description would be reported as kept although BuildSetupBlock replaces it with the
    // file's text.
    if (!Given(options, "--description") && !Given(options, "--description-file"))
        take("--description", options.description, old.description, "description");
    // The flag can only be turned on here. No option turns it off, so an INPUT that has it set
    // passes it on to the new archive.
    if (!Given(options, "--confirm-overwrite") && old.flag) {
        options.confirmOverwrite = true;
        taken.push_back("question before replacing a file");
    }
    return taken;
}

// Takes the ZIP out of an INPUT that is an archive executable (see
// TakeOutZip), its set-up block's values as defaults; says so in `notes`.
void TakeOutInputZip(Bytes& zip, Options& options, std::vector<std::string>& notes) {
    const EmbeddedArchive embedded = TakeOutZip(zip, options.input);
    // Nothing in front of the ZIP means a plain ZIP file: there are no defaults to take and
    // nothing to report.
    if (embedded.front == 0) return;
    std::string note = options.input + " is an archive executable: its ZIP is taken out of it (its offsets moved " +
                       "down by the " + std::to_string(embedded.front) + " bytes in front, " +
                       (embedded.hasSetupBlock ? "its program and set-up block" : "another self-extractor's program") +
                       ")";
    if (embedded.hasSetupBlock) {
        std::string list;
        // This call also changes `options`, not just the note, which is why the whole function has
        // to run before BuildSetupBlock.
        for (const std::string& what : TakeSetupDefaults(options, embedded.setup))
            list += (list.empty() ? "" : ", ") + what;
        note += list.empty() ? "; its set-up block holds nothing the options do not give"
                             : "; its set-up block's " + list + " are kept where the options give none";
    }
    notes.push_back(note);
    if (embedded.signature)
        notes.push_back("its signature (a certificate table of " + std::to_string(embedded.signature) +
                        " bytes) is left out; sign the new archive");
}

// stat follows symbolic links, so a link to a folder counts as a folder. Any failure gives false;
// Run then tests separately whether the path exists.
bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The stubs installed with mksfx, by the names --stub accepts. They are
// looked for beside the installed program (MKSFX_STUB_DIR, relative to the
// folder of the running executable), then where the build tree keeps them.
struct NamedStub {
    const char* name;
    const char* file;
    const char* what;
};
// The names are tried before paths, so a stub file called win32 in the current folder has to be
// given as "./win32".
const NamedStub NAMED_STUBS[] = {
    {"win32", "archive.exe", "the Windows stub (32-bit)"},
    {"win64", "archive64.exe", "the Windows stub (64-bit)"},
    {"headless", "archive", "the headless stub"},
};

#ifndef MKSFX_STUB_DIR
// The build may define its own value. It must be a string literal, because ResolveStub joins it to
// its neighbours by writing them side by side.
#define MKSFX_STUB_DIR "../lib/calvento"
#endif

// The folder of the running executable without a trailing slash, "/usr/bin" for /usr/bin/mksfx, or
// empty when it cannot be read.
std::string ProgramFolder() {
    char self[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return "";
    // readlink writes no closing NUL, so the string is made from the returned length.
    const std::string path(self, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// A name of NAMED_STUBS is looked up; anything else is a path.
std::string ResolveStub(const std::string& value) {
    for (const NamedStub& stub : NAMED_STUBS) {
        if (value != stub.name) continue;
        const std::string folder = ProgramFolder();
        // From /usr/bin the first place is /usr/bin/../lib/calvento/. The order matters: the first
        // place with a readable stub wins.
        const std::string places[] = {folder + "/" MKSFX_STUB_DIR "/", folder + "/../../archive/"};
        for (const std::string& place : places)
            if (!folder.empty() && access((place + stub.file).c_str(), R_OK) == 0) return place + stub.file;
        // A known name that is not found is refused and not tried as a path.
        throw Refusal(std::string("--stub ") + stub.name + ": " + stub.what + " (" + stub.file +
                      ") is not installed beside mksfx; give the stub's path instead");
    }
    return value;
}

// Parses, checks and builds, and turns each outcome into the exit status: 0 written, 1 for a
// Refusal or lack of memory, 2 for a bad command line. --list and --test return the status of
// their own functions.
int Run(int argc, char** argv) {
    bool help = false;
    Options options;
    try {
        options = ParseCommandLine(argc, argv, help);
    } catch (const UsageError& error) {
        std::fprintf(stderr, "mksfx: %s\n%s", Printable(error.what()).c_str(), USAGE);
        return 2;
    }
    if (help) {
        std::fputs(USAGE, stdout);
        std::string help = HELP;
        // The 9 is the length of "{threads}".
        help.replace(help.find("{threads}"), 9, std::to_string(DefaultThreadCount()));
        std::fputs(help.c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("mksfx (calvento) %s\n", PACKAGE_VERSION);
        return 0;
    }
    try {
        if (!options.list.empty()) return ListArchive(options.list);
        if (!options.test.empty()) return TestArchive(options.test);
        const std::string stubPath = ResolveStub(options.stub);
        const Bytes stub = ReadWholeFile(stubPath);
        CheckStub(stubPath, stub);
        const bool fromFolder = IsFolder(options.input);
        if (!fromFolder && access(options.input.c_str(), F_OK) != 0)
            throw Refusal("INPUT " + options.input + " does not exist");
        // Whether INPUT is a folder is known only now, so this mistake is found outside
        // ParseCommandLine, but it ends like the others there, with the usage text and status 2.
        if (!fromFolder && (!options.filesFrom.empty() || !options.folderOptions.selection.excludes.empty())) {
            std::fprintf(stderr, "mksfx: -x and -@ choose the files of a folder; INPUT %s is a ZIP file\n%s",
                         Printable(options.input).c_str(), USAGE);
            return 2;
        }
        if (!options.filesFrom.empty()) ReadFileList(options);
        Bytes zip;
        std::vector<std::string> notes;
        if (!fromFolder) {
            zip = ReadZipFile(options.input);
            // Has to come before BuildSetupBlock, which reads the options that this call may fill
            // in.
            TakeOutInputZip(zip, options, notes);
        }
        const Bytes block = BuildSetupBlock(options);
        // Where the ZIP begins in the executable. With a stub of 40960 bytes and a block of 9, a
        // ZIP offset of 0 becomes 40969.
        const uint64_t base = stub.size() + block.size();
        OutputFile output;
        PrepareOutput(output, options.out);
        ProgressLine progress;
        progress.enabled = !options.quiet && isatty(STDERR_FILENO);
        // The options now point to a local object, so they must not be used for folder work once
        // this block is left.
        options.folderOptions.progress = &progress;
        PayloadStats stats;
        if (fromFolder) {
            const FolderPlan plan = ScanFolder(options.input, options.folder, options.out, options.folderOptions);
            // Opened only after ScanFolder has accepted the whole folder, so its refusals come
            // before any output. The other branch keeps the same order with its two checks.
            OpenOutput(output);
            // The stub and the block must go out before the ZIP, whose offsets count them in.
            for (const Bytes* part : {&stub, &block}) OutputWrite(output, part->data(), part->size());
            stats = WriteFolder(plan, options.folderOptions, output);
        } else {
            // `zip` is moved from here and must not be read afterwards; the data is in
            // payload.zip.
            const Payload payload = RelocateZipData(std::move(zip), options.input, options.folder, base);
            CheckEndRecordIsFound(payload.zip, payload.endRecord);
            OpenOutput(output);
            for (const Bytes* part : {&stub, &block, &payload.zip}) OutputWrite(output, part->data(), part->size());
            stats = payload.stats;
        }
        const uint64_t written = output.size;
        // Notes, warnings and the summary wait until this has returned, so they speak of an
        // executable that is in its place. If it throws a Refusal, only that message is printed.
        CommitOutput(output);
        for (const std::string& note : notes) std::fprintf(stderr, "mksfx: note: %s\n", Printable(note).c_str());
        // BuildSetupBlock has checked that the title converts.
        std::string title, unused;
        // TitleWidthWarning gets the title as it is stored, in code page 1252, not the UTF-8 of
        // the options.
        Utf8ToCp1252(options.title, title, unused);
        const std::string titleWarning = TitleWidthWarning(title);
        // Put in front, so the warning about the title is printed before those about entries.
        if (!titleWarning.empty()) stats.warnings.insert(stats.warnings.begin(), titleWarning);
        for (const std::string& warning : stats.warnings)
            std::fprintf(stderr, "mksfx: warning: %s\n", Printable(warning).c_str());
        const PayloadStats& s = stats;
        // With -o - standard output carries the archive; the summary goes aside.
        std::fprintf(output.kind == OutputFile::STANDARD_OUTPUT ? stderr : stdout,
                     "mksfx: wrote %s: %s: %s, %zu stored (%llu bytes), %zu deflated (%llu -> %llu "
                     "bytes); %llu bytes = stub %zu + set-up block %zu + ZIP %llu\n",
                     Printable(output.label).c_str(), Counted(s.entries, "entry", "entries").c_str(),
                     Counted(s.folders, "folder", "folders").c_str(), s.stored,
                     static_cast<unsigned long long>(s.storedBytes), s.deflated,
                     static_cast<unsigned long long>(s.deflatedIn), static_cast<unsigned long long>(s.deflatedOut),
                     static_cast<unsigned long long>(written), stub.size(), block.size(),
                     static_cast<unsigned long long>(written - base));
        return 0;
    } catch (const Refusal& refusal) {
        std::fprintf(stderr, "mksfx: %s\n", Printable(refusal.what()).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        // An INPUT that is a ZIP is held in memory as a whole, so a large one can end here.
        std::fprintf(stderr, "mksfx: out of memory\n");
        return 1;
    }
}

}  // namespace
}  // namespace mksfx

int main(int argc, char** argv) { return mksfx::Run(argc, argv); }
