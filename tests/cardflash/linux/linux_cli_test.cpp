// The cardflash executable: which door it picks, and its refusal to touch a
// real machine without root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "tests/cardflash/linux/fake_tree.h"

namespace {

constexpr uid_t NOBODY = 65534;

// status is the exit code from 0 to 255, or -1000 when the process did not exit normally.
struct ExeRun {
    int status;
    std::string output;
};

class CardflashExecutable : public ::testing::Test {
  protected:
    void SetUp() override {
        work = tree.root() / "work";
        std::filesystem::create_directories(work);
        // A copy anyone may run, for the run without root.
        std::filesystem::permissions(tree.root(), std::filesystem::perms(0755));
        // mkdtemp makes the tree root for its owner alone, so both folders are opened up; in this
        // one the unprivileged child must also be able to create files.
        std::filesystem::permissions(work, std::filesystem::perms(0777));
        exe = tree.root() / "cardflash";
        std::filesystem::copy_file(CARDFLASH_EXE, exe);
        std::filesystem::permissions(exe, std::filesystem::perms(0755));
    }

    // Runs the executable in `work` with CARDFLASH_SIM and CARDFLASH_LINUX_ROOT
    // unset except as `environment` sets them; as nobody when `drop_root`.
    ExeRun run(const std::vector<std::pair<const char*, std::string>>& environment, std::vector<std::string> arguments,
               bool drop_root = false) {
        return finish(start(environment, std::move(arguments), drop_root));
    }

    // The same, in the background: its standard output goes to output_path(),
    // its standard error to `stderr_fd` when one is given.
    pid_t start(const std::vector<std::pair<const char*, std::string>>& environment, std::vector<std::string> arguments,
                bool drop_root = false, int stderr_fd = -1) {
        std::filesystem::path output = output_path();
        pid_t child = fork();
        if (child == 0) {
            if (chdir(work.c_str()) != 0)
                _exit(126);
            int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(fd, 1);
            close(fd);
            if (stderr_fd >= 0)
                dup2(stderr_fd, 2);
            unsetenv("CARDFLASH_SIM");
            unsetenv("CARDFLASH_SIM_LOG");
            unsetenv("CARDFLASH_LINUX_ROOT");
            for (const auto& [name, value] : environment)
                setenv(name, value.c_str(), 1);
            if (drop_root && geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
                _exit(125);
            arguments.insert(arguments.begin(), exe.string());
            std::vector<char*> argv;
            for (std::string& a : arguments)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            _exit(127);
        }
        return child;
    }

    // Waits for the run to end; a run that stopped (SIGTSTP) is killed and
    // counts as ended by a signal.
    ExeRun finish(pid_t child) {
        int raw = 0;
        waitpid(child, &raw, WUNTRACED);
        if (WIFSTOPPED(raw)) {
            kill(child, SIGKILL);
            waitpid(child, &raw, 0);
        }
        return ExeRun{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1000, output()};
    }

    std::filesystem::path output_path() const {
        return work / "stdout";
    }
    std::string output() const {
        std::vector<uint8_t> bytes = read_bytes(output_path());
        return std::string(bytes.begin(), bytes.end());
    }

    FakeTree tree;
    std::filesystem::path work;
    std::filesystem::path exe;
};

TEST_F(CardflashExecutable, WithoutRootStopsBeforeTouchingAnything) {
    ExeRun r = run({}, {"card.rom"}, true);
    EXPECT_EQ(r.output,
              "cardflash: run it as root to program the board (the simulated PC: set CARDFLASH_SIM to a state "
              "file)\n");
    // A return value of -1 from main reaches the parent as 255, since only the low eight bits are
    // passed on.
    EXPECT_EQ(r.status, 255);
    // A missing backup file shows that the run ended before its first configuration write.
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup"));
}

TEST_F(CardflashExecutable, HelpIsAnsweredBeforeTheMachineIsTouched) {
    // No root, no board, no PCI tree: the usage text all the same.
    const std::vector<std::string> asked[] = {{"--help"}, {"-h"}, {"card.rom", "/h"}};
    for (const std::vector<std::string>& arguments : asked) {
        ExeRun r = run({}, arguments, true);
        EXPECT_EQ(r.output.rfind("Usage: " + exe.string() + " [-r <ROMBASE in hex> -v] <bin prom code> \n", 0), 0u)
            << arguments[0] << ": " << r.output;
        EXPECT_NE(r.output.find("Exit status:"), std::string::npos) << arguments[0];
        EXPECT_EQ(r.status, 0) << arguments[0];
    }
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup"));
}

TEST_F(CardflashExecutable, PicksTheLinuxDoorUnlessCardflashSimIsSet) {
    write_bytes(work / "card.rom", std::vector<uint8_t>(300, 0x42));
    // The fake tree has no board: the Linux door's device search says so.
    ExeRun linux_door = run({{"CARDFLASH_LINUX_ROOT", tree.root().string()}}, {"card.rom"});
    EXPECT_EQ(linux_door.output,
              "FIND_PCI_DEVICE failed for deviceID = 0x0001, VendorID = 0x1163\nFIND_PCI_DEVICE ah = 0x86\n");
    EXPECT_EQ(linux_door.status, 255);

    // CARDFLASH_SIM set, even empty: the simulated PC and its board.
    ExeRun sim = run({{"CARDFLASH_LINUX_ROOT", tree.root().string()}, {"CARDFLASH_SIM", ""}}, {"card.rom"});
    // CARDFLASH_LINUX_ROOT is set as well, so this text also shows that CARDFLASH_SIM takes
    // precedence.
    EXPECT_EQ(sim.output, "PROM programmed successfully...\n");
    EXPECT_EQ(sim.status, 0);
}

TEST_F(CardflashExecutable, ComparesABoardOnAFakeTree) {
    tree.add_kestrel();
    const std::vector<uint8_t> config = tree.config();
    std::vector<uint8_t> image(5000);
    for (size_t i = 0; i < image.size(); i++)
        image[i] = static_cast<uint8_t>(i * 7);
    write_bytes(work / "card.rom", image);
    tree.write_mem(FAKE_BAR0 & ~0xFu, image);

    // A compare changes nothing its undo list does not put back: no backup.
    ExeRun r = run({{"CARDFLASH_LINUX_ROOT", tree.root().string()}}, {"-v", "card.rom"});
    EXPECT_EQ(r.output, "Verify Complete. No Errors\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(tree.config(), config);
    EXPECT_FALSE(std::filesystem::exists(work / "card.rom.cfg-backup"));
}

TEST_F(CardflashExecutable, APassLineGoesToATerminalOnStandardError) {
    tree.add_kestrel();
    write_bytes(work / "card.rom", std::vector<uint8_t>(300, 0x3C));
    tree.write_mem(FAKE_BAR0 & ~0xFu, std::vector<uint8_t>(FAKE_ROM_SIZE, 0xFF));
    int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    int stderr_side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    ASSERT_GE(stderr_side, 0);
    ExeRun r = finish(start({{"CARDFLASH_LINUX_ROOT", tree.root().string()}}, {"card.rom"}, false, stderr_side));
    close(stderr_side);
    std::string shown;
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    char chunk[256];
    for (ssize_t got; (got = read(terminal, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, static_cast<size_t>(got));
    close(terminal);
    std::erase(shown, '\r');  // the terminal ends its lines with CR LF
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("PROM programmed successfully...\n"), std::string::npos) << r.output;
    EXPECT_EQ(shown, "cardflash: pass 1: 0 of 3 pages still differ\n");
}

TEST_F(CardflashExecutable, SavedLinesReachAFileAtOnceAndASignalPutsTheBoardBack) {
    // A plain mem file takes every page: 256 pages of 20 ms, a run of seconds.
    tree.add_kestrel();
    const std::vector<uint8_t> config = tree.config();
    const std::vector<uint8_t> ports = tree.ports();
    write_bytes(work / "card.rom", std::vector<uint8_t>(FAKE_ROM_SIZE, 0x3C));
    tree.write_mem(FAKE_BAR0 & ~0xFu, std::vector<uint8_t>(FAKE_ROM_SIZE, 0xFF));
    pid_t child = start({{"CARDFLASH_LINUX_ROOT", tree.root().string()}}, {"card.rom"});

    // Standard output is a file, yet each line is there as soon as it is
    // printed: a run killed outright still shows where its backups went.
    const std::string saved =
        "Configuration header saved to card.rom.cfg-backup\nROM contents saved to card.rom.rom-backup\n";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (output() != saved && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(output(), saved);

    kill(child, SIGTERM);
    ExeRun r = finish(child);
    EXPECT_EQ(r.output, saved +
                            "Stopped by SIGTERM: the board's registers are back as they were; the ROM may hold "
                            "part of the image\n");
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(tree.config(), config);
    EXPECT_EQ(tree.ports(), ports);
}

}  // namespace
