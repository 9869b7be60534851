// The system's fonts, found by fontconfig and read by FreeType: a font is one face of an
// installed family at a point size. A family is asked for by its name only (a value in a
// pattern made here, never fontconfig's pattern syntax, never a path); the system font
// exists at any size, also on a machine without that family (then without glyphs).
#pragma once

#include "platform/Ref.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct FontFace;
class SfntFont;

class Font final : public Object {
public:
    // The face of `family` (compared ignoring case) nearest the style, with the face's
    // synthetic bold or slant where the family has no such face; null when the system has
    // no family of that name or `family` is not valid UTF-8.
    static Ref<Font> named(std::string_view family, double size, bool bold = false, bool italic = false);
    static Ref<Font> systemFont(double size);
    static constexpr const char* kSystemFamily = "DejaVu Sans";
    // The font that draws the glyphs of `face` (an sfnt face the system gave), with
    // FreeType's bold or slant where the caller's font makes the style itself.
    static Ref<Font> ofSfntFace(const SfntFont& face, double size, bool syntheticBold, bool syntheticItalic);

    // The family as the system names it.
    const std::string& familyName() const { return m_family; }
    // The face's style name ("Bold Oblique"); empty for a font without a face.
    const std::string& styleName() const { return m_style; }
    // What the face shows: bold and italic also when synthetic.
    bool isBold() const { return m_bold; }
    bool isItalic() const { return m_italic; }
    double size() const { return m_size; }
    // `<Font "DejaVu Sans" Bold 12pt>`.
    std::string description() const;

    // Pixels at the font's size, the ascender up, the descender down (negative).
    double ascender() const;
    double descender() const;
    // 0 for a font without a face.
    int32_t unitsPerEm() const;
    // 0 when the face has no glyph for `code`.
    uint32_t glyphForCharacter(uint32_t code) const;
    // The glyph's advance in font units, neither hinted nor scaled; 0 for no such glyph.
    int32_t unhintedAdvance(uint32_t glyph) const;

    // The face behind the font (shared by every font of that file, face and style), for
    // the drawing context; null for a font without one.
    const FontFace* face() const { return m_face.get(); }

private:
    Font(std::shared_ptr<FontFace> face, std::string family, std::string style, double size, bool bold, bool italic);

    std::shared_ptr<FontFace> m_face;
    std::string m_family;
    std::string m_style;
    double m_size;
    bool m_bold;
    bool m_italic;
};

// A system font as its sfnt tables, for the text engine's device fonts. A name is asked
// of the system first as a PostScript name, then as a family (exact, ignoring case); a
// family of the phone's that this system lacks stands for one it has (Times New Roman
// for DejaVu Serif, Heiti TC for Noto Sans CJK TC, ...). Only a face of a file that
// holds real tables is given: no synthetic style, and the face is the one the name
// and style choose.
class SfntFont final : public Object {
public:
    // Null when the system has no such font or `name` is not valid UTF-8.
    static Ref<SfntFont> named(std::string_view name, bool bold = false, bool italic = false);
    ~SfntFont() override;

    // The tags of the face's tables, in directory order.
    std::vector<uint32_t> tableTags() const;
    // The bytes of table `tag`; false, with `out` empty, when the face has none.
    bool copyTable(uint32_t tag, std::vector<uint8_t>& out) const;

    // The file and face index the tables come from, and the face's names.
    const std::string& fileName() const { return m_file; }
    int faceIndex() const { return m_index; }
    const std::string& familyName() const { return m_family; }
    const std::string& styleName() const { return m_style; }

private:
    SfntFont(void* face, std::string file, int index, std::string family, std::string style);

    // The FreeType face, read under the faces' lock.
    void* m_face;
    std::string m_file;
    int m_index;
    std::string m_family;
    std::string m_style;
};

// The families the system has.
class FontCatalog {
public:
    // Every family name once, sorted by name.
    static std::vector<std::string> familyNames();
    // The families that hold a glyph for `code`, best first for `language` (a language
    // tag such as "zh-TW" or "ja"; empty for none).
    static std::vector<std::string> fallbackFamilies(uint32_t code, std::string_view language);
};

} // namespace platform
