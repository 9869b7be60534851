#include "player/core/RegexFunctions.h"

#include <pcre.h>

#include <cstring>
#include <memory>

namespace vello {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool isWordByte(uint8_t byte)
{
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_';
}

// The pattern of the format, compiled; null when it is empty or does not compile.
real_pcre* compilePattern(const char* format, const char* options, const FormatArg* args, size_t count)
{
    if (!format || !*format)
        return nullptr;
    return compileRegexFormat(format, options, args, count);
}

} // namespace

void* RegexAllocator::allocate(size_t bytes)
{
    return pcre_malloc(bytes);
}

void RegexAllocator::release(void* block)
{
    if (block)
        pcre_free(block);
}

void zoziv_string::take(char* bytes, int32_t count)
{
    RegexAllocator::release(data);
    data = bytes;
    length = count;
}

zoziv_string_list::~zoziv_string_list()
{
    for (int32_t i = 0; i < count; ++i)
        delete items[i];
    RegexAllocator::release(items);
}

bool zoziv_string_list::append(zoziv_string* piece)
{
    if (count == capacity) {
        auto* const grown = static_cast<zoziv_string**>(
            RegexAllocator::allocate(sizeof(zoziv_string*) * size_t(capacity + kGrowth)));
        if (!grown)
            return false;
        if (items)
            std::memcpy(grown, items, sizeof(zoziv_string*) * size_t(count));
        RegexAllocator::release(items);
        items = grown;
        capacity += kGrowth;
    }
    items[count++] = piece;
    return true;
}

int escapeRegexLiteral(const uint8_t* bytes, int32_t length, VelloString* out)
{
    if (!out)
        return -1;
    if (length == 0) {
        out->clear();
        return 1;
    }
    if (!bytes || length < 0)
        return -1;
    out->clear();
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t byte = bytes[i];
        if (isWordByte(byte)) {
            out->appendChar(char(byte));
        } else if (byte >= 0x20 && byte <= 0x7E) {
            out->appendChar('\\');
            out->appendChar(char(byte));
        } else {
            const char escaped[] = {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 15]};
            out->appendChars(escaped, 4);
        }
    }
    return 1;
}

real_pcre* compileRegexFormat(const char* format, const char* options, const FormatArg* args, size_t count)
{
    int flags = 0;
    for (const char* letter = options ? options : ""; *letter; ++letter) {
        switch (*letter) {
        case 'i':
            flags |= PCRE_CASELESS;
            break;
        case 'm':
            flags |= PCRE_MULTILINE;
            break;
        case 's':
            flags |= PCRE_DOTALL;
            break;
        case 'x':
            flags |= PCRE_EXTENDED;
            break;
        default:
            return nullptr;
        }
    }
    VelloString pattern;
    pattern.appendFormatV(format ? format : "", args, count);
    const char* error = nullptr;
    int offset = 0;
    return pcre_compile(pattern.c_str(), flags, &error, &offset, nullptr);
}

int regexMatchV(const char* subject, int32_t length, const char* format, const char* options, int* vector,
                const FormatArg* args, size_t count)
{
    if (length == 0)
        return 0;
    if (!subject || !vector || length < 0)
        return -1;
    real_pcre* const pattern = compilePattern(format, options, args, count);
    if (!pattern)
        return -1;
    const int result = pcre_exec(pattern, nullptr, subject, length, 0, 0, vector, kRegexVectorOffsets);
    pcre_free(pattern);
    if (result == PCRE_ERROR_NOMATCH || result == 0)
        return 0;
    if (result < 0)
        return -1;
    vector[kRegexVectorOffsets] = result;
    return result;
}

int regexGetSubstring(const char* subject, const int* vector, int index, zoziv_string* out)
{
    if (!subject || !vector || !out || vector[kRegexVectorOffsets] <= 0)
        return -1;
    const char* piece = nullptr;
    const int length = pcre_get_substring(subject, const_cast<int*>(vector), vector[kRegexVectorOffsets], index, &piece);
    if (length <= 0) {
        if (piece)
            pcre_free_substring(piece);
        return -1;
    }
    // PCRE's substring block is its allocator's: the piece takes it as it is.
    out->take(const_cast<char*>(piece), length);
    return length;
}

int appendRegexPiece(const char* subject, int32_t start, int32_t end, zoziv_string_list* list)
{
    auto piece = std::make_unique<zoziv_string>();
    if (end > start) {
        auto* const bytes = static_cast<char*>(RegexAllocator::allocate(size_t(end - start)));
        if (!bytes)
            return -1;
        std::memcpy(bytes, subject + start, size_t(end - start));
        piece->take(bytes, end - start);
    }
    if (!list->append(piece.get()))
        return -1;
    piece.release();
    return 1;
}

int regexSplitV(const char* subject, int32_t length, const char* format, const char* options, zoziv_string_list* out,
                const FormatArg* args, size_t count)
{
    if (length == 0 && out)
        return out->append(new zoziv_string()) ? 1 : -1;
    if (!subject || !out || length < 0)
        return -1;
    real_pcre* const pattern = compilePattern(format, options, args, count);
    if (!pattern)
        return -1;
    int vector[kRegexVectorOffsets];
    int32_t offset = 0;
    for (;;) {
        const int result = pcre_exec(pattern, nullptr, subject, length, offset, 0, vector, kRegexVectorOffsets);
        if (result == PCRE_ERROR_NOMATCH) {
            pcre_free(pattern);
            return appendRegexPiece(subject, offset, length, out) < 0 ? -1 : out->count;
        }
        if (result < 0) {
            pcre_free(pattern);
            return -1;
        }
        if (appendRegexPiece(subject, offset, vector[0], out) < 0) {
            pcre_free(pattern);
            return -1;
        }
        // An empty match would not move on: the split ends at it.
        if (vector[1] <= offset) {
            pcre_free(pattern);
            return appendRegexPiece(subject, vector[1], length, out) < 0 ? -1 : out->count;
        }
        offset = vector[1];
    }
}

int regexReplaceV(const char* subject, int32_t length, const char* format, const char* options,
                  const char* replacement, int32_t replacementLength, zoziv_string* out, const FormatArg* args,
                  size_t count)
{
    if (length == 0 && out) {
        out->take(nullptr, 0);
        return 0;
    }
    if (!subject || !replacement || !out || !format || !*format || replacementLength < 0)
        return -1;
    zoziv_string_list pieces;
    const int split = regexSplitV(subject, length, format, options, &pieces, args, count);
    if (split < 0)
        return split;
    int64_t total = int64_t(replacementLength) * (pieces.count - 1);
    for (int32_t i = 0; i < pieces.count; ++i)
        total += pieces.items[i]->length;
    auto* const joined = static_cast<char*>(RegexAllocator::allocate(size_t(total > 0 ? total : 1)));
    if (!joined)
        return -1;
    char* at = joined;
    for (int32_t i = 0; i < pieces.count; ++i) {
        if (i > 0) {
            std::memcpy(at, replacement, size_t(replacementLength));
            at += replacementLength;
        }
        if (pieces.items[i]->length > 0)
            std::memcpy(at, pieces.items[i]->data, size_t(pieces.items[i]->length));
        at += pieces.items[i]->length;
    }
    out->take(joined, int32_t(total));
    return pieces.count - 1;
}

} // namespace vello
