// The StyleSheet family (id 113) of the native table: the constructor (type 23), the
// refresh of every field that uses a sheet, and the CSS readers: a style sheet text
// into one plain object per selector, a font-family list into the player's font
// names, and a "#RRGGBB" colour.
//
// The readers read only the text they are given: every scan stops at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vello {

struct NativeCallInfo;

// One rule of a style sheet text: its selectors and its declarations in order, each
// name camel-cased ("font-family" is "fontFamily") and each value as written.
struct CssRule {
    std::vector<std::string> selectors;
    std::vector<std::pair<std::string, std::string>> declarations;
};

// A rule may name at most this many selectors.
inline constexpr int32_t kMaxCssSelectors = 16;

// The rules of `text`, or nothing on a syntax error. Below SWF 8 declarations are
// separated by spaces, tabs and line ends only (no comments).
std::optional<std::vector<CssRule>> parseCssRules(const char* text, int32_t length, int swfVersion);
// The names of a CSS font-family list joined by ",", the generic families "sans-serif",
// "serif" and "mono" as "_sans", "_serif" and "_typewriter".
std::string mapCssFontFamilies(const char* text, int32_t length);
// "#" and exactly six hexadecimal digits: the colour; else nothing.
std::optional<uint32_t> readCssColour(const char* text, int32_t length);

void styleSheetNatives(NativeCallInfo* call);

// Puts the dispatcher into the native table.
void installStyleSheetNatives();

} // namespace vello
