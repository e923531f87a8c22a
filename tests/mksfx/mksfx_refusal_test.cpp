// What mksfx refuses: each case with its message, a non-zero exit, and
// nothing written (an OUT that exists keeps its contents, no temporary file
// is left behind).
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "tests/mksfx/zip64_support.h"

namespace mksfxtest {
namespace {

// Inputs are made in `dir`; the returned arguments run in it. OUT is "setup.exe".
using Prepare = std::function<std::vector<std::string>(const fs::path& dir)>;

// One row of the table below. The test calls `prepare` on its own fresh scratch folder, runs mksfx
// with the arguments that come back, and compares the outcome with the other two fields.
struct RefusalCase {
    // Becomes the last part of the test's name, so it has to be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    Prepare prepare;
    // The table expects 1 for a bad stub, text or input and 2 for a command line that is itself
    // wrong.
    int status;
    // Searched for anywhere in standard error, so a row may quote just the part of the message
    // that matters to it.
    const char* message;
};

// Writes a stub whose recorded offset equals its length, 512, so that the stub gives no reason to
// refuse and the row's own defect is what mksfx meets. The arguments are relative because the
// command runs in the scratch folder.
std::vector<std::string> WithStub(const fs::path& dir, std::vector<std::string> args) {
    WriteFile(dir / "stub", MakeStub(512, 512));
    std::vector<std::string> all = {"--stub", "stub"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// A folder "in" with the given files (a trailing '/' makes a folder).
Prepare Folder(std::vector<std::string> files, std::vector<std::string> options = {}) {
    // Captures by value: the vectors built for a table row are gone by the time the test calls
    // this function.
    return [=](const fs::path& dir) {
        // Made even when no files are given, so that INPUT exists.
        fs::create_directories(dir / "in");
        for (const std::string& f : files) {
            // back() needs a non-empty name. A file's parent folders are made by WriteFile, so
            // folders have to be listed only when the row wants them as entries of their own or
            // empty.
            if (f.back() == '/')
                fs::create_directories(dir / "in" / f);
            else
                WriteFile(dir / "in" / f, "content");
        }
        std::vector<std::string> args = options;
        args.insert(args.end(), {"-o", "setup.exe", "in"});
        return WithStub(dir, args);
    };
}

// Passes one option on top of an input with a single harmless file, which leaves the option's
// value as the thing to refuse.
Prepare Option(std::string option, std::string value) { return Folder({"f.txt"}, {option, value}); }

// For defects that ZipEntry and ZipOptions can express. Their fields change the central header and
// the local one alike, except for those that exist in only one of them; ZipBytes is for making the
// two disagree.
Prepare Zip(std::vector<ZipEntry> entries, ZipOptions options = {}) {
    return [=](const fs::path& dir) {
        WriteFile(dir / "in.zip", MakeZip(entries, options));
        return WithStub(dir, {"-o", "setup.exe", "in.zip"});
    };
}

// A ZIP made by hand and then spoiled byte by byte (the first entry's local
// header is at offset 0, its name at 30).
Prepare ZipBytes(std::vector<ZipEntry> entries, std::function<void(Bytes&)> spoil) {
    // The offsets used by the rows follow from MakeZip's layout: in a local header the method is
    // at 8, the CRC-32 at 14, the sizes at 18 and 22 and the name's length at 26. With "a.txt" and
    // four data bytes, the data starts at 30 + 5 = 35 and the next local header at 39.
    return [=](const fs::path& dir) {
        Bytes zip = MakeZip(entries);
        spoil(zip);
        WriteFile(dir / "in.zip", zip);
        return WithStub(dir, {"-o", "setup.exe", "in.zip"});
    };
}

// Uses an empty input folder, so the stub is what the row is about. Against a length of 4096, a
// recorded 35808 is expected to be reported as a mismatch and a recorded 4000 as a payload that is
// already there.
Prepare Stub(Bytes stub) {
    return [=](const fs::path& dir) {
        WriteFile(dir / "stub", stub);
        fs::create_directories(dir / "in");
        return std::vector<std::string>{"--stub", "stub", "-o", "setup.exe", "in"};
    };
}

// Hands the arguments on unchanged, without adding --stub or -o, so that a row can leave either
// out. The stub and the folder "in" exist all the same, and a missing one has to be asked for by
// another name, such as "nothere" or "missing".
Prepare Args(std::vector<std::string> args) {
    return [=](const fs::path& dir) {
        fs::create_directories(dir / "in");
        WriteFile(dir / "stub", MakeStub(512, 512));
        return args;
    };
}

// The content is four bytes long, which is where the 4 in the expected size messages comes from.
// Sizes and CRC-32 stay unset, so MakeZip records the true ones.
ZipEntry Entry(std::string name) {
    ZipEntry e;
    e.name = name;
    e.data = "data";
    return e;
}
// Works on its own copy and returns it, so that a changed entry can be written as one expression
// inside the table.
ZipEntry With(ZipEntry e, const std::function<void(ZipEntry&)>& change) {
    change(e);
    return e;
}

// Does for the end record's options what With does for an entry.
ZipOptions Spoiled(const std::function<void(ZipOptions&)>& change) {
    ZipOptions options;
    change(options);
    return options;
}

// With 334 lines the expected count is 1000: 334 letters and 333 line breaks of two characters
// each, the final newline not counted. The text passed in is only 668 bytes long, so the limit of
// 999 is exceeded only after the lines are joined.
std::string Lines(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "a\n";
    return text;
}

// Lengths are chosen so that one limit is broken at a time. NameTooLong joins 150 and 90 letters
// with a slash to 241, over 240, while both components stay under 199. JoinedPathTooLong has a
// name of 160, fine on its own, that makes 3 + 100 + 1 + 160 = 264 behind the folder. When a limit
// changes, check the neighbouring rows too, or one of them may start to fail for another reason.
const RefusalCase kCases[] = {
    // The stub.
    {"StubWithoutMarker", Stub(Bytes(600, 'x')), 1, "has no set-up offset marker (\"SFX:SETUP-OFFSET\")"},
    {"StubOffsetDiffers", Stub(MakeStub(4096, 35808)), 1,
     "is 4096 bytes long, but the set-up offset recorded in it is 35808"},
    {"StubAlreadyCarriesPayload", Stub(MakeStub(4096, 4000)), 1, "does it already carry a payload?"},
    {"StubMarkerTwice", Stub(MakeStub(4096, 4096, 2)), 1, "holds the set-up offset marker twice"},
    {"StubTooShortForItsValue", Stub(Bytes("SFX:SETUP-OFFSET\x14\x00", 18)), 1, "has no set-up offset marker"},
    {"StubMissing", Args({"--stub", "nothere", "-o", "setup.exe", "in"}), 1, "cannot read nothere"},
    // The set-up block.
    {"TitleOverCapacity", Option("--title", std::string(80, 't')), 1,
     "--title: the text is 80 characters long; the program holds at most 79"},
    {"FolderOverCapacity", Option("--folder", std::string(260, 'f')), 1,
     "--folder: the text is 260 characters long; the program holds at most 259"},
    {"FinishOverCapacity", Option("--finish", std::string(300, 'f')), 1,
     "--finish: the text is 300 characters long; the program holds at most 299"},
    {"DescriptionOverCapacityOnceJoined", Option("--description", Lines(334)), 1,
     "--description: the text is 1000 characters long; the program holds at most 999"},
    {"DescriptionFileOverCapacity",
     [](const fs::path& dir) {
         // The expected count is 1000, not 1001, so the file's last newline is not part of the
         // text; the 1000 letters alone are one over the limit of 999.
         WriteFile(dir / "about.txt", std::string(1000, 'x') + "\n");
         // Builds the usual preparation and calls it at once, so that the description file lies
         // beside the stub and its bare name works as an argument.
         return Folder({"f.txt"}, {"--description-file", "about.txt"})(dir);
     },
     1, "--description-file about.txt: the text is 1000 characters long"},
    {"DescriptionFileWithNul",
     [](const fs::path& dir) {
         // The length is given because the constructor would otherwise stop at the NUL and write
         // just "one".
         WriteFile(dir / "about.txt", Bytes("one\0two", 7));
         return Folder({"f.txt"}, {"--description-file", "about.txt"})(dir);
     },
     1, "contains a NUL byte"},
    {"DescriptionFileMissing", Folder({"f.txt"}, {"--description-file", "gone.txt"}), 1, "cannot read gone.txt"},
    {"FolderNotAscii", Option("--folder", "C:\\Caf\xC3\xA9"), 1, "--folder: the folder must be ASCII"},
    {"FolderWithWildcard", Option("--folder", "C:\\Lu*mora"), 1,
     "--folder C:\\Lu*mora: the folder contains '*', which DOS and Windows do not allow in names"},
    {"FolderWithoutDrive", Option("--folder", "Lumora"), 1,
     "--folder Lumora: the folder must begin with a drive (C:\\) or be a network folder (\\\\server\\share)"},
    {"FolderOfUnix", Option("--folder", "/opt/x"), 1, "--folder /opt/x: the folder must begin with a drive"},
    {"FolderOnDriveWithoutRoot", Option("--folder", "C:Lumora"), 1, "--folder C:Lumora: the folder must begin with a drive"},
    {"FolderWithDevice", Option("--folder", "C:\\Apps\\Con\\x"), 1, "the component 'Con' is a DOS device name"},
    {"FolderWithTrailingDot", Option("--folder", "C:\\Apps."), 1, "the component 'Apps.' ends with '.'"},
    {"FolderWithParent", Option("--folder", "C:\\Apps\\..\\x"), 1, "the folder has a '..' component"},
    {"FolderOnShareWithoutShare", Option("--folder", "\\\\server"), 1, "a network folder needs a server and a share"},
    {"TitleOutsideCodePage1252", Option("--title", "Done \xE2\x9C\x93"), 1,
     "--title: the text cannot be written in the Windows code page 1252: '\xE2\x9C\x93' (U+2713)"},
    {"TitleNotUtf8", Option("--title", "Caf\xE9"), 1, "byte \\xE9 (not UTF-8)"},
    // The C library would drop a tag character and decode four bytes beyond U+10FFFF.
    {"TitleWithTagCharacter", Option("--title", "Caf\xF3\xA0\x80\x81"), 1, "'\xF3\xA0\x80\x81' (U+E0001)"},
    {"TitleBeyondUnicode", Option("--title", "Caf\xF5\x80\x80\x80"), 1, "byte \\xF5 (not UTF-8)"},
    {"TitleWithNewline", Option("--title", "two\nlines"), 1, "--title: the text contains a control character"},
    // Names of a folder.
    {"NameOutsideCodePage437", Folder({"\xE6\x97\xA5\xE6\x9C\xAC.txt"}), 1,
     "cannot be written in the OEM code page 437: '\xE6\x97\xA5' (U+65E5)"},
    {"NameTooLong", Folder({std::string(150, 'd') + "/", std::string(150, 'd') + "/" + std::string(90, 'f')}), 1,
     "the name is 241 characters long; at most 240 fit"},
    {"ComponentTooLong", Folder({std::string(200, 'c')}), 1, "a component is 200 characters long; at most 199 fit"},
    {"JoinedPathTooLong", Folder({std::string(160, 'n')}, {"--folder", "C:\\" + std::string(100, 'p')}), 1,
     "joined to the default folder it makes a path of 264 characters; at most 259 fit"},
    {"DeviceName", Folder({"Aux.txt"}), 1, "the component 'Aux.txt' is a DOS device name"},
    {"DeviceFolder", Folder({"com1/", "com1/x"}), 1, "the component 'com1' is a DOS device name"},
    {"NamesDifferOnlyInCase", Folder({"READ.ME", "read.me"}), 1,
     "the names READ.ME and read.me differ only in case"},
    {"AccentedNamesDifferOnlyInCase", Folder({"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.TXT"}), 1,
     "differ only in case"},
    {"TrailingDotInName", Folder({"notes."}), 1, "the component 'notes.' ends with '.', which Windows drops"},
    {"TrailingSpaceInFolder", Folder({"dir /", "dir /x"}), 1, "the component 'dir ' ends with ' '"},
    {"QuestionMarkInName", Folder({"what?.txt"}), 1, "contains '?', which DOS and Windows do not allow"},
    {"BackslashInName", Folder({"a\\b.txt"}), 1, "contains '\\', which DOS and Windows do not allow"},
    {"ControlCharacterInName", Folder({"tab\there"}), 1, "the name contains a control character"},
    {"SpecialFile",
     [](const fs::path& dir) {
         fs::create_directories(dir / "in");
         // Opening a pipe for reading waits for a writer, and none comes here, so a builder that
         // did not look at the file's type first would hang instead of refusing.
         mkfifo((dir / "in" / "pipe").c_str(), 0600);
         return WithStub(dir, {"-o", "setup.exe", "in"});
     },
     1, "is neither a file nor a folder"},
    {"LinkLoop",
     [](const fs::path& dir) {
         fs::create_directories(dir / "in" / "a" / "b");
         // A link's target counts from the folder that holds the link: "../.." from in/a/b is in,
         // so the loop closes two levels further up. The case after this one closes it within a
         // single folder.
         fs::create_directory_symlink("../..", dir / "in" / "a" / "b" / "up");
         return WithStub(dir, {"-o", "setup.exe", "in"});
     },
     1, "in/a/b/up is a symbolic link loop: it leads back to in"},
    {"LinkToItsOwnFolder",
     [](const fs::path& dir) {
         fs::create_directories(dir / "in" / "a");
         // "." is the folder that holds the link, so the link leads back to in/a and not to in.
         fs::create_directory_symlink(".", dir / "in" / "a" / "self");
         return WithStub(dir, {"-o", "setup.exe", "in"});
     },
     1, "in/a/self is a symbolic link loop: it leads back to in/a"},
    {"BrokenLink",
     [](const fs::path& dir) {
         fs::create_directories(dir / "in");
         // Creating a link does not need its target to exist, so this one points at nothing.
         fs::create_symlink("nowhere", dir / "in" / "gone");
         return WithStub(dir, {"-o", "setup.exe", "in"});
     },
     1, "in/gone is a symbolic link whose target cannot be read"},
    {"NoFollowRefusesLinks",
     [](const fs::path& dir) {
         WriteFile(dir / "in" / "file.txt", "x");
         // The target exists and is an ordinary file, so the refusal can only come from
         // --no-follow.
         fs::create_symlink("file.txt", dir / "in" / "link.txt");
         return WithStub(dir, {"--no-follow", "-o", "setup.exe", "in"});
     },
     1, "in/link.txt is a symbolic link (--no-follow refuses links)"},
    // An existing ZIP.
    {"Zip64SizesWithoutTheirField", Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.uncompressed = 0xFFFFFFFF - 1, e.compressedField = 0xFFFFFFFF; })}), 1,
     "entry a.txt: damaged: its header holds ZIP64 masks that its ZIP64 extra field does not fill"},
    {"Zip64LocatorPointsElsewhere",
     [](const fs::path& dir) {
         ZipOptions o;
         o.zip64Locator = true;
         Bytes zip = MakeZip({Entry("a.txt")}, o);
         // The end record takes the last 22 bytes and the locator the 20 before them. The offset
         // field starts 8 bytes into the locator, hence 12 bytes before the locator's end. Its
         // upper half is 0 already, so writing the lower half is enough.
         Put32(zip, zip.size() - 22 - 12, 0);  // the locator's offset: the local header
         WriteFile(dir / "in.zip", zip);
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "damaged: the ZIP64 locator does not point to a ZIP64 end record"},
    {"Zip64EndRecordDisagrees",
     [](const fs::path& dir) {
         ZipOptions o;
         o.zip64Locator = true;
         Bytes zip = MakeZip({Entry("a.txt"), Entry("b.txt")}, o);
         // From the end: 22 bytes of end record, 20 of locator and 56 of ZIP64 record. That record
         // holds its count for this disk at 24 and the total at 32. Both become 1, so the record
         // still agrees with itself and differs only from the 2 in the classic end record.
         Put32(zip, zip.size() - 22 - 20 - 56 + 32, 1);  // the ZIP64 record's entry count
         Put32(zip, zip.size() - 22 - 20 - 56 + 24, 1);
         WriteFile(dir / "in.zip", zip);
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "damaged: the end record and the ZIP64 end record disagree"},
    // Wide values near 2^64 must not wrap into the file.
    {"Zip64OffsetBeyondAnyFile",
     [](const fs::path& dir) {
         ZipEntry e = Entry("a.txt");
         // A ZIP64 extra field: id 1, length 8, then the value 2^64 - 16, low byte first. Adding
         // the 30 bytes of a local header to that in 64 bits wraps round to 14, a position inside
         // the file, so a bounds check written as a plain sum would pass.
         e.centralExtra = Bytes("\x01\x00\x08\x00" "\xF0\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 12);
         Bytes zip = MakeZip({e});
         // Follows the end record's field at 16 to the central directory and masks the first
         // entry's local header offset, at 42. Without the mask the 32-bit offset would count and
         // the extra field would not be needed.
         Put32(zip, Get32(zip, zip.size() - 22 + 16) + 42, 0xFFFFFFFF);  // the offset is in the extra field
         WriteFile(dir / "in.zip", zip);
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "entry a.txt: damaged: no local header at the offset its central header records"},
    {"Zip64LocatorBeyondAnyFile",
     [](const fs::path& dir) {
         ZipOptions o;
         o.zip64Locator = true;
         Bytes zip = MakeZip({Entry("a.txt")}, o);
         // Writes the low half of the locator's offset, then the high half, which together make
         // 2^64 - 16. With the 56 bytes of a ZIP64 end record added, the sum wraps to 40.
         Put32(zip, zip.size() - 22 - 12, 0xFFFFFFF0);
         Put32(zip, zip.size() - 22 - 8, 0xFFFFFFFF);
         WriteFile(dir / "in.zip", zip);
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "damaged: the ZIP64 locator does not point to a ZIP64 end record"},
    {"Zip64MaskWithoutLocator", ZipBytes({Entry("a.txt")}, [](Bytes& z) { Put32(z, z.size() - 6, 0xFFFFFFFF); }), 1,
     "damaged: the end record holds ZIP64 masks but no ZIP64 locator precedes it"},
    // An extra field whose last field claims more bytes than it holds.
    {"LocalExtraFieldMalformed", Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.localExtra = Bytes("UT\x09\x00" "abc", 7); })}), 1,
     "entry a.txt: damaged: its extra field in the local header is malformed"},
    {"CentralExtraFieldMalformed", Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.centralExtra = Bytes("UT\x05", 3); })}), 1,
     "entry a.txt: damaged: its extra field in the central directory is malformed"},
    // A fixed block: 'a', then the reserved length symbol 286 at distance 1,
    // which libdeflate decodes as length 258 and the program refuses.
    {"ReservedLengthSymbol",
     Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.method = 8, e.data = Bytes("\x4b\x1c\x03\x00", 4), e.uncompressed = 259, e.crc = 0x34C2FA56; })}),
     1, "entry a.txt: damaged: its deflated data is not valid (invalid literal/length code)"},
    {"EncryptedEntry", Zip({With(Entry("secret.txt"), [](ZipEntry& e) { e.flags = 1; })}), 1,
     "entry secret.txt: encrypted; the program cannot decrypt"},
    {"EncryptedByInfoZip",
     [](const fs::path& dir) {
         WriteFile(dir / "src" / "secret.txt", "top secret");
         // Runs inside src so that the entry is called secret.txt without a folder in front; the
         // archive lands beside the stub. An archive from a real tool covers what the row before
         // it does with just a flag.
         RunProgram({"zip", "-q", "-P", "password", "../in.zip", "secret.txt"}, dir / "src");
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "entry secret.txt: encrypted"},
    {"MethodBzip2", Zip({With(Entry("a.bz2"), [](ZipEntry& e) { e.method = 12; })}), 1,
     "entry a.bz2: compressed with bzip2 (12); the program extracts only stored and deflated entries"},
    {"MethodUnknown", Zip({With(Entry("a.bin"), [](ZipEntry& e) { e.method = 77; })}), 1,
     "entry a.bin: compressed with method 77; the program extracts only stored and deflated entries"},
    {"MultiDiskEndRecord", Zip({Entry("a.txt")}, Spoiled([](ZipOptions& o) { o.thisDisk = o.centralDisk = 1; })), 1, "a multi-disk (split or spanned) archive"},
    {"MultiDiskEntryCounts", Zip({Entry("a.txt"), Entry("b.txt")}, Spoiled([](ZipOptions& o) { o.diskEntriesDelta = -1; })), 1, "a multi-disk"},
    {"EntryOnAnotherDisk", Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.startDisk = 2; })}), 1,
     "entry a.txt: on another disk"},
    {"ZipParentComponent", Zip({Entry("docs/../../evil.txt")}), 1, "entry docs/../../evil.txt: the name has a '..' component"},
    {"ZipOnlySlash", Zip({Entry("/")}), 1, "entry /: the name is empty"},
    // A terminal would obey the escape sequence (title, screen); the message
    // shows its bytes instead.
    {"ZipNameWithEscapeSequence", Zip({Entry("a\x1b]0;owned\x07\x1b[2J.txt")}), 1,
     "entry a\\x1B]0;owned\\x07\\x1B[2J.txt: the name contains a control character"},
    {"ZipExactDuplicate", Zip({Entry("dup.txt"), Entry("dup.txt")}), 1,
     "the name dup.txt appears twice; a DOS or Windows drive holds only one of them"},
    {"ZipSlashNamesTheSameFile", Zip({Entry("/a.txt"), Entry("a.txt")}), 1,
     "the names /a.txt and a.txt name the same file (the program drops a leading '/' and './' components)"},
    {"ZipDotSlashNamesTheSameFile", Zip({Entry("docs/./a.txt"), Entry("DOCS/A.TXT")}), 1,
     "the names docs/./a.txt and DOCS/A.TXT differ only in case"},
    // Unmarked names are read in code page 437: box corners that Windows
    // lacks are '_' in both.
    {"ZipOemNamesMeetInTheProgram", Zip({Entry("\xC9.txt"), Entry("\xBB.txt")}), 1,
     "the names \xE2\x95\x94.txt and \xE2\x95\x97.txt differ only in case or in characters that the program writes as '_'"},
    {"ZipDriveName", Zip({Entry("C:evil.txt")}), 1, "entry C:evil.txt: the name begins with a drive"},
    {"ZipBackslashName", Zip({Entry("..\\evil.txt")}), 1, "contains '\\'"},
    {"ZipEmptyComponent", Zip({Entry("a//b.txt")}), 1, "the name has an empty component"},
    {"ZipUtf8NameNotUtf8", Zip({With(Entry("caf\xE9.txt"), [](ZipEntry& e) { e.flags = 0x800; })}), 1,
     "the name is marked as UTF-8 but is not UTF-8"},
    // Judged as the program spells it: the two names are one file there.
    {"ZipUtf8NamesMeetInTheProgram",
     Zip({With(Entry("\xE2\x95\x94.txt"), [](ZipEntry& e) { e.flags = 0x800; }),
          With(Entry("\xE2\x95\x97.txt"), [](ZipEntry& e) { e.flags = 0x800; })}),
     1, "differ only in case or in characters that the program writes as '_'"},
    {"ZipNamesDifferOnlyInCase", Zip({Entry("Dir/A.TXT"), Entry("dir/a.txt")}), 1, "differ only in case"},
    {"ZipCommentWithEndSignature", Zip({Entry("a.txt")}, Spoiled([](ZipOptions& o) { o.comment = Bytes("see PK\x05\x06 here", 13); })), 1,
     "the archive comment) contain an end record signature, which the program would take for the archive's own"},
    // A comment of 0x4B50 bytes: its length field reads "PK", and with the
    // comment's first two bytes the program would see a signature.
    {"CommentLengthFormsEndSignature",
     Zip({Entry("a.txt")}, Spoiled([](ZipOptions& o) { o.comment = "\x05\x06" + std::string(0x4B50 - 2, 'c'); })), 1,
     "contain an end record signature"},
    {"NotAZip",
     [](const fs::path& dir) {
         // Long enough to hold an end record, but without its signature anywhere.
         WriteFile(dir / "in.zip", Bytes(3000, 'z'));
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "in.zip: not a ZIP file"},
    {"ZipCentralDirectoryMisplaced",
     [](const fs::path& dir) {
         // The 13 bytes in front move everything, while the recorded offsets still count from the
         // ZIP's own start. The directory's recorded end therefore falls 13 bytes before the end
         // record.
         WriteFile(dir / "in.zip", "junk in front" + MakeZip({Entry("a.txt")}));
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "damaged: the central directory does not end where the end record begins (bytes in front of the ZIP that "
        "its offsets do not count? zip -A fixes a self-extractor's offsets)"},
    // Local headers that disagree with the central directory, and data
    // that does not decode to its CRC-32.
    {"LocalNameDiffers", ZipBytes({Entry("a.txt")}, [](Bytes& z) { z[30] = 'b'; }), 1,
     "entry a.txt: damaged: its local header names another file"},
    {"LocalMethodDiffers", ZipBytes({Entry("a.txt")}, [](Bytes& z) { Put16(z, 8, 8); }), 1,
     "entry a.txt: damaged: its local header records another compression method"},
    {"LocalCrcDiffers", ZipBytes({Entry("a.txt")}, [](Bytes& z) { Put32(z, 14, 0); }), 1,
     "entry a.txt: damaged: its local header records another CRC-32"},
    {"LocalSizeDiffers", ZipBytes({Entry("a.txt")}, [](Bytes& z) { Put32(z, 22, 5); }), 1,
     "entry a.txt: damaged: its local header records another size (5, the central directory 4)"},
    {"LocalCompressedSizeDiffers", ZipBytes({Entry("a.txt"), Entry("b.txt")}, [](Bytes& z) { Put32(z, 39 + 18, 3); }),
     1, "entry b.txt: damaged: its local header records another compressed size (3, the central directory 4)"},
    {"LocalNameRunsIntoTheDirectory", ZipBytes({Entry("a.txt")}, [](Bytes& z) { Put16(z, 26, 500); }), 1,
     "entry a.txt: damaged: its local header runs into the central directory"},
    {"LocalNameLonger", ZipBytes({Entry("a.txt")}, [](Bytes& z) { Put16(z, 26, 6); }), 1,
     "entry a.txt: damaged: its local header names another file"},
    {"StoredDataDamaged", ZipBytes({Entry("a.txt"), Entry("b.txt")}, [](Bytes& z) { z[30 + 5 + 2] ^= 0x10; }), 1,
     "entry a.txt: damaged: the CRC-32 of its data is"},
    {"StoredSizesDiffer",
     Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.uncompressed = 3; })}), 1,
     "entry a.txt: damaged: stored, but 4 bytes are recorded for 3"},
    {"DeflatedDataDamaged",
     [](const fs::path& dir) {
         Bytes text;
         // The numbers vary from line to line, so the deflated data is long enough to have a
         // middle worth damaging, and they are the same on each run.
         for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + "\n";
         WriteFile(dir / "src" / "readme.txt", text);
         RunProgram({"zip", "-q", "-9", "../in.zip", "readme.txt"}, dir / "src");
         Bytes zip = ReadFile(dir / "in.zip");
         // zip may add an extra field of its own, so the start of the data is computed from both
         // lengths in the local header instead of being assumed to be 30 + 10.
         const size_t data = 30 + Get16(zip, 26) + Get16(zip, 28);
         // Flips one bit halfway through the deflated data. What that leads to depends on the zip
         // program's output: an invalid code, a wrong length or a wrong CRC-32. The expected
         // message therefore stops after "damaged: ".
         zip[data + (Get32(zip, 18) / 2)] ^= 0x01;
         WriteFile(dir / "in.zip", zip);
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "entry readme.txt: damaged: "},
    {"DeflatedDataTooShortForItsSize",
     Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.method = 8, e.data = Bytes("\x03\x00", 2), e.uncompressed = 5000; })}),
     1, "entry a.txt: damaged: 2 deflated bytes cannot decode to the recorded 5000"},
    {"DeflatedDataDecodesShort",
     Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.method = 8, e.data = Bytes("\x03\x00", 2), e.uncompressed = 10; })}),
     1, "entry a.txt: damaged: its data decodes to 0 bytes, not the recorded 10"},
    {"ZipLocalHeaderMissing",
     [](const fs::path& dir) {
         Bytes zip = MakeZip({Entry("a.txt")});
         // Spoils the signature of the local header at offset 0, while the central header goes on
         // pointing there.
         zip[0] = 'X';
         WriteFile(dir / "in.zip", zip);
         return WithStub(dir, {"-o", "setup.exe", "in.zip"});
     },
     1, "entry a.txt: damaged: no local header"},
    {"ZipDataIntoDirectory", Zip({With(Entry("a.txt"), [](ZipEntry& e) { e.compressedField = 500; })}), 1,
     "entry a.txt: damaged: its data runs into the central directory"},
    {"InputMissing", Args({"--stub", "stub", "-o", "setup.exe", "missing"}), 1, "INPUT missing does not exist"},
    // The command line.
    {"MissingOutput", Args({"--stub", "stub", "in"}), 2, "-o OUT is required"},
    {"MissingInput", Args({"--stub", "stub", "-o", "setup.exe"}), 2, "INPUT (a folder or a ZIP file) is required"},
    {"TwoInputs", Args({"--stub", "stub", "-o", "setup.exe", "in", "in"}), 2, "more than one INPUT"},
    {"UnknownOption", Args({"--stub", "stub", "--fast", "-o", "setup.exe", "in"}), 2, "unknown option --fast"},
    {"AmbiguousOption", Args({"--stub", "stub", "--desc", "x", "-o", "setup.exe", "in"}), 2, "unknown option --desc"},
    {"ListWithOtherOptions", Args({"--list", "a.exe", "--title", "x"}), 2, "--list FILE and --test FILE take nothing else"},
    {"TestWithInput", Args({"--test", "a.exe", "in"}), 2, "--list FILE and --test FILE take nothing else"},
    {"TestWithExclusion", Args({"--test", "a.exe", "-x", "*.txt"}), 2, "--list FILE and --test FILE take nothing else"},
    {"TwoLevels", Args({"--stub", "stub", "-9", "--best", "-o", "setup.exe", "in"}), 2, "more than one level given"},
    {"ZeroThreads", Args({"--stub", "stub", "--threads", "0", "-o", "setup.exe", "in"}), 2,
     "--threads needs a number from 1 to 1024"},
    {"OptionWithoutValue", Args({"--stub", "stub", "-o", "setup.exe", "in", "--title"}), 2, "--title needs a value"},
    {"OptionTwice", Args({"--stub", "stub", "--title", "a", "--title", "b", "-o", "setup.exe", "in"}), 2,
     "--title given twice"},
    {"BothDescriptions", Args({"--stub", "stub", "--description", "a", "--description-file", "f", "-o", "x", "in"}), 2,
     "--description and --description-file exclude each other"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its reports;
// without it the struct would appear as a dump of its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Joins the scratch folder with the table's rows: each row gets a fixture object and a folder of
// its own, so files made for one case cannot affect another.
class MksfxRefusalTest : public ScratchTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MksfxRefusalTest, RefusesWithMessageAndWritesNothing) {
    const RefusalCase& c = GetParam();
    // Makes the row's input files, so it has to run before the listing is taken; otherwise those
    // files would look like something mksfx had written.
    const std::vector<std::string> args = c.prepare(root);
    // An OUT that exists must survive a refusal untouched.
    WriteFile(Path("setup.exe"), "previous build");
    // Taken after the old OUT is in place and right before the run, so a temporary file left in
    // the scratch folder shows up as a difference.
    const std::vector<std::string> before = ListTree(root);
    const Result r = Mksfx(args);
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest.
    EXPECT_EQ(r.err.rfind("mksfx: ", 0), 0u) << r.err;
    // Whatever the input holds, nothing but text reaches the terminal.
    for (const char c : r.err)
        EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << "control character in: " << r.err;
    // The refusal belongs on standard error alone; nothing may reach a script that reads standard
    // output.
    EXPECT_EQ(r.out, "");
    // Compares names, not contents, which is why the old OUT is read back separately below.
    EXPECT_EQ(ListTree(root), before);
    EXPECT_EQ(ReadFile(Path("setup.exe")), "previous build");
}

// Makes one test per row, with names like
// Cases/MksfxRefusalTest.RefusesWithMessageAndWritesNothing/TitleNotUtf8, so a single case can be
// run with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, MksfxRefusalTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

// 65535 entries fit the end record's count; with one more the count is in
// the ZIP64 end record.
class MksfxEntryCountTest : public ScratchTest {
  protected:
    // Makes `count` empty files named 0, 1, 2 and so on directly in "in", with no subfolders, so
    // files and archive entries are equal in number. A failed assertion ends only this helper; the
    // calling test carries on.
    void MakeFiles(size_t count) {
        fs::create_directories(Path("in"));
        for (size_t i = 0; i < count; ++i) {
            // Opens and closes a descriptor directly instead of calling WriteFile, which would
            // check the parent folder again for each of the 65,000 or so files.
            const int fd = open(Path("in/" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
            ASSERT_GE(fd, 0);
            close(fd);
        }
        WriteFile(Path("stub"), MakeStub(512, 512));
    }
};

// Crosses the limit by exactly one. The archive is read back with the ZIP64 reader, because
// ParseArchive expects the directory to end where the classic end record begins.
TEST_F(MksfxEntryCountTest, OneMoreThan65535GetsTheZip64EndRecord) {
    MakeFiles(65536);
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes file = ReadFile(Path("setup.exe"));
    const Zip64Archive z = ReadZip64Archive(file);
    ASSERT_EQ(z.error, "");
    EXPECT_TRUE(z.hasZip64End);
    // The classic field has 16 bits, and 65536 would be cut to 0 in it. It holds the mask 0xFFFF
    // instead, which sends a reader to the ZIP64 record for the real count.
    EXPECT_EQ(z.classicCount, 0xFFFF);
    EXPECT_EQ(z.count, 65536u);
    ASSERT_EQ(z.entries.size(), 65536u);
    // The entries are expected in byte order, not in numeric order. The names run from 0 to 65535,
    // and "9999" sorts behind all of them, including "65535" and "999".
    EXPECT_EQ(z.entries.back().name, "9999");
    EXPECT_EQ(z.classicCentralOffset, z.centralOffset);  // the offsets still fit
    // Asks a second, unrelated reader for the count, so a mistake shared by mksfx and the test's
    // own reader would still show.
    const Result list = RunProgram({"unzip", "-l", "setup.exe"}, root);
    ASSERT_EQ(list.status, 0) << list.err;
    uint64_t total = 0, count = 0;
    ASSERT_TRUE(UnzipListTotals(list.out, total, count)) << list.out.substr(list.out.size() - 200);
    EXPECT_EQ(count, 65536u);
}

// 65535 is 0xFFFF, the same value that serves as the mask in the test above, but here it is the
// true count.
TEST_F(MksfxEntryCountTest, Exactly65535AreAccepted) {
    MakeFiles(65535);
    const Result r = Mksfx({"--stub", "stub", "-o", "setup.exe", "in"});
    ASSERT_EQ(r.status, 0) << r.err;
    // 512 is the length of the stub that MakeFiles writes. ParseArchive reports an error if
    // anything lies between the directory and the end record, so an empty error also shows that no
    // ZIP64 record was added there.
    const ParsedArchive a = ParseArchive(ReadFile(Path("setup.exe")), 512);
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.entryCount, 65535);
    // Counts the central headers actually walked, while the line above compares the number
    // recorded in the end record.
    EXPECT_EQ(a.entries.size(), 65535u);
}

}  // namespace
}  // namespace mksfxtest
