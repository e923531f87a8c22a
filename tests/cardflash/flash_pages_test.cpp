// Flash page programming and verification, asserted on the simulated PC's
// event log.
#include "tests/cardflash/test_support.h"

#include <cstring>

namespace {

// The simulated ROM window is mapped at this physical address; the logged offsets in the tests are
// relative to it.
constexpr uint32_t ROM_AT = 0xC0000000;
// The pacing port read after each data byte is this base + 48h, which shows as "in e048" in the
// access words.
constexpr uint16_t IO_BASE = 0xE000;

class CardflashFlashPages : public SimTest {
  protected:
    void SetUp() override {
        SimTest::SetUp();
        window = map_writable_rom(ROM_AT);
        // A fatal failure in SetUp keeps the test body from running, so no test uses a null
        // window.
        ASSERT_NE(window, nullptr);
        // The mapping and set-up leave events of their own; clearing them makes the log start with
        // the first access of the test.
        events().clear();
    }

    // The accesses that matter for a page, as short words; the part's own
    // events and timer ticks are left out.
    std::vector<std::string> accesses() {
        std::vector<std::string> words;
        char text[64];
        for (const SimEvent& e : events()) {
            switch (e.kind) {
                case SimEventKind::Cli:
                    words.push_back("cli");
                    break;
                case SimEventKind::Sti:
                    words.push_back("sti");
                    break;
                case SimEventKind::Wait:
                    words.push_back("wait " + std::to_string(e.a));
                    break;
                case SimEventKind::Store:
                    std::snprintf(text, sizeof text, "store %04x %02x", e.d, e.b);
                    words.push_back(text);
                    break;
                case SimEventKind::Load:
                    std::snprintf(text, sizeof text, "load %04x", e.d);
                    words.push_back(text);
                    break;
                case SimEventKind::PortIn:
                    std::snprintf(text, sizeof text, "in %04x", e.a);
                    words.push_back(text);
                    break;
                case SimEventKind::PortOut:
                case SimEventKind::ConfigWrite:
                case SimEventKind::Unmapped:
                    words.push_back("unexpected");
                    break;
                default:
                    break;
            }
        }
        return words;
    }

    static void expect_page_written(std::vector<std::string>* words, const std::vector<uint8_t>& image, uint32_t page) {
        char text[64];
        words->push_back("cli");
        words->push_back("store 5555 aa");
        words->push_back("store 2aaa 55");
        words->push_back("store 5555 a0");
        for (uint32_t i = 0; i < FLASH_PAGE_SIZE; i++) {
            uint32_t offset = page * FLASH_PAGE_SIZE + i;
            std::snprintf(text, sizeof text, "store %04x %02x", offset, image[offset]);
            words->push_back(text);
            words->push_back("in e048");
        }
        words->push_back("sti");
        words->push_back("wait 20");
        for (uint32_t i = 0; i < FLASH_PAGE_SIZE; i++) {
            std::snprintf(text, sizeof text, "load %04x", page * FLASH_PAGE_SIZE + i);
            words->push_back(text);
        }
    }

    // Page of each page load, in order (taken from the first data store after a cli).
    std::vector<uint32_t> loaded_pages() {
        std::vector<uint32_t> pages;
        // -1 means no load is being followed. A cli sets the count to 0, and stores seen while it
        // is -1 are ignored.
        int stores_after_cli = -1;
        for (const SimEvent& e : events()) {
            if (e.kind == SimEventKind::Cli)
                stores_after_cli = 0;
            else if (e.kind == SimEventKind::Store && stores_after_cli >= 0 && ++stores_after_cli == 4) {
                pages.push_back(e.d / FLASH_PAGE_SIZE);
                stores_after_cli = -1;
            }
        }
        return pages;
    }

    uint8_t* window = nullptr;
};

TEST_F(CardflashFlashPages, PageAccessOrderAndSkippedPages) {
    std::vector<uint8_t> image = pattern_bytes(4 * FLASH_PAGE_SIZE, 1);
    // A status of 0 asks for the page to be programmed and any 1 here leaves it alone, so only
    // pages 1 and 3 may appear in the log.
    PageStatus status[4] = {1, 0, 1, 0};
    EXPECT_EQ(program_rom_pages(window, image.data(), static_cast<uint32_t>(image.size()), IO_BASE, status), 0);

    std::vector<std::string> expected;
    expect_page_written(&expected, image, 1);
    expect_page_written(&expected, image, 3);
    EXPECT_EQ(accesses(), expected);
    std::vector<uint8_t> flash = flash_contents();
    EXPECT_TRUE(std::equal(image.begin() + 128, image.begin() + 256, flash.begin() + 128));
    EXPECT_EQ(flash[0], SIM_FRESH_BYTE);  // status 1: not touched
}

TEST_F(CardflashFlashPages, EveryPageOfAFullPartIsLoadedTheSameWay) {
    std::vector<uint8_t> image = pattern_bytes(65536, 2);
    // 65536 bytes make 512 pages of 128, each with status 0.
    std::vector<PageStatus> status(512, 0);
    program_rom_pages(window, image.data(), 65536, IO_BASE, status.data());
    EXPECT_EQ(flash_contents(), image);

    // Split the log at each cli: a load is cli, three command stores, then
    // 128 pairs of data store and pacing-port read, then sti.
    const std::vector<SimEvent>& log = events();
    uint32_t loads = 0;
    for (size_t i = 0; i < log.size(); i++) {
        if (log[i].kind != SimEventKind::Cli)
            continue;
        // With no page skipped and none repeated, the number of the load is also the page number.
        uint32_t page = loads++;
        // The sti is expected 4 + 256 = 260 events after the cli, so this index must exist before
        // the pointer walks there.
        ASSERT_LT(i + 4 + 2 * FLASH_PAGE_SIZE, log.size());
        const SimEvent* e = &log[i + 1];
        const uint32_t command[3][2] = {{0x5555, 0xAA}, {0x2AAA, 0x55}, {0x5555, 0xA0}};
        for (const auto& c : command) {
            // The kind is asserted fatally because the walk relies on position: one extra or
            // missing event would shift all the checks that follow.
            ASSERT_EQ(e->kind, SimEventKind::Store);
            EXPECT_EQ(e->d, c[0]) << "page " << page;
            EXPECT_EQ(e->b, c[1]);
            e++;
        }
        for (uint32_t b = 0; b < FLASH_PAGE_SIZE; b++) {
            ASSERT_EQ(e->kind, SimEventKind::Store);
            ASSERT_EQ(e->d, page * FLASH_PAGE_SIZE + b);
            e++;
            ASSERT_EQ(e->kind, SimEventKind::PortIn);
            ASSERT_EQ(e->a, IO_BASE + 0x48u);
            e++;
        }
        ASSERT_EQ(e->kind, SimEventKind::Sti) << "page " << page;
    }
    EXPECT_EQ(loads, 512u);
    EXPECT_EQ(count_events(log, SimEventKind::Cli), 512u);
    EXPECT_EQ(count_events(log, SimEventKind::Sti), 512u);
    EXPECT_EQ(count_events(log, SimEventKind::Wait), 512u);
    // One pacing read per byte and none elsewhere: 512 times 128 is 65536.
    EXPECT_EQ(count_events(log, SimEventKind::PortIn), 512u * 128u);
    EXPECT_EQ(machine().unmapped_accesses, 0u);
}

TEST_F(CardflashFlashPages, PageReadBackDifferentIsRewrittenAtOnce) {
    // Makes page 1 read back wrong after its first load. The expected list has 1 twice in a row:
    // the repeat comes before page 2, not in a second pass over the image.
    machine().flaky[1] = 1;
    std::vector<uint8_t> image = pattern_bytes(4 * FLASH_PAGE_SIZE, 3);
    PageStatus status[4] = {0, 0, 0, 0};
    program_rom_pages(window, image.data(), 512, IO_BASE, status);
    EXPECT_EQ(loaded_pages(), (std::vector<uint32_t>{0, 1, 1, 2, 3}));
    std::vector<uint8_t> flash = flash_contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
}

TEST_F(CardflashFlashPages, PageThatNeverReadsBackEqualIsLeftAfterTheLimit) {
    // Holds bit 0 of offset 261, the sixth byte of page 2, at 0. The image is all 0x01, so that
    // page can never read back equal.
    machine().stuck.push_back(SimStuckBits{2 * 128 + 5, 0x01, 0x00});
    std::vector<uint8_t> image(4 * FLASH_PAGE_SIZE, 0x01);
    PageStatus status[4] = {0, 0, 0, 0};
    uint64_t start = machine().now_ns;
    // The result is 0 even though page 2 never matched; finding the bad page is left to
    // compare_rom_pages.
    EXPECT_EQ(program_rom_pages(window, image.data(), 512, IO_BASE, status), 0);
    std::vector<uint32_t> expected = {0, 1};
    // Page 2 is loaded MAX_PAGE_WRITES times, then the pass goes on to page 3 and does not stop.
    expected.insert(expected.end(), MAX_PAGE_WRITES, 2);
    expected.push_back(3);
    EXPECT_EQ(loaded_pages(), expected);
    // The pass took the waits of its page loads and little more.
    uint64_t loads = expected.size();
    // Allows two milliseconds per load over the write delay, in simulated time, so an added long
    // wait or timeout for the bad page would show.
    EXPECT_LT(machine().now_ns - start, loads * (PAGE_WRITE_DELAY_MS + 2) * 1000000ull);
    EXPECT_EQ(status[2], 0);  // the program pass only reads the statuses
}

TEST_F(CardflashFlashPages, ReadBackStopsAtFirstDifference) {
    // All bits of offset 10 are stuck at 0 while the image holds 0x33, so each read-back loads
    // eleven bytes and finds the difference at the last of them.
    machine().stuck.push_back(SimStuckBits{10, 0xFF, 0x00});
    std::vector<uint8_t> image(FLASH_PAGE_SIZE, 0x33);
    PageStatus status[1] = {0};
    program_rom_pages(window, image.data(), 128, IO_BASE, status);
    // Each write is followed by loads of offsets 0..10 only.
    EXPECT_EQ(count_events(events(), SimEventKind::Load), MAX_PAGE_WRITES * 11u);
}

TEST_F(CardflashFlashPages, CompareMarksEveryPage) {
    std::vector<uint8_t> image = pattern_bytes(5 * FLASH_PAGE_SIZE, 4);
    std::memcpy(machine().flash.data(), image.data(), image.size());
    machine().flash[4 * 128 + 127] ^= 0x80;  // only the last page differs
    std::vector<uint8_t> scratch(image.size(), 0);
    // The old statuses are mixed so that the compare must change them in both directions: pages 0
    // and 2 go from 0 to 1, and page 4 from 1 to 0.
    PageStatus status[5] = {0, 1, 0, 1, 1};
    // The result is 1 only when all pages match, and 0 as soon as one of them differs.
    EXPECT_EQ(compare_rom_pages(window, scratch.data(), image.data(), 640, status), 0);
    EXPECT_EQ(std::vector<PageStatus>(status, status + 5), (std::vector<PageStatus>{1, 1, 1, 1, 0}));
    // The scratch buffer receives the ROM contents, differing bytes included, so it equals the
    // flash and not the image.
    EXPECT_TRUE(std::equal(scratch.begin(), scratch.end(), machine().flash.begin()));
    // 5 pages of 128 bytes are each loaded once, even when a page has already been found
    // different.
    EXPECT_EQ(count_events(events(), SimEventKind::Load), 640u);

    // A difference in the first page: the later pages are still visited.
    machine().flash[4 * 128 + 127] ^= 0x80;
    // Byte 639 was just restored by the second XOR, so the only difference is now in page 0.
    machine().flash[3] ^= 0x01;
    events().clear();
    EXPECT_EQ(compare_rom_pages(window, scratch.data(), image.data(), 640, status), 0);
    EXPECT_EQ(std::vector<PageStatus>(status, status + 5), (std::vector<PageStatus>{0, 1, 1, 1, 1}));
    EXPECT_EQ(count_events(events(), SimEventKind::Load), 640u);

    machine().flash[3] ^= 0x01;
    EXPECT_EQ(compare_rom_pages(window, scratch.data(), image.data(), 640, status), 1);
    EXPECT_EQ(std::vector<PageStatus>(status, status + 5), (std::vector<PageStatus>{1, 1, 1, 1, 1}));
}

TEST_F(CardflashFlashPages, CompareLeavesStatusesPastTheLastPage) {
    std::vector<uint8_t> image(300, 0x42);
    image.resize(384, 0xFF);
    std::vector<uint8_t> scratch(384);
    // 300 bytes take three pages, so entries 0 to 2 are set and the marker 7 must survive in the
    // other 297.
    std::vector<PageStatus> status(300, 7);  // longer than the pages, as allocated by the run
    compare_rom_pages(window, scratch.data(), image.data(), 300, status.data());
    EXPECT_EQ(status[0], 0);
    EXPECT_EQ(status[2], 0);
    for (size_t i = 3; i < status.size(); i++)
        ASSERT_EQ(status[i], 7) << i;
}

TEST_F(CardflashFlashPages, LastPartialPageCarriesTheBufferBytes) {
    // 300 bytes: three pages, the third holding bytes 256..299 and 84 bytes
    // of the buffer past the image.
    std::vector<uint8_t> image = pattern_bytes(384, 5);
    // The filler differs from the pattern's role as image data: the bytes from 300 to 383 must
    // reach the flash exactly as the buffer holds them, so the caller has to supply a buffer
    // rounded up to whole pages.
    std::fill(image.begin() + 300, image.end(), 0xEE);
    std::vector<PageStatus> status(300, 0);
    program_rom_pages(window, image.data(), 300, IO_BASE, status.data());
    EXPECT_EQ(loaded_pages(), (std::vector<uint32_t>{0, 1, 2}));
    std::vector<uint8_t> flash = flash_contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // Offset 384 is the first byte after the third page and must stay as it was.
    EXPECT_EQ(flash[384], SIM_FRESH_BYTE);
}

TEST_F(CardflashFlashPages, ReadCopiesWholePages) {
    std::vector<uint8_t> contents = pattern_bytes(65536, 6);
    machine().flash = contents;
    // Sixteen bytes beyond the three pages act as a guard: a length of 300 is rounded up to 384,
    // and the copy must end there.
    std::vector<uint8_t> destination(384 + 16, 0x11);
    read_rom_pages(window, destination.data(), 300);
    EXPECT_TRUE(std::equal(destination.begin(), destination.begin() + 384, contents.begin()));
    EXPECT_EQ(destination[384], 0x11);
    EXPECT_EQ(count_events(events(), SimEventKind::Load), 384u);
}

TEST_F(CardflashFlashPages, TimerTickDuringLoadWaitsUntilInterruptsAreOn) {
    // A tick falls due in the middle of the first page load and its handler
    // takes longer than the part's byte-load timeout. With interrupts off it
    // runs only after the load, so every page is written by one load.
    machine().irq_cost_us = 400;
    machine().tick_interval_us = 1000;
    // 50000 ns is 50 microseconds after the start, early enough to fall inside the first page
    // load.
    machine().next_tick_ns = machine().now_ns + 50000;
    std::vector<uint8_t> image = pattern_bytes(8 * FLASH_PAGE_SIZE, 7);
    PageStatus status[8] = {};
    program_rom_pages(window, image.data(), 1024, IO_BASE, status);
    EXPECT_EQ(loaded_pages(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // More than eight ticks shows that the timer really ran during the pass; otherwise the order
    // check below could pass without testing anything.
    EXPECT_GT(count_events(events(), SimEventKind::Tick), 8u);
    for (const SimEvent& e : events())
        if (e.kind == SimEventKind::FlashWrite) {
            // A load cut short by the timeout would reach the part as a write of fewer than 128
            // bytes.
            EXPECT_EQ(e.b, 128u);
            EXPECT_EQ(e.c, uint32_t(WRITE_DONE));
        }
    // Ticks happen only while interrupts are on.
    bool interrupts_on = true;
    // Replays the log in order and keeps the interrupt state from the cli and sti events, starting
    // with interrupts on.
    for (const SimEvent& e : events()) {
        if (e.kind == SimEventKind::Cli)
            interrupts_on = false;
        if (e.kind == SimEventKind::Sti)
            interrupts_on = true;
        if (e.kind == SimEventKind::Tick) {
            EXPECT_TRUE(interrupts_on);
        }
    }
}

}  // namespace
