// The player's growable 8-bit string: configuration text, URLs, file paths, diagnostics
// lines and SQL text are built with it.
//
// A string with no buffer (default, zero capacity, cleared) reads as the empty text but
// is a state of its own: assigning an empty text points the string at the shared empty
// text instead, one read-only NUL byte that is never written or freed. Any other buffer
// is a systemAlloc block owned by the string alone; copies always duplicate the text.
//
// The player's format language is not C's: `appendFormat` packs its arguments into a
// typed array, so a 64-bit pointer is printed whole and a directive given the wrong kind
// of argument is caught by an assertion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ovrik {
class String;
}

namespace vello {

// One argument of the format language.
struct FormatArg {
    enum class Kind : uint8_t { Int, Double, Pointer, Text };
    Kind kind;
    union {
        int32_t integer;
        double number;
        const void* pointer;
        const char* text;
    };

    template <typename T>
    static FormatArg from(T value)
    {
        FormatArg arg;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
            arg.kind = Kind::Text;
            arg.text = nullptr;
        } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            arg.kind = Kind::Int;
            arg.integer = static_cast<int32_t>(value);
        } else if constexpr (std::is_floating_point_v<T>) {
            arg.kind = Kind::Double;
            arg.number = static_cast<double>(value);
        } else if constexpr (std::is_convertible_v<T, const char*>) {
            arg.kind = Kind::Text;
            arg.text = value;
        } else {
            static_assert(std::is_pointer_v<T>, "format arguments are integers, doubles, texts or pointers");
            arg.kind = Kind::Pointer;
            arg.pointer = static_cast<const void*>(value);
        }
        return arg;
    }

private:
    FormatArg() : integer(0) {}
};

// The player's number-to-text conversion behind `appendNumber` and `%f`: a new heap
// text (freed with freeCString), or null.
using NumberToTextFunction = char* (*)(double value);
// Installs the conversion; null restores the built-in stand-in, which gives integral
// values exactly and others with 15 significant digits.
void setNumberToText(NumberToTextFunction function);

class VelloString {
public:
    VelloString() = default;
    explicit VelloString(int capacity);
    VelloString(const char* text);
    VelloString(const VelloString& other);
    explicit VelloString(const ovrik::String* text);
    // Bytes start through end inclusive (end -1: the last byte); a request outside the
    // text leaves the string with no buffer.
    VelloString(const VelloString& source, int start, int end);
    ~VelloString() { clear(); }

    // Frees the buffer (unless it is the shared empty text) and zeroes the fields.
    void clear();

    // At most n bytes of text (n < 0: all of it); an empty result is the shared empty
    // text. A buffer already large enough is reused; otherwise exactly len + 1 bytes.
    VelloString& assignChars(const char* text, int n);
    VelloString& assignCString(const char* text) { return assignChars(text, -1); }
    // A null or empty VM string assigns the empty text; otherwise its UTF-8 form.
    VelloString& assignString(const ovrik::String* text);
    // A source with no buffer leaves this string with none.
    VelloString& operator=(const VelloString& other);
    // Cuts the text to len bytes when len is below the length (a negative len does
    // nothing); the reserved size stays.
    void truncate(int len);

    void appendChar(char c);
    // At most n bytes of text.
    void appendChars(const char* text, int n);
    void appendCString(const char* text);
    // Exactly the first three bytes of text.
    void appendThreeChars(const char* text);
    // Radix 2 to 36, else nothing. Radix 10 prints a sign; other radixes print the
    // 32-bit pattern unsigned. Digits are 0-9 then lower-case letters.
    void appendInt(int32_t value, int radix);
    // Decimal, with zeros in front (before any minus sign) up to width characters.
    void appendIntPadded(int32_t value, int width);
    void appendNumber(double value);
    // URL escaping: letters and digits as they are, a space as '+' when spaceAsPlus is
    // set, every other byte as %XX. From SWF 6 with codePage set, the text is first
    // converted from UTF-8 to Windows Latin-1.
    void appendEscaped(const char* text, int swfVersion, bool spaceAsPlus, bool codePage);

    // The format language: %% %2 %3 %b %c %d %f %p %s %x; any other directive is dropped
    // without taking an argument, and a '%' at the end stops formatting.
    void appendFormatV(const char* format, const FormatArg* args, size_t count);
    template <typename... Args>
    void appendFormat(const char* format, Args... args)
    {
        const FormatArg packed[] = {FormatArg::from(args)..., FormatArg::from(0)};
        appendFormatV(format, packed, sizeof...(Args));
    }
    template <typename... Args>
    void format(const char* format, Args... args)
    {
        clear();
        appendFormat(format, args...);
    }

    // Equal texts; a string with no buffer equals only another with none.
    bool operator==(const VelloString& other) const;
    // True for the very buffer pointer (both null included); false when either is null.
    bool equalsCString(const char* text) const;
    // The ordering of string-keyed maps: no buffer orders before any non-empty text.
    bool operator<(const VelloString& other) const;
    // The byte as a signed 8-bit value; NaN outside the text.
    double charCodeAt(int index) const;
    void toLowerCase();
    void toUpperCaseInPlace();
    // Percent-encodes every byte of a multi-byte UTF-8 sequence; with strict set, also
    // every byte other than letters, digits, '.' and '-'. A new heap text, or null for
    // an empty string.
    char* percentEncode(bool strict) const;

    const char* buffer() const { return m_buf; }
    // The text, or "" for a string with no buffer.
    const char* c_str() const { return m_buf ? m_buf : ""; }
    int length() const { return m_len; }
    int size() const { return m_size; }
    bool holdsSharedEmpty() const;

private:
    void appendBytes(const char* bytes, int count, int base);
    void appendHex(uint64_t value);
    void foldInPlace(const std::array<uint8_t, 256>& table);

    char* m_buf = nullptr;
    int32_t m_len = 0;
    int32_t m_size = 0;
};

} // namespace vello
