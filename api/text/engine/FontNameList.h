// The names of a font description's comma-separated font name, in the order the engine
// tries them: spaces before each name and before each comma are left out, and an empty
// name ends the list (so "A,,B" names only "A"). The views point into the text.
#pragma once

#include <string_view>
#include <vector>

namespace ovrik {

inline std::vector<std::string_view> splitFontNames(std::string_view names)
{
    std::vector<std::string_view> found;
    size_t at = 0;
    while (at < names.size()) {
        while (at < names.size() && names[at] == ' ')
            ++at;
        const size_t comma = names.find(',', at);
        const size_t end = comma == std::string_view::npos ? names.size() : comma;
        size_t last = end;
        if (comma != std::string_view::npos) {
            while (last > at && names[last - 1] == ' ')
                --last;
        }
        if (last == at)
            break;
        found.push_back(names.substr(at, last - at));
        if (comma == std::string_view::npos)
            break;
        at = comma + 1;
    }
    return found;
}

} // namespace ovrik
