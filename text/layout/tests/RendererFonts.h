// Font files around a given 'CFF ' table for the renderer's tests (apart from the CFF
// writer, whose byte strings share a name with the table writer's).
#pragma once

#include <cstdint>
#include <vector>

namespace cts::test {

// 1000 units per em, glyphs of advance 500, 'A' and 'a' mapped to glyph 1 and 'B' to 2.
std::vector<uint8_t> openTypeWithCFF(const std::vector<uint8_t>& cff, uint32_t glyphs);
// The same without outlines of either kind.
std::vector<uint8_t> fontWithoutCFF();

} // namespace cts::test
