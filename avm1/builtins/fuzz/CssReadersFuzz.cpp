// Arbitrary bytes as the text of the older engine's CSS readers: the first byte picks the
// SWF version (6 to 9), the rest is the text, which holds no terminator, so that every
// read past its end is one the sanitizers see. The style sheet text is parsed into its
// rules, the same bytes read as a font-family list and as a colour, and the blank
// skipper run from every position; each must end inside the text.
#include "avm1/builtins/StyleSheetNatives.h"

#include "player/textfields/StyleSheets.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    const int version = 6 + data[0] % 4;
    const auto length = int32_t(size - 1);
    // A copy of exactly the text's bytes on the heap: nothing after it to read.
    const std::unique_ptr<char[]> text(new char[size_t(length) + (length == 0 ? 1 : 0)]);
    for (int32_t i = 0; i < length; ++i)
        text[i] = char(data[i + 1]);
    if (const auto rules = vello::parseCssRules(text.get(), length, version)) {
        for (const vello::CssRule& rule : *rules) {
            if (rule.selectors.empty() || int32_t(rule.selectors.size()) > vello::kMaxCssSelectors)
                std::abort();
        }
    }
    vello::mapCssFontFamilies(text.get(), length);
    vello::readCssColour(text.get(), length);
    for (int32_t at = 0; at <= length; ++at) {
        const int32_t next = vello::skipCssBlanks(text.get(), at, length);
        if (next < at || next > length)
            std::abort();
    }
    return 0;
}
