// font_name_list_fuzz: arbitrary font-name text, as a movie's script may give a font
// description, through the split into the names the engine tries. Each name must be a
// non-empty piece of the text without commas, not starting with a space, in order; the
// sanitizers watch every read.
#include "api/text/engine/FontNameList.h"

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
    const char* previousEnd = text.data();
    for (const std::string_view name : ovrik::splitFontNames(text)) {
        require(!name.empty());
        require(name.front() != ' ');
        require(name.find(',') == std::string_view::npos);
        require(name.data() >= previousEnd && name.data() + name.size() <= text.data() + text.size());
        const size_t after = size_t(name.data() + name.size() - text.data());
        // A name ends at the text's end, at a comma, or before the spaces of one.
        if (after < text.size()) {
            const size_t next = text.find_first_not_of(' ', after);
            require(next != std::string_view::npos && text[next] == ',');
        }
        previousEnd = name.data() + name.size();
    }
    return 0;
}
