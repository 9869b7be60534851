// A small OpenType font with CFF outlines written from a font file's glyphs, for
// DefineFont4 tags: the given characters' outlines (quadratics raised to cubics) as
// Type 2 charstrings of a name-keyed 'CFF ' table, a format-4 (3, 1) character map and
// the metric tables ('head', 'hhea', 'hmtx', 'maxp'). Glyph 0 is an empty .notdef, then
// one glyph a character in ascending code order. Build-time only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace swfgen {

// `characters` is UTF-8 text (each character taken once); `postScriptName` names the CFF
// font. Characters the face lacks and ones beyond 16 bits are refused.
std::vector<uint8_t> cffOpenTypeFont(const std::string& fontPath, const std::string& characters,
                                     const std::string& postScriptName, bool bold, bool italic);

} // namespace swfgen
