/*
 * Picks lines out of the headless log and takes single fields from them, so that a test can check
 * what the program did. Events looks for raw substrings, so its parts must be written as the log
 * escapes them. EventsWith goes through Field and compares the unescaped value.
 */
#include "tests/support/log_query.h"

#include "archive/platform/headless/headless_ui.h"

std::vector<std::string> Events(const std::string& word, const std::vector<std::string>& parts) {
    std::vector<std::string> found;
    for (const std::string& line : HeadlessUiLogEvents(word)) {
        bool all = true;
        // With no parts given, all stays true and each line of the word is taken.
        for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
        if (all) found.push_back(line);
    }
    return found;
}

std::string Field(const std::string& line, const std::string& name) {
    // The leading space keeps a name from matching the end of a longer one, as "id=" would in
    // "grid=7".
    std::string key = " " + name + "=";
    size_t at = line.find(key);
    if (at == std::string::npos) {
        // A field at the very start of the line has no space before it.
        if (line.compare(0, name.size() + 1, name + "=") != 0) return "<missing>";
        at = 0;
        key = name + "=";
    }
    size_t p = at + key.size();
    if (p < line.size() && line[p] == '"') {
        std::string out;
        for (p++; p < line.size() && line[p] != '"'; p++) {
            // The character after a backslash is taken here, so an escaped quote does not end the
            // value.
            if (line[p] == '\\' && p + 1 < line.size()) {
                char e = line[++p];
                out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
            } else {
                out += line[p];
            }
        }
        return out;
    }
    size_t end = line.find(' ', p);
    return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

std::vector<std::string> EventsWith(const std::string& word, const std::string& name, const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& line : HeadlessUiLogEvents(word))
        if (Field(line, name) == value) out.push_back(line);
    return out;
}

std::string LogText() {
    std::string text;
    for (const std::string& line : HeadlessUiLog()) text += line + "\n";
    return text;
}
