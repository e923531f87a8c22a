// Questions the tests ask of the headless platform's log (one event per
// line: a word, then name=value fields, quoted values escaped).
#pragma once

#include <string>
#include <vector>

// The lines of event word (see HeadlessUiLogEvents) that contain every part.
std::vector<std::string> Events(const std::string& word, const std::vector<std::string>& parts = {});
// The value of name=... in a log line, a quoted one unescaped; "<missing>"
// when the line has no such field.
std::string Field(const std::string& line, const std::string& name);
// The lines of event word whose field name has the value.
std::vector<std::string> EventsWith(const std::string& word, const std::string& name, const std::string& value);
// The whole log, a line each, for a failure message.
std::string LogText();
