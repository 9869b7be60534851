// css_fuzz: arbitrary text, as a movie's script may give a style sheet, through the CSS
// scanner, the font-family list and the colour. The scanner's pieces must come from the
// text and respect its limits; the sanitizers watch every read.
#include "api/text/CssScanner.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool holds)
{
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto rules = ovrik::scanCss(text)) {
        for (const ovrik::CssRule& rule : *rules) {
            require(!rule.selectors.empty() && rule.selectors.size() <= ovrik::kCssMaxSelectors);
            for (const ovrik::CssDeclaration& d : rule.declarations)
                require(d.name.size() <= size && d.value.size() <= size);
        }
    }
    if (const auto family = ovrik::parseCssFontFamily(text))
        require(!family->empty());
    require(ovrik::parseCssColor(text) <= 0xFFFFFF);
    return 0;
}
