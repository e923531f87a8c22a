// The whole run in-process: steps, messages, exit statuses, and the board's
// registers before and after.
#include "tests/cardflash/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace {

// Runs the whole cardflash program against a simulated board and checks its output text, exit
// status, the flash contents and the simulator's event log. A test first shapes the machine (part
// size, faults, register values), writes an image file, runs the program, and then reads the flash
// and the events back. The parameterised suites further down drive the same fixture from tables of
// boards, options and expected messages. Tests that loop over cases call sim_reset at the start of
// a round and set up faults and logging after it, because the machine and its log are shared by
// the runs of one test. The allocation hooks keep their counters at file scope, so a test arms
// them before its run.
class CardflashMainFlow : public SimTest {
  protected:
    // Runs the program on the present machine and checks that every board
    // register ends as it was found.
    RunResult run_and_check_registers(const std::vector<std::string>& arguments) {
        // Taken after the test has shaped the machine, so whatever the test put in a register
        // counts as the state found. With the ROM register preset to 0xC0000001, the run must end
        // with that value and not with the simulator's default.
        BoardRegisters before = board_registers();
        RunResult result = run_cardflash(arguments);
        // EXPECT and not ASSERT: a failing ASSERT returns without a value, which a function
        // returning RunResult cannot do. The caller still gets the result and can go on to check
        // text and status.
        EXPECT_EQ(board_registers(), before) << "after: " << result.output;
        return result;
    }

    void preload_flash(const std::vector<uint8_t>& bytes) {
        // Copies straight into the simulated array, so the log shows no store or write cycle for
        // it. There is no bounds check: `bytes` must not be longer than the flash. Flash past the
        // copied bytes keeps what it held.
        std::memcpy(machine().flash.data(), bytes.data(), bytes.size());
    }

    size_t write_cycles_of_page(uint32_t page) {
        size_t n = 0;
        // Adds 1 for a matching event and 0 otherwise. The event's result in `c` is not looked at,
        // so cycles that did not take are counted too; the tests with flaky pages rely on that.
        for (const SimEvent& e : events())
            n += e.kind == SimEventKind::FlashWrite && e.a == page;
        return n;
    }
};

// ---- allocation failures ------------------------------------------------------

int allocations_left = -1;  // successful calls before the failing one; -1: never fail
// The same countdown for failing_resize, kept apart so that a case can fail one kind of call and
// leave the other working.
int resizes_left = -1;
// Sizes asked of failing_resize in call order, the refused one included. The list grows across
// runs until a test clears it.
std::vector<size_t> resize_sizes;

void* failing_allocate(std::size_t size) {
    // Zero is tested before the countdown, so with 1 the first call succeeds and leaves 0, and the
    // second returns null. The counter then stays at 0 and later calls fail as well. A value of -1
    // passes both tests and is left as it is.
    if (allocations_left == 0)
        return nullptr;
    if (allocations_left > 0)
        allocations_left--;
    return std::malloc(size);
}

void* failing_resize(void* block, std::size_t size) {
    // Recorded ahead of the failure check, so that a refused size appears in the list too.
    resize_sizes.push_back(size);
    // Returns without touching `block`, as realloc does when it fails: the old block stays valid
    // and still belongs to the caller.
    if (resizes_left == 0)
        return nullptr;
    if (resizes_left > 0)
        resizes_left--;
    return std::realloc(block, size);
}

// The expected texts are compared with the whole output, not searched for in it, so one extra line
// from the program makes a test fail.
const char PROGRAMMED[] = "PROM programmed successfully...\n";
const char FAILED[] = "!!! Failure in programming PROM !!!\n";

// ---- runs that end well --------------------------------------------------------

TEST_F(CardflashMainFlow, ProgramsImageAndFillsLastPage) {
    // 1000 bytes are seven whole pages (896 bytes) and 104 bytes of an eighth. That leaves 1024 -
    // 1000 = 24 bytes of the last page for the program to fill.
    std::vector<uint8_t> image = pattern_bytes(1000, 11);
    std::string path = write_file("card.rom", image);
    RunResult r = run_and_check_registers({path});
    EXPECT_EQ(r.output, "PROM programmed successfully...\n");
    EXPECT_EQ(r.status, 0);
    std::vector<uint8_t> flash = flash_contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // ASSERT stops at the first wrong byte; EXPECT would print a failure for each one, which in
    // the loop after this could be thousands.
    for (size_t i = 1000; i < 1024; i++)
        ASSERT_EQ(flash[i], PAGE_FILL_BYTE) << i;
    // Past the eighth page the part must be as it came: a ninth page written, even with fill
    // bytes, would show here.
    for (size_t i = 1024; i < flash.size(); i++)
        ASSERT_EQ(flash[i], SIM_FRESH_BYTE) << i;
    EXPECT_EQ(machine().unmapped_accesses, 0u);
}

TEST_F(CardflashMainFlow, BoardRegistersAroundProgramming) {
    // Two pages exactly, so the expected list holds two page lines and no partly filled page.
    std::string path = write_file("card.rom", pattern_bytes(256, 12));
    RunResult r = run_and_check_registers({path});
    ASSERT_EQ(r.output, "PROM programmed successfully...\n");
    // Register traffic of the run, in order.
    std::vector<std::string> traffic;
    // Reused for each event, so it must be formatted anew before it is pushed; push_back makes a
    // string of its own from it.
    char text[64];
    for (const SimEvent& e : events()) {
        if (e.kind == SimEventKind::ConfigWrite) {
            std::snprintf(text, sizeof text, "cfg %02x=%08x", e.a, e.b);
        } else if (e.kind == SimEventKind::PortOut) {
            std::snprintf(text, sizeof text, "out %04x=%x", e.a, e.b);
        } else if (e.kind == SimEventKind::PortIn && e.a != 0xE048) {
            // Reads of port E048 are left out, so the expected list does not depend on how many of
            // them a run makes. Other port reads are part of the order being checked.
            std::snprintf(text, sizeof text, "in %04x", e.a);
        } else if (e.kind == SimEventKind::FlashWrite) {
            std::snprintf(text, sizeof text, "page %u %s", e.a, e.c == WRITE_DONE ? "done" : "not written");
        } else {
            // Events of other kinds must skip the push below, or the text of the event before
            // would be added a second time.
            continue;
        }
        traffic.push_back(text);
    }
    // BAR0 and the ROM sized first, memory decoding off meanwhile, then the
    // set-up, the passes and the restore, newest change first.
    EXPECT_EQ(traffic, (std::vector<std::string>{"cfg 04=00000005", "cfg 10=ffffffff", "cfg 30=fffff800",
                                                 "cfg 30=00000000", "cfg 10=d0000008", "cfg 04=00000007", "in e084",
                                                 "cfg 30=d0000001", "cfg 10=d1000008", "in e072", "out e072=0",
                                                 "out e084=0", "page 0 done", "page 1 done", "out e084=80f0a010",
                                                 "out e072=1c", "cfg 10=d0000008", "cfg 30=00000000"}));
}

TEST_F(CardflashMainFlow, WindowIsTheWholeRomForShortImage) {
    // The smallest image there is: one byte. A window sized from the image would be far too short
    // for the command addresses, which shows up as unmapped accesses.
    std::string path = write_file("one.rom", {0x3C});
    RunResult r = run_and_check_registers({path});
    EXPECT_EQ(r.output, "PROM programmed successfully...\n");
    // Guards the loop below: with no mapping event in the log its checks would not run at all, and
    // the test would pass without having looked at anything.
    bool mapped = false;
    for (const SimEvent& e : events())
        if (e.kind == SimEventKind::Dpmi) {
            EXPECT_EQ(e.a, 0xD0000000u);
            EXPECT_EQ(e.b, SIM_DEFAULT_FLASH_SIZE);  // the command addresses included
            mapped = true;
        }
    EXPECT_TRUE(mapped);
    EXPECT_EQ(machine().unmapped_accesses, 0u);
    EXPECT_EQ(machine().flash[0], 0x3C);
    // The single image byte is followed at once by fill, since the program loads the rest of page
    // 0 itself.
    EXPECT_EQ(machine().flash[1], PAGE_FILL_BYTE);
}

TEST_F(CardflashMainFlow, WindowFollowsRomAlreadyDecoded) {
    // Bit 0 of a PCI ROM register enables decoding and the upper bits hold the address, so this
    // ROM already answers at C0000000, away from BAR0 at D0000000. The program has nothing to set
    // up.
    machine().rom = 0xC0000001;
    std::vector<uint8_t> image = pattern_bytes(4096, 13);
    std::string path = write_file("card.rom", image);
    RunResult r = run_and_check_registers({path});
    EXPECT_EQ(r.output, "PROM programmed successfully...\n");
    // Sizing writes configuration registers in any case, so the count starts after it. From there
    // a ROM that already decodes needs neither a set-up nor a restore.
    EXPECT_EQ(count_config_writes(events_after_sizing(events())), 0u);
    for (const SimEvent& e : events()) {
        if (e.kind == SimEventKind::Dpmi) {
            // The window must start at the address without the enable bit: C0000000, not C0000001.
            EXPECT_EQ(e.a, 0xC0000000u);
        }
    }
    std::vector<uint8_t> flash = flash_contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

TEST_F(CardflashMainFlow, ImageSizesAndPages) {
    // Pages are the size divided by 128, rounded up: 300 bytes give 3. The buffer grows in steps
    // of 16384, and an exact multiple asks for one step more: 16383 bytes need a single growth,
    // 16384 bytes also ask for 32768. The last row therefore lists five sizes for 65536 bytes,
    // ending at 81920.
    const struct {
        size_t size;
        size_t pages;
        std::vector<size_t> buffer_sizes;
    } cases[] = {{100, 1, {16384}},
                 {300, 3, {16384}},
                 {16383, 128, {16384}},
                 {16384, 128, {16384, 32768}},
                 {16385, 129, {16384, 32768}},
                 {65536, 512, {16384, 32768, 49152, 65536, 81920}}};
    for (const auto& c : cases) {
        sim_reset();
        machine().logging = true;
        // With write cycles as the sole logged kind, events().size() below is the number of page
        // writes.
        machine().log_kinds = sim_kind_bit(SimEventKind::FlashWrite);
        // The list outlives sim_reset's machine state, being a variable of this file, so without
        // this the sizes of the case before would still be in front.
        resize_sizes.clear();
        resizes_left = -1;
        // Installed here as a recorder: with resizes_left at -1 it passes each call on to realloc
        // and just notes the size.
        resize_memory = failing_resize;
        std::vector<uint8_t> image = pattern_bytes(c.size, 14);
        std::string path = write_file("card.rom", image);
        RunResult r = run_cardflash({path});
        EXPECT_EQ(r.output, "PROM programmed successfully...\n");
        // One write cycle for a page and no more: a needless rewrite would raise the count above
        // the table's number.
        EXPECT_EQ(events().size(), c.pages) << c.size;
        EXPECT_EQ(resize_sizes, c.buffer_sizes) << c.size;
        std::vector<uint8_t> flash = flash_contents();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

TEST_F(CardflashMainFlow, VerifyGivenTwiceProgramsAndTwoNamesTakeTheFirst) {
    std::vector<uint8_t> a = pattern_bytes(512, 15);
    std::vector<uint8_t> b = pattern_bytes(512, 16);
    std::string a_path = write_file("a.rom", a);
    std::string b_path = write_file("b.rom", b);
    // A second -v undoes the first, so the run programs and does not compare. The flash check
    // afterwards shows that of two file names the first one is used: it holds the bytes of a.rom.
    RunResult r = run_and_check_registers({"-v", a_path, "-v", b_path});
    EXPECT_EQ(r.output, "PROM programmed successfully...\n");
    std::vector<uint8_t> flash = flash_contents();
    EXPECT_TRUE(std::equal(a.begin(), a.end(), flash.begin()));
}

TEST_F(CardflashMainFlow, DefaultImageNameInCurrentFolder) {
    std::vector<uint8_t> image = pattern_bytes(700, 17);
    // The returned path is dropped on purpose. The run gets no arguments and must find the file by
    // its built-in name in the current folder.
    write_file("kestrel.rom", image);
    RunResult r = run_and_check_registers({});
    EXPECT_EQ(r.output, "PROM programmed successfully...\n");
    std::vector<uint8_t> flash = flash_contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

TEST_F(CardflashMainFlow, RomBaseOptionLeavesBar0) {
    std::vector<uint8_t> image = pattern_bytes(2048, 18);
    std::string path = write_file("card.rom", image);
    // E0000000 lies outside BAR0's range, which starts at D0000000, so BAR0 can stay where it is
    // and register 30h is the only one to change.
    RunResult r = run_and_check_registers({"-r=E0000000", path});
    EXPECT_EQ(r.output, "PROM programmed successfully...\n");
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    for (const SimEvent& e : events_after_sizing(events()))
        if (e.kind == SimEventKind::ConfigWrite)
            writes.emplace_back(e.a, e.b);
    // Two writes in order: the new base with the enable bit (E0000000 | 1), then the value found
    // at the start. A write to 10h in between would mean BAR0 was moved without need.
    EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x30, 0xE0000001}, {0x30, 0x00000000}}));
}

// ---- passes --------------------------------------------------------------------

TEST_F(CardflashMainFlow, PassesConvergeAfterFaults) {
    // The flaky page's first N write cycles do not take; a pass writes it at
    // most MAX_PAGE_WRITES times, so it takes N / MAX_PAGE_WRITES + 1 passes.
    for (uint32_t failing : {0u, 1u, 7u, 8u, 9u, 20u, 50u}) {
        sim_reset();
        machine().logging = true;
        // Keyed by page number: page 2 covers bytes 256 to 383. The other seven pages of the image
        // take their first write.
        machine().flaky[2] = failing;
        std::vector<uint8_t> image = pattern_bytes(1024, 19);
        std::string path = write_file("card.rom", image);
        RunResult r = run_and_check_registers({path});
        EXPECT_EQ(r.output, "PROM programmed successfully...\n") << failing;
        EXPECT_EQ(r.status, 0);
        // The program must stop writing a page at the first write that takes. With 7 failing
        // cycles that is the 8th write; a ninth would be wear for nothing.
        EXPECT_EQ(write_cycles_of_page(2), failing + 1) << failing;
        // Pages 0 and 7, the first and the last, stand for the good pages: repeated passes over
        // page 2 must not write them again.
        EXPECT_EQ(write_cycles_of_page(0), 1u);
        EXPECT_EQ(write_cycles_of_page(7), 1u);
        // Compare passes: each reads byte 0; page 0's own read-back reads it once more.
        size_t reads_of_byte_0 = 0;
        // For a Load event `d` is the offset in the flash, so this counts reads of the very first
        // byte.
        for (const SimEvent& e : events())
            reads_of_byte_0 += e.kind == SimEventKind::Load && e.d == 0;
        // The 1 taken off is page 0's own read-back after its write. With 7 failing cycles and two
        // writes a pass, the 8th write falls in pass 4, and 7 / 2 + 1 = 4 in whole numbers.
        EXPECT_EQ(reads_of_byte_0 - 1, failing / MAX_PAGE_WRITES + 1) << failing;
        std::vector<uint8_t> flash = flash_contents();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
}

TEST_F(CardflashMainFlow, FailureAfterThousandPassesInBoundedTime) {
    const struct {
        const char* name;
        std::function<void()> fault;
        uint32_t bad_page;
    } cases[] = {
        {"StuckBit",
         [] {
             // Byte 9 of page 1 has bit 10h stuck at 1, while the image is all zeros, so that page
             // can never read back right. The other seven pages program as usual.
             sim_machine().stuck.push_back(SimStuckBits{1 * 128 + 9, 0x10, 0x10});
         },
         1},
        {"ProtectedPart", [] { sim_machine().write_protected = true; }, 0},
    };
    for (const auto& c : cases) {
        sim_reset();
        machine().logging = true;
        // Keeps three kinds of event. The protected part is loaded 16000 times, and logging the
        // stores and loads of all those pages would swell the log by millions of entries.
        machine().log_kinds = sim_kind_bit(SimEventKind::FlashWrite) | sim_kind_bit(SimEventKind::Cli) |
                              sim_kind_bit(SimEventKind::ConfigWrite);
        c.fault();
        std::vector<uint8_t> image(1024, 0x00);  // not what an open bus reads
        std::string path = write_file("card.rom", image);
        uint64_t start = machine().now_ns;
        RunResult r = run_and_check_registers({path});
        EXPECT_EQ(r.output, "!!! Failure in programming PROM !!!\n") << c.name;
        EXPECT_EQ(r.status, STATUS_PROGRAMMING_FAILED) << c.name;
        // Each page load runs under one CLI, so counting those counts the loads, whether or not
        // the part took the page.
        size_t page_loads = count_events(events_after_sizing(events()), SimEventKind::Cli);
        // bad_page 0 stands for a part that refuses the whole image, all 1024 / 128 = 8 pages. Any
        // other value names the single bad page.
        size_t bad_pages = c.bad_page == 0 ? 8 : 1;
        size_t good_pages = 8 - bad_pages;
        // Good pages are loaded once, bad ones twice in each of 1000 passes. The stuck bit gives 7
        // + 2000 = 2007 loads, the protected part 8 * 2000 = 16000.
        EXPECT_EQ(page_loads, good_pages + bad_pages * MAX_PROGRAM_PASSES * MAX_PAGE_WRITES) << c.name;
        if (c.bad_page == 1) {
            // Twice per pass: within the endurance of every part of this class.
            EXPECT_EQ(write_cycles_of_page(1), 2000u);
        }
        // Virtual time: the page loads' waits plus the compare passes, and no
        // more: 2000 writes of 20 ms and a little for each bad page.
        uint64_t elapsed = machine().now_ns - start;
        // Two milliseconds on top of the wait leave room for loading the page and reading it back.
        uint64_t load_ns = (PAGE_WRITE_DELAY_MS + 2) * 1000000ull;
        // A compare pass reads the 1024 bytes of the image; the factor 2 is slack, as this is an
        // upper limit and not an exact time.
        uint64_t compare_ns = 1024 * SIM_MEMORY_ACCESS_NS * 2;
        EXPECT_LT(elapsed, page_loads * load_ns + MAX_PROGRAM_PASSES * compare_ns) << c.name;
        // A second limit in plain figures, 21 ms for a write of a bad page. For the stuck bit that
        // is 2000 * 21 ms = 42 s plus the seven good loads, for the protected part 336 s. It still
        // holds the run to account if PAGE_WRITE_DELAY_MS is raised.
        EXPECT_LT(elapsed, bad_pages * 2000 * 21000000ull + good_pages * load_ns) << c.name;
    }
}

TEST_F(CardflashMainFlow, PassCounterBoundary) {
    // A one-page image whose writes fail for whole passes: success at the
    // 1000th pass still counts (counter 999); one more failing pass does not.
    const struct {
        // With 1000 passes of two writes the rows are 1998 and 2000 failing writes. After 1998 the
        // first write of the last pass takes; after 2000 there is no write left that could.
        uint32_t failing_writes;
        const char* expected;
        int status;
    } cases[] = {
        {(MAX_PROGRAM_PASSES - 1) * MAX_PAGE_WRITES, "PROM programmed successfully...\n", STATUS_DONE},
        {MAX_PROGRAM_PASSES * MAX_PAGE_WRITES, "!!! Failure in programming PROM !!!\n", STATUS_PROGRAMMING_FAILED}};
    for (const auto& c : cases) {
        sim_reset();
        machine().logging = true;
        machine().log_kinds = sim_kind_bit(SimEventKind::FlashWrite);
        machine().flaky[0] = c.failing_writes;
        std::vector<uint8_t> image = pattern_bytes(FLASH_PAGE_SIZE, 26);
        std::string path = write_file("card.rom", image);
        RunResult r = run_and_check_registers({path});
        EXPECT_EQ(r.output, c.expected) << c.failing_writes;
        EXPECT_EQ(r.status, c.status);
        // Success costs one write after the failing ones: 1998 + 1 = 1999. In the failing case
        // 2001 would be needed, but the run ends at its limit of 2000, hence the minimum.
        size_t expected_writes = std::min<size_t>(c.failing_writes + 1, MAX_PROGRAM_PASSES * MAX_PAGE_WRITES);
        EXPECT_EQ(write_cycles_of_page(0), expected_writes) << c.failing_writes;
    }
}

TEST_F(CardflashMainFlow, ImageLargerThanTheRomIsRefusedBeforeAnyFlashAccess) {
    // Past the ROM's decode nothing answers: the excess could never be
    // written, and an excess of 0xFF would read back "equal" from the open
    // bus. The ROM's size comes from its register, not from the image.
    const struct {
        // Sizes in bytes. The first row is over by a single page, the second by a whole part, and
        // the third fits exactly, so that the limit itself is shown to be allowed.
        uint32_t part, image;
        const char* expected;
        int status;
    } cases[] = {
        {32768, 32768 + 128, "Image of 32896 bytes is larger than the ROM (32768 bytes)\n", STATUS_STOPPED},
        {65536, 131072, "Image of 131072 bytes is larger than the ROM (65536 bytes)\n", STATUS_STOPPED},
        {32768, 32768, PROGRAMMED, STATUS_DONE},
    };
    for (const auto& c : cases) {
        sim_reset();
        machine().logging = true;
        // The length of this vector is the size of the simulated part, so assigning it changes the
        // part as well as its contents.
        machine().flash.assign(c.part, SIM_FRESH_BYTE);
        // All 0xFF is the hard case: a compare past the end of the ROM would find these bytes
        // equal, so the refusal must come from the sizes alone.
        std::vector<uint8_t> image(c.image, 0xFF);
        std::string path = write_file("card.rom", image);
        RunResult r = run_and_check_registers({path});
        EXPECT_EQ(r.output, c.expected) << c.image;
        EXPECT_EQ(r.status, c.status) << c.image;
        size_t accesses = count_events(events(), SimEventKind::Store) + count_events(events(), SimEventKind::Load);
        // Checks both ways at once: a refused image must cause no flash access, and an accepted
        // one must cause some.
        EXPECT_EQ(accesses == 0, c.status == STATUS_STOPPED) << c.image;
        // The size check has to come before the window is mapped: a refused run makes no mapping,
        // a good one exactly one.
        EXPECT_EQ(count_events(events(), SimEventKind::Dpmi), c.status == STATUS_STOPPED ? 0u : 1u) << c.image;
    }
}

// ---- part modes -----------------------------------------------------------------

// The whole program on parts that behave as real 128-byte-page parts do:
// success only where the image really is in the flash afterwards.
struct PartModeCase {
    // Also becomes the test's name, so it must be unique in its table and made of letters, digits
    // and underscores, as GoogleTest requires.
    const char* name;
    // Applied to the machine before the run; an empty lambda leaves the default part.
    std::function<void(SimMachine&)> part;
    size_t image_size;
    // Go in front of the image path on the command line.
    std::vector<std::string> options;
    const char* expected;
    // Besides the exit status this decides whether the image must be found in the flash:
    // STATUS_DONE demands it, any other value demands that it is not there.
    int status;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in messages.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const PartModeCase& c, std::ostream* out) {
    *out << c.name;
}

// Takes the register check and the helpers from the fixture and adds the table row as the test's
// parameter.
class CardflashPartModes : public CardflashMainFlow, public ::testing::WithParamInterface<PartModeCase> {};

TEST_P(CardflashPartModes, OutcomeAsOnARealPart) {
    const PartModeCase& c = GetParam();
    // Must come before run_and_check_registers, which takes its snapshot at the start: BAR0 sizes
    // and other changes made here belong to the board as found.
    c.part(machine());
    machine().log_kinds = sim_kind_bit(SimEventKind::FlashWrite) | sim_kind_bit(SimEventKind::Stall);
    std::vector<uint8_t> image = pattern_bytes(c.image_size, 27);
    std::string path = write_file("card.rom", image);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(path);
    RunResult r = run_and_check_registers(arguments);
    EXPECT_EQ(r.output, c.expected);
    EXPECT_EQ(r.status, c.status);
    std::vector<uint8_t> flash = flash_contents();
    // The size test comes first because std::equal reads as many flash bytes as the image has. In
    // RomDecodeLargerThanPart the image is 32896 bytes and the flash 32768, so the comparison
    // alone would run past the end.
    bool image_in_flash = image.size() <= flash.size() && std::equal(image.begin(), image.end(), flash.begin());
    // An equality, not an implication: a run that reports failure while the image is complete in
    // the flash is wrong too.
    EXPECT_EQ(image_in_flash, c.status == STATUS_DONE);
    if (c.status == STATUS_DONE) {
        // The last page's fill bytes were loaded, not left to the part: on a
        // part that keeps unloaded bytes they would still be fresh.
        size_t whole = (c.image_size + FLASH_PAGE_SIZE - 1) / FLASH_PAGE_SIZE * FLASH_PAGE_SIZE;
        // Runs from the end of the image to the end of its last page. 1000 bytes round up to 1024,
        // so 24 bytes are checked; 300 round up to 384, so 84 are.
        for (size_t i = c.image_size; i < whole; i++)
            ASSERT_EQ(flash[i], PAGE_FILL_BYTE) << i;
    }
    // A stall still in the list after the run was not met, so the case did not test what its name
    // says. Reporting it keeps a wrong page number in the table from passing unnoticed.
    for (const SimStall& stall : machine().stalls)
        ADD_FAILURE() << "stall at page " << stall.page << " never came";
}

// One row for each behaviour of a part or board: what it does to the machine, the image size,
// extra options, and the text and status expected. 1000 bytes, used in most rows, end in a partly
// filled page, so the check of the fill bytes has something to look at.
const PartModeCase PART_MODES[] = {
    {"ErasesUnloadedBytes", [](SimMachine&) {}, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"KeepsUnloadedBytes", [](SimMachine& m) { m.keeps_unloaded = true; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"KeepsUnloadedBytesOnAWrittenPart",
     [](SimMachine& m) {
         m.keeps_unloaded = true;
         // With old contents of 0x00 and a part that keeps unloaded bytes, a fill left out by the
         // program would read 0x00 at offsets 300 to 383.
         std::fill(m.flash.begin(), m.flash.end(), 0x00);
     },
     300,
     {},
     PROGRAMMED,
     STATUS_DONE},
    {"ProtectionOffAtDelivery", [](SimMachine& m) { m.sdp_enabled = false; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    // Page 256 of a 32 KB part behind a 64 KB decode is page 0 again: each
    // write of one undoes the other.
    {"RomDecodeLargerThanPart",
     [](SimMachine& m) {
         // 32768 bytes are pages 0 to 255. The image is one page longer, so it gets past the size
         // check against the 64 KB decode and fails later, in the compare passes.
         m.flash.assign(32768, SIM_FRESH_BYTE);
         m.rom_decode_size = 65536;
     },
     32768 + 128,
     {},
     FAILED,
     STATUS_PROGRAMMING_FAILED},
    {"RomDecodeLargerThanPartImageFits",
     [](SimMachine& m) {
         m.flash.assign(32768, SIM_FRESH_BYTE);
         // The same board with an image of exactly 256 pages: no two pages of it share a place in
         // the part, so the run succeeds although the decode is twice the part's size.
         m.rom_decode_size = 65536;
     },
     32768,
     {},
     PROGRAMMED,
     STATUS_DONE},
    // BAR0 moves by its own size, which the run reads from the board.
    {"Bar0LargerThan16MB", [](SimMachine& m) { m.bar0_size = 0x2000000; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"Bar0LargerThan16MBRomBaseInsideIt",
     [](SimMachine& m) { m.bar0_size = 0x2000000; },
     1000,
     {"-r=D1400000"},
     PROGRAMMED,
     STATUS_DONE},
    {"Bar0LargerThan16MBRomElsewhere",
     [](SimMachine& m) { m.bar0_size = 0x2000000; },
     1000,
     {"-r=E0000000"},
     PROGRAMMED,
     STATUS_DONE},
    {"ByteLoadTimeout100us", [](SimMachine& m) { m.byte_load_timeout_us = 100; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"ByteLoadTimeout150us", [](SimMachine& m) { m.byte_load_timeout_us = 150; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"ByteLoadTimeout300us", [](SimMachine& m) { m.byte_load_timeout_us = 300; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"WriteCycleAtItsMaximum",
     [](SimMachine& m) { m.write_cycle_us = SIM_WRITE_CYCLE_US; },
     1000,
     {},
     PROGRAMMED,
     STATUS_DONE},
    // Still writing at the read-back: the rewrite at once lands in the write
    // cycle (ignored), and the next read-back finds the page written.
    {"WriteCycleLongerThanTheWait", [](SimMachine& m) { m.write_cycle_us = 25000; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"EnduranceNotReached", [](SimMachine& m) { m.endurance_cycles = 1; }, 1000, {}, PROGRAMMED, STATUS_DONE},
    {"PageWornOut",
     [](SimMachine& m) {
         m.endurance_cycles = 10000;
         // Page 3 starts with its cycles used up, and it lies inside the 1000-byte image, which
         // covers pages 0 to 7.
         m.wear[3] = 10000;
     },
     1000,
     {},
     FAILED,
     STATUS_PROGRAMMING_FAILED},
    {"EnduranceReachedByRewrites",
     [](SimMachine& m) {
         m.endurance_cycles = 2;
         // The two cycles that do not take still count as wear. They use up the endurance of 2, so
         // the third write, which would have been the first to succeed, comes too late.
         m.flaky[1] = 2;
     },
     1000,
     {},
     FAILED,
     STATUS_PROGRAMMING_FAILED},
    // A stall that CLI does not hold off cuts one load short; the rewrite at
    // once puts the page right.
    {"StallDuringOneLoad",
     [](SimMachine& m) {
         m.stalls.push_back(SimStall{2, 64, 500});
     },
     1000,
     {},
     PROGRAMMED,
     STATUS_DONE},
    {"StallDuringTheLastLoadOnAPartThatKeepsBytes",
     [](SimMachine& m) {
         m.keeps_unloaded = true;
         // Page 7 is the last page of a 1000-byte image and holds the fill bytes. As this part
         // keeps what was not loaded, a load cut short leaves old bytes behind, and the page comes
         // right only when it is written again.
         m.stalls.push_back(SimStall{7, 100, 300});
     },
     1000,
     {},
     PROGRAMMED,
     STATUS_DONE},
};

// Uses the row's name as the test name instead of an index, so that inserting a row does not
// rename the others.
INSTANTIATE_TEST_SUITE_P(Parts, CardflashPartModes, ::testing::ValuesIn(PART_MODES),
                         [](const ::testing::TestParamInfo<PartModeCase>& info) { return info.param.name; });

// ---- compare-only --------------------------------------------------------------

TEST_F(CardflashMainFlow, CompareOnlyReportsFirstDifference) {
    // The two differences lie on different pages: 1F0h is byte 496, on page 3, and 300h is byte
    // 768, on page 6. The message must name the lower one and nothing of the other.
    std::vector<uint8_t> image = pattern_bytes(1024, 20);
    image[0x1F0] = 0x12;
    image[0x300] = 0x44;
    std::vector<uint8_t> rom = image;
    rom[0x1F0] = 0xFF;
    rom[0x300] = 0x45;
    preload_flash(rom);
    std::string path = write_file("card.rom", image);
    RunResult r = run_and_check_registers({"-v", path});
    EXPECT_EQ(r.output, "Error: input & output data are different!!! offset: 0x1F0\n file: 0x12 prom: 0xFF\n");
    EXPECT_EQ(r.status, STATUS_DIFFERENT);
    // Comparing needs no change to the control ports, so not one port write is allowed.
    EXPECT_EQ(count_port_writes(events()), 0u);
    EXPECT_EQ(count_events(events(), SimEventKind::PortIn), 1u);  // the saved dword at +84h
    // Stores are how a page load and its command reach the part, so none may appear when the run
    // just compares.
    EXPECT_EQ(count_events(events(), SimEventKind::Store), 0u);
    EXPECT_EQ(flash_contents()[0x1F0], 0xFF);
}

TEST_F(CardflashMainFlow, CompareOnlyMatchingAndPartialPage) {
    std::vector<uint8_t> image = pattern_bytes(300, 21);
    preload_flash(image);  // bytes past 300 stay fresh: not compared
    std::string path = write_file("card.rom", image);
    // The option is given after the file name and with a slash: both forms and either order must
    // work.
    RunResult r = run_and_check_registers({path, "/v"});
    EXPECT_EQ(r.output, "Verify Complete. No Errors\n");
    EXPECT_EQ(r.status, 0);
    // 300 bytes are three pages, 3 * 128 = 384 reads. The 84 bytes past the image are read but
    // must not count as differences, since the flash there is fresh.
    EXPECT_EQ(count_events(events(), SimEventKind::Load), 384u);  // whole pages read
}

TEST_F(CardflashMainFlow, CompareOnlyAfterProgramming) {
    std::vector<uint8_t> image = pattern_bytes(5000, 22);
    std::string path = write_file("card.rom", image);
    // ASSERT, because the two compare runs after this mean nothing unless the flash really was
    // programmed.
    ASSERT_EQ(run_and_check_registers({path}).output, "PROM programmed successfully...\n");
    EXPECT_EQ(run_and_check_registers({"-v", path}).output, "Verify Complete. No Errors\n");
    // Flips four bits of the image's last byte, 4999 = 1387h. An exclusive or with a value other
    // than zero changes any byte, so the difference does not depend on the pattern.
    machine().flash[4999] ^= 0x0F;
    char expected[128];
    // Built at run time because the byte comes from the pattern. %X writes no leading zero, so a
    // byte of 0Ah would have to be printed as 0xA, and the program must do the same.
    std::snprintf(expected, sizeof expected,
                  "Error: input & output data are different!!! offset: 0x1387\n file: 0x%X prom: 0x%X\n",
                  unsigned(image[4999]), unsigned(image[4999] ^ 0x0F));
    RunResult differs = run_and_check_registers({"-v", path});
    EXPECT_EQ(differs.output, expected);
    EXPECT_EQ(differs.status, STATUS_DIFFERENT);
}

// ---- a stop asked for ---------------------------------------------------------------

TEST_F(CardflashMainFlow, StopAskedForFinishesThePageInHandAndPutsTheBoardBack) {
    // Ctrl-Break as the part starts writing page 2 of 8: that page is still
    // loaded whole, waited for and read back; page 3 is never begun.
    machine().break_after_writes = 3;
    // 1024 bytes make eight pages, so five are still to do when the stop is asked for and an early
    // end can be told from a normal one.
    std::vector<uint8_t> image = pattern_bytes(1024, 28);
    std::string path = write_file("card.rom", image);
    RunResult r = run_and_check_registers({path});
    EXPECT_EQ(r.output,
              "Stopped by Ctrl-Break: the board's registers are back as they were; the ROM may hold part of the "
              "image\n");
    EXPECT_EQ(r.status, STATUS_STOPPED);
    // Pages 0, 1 and 2 are written once. A fourth write cycle would mean that the request was seen
    // a page too late.
    EXPECT_EQ(count_events(events(), SimEventKind::FlashWrite), 3u);
    EXPECT_EQ(count_events(events_after_sizing(events()), SimEventKind::Cli), 3u);
    EXPECT_TRUE(machine().interrupts_enabled);
    std::vector<uint8_t> flash = flash_contents();
    // 3 * 128 = 384: the three finished pages hold the image, and the byte after them is still
    // fresh.
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 384, flash.begin()));
    EXPECT_EQ(flash[384], SIM_FRESH_BYTE);
    // Nothing touches the flash after the third page's read-back.
    size_t last_cli = 0;
    // Finds where the last page load begins. The stores counted from there on belong to that page
    // or to something that should not have happened.
    for (size_t i = 0; i < events().size(); i++)
        if (events()[i].kind == SimEventKind::Cli)
            last_cli = i;
    size_t stores_after = 0;
    for (size_t i = last_cli; i < events().size(); i++)
        stores_after += events()[i].kind == SimEventKind::Store;
    // 128 data bytes and 3 command stores make 131. A further store, such as the start of another
    // page's command, would raise the sum.
    EXPECT_EQ(stores_after, 131u);  // that page's own command and bytes
}

TEST_F(CardflashMainFlow, ProgressLinePerPassOnATerminalOnly) {
    // Page 1 takes its write only in the second pass.
    const struct {
        bool terminal;
        const char* progress;
    } cases[] = {{true,
                  "cardflash: pass 1: 1 of 4 pages still differ\n"
                  "cardflash: pass 2: 0 of 4 pages still differ\n"},
                 {false, ""}};
    for (const auto& c : cases) {
        sim_reset();
        machine().stderr_is_terminal = c.terminal;
        // As many failing cycles as one pass may spend on a page, so pass 1 ends with page 1 still
        // different and pass 2 puts it right. The 512-byte image is four pages, hence "of 4".
        machine().flaky[1] = MAX_PAGE_WRITES;
        std::string path = write_file("card.rom", pattern_bytes(512, 29));
        ::testing::internal::CaptureStderr();
        // Has to run between the two capture calls, which take what is written to stderr in that
        // time.
        RunResult r = run_cardflash({path});
        std::string progress = ::testing::internal::GetCapturedStderr();
        // The same text in both cases: progress lines go to stderr and must not get into the
        // program's normal output.
        EXPECT_EQ(r.output, PROGRAMMED);
        EXPECT_EQ(progress, c.progress) << c.terminal;
    }
}

// ---- registers after every run ----------------------------------------------------

struct RestoreCase {
    // Test name as well as label; must be unique in the table.
    const char* name;
    // Shapes the board before the snapshot, so its register values are the ones that have to come
    // back.
    std::function<void(SimMachine&)> board;
    std::vector<std::string> options;  // before the image name; "-v" compares
    const char* expected;
    int status;
};

void PrintTo(const RestoreCase& c, std::ostream* out) {
    *out << c.name;
}

// The fixture's register check is the main point of this suite; the rows differ in how the run
// ends.
class CardflashRegisterRestore : public CardflashMainFlow, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(CardflashRegisterRestore, RegistersBackAsDiscovered) {
    const RestoreCase& c = GetParam();
    c.board(machine());
    // Stores stay in the log because the check at the end counts them. Other traffic is not needed
    // here.
    machine().log_kinds = sim_kind_bit(SimEventKind::ConfigWrite) | sim_kind_bit(SimEventKind::PortOut) |
                          sim_kind_bit(SimEventKind::Store);
    // Exactly five pages with no fill, which is why the table's break after 5 writes falls on the
    // last page.
    std::vector<uint8_t> image = pattern_bytes(640, 23);
    std::string path = write_file("card.rom", image);
    std::vector<std::string> arguments = c.options;
    arguments.push_back(path);
    // A compare run needs the image in the flash beforehand, or it would end with a difference
    // instead of the expected success.
    bool verify = std::find(arguments.begin(), arguments.end(), "-v") != arguments.end();
    if (verify)
        preload_flash(image);
    RunResult r = run_and_check_registers(arguments);
    EXPECT_EQ(r.output, c.expected);
    EXPECT_EQ(r.status, c.status);
    // A run that stops between a CLI and its STI would leave the machine with interrupts off,
    // whatever its message says.
    EXPECT_TRUE(machine().interrupts_enabled);
    // Compares the whole output, so BreakAtTheLastPage, which prints a second line after the
    // success message, does not enter this branch.
    if (r.output == "PROM programmed successfully...\n") {
        // Success means the flash holds the image, not board memory.
        std::vector<uint8_t> flash = flash_contents();
        EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    }
    // A stop by Ctrl-Break has the same status but comes after pages have been written, so it is
    // told apart by its text. The other stops must come before the first store.
    if (c.status == STATUS_STOPPED && r.output.find("Stopped by") == std::string::npos) {
        EXPECT_EQ(count_events(events(), SimEventKind::Store), 0u);  // not one flash access
    }
}

// Rows run from normal ends through failures to stops at successive points of the set-up: sizing,
// the ROM base, moving BAR0, mapping, programming. Wherever the run ends, the registers must be as
// they were.
const RestoreCase RESTORE_CASES[] = {
    {"DefaultBoard", [](SimMachine&) {}, {}, PROGRAMMED, STATUS_DONE},
    {"CompareOnly", [](SimMachine&) {}, {"-v"}, "Verify Complete. No Errors\n", STATUS_DONE},
    {"RomDisabledWithAddress", [](SimMachine& m) { m.rom = 0xC8000000; }, {}, PROGRAMMED, STATUS_DONE},
    {"RomEnabledWithoutAddress", [](SimMachine& m) { m.rom = 0x00000001; }, {}, PROGRAMMED, STATUS_DONE},
    {"RomEnabledAtBar0Base", [](SimMachine& m) { m.rom = 0xD0000001; }, {}, PROGRAMMED, STATUS_DONE},
    {"RomEnabledElsewhere",
     [](SimMachine& m) { m.rom = 0xC0000001; },
     {"-v"},
     "Verify Complete. No Errors\n",
     STATUS_DONE},
    {"ZeroControlRegisters", [](SimMachine& m) { m.io.fill(0); }, {}, PROGRAMMED, STATUS_DONE},
    {"OtherBar0TypeBits", [](SimMachine& m) { m.bar0 = 0xA0000000; }, {}, PROGRAMMED, STATUS_DONE},
    {"FlakyPages",
     [](SimMachine& m) {
         // Two pages recover at different times: page 0 after 9 / 2 + 1 = 5 passes, page 4 after
         // 30 / 2 + 1 = 16. The run goes on until the slower one is right.
         m.flaky = {{0, 9}, {4, 30}};
     },
     {},
     PROGRAMMED,
     STATUS_DONE},
    {"StuckBits",
     [](SimMachine& m) {
         // Byte 77 lies on page 0, so one stuck bit there is enough to fail the whole image.
         m.stuck.push_back(SimStuckBits{77, 0x80, 0x80});
     },
     {},
     FAILED,
     STATUS_PROGRAMMING_FAILED},
    {"ProtectedPart", [](SimMachine& m) { m.write_protected = true; }, {}, FAILED, STATUS_PROGRAMMING_FAILED},
    // A ROM base anywhere in BAR0's range moves BAR0, not only at its base.
    {"RomBaseInsideBar0", [](SimMachine&) {}, {"-r=D0800000"}, PROGRAMMED, STATUS_DONE},
    {"RomEnabledInsideBar0", [](SimMachine& m) { m.rom = 0xD0800001; }, {}, PROGRAMMED, STATUS_DONE},
    {"CompareInsideBar0", [](SimMachine&) {}, {"-r=D0800000", "-v"}, "Verify Complete. No Errors\n", STATUS_DONE},
    // Set-ups the board does not hold as written: stopped before any flash
    // access, and put back.
    {"Bar0WriteFails",
     [](SimMachine& m) {
         m.bios_failures.push_back(SimBiosFailure{0xB10D, 0x10, 0x87});
     },
     {},
     "Couldn't size BAR0 and the ROM BAR: a configuration write or read failed\n",
     STATUS_STOPPED},
    {"RomWriteFails",
     [](SimMachine& m) {
         // The ROM register at 30h fails in place of BAR0 at 10h, with the same message: both are
         // sized in one step, and BAR0 must be put back although its own writes worked.
         m.bios_failures.push_back(SimBiosFailure{0xB10D, 0x30, 0x87});
     },
     {},
     "Couldn't size BAR0 and the ROM BAR: a configuration write or read failed\n",
     STATUS_STOPPED},
    // Sizing needs memory decoding off: a board that keeps it on is not sized.
    {"EveryConfigWriteFails",
     [](SimMachine& m) {
         // Register -1 matches every register. The command register is the first to be written, so
         // the run stops there: it reads back 0x0007, with the memory bit still on.
         m.bios_failures.push_back(SimBiosFailure{0xB10D, -1, 0x87});
     },
     {},
     "Couldn't turn memory decoding off to size BAR0 safely, command register=0x0007\n",
     STATUS_STOPPED},
    {"CompareWithEveryConfigWriteFailing",
     [](SimMachine& m) {
         // Comparing sizes the board too, so it meets the same stop as programming.
         m.bios_failures.push_back(SimBiosFailure{0xB10D, -1, 0x87});
     },
     {"-v"},
     "Couldn't turn memory decoding off to size BAR0 safely, command register=0x0007\n",
     STATUS_STOPPED},
    // The ROM register written as the ROM base reads back otherwise.
    {"RomBaseTheRegisterCannotHold",
     [](SimMachine&) {},
     {"-r=D0008000"},
     "ROM not decoded at ROMBASE 0xd0008000, ROM BAR=0xd0000001\n",
     STATUS_STOPPED},
    {"UnalignedRomBase",
     [](SimMachine&) {},
     {"-r=D0000001"},
     "ROM not decoded at ROMBASE 0xd0000001, ROM BAR=0xd0000001\n",
     STATUS_STOPPED},
    {"Bar0AtTopCannotMove",
     [](SimMachine& m) { m.bar0 = 0xFF000008; },
     {},
     "BAR0 not moved off ROMBASE 0xff000000, BAR0=0xff000008\n",
     STATUS_STOPPED},
    // The window is mapped for the ROM's size, after the sizing.
    {"MappingRefused",
     [](SimMachine& m) { m.dpmi_fails = true; },
     {},
     "DPMI call to map physical -> virtual for ROMBASE failed\n",
     STATUS_STOPPED},
    // A stop asked for in the middle of programming, and at its last page.
    {"BreakAfterFirstPage",
     [](SimMachine& m) { m.break_after_writes = 1; },
     {},
     "Stopped by Ctrl-Break: the board's registers are back as they were; the ROM may hold part of the image\n",
     STATUS_STOPPED},
    {"BreakAtTheLastPage",
     [](SimMachine& m) { m.break_after_writes = 5; },
     {},
     "PROM programmed successfully...\n"
     "Stopped by Ctrl-Break: the board's registers are back as they were\n",
     STATUS_STOPPED},
    {"BreakWithRomElsewhere",
     [](SimMachine& m) { m.break_after_writes = 2; },
     {"-r=E0000000"},
     "Stopped by Ctrl-Break: the board's registers are back as they were; the ROM may hold part of the image\n",
     STATUS_STOPPED},
};

// Names come from the rows, so a single case can be picked with a test filter.
INSTANTIATE_TEST_SUITE_P(Runs, CardflashRegisterRestore, ::testing::ValuesIn(RESTORE_CASES),
                         [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.name; });

// ---- early stops -----------------------------------------------------------------

struct EarlyStopCase {
    // Part of the test's name, so unique in the table.
    const char* name;
    std::function<void(SimMachine&)> board;
    // Arguments; "IMAGE" is replaced by a 1000-byte image, "BIG" by a
    // 20000-byte one, "EMPTY" by an empty file, "FOLDER" by a folder,
    // "MISSING" by a name that does not exist.
    std::vector<std::string> arguments;
    // Successful allocations before the failing one: 0 refuses the first, 1 the second.
    int allocations_before_failure;  // -1: none fails
    // The same count for growths of the image buffer.
    int resizes_before_failure;
    const char* expected;  // "PATH" stands for the file argument
};

void PrintTo(const EarlyStopCase& c, std::ostream* out) {
    *out << c.name;
}

// For runs that must end before the board's registers are written for the first time, sizing
// included.
class CardflashEarlyStop : public CardflashMainFlow, public ::testing::WithParamInterface<EarlyStopCase> {};

TEST_P(CardflashEarlyStop, StopsBeforeAnyRegisterIsWritten) {
    const EarlyStopCase& c = GetParam();
    c.board(machine());
    std::string file;
    std::vector<std::string> arguments;
    // Replaces the placeholder words by real files or names. Other words, such as options, go
    // through unchanged and in their place, so a row can test the order of arguments.
    for (const std::string& a : c.arguments) {
        std::string word = a;
        if (a == "IMAGE")
            word = file = write_file("card.rom", pattern_bytes(1000, 24));
        else if (a == "BIG")
            word = file = write_file("big.rom", pattern_bytes(20000, 24));
        else if (a == "EMPTY")
            word = file = write_file("empty.rom", {});
        else if (a == "FOLDER")
            std::filesystem::create_directory(folder() / (word = file = "sub.rom"));
        else if (a == "MISSING")
            word = file = "missing.rom";
        arguments.push_back(word);
    }
    // Armed after the image file has been made and just before the run, so the counts in the table
    // start with the program's own first call.
    allocations_left = c.allocations_before_failure;
    resizes_left = c.resizes_before_failure;
    allocate_memory = failing_allocate;
    resize_memory = failing_resize;

    // Taken here and not through run_and_check_registers, after c.board has changed the machine.
    BoardRegisters before = board_registers();
    RunResult r = run_cardflash(arguments);
    std::string expected = c.expected;
    // Puts the real file argument in place of the four letters PATH. Rows without the word are
    // compared as they stand.
    if (size_t at = expected.find("PATH"); at != std::string::npos)
        expected.replace(at, 4, file);
    EXPECT_EQ(r.output, expected);
    // The program returns -1 in-process. An exit status keeps eight bits of it, which gives the
    // 255 named in the help text.
    EXPECT_EQ(r.status, -1);
    EXPECT_EQ(board_registers(), before);
    // Counts over the whole log, not from the end of sizing as other tests do: these stops come
    // before sizing has written anything.
    EXPECT_EQ(count_config_writes(events()), 0u);
    EXPECT_EQ(count_events(events(), SimEventKind::PortOut), 0u);
    // Not even a port read is allowed: with an unassigned BAR1 it would reach ports that are not
    // the board's.
    EXPECT_EQ(count_events(events(), SimEventKind::PortIn), 0u);
    EXPECT_EQ(count_events(events(), SimEventKind::Store), 0u);
    // The counters are shared by the tests of this file. A 0 left here would fail allocations in a
    // later test that uses the hooks; at -1 they act as plain malloc and realloc.
    allocations_left = -1;
    resizes_left = -1;
}

// The two numbers after the arguments choose the failing call. The status array is allocated first
// and the verify buffer second, so 0 and 1 pick between them, with the image size, 1000, in both
// messages. BIG has 20000 bytes, more than the first 16384, so it needs a second growth for the
// row that fails there.
const EarlyStopCase EARLY_STOPS[] = {
    {"WindowsRunning",
     [](SimMachine& m) { m.int2f_al = 0x03; },
     {"IMAGE"},
     -1,
     -1,
     "CARDFLASH should be run only from DOS\n"},
    {"WindowsRunningBeforeHelp",
     [](SimMachine& m) { m.int2f_al = 0xFF; },
     {"-h"},
     -1,
     -1,
     "CARDFLASH should be run only from DOS\n"},
    {"NoPciBios",
     [](SimMachine& m) { m.pci_bios_present = false; },
     {"IMAGE"},
     -1,
     -1,
     "PCI bios not present, cflag=-1, ah=0x81, edx=0x00000000\n"},
    {"BoardAbsentBeforeHelp",
     [](SimMachine& m) { m.board_present = false; },
     {"-h"},
     -1,
     -1,
     "FIND_PCI_DEVICE failed for deviceID = 0x0001, VendorID = 0x1163\nFIND_PCI_DEVICE ah = 0x86\n"},
    {"ConfigReadFails",
     [](SimMachine& m) {
         // A failed read of register 30h ends the run without a message; the status and the
         // untouched registers are what can be checked.
         m.bios_failures.push_back({0xB10A, 0x30, 0x87});
     },
     {"IMAGE"},
     -1,
     -1,
     ""},
    {"Help",
     [](SimMachine&) {},
     {"IMAGE", "-h"},
     -1,
     -1,
     "Usage: cardflash [-r <ROMBASE in hex> -v] <bin prom code> \n"
     "           -r: specify ROM BASE address, default is D0000000\n"
     "           -v: compare current prom contents against file \n"
     "If no input promfile is specified, selects kestrel.rom\n"
     "Exit status: 0 done, 1 compare found a difference, 2 programming failed,\n"
     "             255 stopped, every board register put back\n"},
    {"UnknownOption", [](SimMachine&) {}, {"-x", "IMAGE"}, -1, -1, ""},
    {"UpperCaseOption", [](SimMachine&) {}, {"IMAGE", "-V"}, -1, -1, ""},
    {"LoneDash", [](SimMachine&) {}, {"-"}, -1, -1, ""},
    // An unassigned range would put the ROM at physical 0 or the board's
    // ports on the PC's own (CMOS index 72h, DMA pages 84h-87h).
    {"Bar0Unassigned",
     [](SimMachine& m) { m.bar0 = 0x00000008; },
     {"IMAGE"},
     -1,
     -1,
     "BAR0 not assigned, mem_base=0x00000000\n"},
    {"Bar0UnassignedWithRomBase",
     [](SimMachine& m) { m.bar0 = 0x00000000; },
     {"-r=E0000000", "-v", "IMAGE"},
     -1,
     -1,
     "BAR0 not assigned, mem_base=0x00000000\n"},
    {"Bar1Unassigned",
     [](SimMachine& m) { m.bar1 = 0x00000001; },
     {"IMAGE"},
     -1,
     -1,
     "BAR1 not an assigned I/O range, io_base=0x0000, io_space=1\n"},
    {"Bar1NotIo",
     [](SimMachine& m) { m.bar1 = 0x0000E000; },
     {"-v", "IMAGE"},
     -1,
     -1,
     "BAR1 not an assigned I/O range, io_base=0xe000, io_space=0\n"},
    // 14h is BAR0's upper half: no I/O base to take from it.
    {"Bar0SixtyFourBit",
     [](SimMachine& m) { m.bar0 = 0xD000000C; },
     {"IMAGE"},
     -1,
     -1,
     "BAR0 is a 64-bit memory range, BAR0=0xd000000c: not supported (14h holds its upper half, not BAR1)\n"},
    {"Bar0SixtyFourBitNonPrefetchable",
     [](SimMachine& m) { m.bar0 = 0xD0000004; },
     {"-v", "IMAGE"},
     -1,
     -1,
     "BAR0 is a 64-bit memory range, BAR0=0xd0000004: not supported (14h holds its upper half, not BAR1)\n"},
    // Decoding off: neither the ports nor the ROM would answer.
    {"MemoryDecodingOff",
     [](SimMachine& m) { m.command = 0x0005; },
     {"IMAGE"},
     -1,
     -1,
     "Board decoding off, command register=0x0005: I/O (bit 0) and memory (bit 1) decoding must be on\n"},
    {"IoDecodingOff",
     [](SimMachine& m) { m.command = 0x0006; },
     {"-v", "IMAGE"},
     -1,
     -1,
     "Board decoding off, command register=0x0006: I/O (bit 0) and memory (bit 1) decoding must be on\n"},
    {"BothDecodingsOff",
     [](SimMachine& m) { m.command = 0x0000; },
     {"IMAGE"},
     -1,
     -1,
     "Board decoding off, command register=0x0000: I/O (bit 0) and memory (bit 1) decoding must be on\n"},
    {"CommandRegisterUnreadable",
     [](SimMachine& m) {
         // With the command register unreadable the run cannot tell whether decoding is on, so it
         // stops instead of assuming that it is.
         m.bios_failures.push_back({0xB10A, 0x04, 0x87});
     },
     {"IMAGE"},
     -1,
     -1,
     "Couldn't read the command register\n"},
    {"RomBaseSkippedCharacter", [](SimMachine&) {}, {"-rE0000000", "IMAGE"}, -1, -1, "Invalid ROMBASE address\n"},
    {"RomBaseMissing", [](SimMachine&) {}, {"IMAGE", "-r="}, -1, -1, "Invalid ROMBASE address\n"},
    {"MissingImage", [](SimMachine&) {}, {"MISSING"}, -1, -1, "Error opening input binary file PATH\n"},
    {"EmptyImage", [](SimMachine&) {}, {"EMPTY"}, -1, -1, "couldn't malloc 0 bytes\n"},
    {"ReadError", [](SimMachine&) {}, {"FOLDER"}, -1, -1, "Error reading input binary file PATH\n"},
    {"FirstGrowthFails", [](SimMachine&) {}, {"IMAGE"}, -1, 0, "couldn't grow image buffer to 16384 bytes\n"},
    {"SecondGrowthFails", [](SimMachine&) {}, {"BIG"}, -1, 1, "couldn't grow image buffer to 32768 bytes\n"},
    {"StatusArrayFails", [](SimMachine&) {}, {"IMAGE"}, 0, -1, "couldn't malloc 1000 bytes\n"},
    {"VerifyBufferFails", [](SimMachine&) {}, {"IMAGE"}, 1, -1, "Couldn't allocate verify buffer of size 1000\n"},
    {"VerifyBufferFailsInCompareMode",
     [](SimMachine&) {},
     {"-v", "IMAGE"},
     1,
     -1,
     "Couldn't allocate verify buffer of size 1000\n"},
};

// The row's name again serves as test name, which keeps failures readable in a table this long.
INSTANTIATE_TEST_SUITE_P(Stops, CardflashEarlyStop, ::testing::ValuesIn(EARLY_STOPS),
                         [](const ::testing::TestParamInfo<EarlyStopCase>& info) { return info.param.name; });

}  // namespace
