// URL-encoded variables: the "name=value&..." texts of query strings and of the launch
// argument, decoded into names and values.
//
// Texts of SWF 6 and later are UTF-8 unless they say otherwise: a text holding
// "useCodepage=true" (any one character between, ASCII case ignored) is read in the
// system code page. A caller may also ask for every escaped run to be read in that page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vello {

// How one unit is decoded.
struct UrlDecoding {
    int32_t swfVersion = 10;
    // The text is in the system code page: multi-byte UTF-8 sequences are not kept whole.
    bool codePageText = false;
    // "%00" stays three characters (it always does above SWF 8).
    bool keepNul = false;
    // "+" stays a plus, and escapes of "+", "&", "=" and "%" stay three characters.
    bool keepReserved = false;
    // Runs of escaped bytes are read in the system code page and written as UTF-8.
    bool codePageConversion = false;
    // A multi-byte lead copies as many bytes as it announces, continuation bytes or not,
    // and a sequence cut by the end of the text is dropped (the older engine's unescape).
    bool wholeSequences = false;
};

// Decodes the unit at `position` of `text` onto `out`; answers the position after it.
// An invalid escape is dropped: the "%" and the next character when that one is no
// hexadecimal digit, all three characters when only the third is none.
size_t decodeUrlComponent(std::string_view text, size_t position, std::string& out, const UrlDecoding& decoding);

// Each pair of URL-encoded `text` with a non-empty name, decoded and turned into the
// UTF-8 its movie's scripts read (below SWF 6 the bytes are kept as the system code page
// gives them). `codePage` is the caller's code-page choice: escaped runs are read in the
// system code page; with it set, a text without "%" is not searched for
// "useCodepage=true".
void forEachUrlVariable(std::string_view text, int32_t swfVersion, bool codePage,
                        const std::function<void(const std::string& name, const std::string& value)>& visit);

} // namespace vello
