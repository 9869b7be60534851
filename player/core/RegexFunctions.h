// Regular expressions for the player's own code: patterns built from a format string in
// the player's format language, compiled and matched by PCRE, with the results kept as
// counted byte strings. Every function answers -1 for bad arguments or a library error.
//
// The pieces' bytes come from PCRE's allocator and go back to it (regexAllocator).
#pragma once

#include "player/core/VelloString.h"

#include <cstddef>
#include <cstdint>

struct real_pcre;

namespace vello {

// The allocator and free function of pattern results: PCRE's own.
struct RegexAllocator {
    static void* allocate(size_t bytes);
    static void release(void* block);
};
inline constexpr RegexAllocator regexAllocator{};

// A counted byte string whose bytes the regular-expression allocator holds.
struct zoziv_string {
    zoziv_string() = default;
    zoziv_string(const zoziv_string&) = delete;
    zoziv_string& operator=(const zoziv_string&) = delete;
    virtual ~zoziv_string() { RegexAllocator::release(data); }
    // Frees the old bytes and takes `bytes` of `count`.
    void take(char* bytes, int32_t count);

    char* data = nullptr;
    int32_t length = 0;
};

// A growable array of counted strings, owned: capacity 10 at first, 10 more when full.
struct zoziv_string_list {
    static constexpr int32_t kGrowth = 10;

    zoziv_string_list() = default;
    zoziv_string_list(const zoziv_string_list&) = delete;
    zoziv_string_list& operator=(const zoziv_string_list&) = delete;
    ~zoziv_string_list();
    // False when the array cannot grow.
    bool append(zoziv_string* piece);

    zoziv_string** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// A match vector: PCRE's 30 offsets (ten captures), then the count of the last match.
inline constexpr int kRegexVectorOffsets = 30;
inline constexpr int kRegexVectorSize = 31;

// A pattern that matches `bytes` literally: letters, digits and '_' as they are, other
// printable ASCII after '\', the rest as "\xHH". Length 0 clears `out` and answers 1.
int escapeRegexLiteral(const uint8_t* bytes, int32_t length, VelloString* out);
// The pattern the format makes, compiled with the option letters 'i', 'm', 's', 'x';
// null for another letter or a pattern that does not compile. pcre_free releases it.
real_pcre* compileRegexFormat(const char* format, const char* options, const FormatArg* args, size_t count);

// One match from the start: the count of captured strings (also stored in the vector's
// last entry), 0 for no match or an empty subject, -1 on failure.
int regexMatchV(const char* subject, int32_t length, const char* format, const char* options, int* vector,
                const FormatArg* args, size_t count);
// Capture `index` of the last match into `out`: its length, or -1.
int regexGetSubstring(const char* subject, const int* vector, int index, zoziv_string* out);
// The pieces between the matches, appended to `out`: their count, or -1 (some pieces may
// have been appended). The pattern must not match the empty string.
int regexSplitV(const char* subject, int32_t length, const char* format, const char* options, zoziv_string_list* out,
                const FormatArg* args, size_t count);
// Every match replaced by `replacement`: the number of replacements, or -1.
int regexReplaceV(const char* subject, int32_t length, const char* format, const char* options,
                  const char* replacement, int32_t replacementLength, zoziv_string* out, const FormatArg* args,
                  size_t count);
// The bytes from `start` to `end` as a new piece of `list`: 1, or -1.
int appendRegexPiece(const char* subject, int32_t start, int32_t end, zoziv_string_list* list);

template <typename... Args>
int regexMatch(const char* subject, int32_t length, const char* format, const char* options, int* vector, Args... args)
{
    const FormatArg packed[] = {FormatArg::from(args)..., FormatArg::from(0)};
    return regexMatchV(subject, length, format, options, vector, packed, sizeof...(Args));
}

template <typename... Args>
int regexSplit(const char* subject, int32_t length, const char* format, const char* options, zoziv_string_list* out,
               Args... args)
{
    const FormatArg packed[] = {FormatArg::from(args)..., FormatArg::from(0)};
    return regexSplitV(subject, length, format, options, out, packed, sizeof...(Args));
}

template <typename... Args>
int regexReplace(const char* subject, int32_t length, const char* format, const char* options,
                 const char* replacement, int32_t replacementLength, zoziv_string* out, Args... args)
{
    const FormatArg packed[] = {FormatArg::from(args)..., FormatArg::from(0)};
    return regexReplaceV(subject, length, format, options, replacement, replacementLength, out, packed, sizeof...(Args));
}

} // namespace vello
