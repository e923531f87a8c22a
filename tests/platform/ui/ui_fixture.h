// Shared helpers of the headless windowing platform's tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/platform/headless/headless_ui.h"
#include "archive/platform/windows_api.h"

class HeadlessUiTest : public ::testing::Test {
protected:
    void SetUp() override { HeadlessUiReset(); }
    void TearDown() override { HeadlessUiReset(); }
};

// The value of name=... in a log line; quoted values are unescaped.
inline std::string Field(const std::string& line, const std::string& name) {
    std::string key = " " + name + "=";
    size_t at = line.find(key);
    if (at == std::string::npos) {
        if (line.compare(0, name.size() + 1, name + "=") != 0) return "<missing>";
        at = 0;
        key = name + "=";
    }
    size_t p = at + key.size();
    if (p < line.size() && line[p] == '"') {
        std::string out;
        for (p++; p < line.size() && line[p] != '"'; p++) {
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

// The log lines of an event whose field has the value.
inline std::vector<std::string> EventsWith(const std::string& word, const std::string& name,
                                           const std::string& value) {
    std::vector<std::string> out;
    for (const std::string& line : HeadlessUiLogEvents(word))
        if (Field(line, name) == value) out.push_back(line);
    return out;
}
