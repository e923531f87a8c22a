// The progress line: redrawn in place with a carriage return, cut to the
// terminal's width so that it never wraps, and erased at the end so that
// only the summary line stays.
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "tools/mksfx/mksfx.h"

namespace mksfx {
namespace {

// Draws a one-line progress report on stderr from a ProgressLine that the caller owns.
// ProgressStart must come first, because it stores the totals and the start time that every later
// draw divides by. ProgressShow then limits how often the line is redrawn, and ProgressEnd erases
// it only if a draw has marked it visible.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

size_t TerminalWidth() {
    struct winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(bytes) / 1e6);
    return text;
}

void Draw(ProgressLine& line, uint64_t files, uint64_t bytes) {
    const double now = Now();
    const double elapsed = now - line.started;
    const double rate = elapsed > 0 ? static_cast<double>(bytes) / 1e6 / elapsed : 0;
    char figures[160];
    std::snprintf(figures, sizeof figures, " %llu/%llu files  %s/%s MB  %.1f MB/s",
                  static_cast<unsigned long long>(files), static_cast<unsigned long long>(line.totalFiles),
                  Megabytes(bytes).c_str(), Megabytes(line.totalBytes).c_str(), rate);
    const size_t width = TerminalWidth() - 1;  // the last column would wrap on some terminals
    std::string text = "mksfx ";
    // The sum is compared before subtracting because the sizes are unsigned. With width 79 and 40
    // characters of figures the bar gets 79 - 6 - 2 - 40 = 31 cells; it never gets fewer than 10.
    const size_t barWidth = width > text.size() + 2 + std::string(figures).size() + 10
                                ? width - text.size() - 2 - std::string(figures).size()
                                : 10;
    const uint64_t of = line.totalBytes ? line.totalBytes : 1;
    // bytes must not exceed totalBytes, since barWidth - filled below is unsigned. When all files
    // are empty, the bar stays empty until the last file is done, then fills at once.
    const size_t filled = line.totalBytes ? static_cast<size_t>(barWidth * bytes / of)
                                          : (line.totalFiles && files == line.totalFiles ? barWidth : 0);
    text += "[" + std::string(filled, '#') + std::string(barWidth - filled, '-') + "]" + figures;
    if (text.size() > width) text.resize(width);
    std::fprintf(stderr, "\r%s\033[K", text.c_str());
    std::fflush(stderr);
    line.drawn = now;
    line.visible = true;
}

}  // namespace

void ProgressStart(ProgressLine& line, uint64_t totalFiles, uint64_t totalBytes) {
    line.totalFiles = totalFiles;
    line.totalBytes = totalBytes;
    line.started = Now();
    if (line.enabled) Draw(line, 0, 0);
}

// Calls within 0.1 s of the last draw are dropped, so the final figures may never appear.
void ProgressShow(ProgressLine& line, uint64_t files, uint64_t bytes) {
    if (line.enabled && Now() - line.drawn >= 0.1) Draw(line, files, bytes);
}

void ProgressEnd(ProgressLine& line) {
    if (!line.visible) return;
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    line.visible = false;
}

}  // namespace mksfx
