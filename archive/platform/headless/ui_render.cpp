// The text rendering of a window at every wait for input: its painted texts
// and visible controls laid out in rows and in columns of a horizontal
// dialog base unit, then the script words that fit it.
#include <algorithm>
#include <climits>

#include "archive/platform/headless/ui_internal.h"

namespace headless_ui {

namespace {

// Turns a window into plain text by making each painted text and visible child control an item
// with a pixel position and its finished lines. RenderWindow collects the items, sorts them from
// top to bottom and gathers those of nearly equal height into groups that start on the same row.
// Put then writes the lines into a growing canvas, moving text right where it would overlap. The
// header goes above the canvas and the action hints below it.
struct Item {
    int x, y, height;
    std::vector<std::string> lines;
    bool rule;
};

// Breaks at newlines, drops carriage returns and wraps at width characters; a width of 0 turns
// wrapping off. Empty text still gives one empty line.
std::vector<std::string> SplitLines(const std::string& text, size_t width) {
    std::vector<std::string> out;
    std::string line;
    // Runs one step past the end so that the last line is flushed like the others.
    for (size_t i = 0; i <= text.size(); i++) {
        if (i == text.size() || text[i] == '\n') {
            // wrap at spaces
            while (width > 0 && line.size() > width) {
                // A space just past the limit counts, so "abcd efgh" at width 4 gives "abcd" and
                // "efgh". Without a usable space the word is cut hard: "abcdefghij" gives "abcd",
                // "efgh" and "ij".
                size_t cut = line.rfind(' ', width);
                if (cut == std::string::npos || cut == 0) {
                    out.push_back(line.substr(0, width));
                    line = line.substr(width);
                } else {
                    out.push_back(line.substr(0, cut));
                    line = line.substr(cut + 1);
                }
            }
            out.push_back(line);
            line.clear();
            continue;
        }
        if (text[i] != '\r') line += text[i];
    }
    return out;
}

// A static control draws its text inside its rectangle and nothing outside:
// a line without word wrap is cut at the width, and the lines that do not
// fit in the height (each a cell of the font high) are not seen.
std::vector<std::string> Clipped(const std::string& text, size_t width, bool noWrap, int height, int lineHeight) {
    std::vector<std::string> lines = SplitLines(text, noWrap ? 0 : width);
    if (noWrap)
        for (std::string& line : lines)
            if (line.size() > width) line.resize(width);
    size_t rows = static_cast<size_t>(std::max(1, height / std::max(1, lineHeight)));
    if (lines.size() > rows) lines.resize(rows);
    return lines;
}

// The part of a painted text inside the client area: characters that stand
// wholly inside it, as a text drawn past either edge is cut there.
Item PaintedItem(const PaintedText& p, int clientWidth) {
    int cell = std::max(1, p.charWidth);
    int length = static_cast<int>(p.text.size());
    int first = p.x < 0 ? (-p.x + cell - 1) / cell : 0;
    int end = std::min(length, clientWidth >= p.x ? (clientWidth - p.x) / cell : 0);
    std::string shown = first < end ? p.text.substr(static_cast<size_t>(first), static_cast<size_t>(end - first)) : "";
    return Item{p.x + first * cell, p.y, p.rule ? 1 : SYSTEM_CELL_HEIGHT, {shown}, p.rule};
}

// Shows the filled areas of a control as one row of characters. Only the horizontal extent of a
// fill matters, and later fills cover earlier ones, as on a screen.
std::string Bar(const Window* w, int columns) {
    RECT c;
    GetClientRect(Handle(w), &c);
    int width = std::max(1, static_cast<int>(c.right));
    std::vector<int> state(static_cast<size_t>(width), 0);  // 0 nothing, 1 white, 2 coloured
    for (const Fill& f : w->fills) {
        for (int x = std::max(0, static_cast<int>(f.rect.left)); x < std::min(width, static_cast<int>(f.rect.right));
             x++)
            state[static_cast<size_t>(x)] = (f.color & 0xFFFFFF) == RGB(255, 255, 255) ? 1 : 2;
    }
    std::string out = "[";
    for (int i = 0; i < columns; i++) {
        // Samples the middle of each column's share: 100 pixels in 10 columns are read at 5, 15
        // and so on up to 95.
        int x = static_cast<int>((static_cast<long>(i) * width + width / 2) / columns);
        if (x >= width) x = width - 1;
        out += state[static_cast<size_t>(x)] == 2 ? '#' : state[static_cast<size_t>(x)] == 1 ? '.' : ' ';
    }
    return out + "]";
}

void ControlItem(Window* w, std::vector<Item>* items) {
    const GdiObject& font = ControlFont(w);
    int columns = std::max(4, w->width / std::max(1, font.charWidth));
    Item item{w->x, w->y, w->height, {}, false};
    if (w->kind == KIND_BUTTON) {
        std::string label = Shown(w->text);
        bool disabled = !EnabledChain(w);
        bool isDefault = (w->style & 0xF) == BS_DEFPUSHBUTTON;
        if (disabled)
            item.lines.push_back("( " + label + " )");
        else if (isDefault)
            item.lines.push_back("[[ " + label + " ]]");
        else
            item.lines.push_back("[ " + label + " ]");
    } else if (w->kind == KIND_EDIT) {
        int inner = std::max(1, columns - 2);
        if (w->style & ES_MULTILINE) {
            item.lines.push_back("+" + std::string(static_cast<size_t>(inner), '-') + "+");
            for (const std::string& l : SplitLines(w->text, static_cast<size_t>(inner))) {
                std::string padded = l;
                if (padded.size() < static_cast<size_t>(inner)) padded.resize(static_cast<size_t>(inner), ' ');
                item.lines.push_back("|" + padded + "|");
            }
            item.lines.push_back("+" + std::string(static_cast<size_t>(inner), '-') + "+");
        } else {
            std::string t = w->text;
            if (t.size() < static_cast<size_t>(inner)) t.resize(static_cast<size_t>(inner), '_');
            item.lines.push_back("[" + t + "]");
        }
    } else if (w->kind == KIND_STATIC) {
        DWORD type = w->style & 0x1F;
        if (type == SS_ICON) {
            const std::string& t = w->text;
            item.lines.push_back(t == "#32513"   ? "(stop)"
                                 : t == "#32514" ? "(?)"
                                 : t == "#32515" ? "(!)"
                                 : t == "#32516" ? "(i)"
                                                 : "(icon)");
        } else if (type >= 4 && type <= 9) {
            item.lines.push_back(Bar(w, std::max(1, columns - 2)));
        } else if (!w->text.empty()) {
            std::string t = (w->style & 0x80) ? w->text : Shown(w->text);
            // Texts of a dialog with its own font (DS_SETFONT) are measured
            // with that font's narrower average of 6 pixels a character.
            const Window* parent = w->parent ? FindNumber(w->parent) : nullptr;
            bool dialogFont = parent && parent->kind == KIND_DIALOG && (parent->style & DS_SETFONT);
            size_t wrap = static_cast<size_t>(dialogFont ? std::max(4, w->width / 6) : columns);
            item.lines = Clipped(t, wrap, type == SS_LEFTNOWORDWRAP, w->height, font.cellHeight);
        }
    } else if (!w->text.empty()) {
        item.lines.push_back(w->text);
    }
    if (!item.lines.empty()) items->push_back(item);
}

void Put(std::vector<std::string>* canvas, size_t row, int col, const std::string& text) {
    if (col < 0) col = 0;
    if (canvas->size() <= row) canvas->resize(row + 1);
    std::string& line = (*canvas)[row];
    size_t at = static_cast<size_t>(col);
    if (line.size() > 0 && line.size() + 1 > at) at = line.size() + 1;
    if (line.size() < at) line.resize(at, ' ');
    line += text;
}

}  // namespace

std::string RenderWindow(Window* w) {
    if (!w) return "=== (no window is open) ===\n\n";
    std::vector<Item> items;
    RECT client;
    GetClientRect(Handle(w), &client);
    for (const PaintedText& p : w->texts) {
        if (p.text.empty()) continue;
        Item item = p.rule ? Item{p.x, p.y, 1, {p.text}, true} : PaintedItem(p, static_cast<int>(client.right));
        if (!item.lines[0].empty()) items.push_back(item);
    }
    for (uintptr_t c : w->children) {
        Window* child = FindNumber(c);
        if (child && child->visible) ControlItem(child, &items);
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    std::vector<std::string> canvas;
    int groupY = INT_MIN, bottom = INT_MIN;
    bool groupRule = false;
    size_t groupRow = 0, nextFree = 0;
    for (const Item& item : items) {
        if (groupY == INT_MIN) {
            groupY = item.y;
            groupRule = item.rule;
        } else if (item.y - groupY > ScaledByDpi(7) || item.rule != groupRule) {
            groupRule = item.rule;
            groupRow = nextFree;
            if (item.y - bottom > ScaledByDpi(24)) groupRow++;  // a blank line for a wide gap
            groupY = item.y;
        }
        for (size_t i = 0; i < item.lines.size(); i++)
            Put(&canvas, groupRow + i, item.x / DialogBaseX(), item.lines[i]);
        nextFree = std::max(nextFree, groupRow + item.lines.size());
        bottom = std::max(bottom, item.y + item.height);
    }
    std::string header = "=== " + w->text + " ===";
    if (w->kind == KIND_MSGBOX) header = "=== Message: " + w->text + " ===";
    if (w->kind == KIND_DIALOG && w->templateId) header += " (dialog " + std::to_string(w->templateId) + ")";
    std::string out = header + "\n";
    for (const std::string& line : canvas) {
        std::string l = line;
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out += (l.empty() ? "" : "  ") + l + "\n";
    }
    out += ActionHints(w) + "\n";
    return out;
}

}  // namespace headless_ui

using namespace headless_ui;

// With no active window, RenderWindow gets null and returns its fixed notice.
std::string HeadlessUiRender() { return RenderWindow(ActiveWindow()); }
