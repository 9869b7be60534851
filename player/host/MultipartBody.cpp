// The check of multipart request bodies: a body of plain form fields passes, anything
// else (a file part, a nested multipart, a malformed frame) makes the request one only a
// user action may start. The patterns keep their blanks: the extended option ignores them.

#include "player/core/RegexFunctions.h"
#include "player/host/UrlRequests.h"

#include <algorithm>
#include <string>

namespace vello {

namespace {

constexpr const char* kBoundaryPattern =
    R"( ; \s* boundary \s* = \s*  ( [\'\+\-\.0-9A-Z\_a-z]{1,70} )  ( ; | $ ) )";
constexpr const char* kQuotedBoundaryPattern =
    R"( ; \s* boundary \s* = \s*  " ( [\ \'\(\)\+\,\-\.\/0-9\:\=\?A-Z\_a-z]{1,70} ) "  ( ; | $ ) )";
constexpr const char* kDelimiterPattern = R"( ( \x0D\x0A )?  -- %s  ( -- )?  [\ \t]*  ( \x0D\x0A )? )";
constexpr const char* kInnerDelimiterPattern = R"( (?<= [^\x0D\x0A] ) -- %s )";
constexpr const char* kDelimiterTextPattern = R"( -- %s ( [\ \t]* [^\x0D\x0A\ \t]+ ) )";
constexpr const char* kClosingTextPattern = R"( -- %s -- [\ \t]* [^\x0D\x0A\ \t]+ )";
constexpr const char* kNoHeadersPattern = R"( ^ \x0D\x0A )";
constexpr const char* kHeaderBlockPattern = R"( ^ ( .+? \x0D\x0A )  ( \x0D\x0A | $ ) )";
constexpr const char* kFoldPattern = R"(  \x0D\x0A [\ \t]+ )";
constexpr const char* kLineWithoutColonPattern = R"( \x0D\x0A [^\:\x0D\x0A]+ \x0D\x0A )";
constexpr const char* kLineEndPattern = R"(\x0D\x0A)";
constexpr const char* kDispositionPattern = R"( ^ \s* Content-Disposition \s* : \s* ( .* ) )";
constexpr const char* kLoneCrPattern = R"( \x0D (?! \x0A) )";
constexpr const char* kLoneLfPattern = R"( (?<! \x0D) \x0A )";

std::string pieceText(const zoziv_string& piece)
{
    return piece.data ? std::string(piece.data, size_t(piece.length)) : std::string();
}

// Whether `text` holds a match of the pattern; a failure counts as one, so the check
// fails safe.
bool contains(const char* text, int32_t length, const char* pattern, const char* options)
{
    int vector[kRegexVectorSize] = {};
    return regexMatch(text, length, pattern, options, vector) != 0;
}

} // namespace

int32_t UrlRequests::parseMultipartBody(const char* contentType, const uint8_t* body, size_t length)
{
    if (length == 0)
        return 0;
    if (!contentType || !body || !*contentType || length > size_t(INT32_MAX))
        return 1;
    const auto typeLength = int32_t(std::char_traits<char>::length(contentType));
    int vector[kRegexVectorSize] = {};
    const int multipart = regexMatch(contentType, typeLength, "multipart", "i", vector);
    if (multipart < 0)
        return 1;
    if (multipart == 0)
        return 0;
    std::string boundary;
    if (parseBoundary(contentType, boundary) != 1)
        return 1;
    VelloString escaped;
    if (escapeRegexLiteral(reinterpret_cast<const uint8_t*>(boundary.data()), int32_t(boundary.size()), &escaped) != 1
        || escaped.length() == 0)
        return 1;
    const char* const text = reinterpret_cast<const char*>(body);
    const auto size = int32_t(length);
    if (!checkDelimiters(text, size, escaped.c_str(), boundary))
        return 1;
    zoziv_string_list pieces;
    if (regexSplit(text, size, kDelimiterPattern, "sx", &pieces, escaped.c_str()) < 0 || pieces.count < 3)
        return 1;
    for (int32_t i = 1; i + 1 < pieces.count; ++i) {
        if (!checkPartHeaders(pieces.items[i]->data, pieces.items[i]->length))
            return 1;
    }
    return 0;
}

int32_t UrlRequests::parseBoundary(const char* contentType, std::string& boundary)
{
    if (!contentType)
        return 0;
    const auto length = int32_t(std::char_traits<char>::length(contentType));
    int vector[kRegexVectorSize] = {};
    zoziv_string capture;
    int found = regexMatch(contentType, length, kBoundaryPattern, "ix", vector);
    if (found < 0)
        return found;
    if (found > 0) {
        if (regexGetSubstring(contentType, vector, 1, &capture) < 0)
            return -1;
        boundary = pieceText(capture);
        return 1;
    }
    found = regexMatch(contentType, length, kQuotedBoundaryPattern, "ix", vector);
    if (found <= 0)
        return found;
    if (regexGetSubstring(contentType, vector, 1, &capture) < 0)
        return -1;
    boundary = pieceText(capture);
    return boundary.empty() || boundary.back() == ' ' ? 0 : 1;
}

int32_t UrlRequests::checkDelimiters(const char* body, int32_t length, const char* escaped, const std::string& raw)
{
    int vector[kRegexVectorSize] = {};
    int found = regexMatch(body, length, kInnerDelimiterPattern, "sx", vector, escaped);
    if (found < 0)
        return 0;
    if (found > 0) {
        // Only a run of dashes that begins a line may hold an all-dash boundary inside it.
        const int start = vector[0];
        const bool dashes = std::all_of(raw.begin(), raw.end(), [](char c) { return c == '-'; });
        if (!dashes || start < 3 || body[start - 3] != '\r' || body[start - 2] != '\n' || body[start - 1] != '-')
            return 0;
    }
    found = regexMatch(body, length, kDelimiterTextPattern, "sx", vector, escaped);
    if (found < 0)
        return 0;
    if (found > 0) {
        zoziv_string text;
        if (regexGetSubstring(body, vector, 1, &text) < 0 || pieceText(text) != "--")
            return 0;
    }
    return regexMatch(body, length, kClosingTextPattern, "sx", vector, escaped) == 0 ? 1 : 0;
}

int32_t UrlRequests::checkPartHeaders(const char* part, int32_t length)
{
    int vector[kRegexVectorSize] = {};
    const int empty = regexMatch(part, length, kNoHeadersPattern, "sx", vector);
    if (empty != 0)
        return empty > 0 ? 1 : 0;
    if (regexMatch(part, length, kHeaderBlockPattern, "sx", vector) <= 0)
        return 0;
    zoziv_string block;
    if (regexGetSubstring(part, vector, 1, &block) < 0 || !hasOnlyCrLfLineEnds(block.data, block.length))
        return 0;
    zoziv_string unfolded;
    if (regexReplace(block.data, block.length, kFoldPattern, "sx", " ", 1, &unfolded) < 0)
        return 0;
    if (contains(unfolded.data, unfolded.length, kLineWithoutColonPattern, "sx"))
        return 0;
    zoziv_string_list lines;
    if (regexSplit(unfolded.data, unfolded.length, kLineEndPattern, "s", &lines) < 0)
        return 0;
    for (int32_t i = 0; i < lines.count; ++i) {
        const zoziv_string& line = *lines.items[i];
        if (line.length == 0)
            continue;
        if (contains(line.data, line.length, "multipart", "i"))
            return 0;
        const int disposition = regexMatch(line.data, line.length, kDispositionPattern, "ix", vector);
        if (disposition < 0)
            return 0;
        if (disposition > 0) {
            zoziv_string value;
            if (regexGetSubstring(line.data, vector, 1, &value) < 0)
                return 0;
            if (value.length > 0 && contains(value.data, value.length, "filename", "i"))
                return 0;
        }
    }
    return 1;
}

int32_t UrlRequests::hasOnlyCrLfLineEnds(const char* text, int32_t length)
{
    if (length == 0)
        return 1;
    return contains(text, length, kLoneCrPattern, "sx") || contains(text, length, kLoneLfPattern, "sx") ? 0 : 1;
}

} // namespace vello
