// XML property lists (the bundle's Info.plist, the user-defaults file): dictionaries,
// arrays, strings, true, false and integers. Real numbers, dates and data are read over
// and kept as values of no kind.
//
// The documents come from outside: every read is bounded by the text, nesting deeper
// than kMaxDepth is refused, and a malformed document gives an error and no value.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {

class PlistValue {
public:
    using Array = std::vector<PlistValue>;
    using Dictionary = std::map<std::string, PlistValue, std::less<>>;

    enum class Kind : uint8_t { None, String, Boolean, Integer, Array, Dictionary };

    PlistValue() = default;
    static PlistValue string(std::string text) { return PlistValue(std::move(text)); }
    static PlistValue boolean(bool value) { return PlistValue(value); }
    static PlistValue integer(int64_t value) { return PlistValue(value); }
    static PlistValue array(Array items) { return PlistValue(std::move(items)); }
    static PlistValue dictionary(Dictionary entries) { return PlistValue(std::move(entries)); }

    Kind kind() const { return Kind(m_value.index()); }
    bool isNone() const { return kind() == Kind::None; }

    // Each null, false or 0 when the value is of another kind.
    const std::string* asString() const { return std::get_if<std::string>(&m_value); }
    const Array* asArray() const { return std::get_if<Array>(&m_value); }
    const Dictionary* asDictionary() const { return std::get_if<Dictionary>(&m_value); }
    std::optional<bool> asBoolean() const;
    std::optional<int64_t> asInteger() const;

    // A dictionary's entry, or null.
    const PlistValue* find(std::string_view key) const;

    // The loose readings settings use: a boolean as itself; an integer true when not
    // zero; a string true when, after leading blanks and an optional sign and zeros,
    // it starts with 'Y', 'y', 'T', 't' or a digit 1 to 9. Anything else is false.
    bool boolValue() const;
    // An integer as itself (clamped to 32 bits); a string's leading decimal number;
    // true 1; anything else 0.
    int32_t intValue() const;

    bool operator==(const PlistValue& other) const = default;

private:
    template <typename T>
    explicit PlistValue(T value)
        : m_value(std::move(value))
    {
    }

    std::variant<std::monostate, std::string, bool, int64_t, Array, Dictionary> m_value;
};

struct PlistReadResult {
    PlistValue value;
    std::string error; // empty when the document was read
};

class PlistReader {
public:
    static constexpr unsigned kMaxDepth = 64;

    static PlistReadResult read(std::span<const uint8_t> document);
    static PlistReadResult read(std::string_view document);
    // A missing or unreadable file is an error too.
    static PlistReadResult readFile(const std::string& path);
    // A settings file whose top value is a dictionary. A missing file gives an empty
    // dictionary; a malformed one (or another top value) too, after one error line.
    static PlistValue readDictionaryFile(const std::string& path);
};

} // namespace platform
