// The style sheet's text readers, plain functions over UTF-8 text so that they can be
// fuzzed alone: the CSS scanner, the font-family list and the colour. Each reads only
// within the text it is given; an unterminated comment or value ends at its end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ovrik {

struct CssDeclaration {
    // The CSS name in camel case ("font-size" is "fontSize"), white space and comments
    // between it and its ":" kept.
    std::string name;
    // From its first character past the blanks to its end, untrimmed.
    std::string value;
};

// One rule: its selectors (lower-cased, ASCII letters only; "" for an empty one) share
// one style, whose declarations come in text order.
struct CssRule {
    std::vector<std::string> selectors;
    std::vector<CssDeclaration> declarations;
};

// At most this many selectors make one rule; one more makes the whole text malformed.
inline constexpr size_t kCssMaxSelectors = 16;

// The rules of `text` in order (a later rule's selector replaces an earlier one when they
// are stored), or nothing when the text is malformed anywhere.
std::optional<std::vector<CssRule>> scanCss(std::string_view text);

// A CSS font-family list as the text engine names fonts: names joined by "," with the
// generic families written as the device font names ("sans-serif" is "_sans"); nothing
// when no name was found.
std::optional<std::string> parseCssFontFamily(std::string_view family);

// A "#" and up to six hexadecimal digits, white space after them allowed; 0 otherwise.
// Three digits are not expanded.
uint32_t parseCssColor(std::string_view color);

} // namespace ovrik
