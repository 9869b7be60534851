// One statement of a movie description: a keyword, positional words and key=value
// options, with the line it came from for error messages; and the value forms that
// statements share (pixels, colours, hexadecimal bytes).
#pragma once

#include "tools/swfgen/Records.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace swfgen {

struct Statement {
    int line = 0;
    std::string keyword;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> options; // in the order written

    [[noreturn]] void fail(const std::string& message) const;

    bool flag(const std::string& word) const;
    const std::string* find(const std::string& key) const;
    bool has(const std::string& key) const { return find(key) != nullptr; }
    std::string text(const std::string& key, const std::string& fallback = "") const;
    std::string required(const std::string& key) const;
    const std::string& arg(size_t index, const char* what) const;

    double number(const std::string& key, double fallback) const;
    double toNumber(const std::string& value) const;
    long integer(const std::string& key, long fallback, long low, long high) const;
    long toInteger(const std::string& value, long low, long high) const;
};

// Splits a description into statements: `#` starts a comment (unless a hex digit follows,
// as in a colour), "..." quotes words with \n, \t, \xHH, \" and \\ escapes, and ${NAME}
// is replaced from `defines` before anything else.
std::vector<Statement> parseStatements(const std::string& text, const std::map<std::string, std::string>& defines);

// Pixels to twips, and reals to 16.16 fixed point, rounded to the nearest.
int32_t twips(double pixels);
int32_t fixed16(double value);

// #rrggbb or #rrggbbaa.
Rgba parseColor(const Statement& statement, const std::string& text);
Rgba colorOption(const Statement& statement, const std::string& key, const std::string& fallback);

// Pairs of hexadecimal digits; spaces, commas and underscores between them are ignored.
std::vector<uint8_t> parseHex(const Statement& statement, const std::string& text);

} // namespace swfgen
