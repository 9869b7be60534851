#include "tools/swfgen/Statement.h"

#include "tools/swfgen/Error.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

namespace swfgen {

namespace {

std::string substitute(const std::string& line, const std::map<std::string, std::string>& defines, int number)
{
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '$' && i + 1 < line.size() && line[i + 1] == '{') {
            const size_t close = line.find('}', i);
            if (close == std::string::npos)
                throw Error("line " + std::to_string(number) + ": unclosed ${");
            const std::string name = line.substr(i + 2, close - i - 2);
            auto found = defines.find(name);
            if (found == defines.end())
                throw Error("line " + std::to_string(number) + ": ${" + name + "} is not defined");
            out += found->second;
            i = close;
        } else {
            out += line[i];
        }
    }
    return out;
}

std::string readQuoted(const std::string& line, size_t& i, int number)
{
    std::string out;
    ++i; // opening quote
    while (i < line.size() && line[i] != '"') {
        char c = line[i++];
        if (c == '\\' && i < line.size()) {
            const char e = line[i++];
            if (e == 'n')
                c = '\n';
            else if (e == 't')
                c = '\t';
            else if (e == 'x' && i + 2 <= line.size())
                c = static_cast<char>(std::stoi(line.substr((i += 2) - 2, 2), nullptr, 16));
            else
                c = e;
        }
        out += c;
    }
    if (i >= line.size())
        throw Error("line " + std::to_string(number) + ": unclosed quote");
    ++i;
    return out;
}

} // namespace

void Statement::fail(const std::string& message) const
{
    throw Error("line " + std::to_string(line) + " (" + keyword + "): " + message);
}

bool Statement::flag(const std::string& word) const
{
    return std::find(args.begin(), args.end(), word) != args.end();
}

const std::string* Statement::find(const std::string& key) const
{
    for (const auto& [k, v] : options)
        if (k == key)
            return &v;
    return nullptr;
}

std::string Statement::text(const std::string& key, const std::string& fallback) const
{
    const auto* v = find(key);
    return v ? *v : fallback;
}

std::string Statement::required(const std::string& key) const
{
    const auto* v = find(key);
    if (!v)
        fail("needs " + key + "=");
    return *v;
}

const std::string& Statement::arg(size_t index, const char* what) const
{
    if (index >= args.size())
        fail(std::string("needs ") + what);
    return args[index];
}

double Statement::number(const std::string& key, double fallback) const
{
    const auto* v = find(key);
    return v ? toNumber(*v) : fallback;
}

double Statement::toNumber(const std::string& value) const
{
    size_t used = 0;
    double result = 0;
    try {
        result = std::stod(value, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value.size() || !std::isfinite(result))
        fail("'" + value + "' is not a number");
    return result;
}

long Statement::integer(const std::string& key, long fallback, long low, long high) const
{
    const auto* v = find(key);
    return v ? toInteger(*v, low, high) : fallback;
}

long Statement::toInteger(const std::string& value, long low, long high) const
{
    size_t used = 0;
    long result = 0;
    try {
        result = std::stol(value, &used, 0);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != value.size())
        fail("'" + value + "' is not a whole number");
    if (result < low || result > high)
        fail(value + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return result;
}

std::vector<Statement> parseStatements(const std::string& text, const std::map<std::string, std::string>& defines)
{
    std::vector<Statement> statements;
    std::istringstream input(text);
    std::string raw;
    int number = 0;
    while (std::getline(input, raw)) {
        ++number;
        const std::string line = substitute(raw, defines, number);
        Statement statement;
        statement.line = number;
        size_t i = 0;
        bool first = true;
        while (i < line.size()) {
            if (std::isspace(static_cast<unsigned char>(line[i]))) {
                ++i;
                continue;
            }
            if (line[i] == '#' && (i + 1 == line.size() || !std::isxdigit(static_cast<unsigned char>(line[i + 1]))))
                break; // comment
            std::string word;
            bool quoted = false;
            if (line[i] == '"') {
                word = readQuoted(line, i, number);
                quoted = true;
            } else {
                while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '=')
                    word += line[i++];
            }
            if (!quoted && i < line.size() && line[i] == '=') {
                ++i;
                std::string value;
                if (i < line.size() && line[i] == '"') {
                    value = readQuoted(line, i, number);
                } else {
                    while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                        value += line[i++];
                }
                statement.options.emplace_back(word, value);
            } else if (first) {
                statement.keyword = word;
            } else {
                statement.args.push_back(word);
            }
            first = false;
        }
        if (!statement.keyword.empty() || !statement.args.empty() || !statement.options.empty())
            statements.push_back(std::move(statement));
    }
    return statements;
}

int32_t twips(double pixels)
{
    return static_cast<int32_t>(std::lround(pixels * 20.0));
}

int32_t fixed16(double value)
{
    return static_cast<int32_t>(std::lround(value * 65536.0));
}

Rgba parseColor(const Statement& s, const std::string& text)
{
    if (text.size() != 7 && text.size() != 9)
        s.fail("colours are #rrggbb or #rrggbbaa, not '" + text + "'");
    if (text[0] != '#' || !std::all_of(text.begin() + 1, text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        s.fail("colours are #rrggbb or #rrggbbaa, not '" + text + "'");
    auto channel = [&](size_t at) { return static_cast<uint8_t>(std::stoi(text.substr(at, 2), nullptr, 16)); };
    return {channel(1), channel(3), channel(5), text.size() == 9 ? channel(7) : uint8_t{255}};
}

Rgba colorOption(const Statement& s, const std::string& key, const std::string& fallback)
{
    return parseColor(s, s.text(key, fallback));
}

std::vector<uint8_t> parseHex(const Statement& s, const std::string& text)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == '_')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            s.fail("'" + text + "' is not hexadecimal");
        digits += c;
    }
    if (digits.size() % 2 != 0)
        s.fail("hexadecimal bytes come in pairs of digits");
    for (size_t i = 0; i < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

} // namespace swfgen
