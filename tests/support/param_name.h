// Names for the cases of value-parameterised tests. GoogleTest numbers the
// cases and prints a struct parameter as its raw bytes (pointer values
// among them), which ctest then shows in every test's name. A parameter
// type given a PrintTo is printed as that text instead, and ParamName makes
// the case's name from the same text: its words in CamelCase.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

// The letters and digits of text, each word's first letter in capitals.
inline std::string CamelCaseWords(const std::string& text) {
    std::string name;
    bool wordStart = true;
    for (char c : text) {
        if (!std::isalnum((unsigned char)c)) {
            wordStart = true;
            continue;
        }
        name += wordStart ? (char)std::toupper((unsigned char)c) : c;
        wordStart = false;
    }
    return name;
}

// The name generator for INSTANTIATE_TEST_SUITE_P.
struct ParamName {
    template <typename T>
    std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return CamelCaseWords(::testing::PrintToString(info.param));
    }
};
