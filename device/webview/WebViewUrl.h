// What the Linux web view makes of the strings it is asked to load: the scheme table,
// file paths and "file:" URLs as file URLs, the test whether a string parses as a URL,
// the URL repair (the path percent-escaped, the host in its ASCII form), and the
// synthetic base URLs of string pages. Plain functions of their arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vello {

// The scheme table: whole names, any letter case.
namespace webscheme {
inline constexpr int32_t kUnknown = 1000;
// Indexes from this one are refused.
inline constexpr int32_t kFirstRefused = 6;
inline constexpr int32_t kJavascript = 4;
// The index of the scheme, kUnknown for none or another.
int32_t index(std::string_view scheme);
// The scheme of a URL (before the first ':', when it is one); empty for none.
std::string_view schemeOf(std::string_view url);
} // namespace webscheme

// What `loadURL` makes of its string: a file URL for a path or a "file:" URL, else the
// string as a URL, else repaired; none when nothing parses.
std::optional<std::string> webViewURLFor(std::string_view text);
// Whether `text` parses as a URL: URL characters only, escapes of two hex digits, one
// fragment at most.
bool isWebURL(std::string_view text);
// The URL repair: the path percent-escaped in UTF-8 except `keep`, the host in its ASCII
// form (kept when the conversion fails).
std::string repairWebURL(std::string_view text, std::string_view keep);
// The synthetic base URL of a string page: "http://" + the host + "/", the host unique
// for `seconds` and `counter`; `isSyntheticBaseURL` recognises the pattern.
std::string syntheticBaseURL(int64_t seconds, uint64_t counter);
bool isSyntheticBaseURL(std::string_view url);
// UTF-16 of UTF-8 text, a malformed byte standing for itself.
std::u16string utf16OfWebText(std::string_view text);

} // namespace vello
