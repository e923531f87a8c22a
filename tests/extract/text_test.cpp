// The pure text work of the extract layer: byte counts, the progress value,
// the set-up block's fields, the end-record search and the 8.3 mapping.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/extract/extract.h"

namespace {

struct ByteCountCase {
    int64_t value;
    const char* text;
};

TEST(FormatByteCount, GroupsThreeDigitsWithCommas) {
    const ByteCountCase cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1001, "1,001"},
        {12345, "12,345"},
        {100000, "100,000"},
        {999999, "999,999"},
        {1000000, "1,000,000"},
        {1000500, "1,000,500"},
        {2468756, "2,468,756"},
        {999999999, "999,999,999"},
        {1000000000, "1,000,000,000"},
        {1002003004, "1,002,003,004"},
        {2147483647, "2,147,483,647"},
        {-5000, "-5000"},
        {2147483648LL, "2,147,483,648"},  // past 2 GB: no negative number
        {4294967296LL, "4,294,967,296"},
        {281470681677825LL, "281,470,681,677,825"},  // 65535 entries of 4 GB - 1
        {9223372036854775807LL, "9,223,372,036,854,775,807"},
        {-2147483647 - 1, "-2147483648"},
    };
    for (const ByteCountCase& c : cases) {
        // Exactly BYTE_COUNT_TEXT_SIZE bytes, so that a longer write is caught.
        std::unique_ptr<char[]> out(new char[BYTE_COUNT_TEXT_SIZE]);
        memset(out.get(), 'x', BYTE_COUNT_TEXT_SIZE);
        FormatByteCount(c.value, out.get());
        EXPECT_STREQ(c.text, out.get()) << c.value;
    }
}

TEST(FormatByteCount, ReplacesWhatWasThere) {
    char out[BYTE_COUNT_TEXT_SIZE] = "9,999,999,999";
    FormatByteCount(5, out);
    EXPECT_STREQ("5", out);
}

struct ProgressCase {
    int32_t total;
    int32_t done;
    int32_t value;
};

TEST(ProgressValue, ThousandthsOfTheTotal) {
    const ProgressCase cases[] = {
        {2500000, 1250000, 500},  // large totals divide the total first
        {800, 200, 250},
        {2468756, 1234000, 500},  // 1234000 / 2468
        {2468756, 2468756, 1000},
        {1000000, 500000, 500},   // the boundary uses the product form
        {1000001, 1000001, 1000},
        {0, 0, 0},
        {0, 12345, 0},
        {800, 1600, 2000},        // a retried entry counted twice
        {1000, 2147483647, 2147483647},  // no overflow of the product
        {3, 1, 333},
    };
    for (const ProgressCase& c : cases) {
        Summary.TotalBytes = c.total;
        ExtractedBytes = c.done;
        EXPECT_EQ(c.value, ProgressValue()) << c.total << " " << c.done;
    }
    Summary.TotalBytes = 0;
    ExtractedBytes = 0;
}

// ---------------------------------------------------------------------------
// Set-up block fields
// ---------------------------------------------------------------------------
struct SetupFields {
    std::string folder, finish, title, description;
};

SetupFields Split(const std::string& bytes, int32_t count) {
    // The data lives in a buffer of exactly count bytes (at least one), so a
    // read past it is caught by the address checker.
    size_t size = count > 0 ? (size_t)count : 1;
    std::unique_ptr<uint8_t[]> data(new uint8_t[size]);
    memset(data.get(), 0xEE, size);
    memcpy(data.get(), bytes.data(), std::min(size, bytes.size()));
    memset(&Setup, 'z', sizeof Setup);  // stale contents must not survive
    SplitSetupFields(data.get(), count);
    return {Setup.DefaultFolder, Setup.FinishFile, Setup.Title, Setup.Description};
}

std::string Bytes(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& f : fields) {
        out += f;
        out += '\0';
    }
    return out;
}

TEST(SplitSetupFields, FourFieldsInOrder) {
    std::string block = Bytes({"c:\\Lumora", "c:\\Lumora\\misc\\copies.bat", "Install Lumora v3.0",
                               "First paragraph.\r\n\r\nSecond one."}) +
                        "PK\x03\x04 the archive follows";
    SetupFields f = Split(block, (int32_t)block.size());
    EXPECT_EQ("c:\\Lumora", f.folder);
    EXPECT_EQ("c:\\Lumora\\misc\\copies.bat", f.finish);
    EXPECT_EQ("Install Lumora v3.0", f.title);
    EXPECT_EQ("First paragraph.\r\n\r\nSecond one.", f.description);
}

TEST(SplitSetupFields, EmptyFinishFileKeepsTheOthersInPlace) {
    std::string block = Bytes({"c:\\x", "", "Title", "Text"});
    SetupFields f = Split(block, (int32_t)block.size());
    EXPECT_EQ("c:\\x", f.folder);
    EXPECT_EQ("", f.finish);
    EXPECT_EQ("Title", f.title);
    EXPECT_EQ("Text", f.description);
}

TEST(SplitSetupFields, DataEndingEarlyCutsAFieldAndEmptiesTheRest) {
    struct Case {
        int32_t count;
        SetupFields fields;
    };
    std::string block = Bytes({"fold", "fin", "Title", "Description"});
    const Case cases[] = {
        {-1, {"", "", "", ""}},
        {0, {"", "", "", ""}},
        {2, {"fo", "", "", ""}},
        {4, {"fold", "", "", ""}},  // the NUL itself is missing
        {5, {"fold", "", "", ""}},
        {7, {"fold", "fi", "", ""}},
        {12, {"fold", "fin", "Tit", ""}},
        {15, {"fold", "fin", "Title", ""}},
        {19, {"fold", "fin", "Title", "Desc"}},
        {(int32_t)block.size() - 1, {"fold", "fin", "Title", "Description"}},  // no final NUL
    };
    for (const Case& c : cases) {
        SetupFields f = Split(block, c.count);
        EXPECT_EQ(c.fields.folder, f.folder) << c.count;
        EXPECT_EQ(c.fields.finish, f.finish) << c.count;
        EXPECT_EQ(c.fields.title, f.title) << c.count;
        EXPECT_EQ(c.fields.description, f.description) << c.count;
    }
}

TEST(SplitSetupFields, OverLongTextsAreCutAndOverLongPathsLeftEmpty) {
    std::string folder(300, 'f'), finish(400, 'n'), title(100, 't'), description(1200, 'd');
    std::string block = Bytes({folder, finish, title}) + description;
    // The whole block is longer than the 1700 bytes read: only those count.
    int32_t count = SETUP_BLOCK_READ_SIZE;
    SetupFields f = Split(block, count);
    // A cut path would be another folder or file: empty, so that the
    // fallbacks (TEMP, no file at Finish) apply.
    EXPECT_EQ("", f.folder);
    EXPECT_EQ("", f.finish);
    EXPECT_EQ(title.substr(0, SETUP_TITLE_CAPACITY - 1), f.title);
    // The description starts at byte 803 and is cut at the end of the data.
    EXPECT_EQ(std::string(SETUP_BLOCK_READ_SIZE - 803, 'd'), f.description);

    // Paths that just fit stay whole.
    std::string fits = Bytes({std::string(SETUP_FOLDER_CAPACITY - 1, 'f'), std::string(SETUP_FINISH_CAPACITY - 1, 'n'),
                              "t", "d"});
    f = Split(fits, (int32_t)fits.size());
    EXPECT_EQ(std::string(SETUP_FOLDER_CAPACITY - 1, 'f'), f.folder);
    EXPECT_EQ(std::string(SETUP_FINISH_CAPACITY - 1, 'n'), f.finish);
    EXPECT_EQ("t", f.title);

    std::string longText = Bytes({"a", "b", "c"}) + std::string(1500, 'd');
    f = Split(longText, (int32_t)longText.size());
    EXPECT_EQ(std::string(SETUP_DESCRIPTION_CAPACITY - 1, 'd'), f.description);
    EXPECT_EQ("c", f.title);
}

// ---------------------------------------------------------------------------
// End-record signature in a window
// ---------------------------------------------------------------------------
TEST(FindEndSignature, LastSignatureStartingFiveBytesBeforeTheEnd) {
    struct Case {
        int32_t size;
        std::vector<int32_t> at;  // where signatures are placed
        int32_t found;
    };
    const Case cases[] = {
        {100, {}, -1},
        {100, {0}, 0},
        {100, {78}, 78},        // a record without a comment: the last 22 bytes
        {100, {95}, 95},        // the latest start that counts
        {100, {96}, -1},        // starts in the last 4 bytes: not taken
        {100, {10, 60}, 60},    // two: the later one
        {100, {10, 96}, 10},
        {5, {0}, 0},
        {4, {0}, -1},
        {0, {}, -1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uint8_t[]> window(new uint8_t[c.size > 0 ? c.size : 1]);
        memset(window.get(), 'P', c.size > 0 ? c.size : 1);
        for (int32_t at : c.at) memcpy(window.get() + at, "PK\x05\x06", std::min(4, c.size - at));
        EXPECT_EQ(c.found, FindEndSignature(window.get(), c.size)) << c.size;
    }
}

// ---------------------------------------------------------------------------
// 8.3 mapping
// ---------------------------------------------------------------------------
std::string Map(const std::string& source) {
    // The caller's buffer is exactly PATH_CAPACITY bytes.
    std::unique_ptr<char[]> out(new char[PATH_CAPACITY]);
    MapToShortPath(source.c_str(), out.get());
    return out.get();
}

struct MapCase {
    const char* source;
    const char* mapped;
};

const MapCase ShortMappings[] = {
    {"c:\\Lumora\\misc\\HTML Tutorials.lnk", "c:\\Lumora\\misc\\HTML_Tut.lnk"},
    {"c:\\Lumora\\misc\\HTML Tutorials - Non JavaScript version.lnk", "c:\\Lumora\\misc\\HTML_Tut.lnk"},
    {"c:\\Lumora\\makapage\\picker\\right_frame.htm", "c:\\Lumora\\makapage\\picker\\right_fr.htm"},
    {"c:\\Lumora\\left_frame.htm", "c:\\Lumora\\left_fra.htm"},
    {"c:\\Lumora\\jquery.min.js", "c:\\Lumora\\jquery.min"},
    {"c:\\Lumora\\name.", "c:\\Lumora\\name"},
    {"c:\\Lumora\\.profile", "c:\\Lumora\\_profile"},  // a leading dot is no extension
    {"c:\\Lumora\\.config.json", "c:\\Lumora\\_config.jso"},
    {"c:\\web\\a<b>c|d.txt", "c:\\web\\a_b_c_d.txt"},
    {"c:\\web\\my file:2.html", "c:\\web\\my_file_.htm"},
    {"c:\\web\\\"q\".t\"x", "c:\\web\\_q_.t_x"},
    {"c:\\web\\a/b.txt", "c:\\web\\a_b.txt"},
    {"c:\\web\\*?+,;=[]", "c:\\web\\________"},  // no short name holds these
    {"c:\\web\\*?+,;=[]x.[a]b", "c:\\web\\________._a_"},
    {"c:\\web\\It's(1)!.$$$", "c:\\web\\It's(1)!.$$$"},  // these it does
    {"c:\\web\\{x}~@^`#%&-_.z", "c:\\web\\{x}~@^`#.z"},
    {"c:\\web\\tab\there", "c:\\web\\tab_here"},
    {"c:\\MixedCaseName.Txt", "c:\\MixedCas.Txt"},
    {"c:\\abc\\", "c:\\abc\\"},
    {"c:\\abc", "c:\\abc"},
    {"c:\\a b", "c:\\a_b"},      // 6 characters: mapped
    {"c:\\a ", "c:\\a "},        // 5 characters: unchanged
    {"c:\\a\\\\b", "c:\\a\\\\b"},    // an empty component adds nothing
    {"c:\\a\\.\\bcd", "c:\\a\\\\bcd"},  // nor does a single dot
    {"c:\\a\\..\\bcd", "c:\\a\\..\\bcd"},
    {"c:\\a.b.c.d", "c:\\a.b_c"},  // the extension's own dot cannot stay
    {"c:\\a\\...\\bcd", "c:\\a\\...\\bcd"},
    {"my long name.text", "my long name.text"},  // no '\': the first component only
    {"Drive Part\\long component", "Drive Part\\long_com"},
    {"c:\\12345678.123", "c:\\12345678.123"},
};

TEST(MapToShortPath, EightThreeFormWithoutLongNames) {
    LongNamesSupported = 0;
    for (const MapCase& c : ShortMappings) {
        std::string mapped = Map(c.source);
        EXPECT_EQ(c.mapped, mapped) << c.source;
        EXPECT_LE(mapped.size(), strlen(c.source));
        EXPECT_EQ(mapped, Map(mapped)) << "mapping again changes " << mapped;
    }
}

TEST(MapToShortPath, UnchangedWithLongNames) {
    LongNamesSupported = 1;
    for (const MapCase& c : ShortMappings) EXPECT_EQ(c.source, Map(c.source));
    LongNamesSupported = 0;
}

TEST(MapToShortPath, OverLongComponentsAndPathsAreCut) {
    LongNamesSupported = 0;
    // The extension's dot is found however long the component.
    EXPECT_EQ("c:\\xxxxxxxx.txt", Map("c:\\" + std::string(250, 'x') + ".txt"));
    EXPECT_EQ("c:\\xxxxxxxx.txt\\b", Map("c:\\" + std::string(150, 'x') + ".txt\\b"));

    // 150 short components: the source is cut at 299 characters and the
    // result at 259.
    std::string deep = "c:";
    for (int i = 0; i < 150; ++i) deep += "\\ab";
    std::string mapped = Map(deep);
    EXPECT_EQ(deep.substr(0, PATH_CAPACITY - 1), mapped);

    std::string longFirst(400, 'q');
    EXPECT_EQ(std::string(PATH_CAPACITY - 1, 'q'), Map(longFirst + "\\abc"));

    LongNamesSupported = 1;
    std::string huge = "c:\\" + std::string(500, 'L');
    EXPECT_EQ(huge.substr(0, PATH_CAPACITY - 1), Map(huge));
    LongNamesSupported = 0;
}

}  // namespace
