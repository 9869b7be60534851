#include "platform/Font.h"

#include "platform/FontFace_p.h"
#include "platform/Utf8.h"

#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

namespace platform {

namespace {

// Fontconfig's configuration, loaded on first use and freed when the process exits (the
// library keeps parts of it where nothing else would free them).
void useFontconfig()
{
    static const bool loaded = [] {
        FcInit();
        std::atexit([] { FcFini(); });
        return true;
    }();
    (void)loaded;
}

std::mutex& faceMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

std::string patternString(FcPattern* pattern, const char* object, int index = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, index, &value) != FcResultMatch || !value)
        return {};
    return reinterpret_cast<const char*>(value);
}

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// fontconfig's nearest scalable face of the style for `name` as the value of `object`
// (a family or a PostScript name; only ever a value of the pattern), or none.
Pattern nearestMatch(const char* object, const std::string& name, bool bold, bool italic)
{
    Pattern request(FcPatternCreate());
    if (!request)
        return nullptr;
    FcPatternAddString(request.get(), object, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(request.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(request.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(request.get(), FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());
    FcResult result = FcResultNoMatch;
    return Pattern(FcFontMatch(nullptr, request.get(), &result));
}

// The face of that file, index and synthetic style, shared while any font holds it.
std::shared_ptr<FontFace> openFace(const std::string& file, int index, bool embolden, const FcMatrix* matrix)
{
    using Key = std::tuple<std::string, int, bool, double, double, double, double>;
    static std::map<Key, std::weak_ptr<FontFace>> faces;
    const Key key{file, index, embolden, matrix ? matrix->xx : 1, matrix ? matrix->xy : 0, matrix ? matrix->yx : 0,
                  matrix ? matrix->yy : 1};
    const std::lock_guard<std::mutex> lock(faceMutex());
    if (auto found = faces.find(key); found != faces.end())
        if (std::shared_ptr<FontFace> face = found->second.lock())
            return face;
    FT_Face face = nullptr;
    if (FT_New_Face(freeTypeLibrary(), file.c_str(), index, &face) != 0)
        return nullptr;
    FT_Matrix slant{};
    const bool slanted = matrix && (matrix->xy != 0 || matrix->yx != 0 || matrix->xx != 1 || matrix->yy != 1);
    if (slanted)
        slant = FT_Matrix{FT_Fixed(std::lround(matrix->xx * 65536)), FT_Fixed(std::lround(matrix->xy * 65536)),
                          FT_Fixed(std::lround(matrix->yx * 65536)), FT_Fixed(std::lround(matrix->yy * 65536))};
    auto shared = std::make_shared<FontFace>(face, embolden, slanted ? &slant : nullptr);
    faces[key] = shared;
    return shared;
}

} // namespace

FT_Library freeTypeLibrary()
{
    static FT_Library library = [] {
        FT_Library made = nullptr;
        FT_Init_FreeType(&made);
        return made;
    }();
    return library;
}

FontFace::FontFace(FT_Face face, bool embolden, const FT_Matrix* slant)
    : face(face)
    , embolden(embolden)
    , slanted(slant != nullptr)
    , slant(slant ? *slant : FT_Matrix{0x10000, 0, 0, 0x10000})
{
}

FontFace::~FontFace()
{
    const std::lock_guard<std::mutex> lock(faceMutex());
    FT_Done_Face(face);
}

FT_Outline* FontFace::loadOutline(uint32_t glyph) const
{
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0
        || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
        return nullptr;
    FT_Outline* outline = &face->glyph->outline;
    // The strength FreeType's own emboldening takes, in font units.
    if (embolden)
        FT_Outline_Embolden(outline, face->units_per_EM / 24);
    if (slanted)
        FT_Outline_Transform(outline, &slant);
    return outline;
}

uint32_t* FontFace::entry(std::vector<std::unique_ptr<Page>>& pages, uint32_t index)
{
    const size_t page = index >> 8;
    if (page >= pages.size())
        pages.resize(page + 1);
    if (!pages[page]) {
        pages[page] = std::make_unique<Page>();
        pages[page]->fill(kUnread);
    }
    return &(*pages[page])[index & 0xff];
}

uint32_t FontFace::glyphFor(uint32_t code) const
{
    // Characters of the basic plane are kept; the rest are rare enough to look up.
    if (code > 0xffff)
        return FT_Get_Char_Index(face, code);
    uint32_t* const glyph = entry(m_glyphPages, code);
    if (*glyph == kUnread)
        *glyph = FT_Get_Char_Index(face, code);
    return *glyph;
}

int32_t FontFace::advanceOf(uint32_t glyph) const
{
    if (glyph >= uint32_t(face->num_glyphs))
        return 0;
    uint32_t* const advance = entry(m_advancePages, glyph);
    if (*advance == kUnread) {
        FT_Fixed units = 0;
        *advance = FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) == 0 ? uint32_t(int32_t(units)) : 0;
    }
    return int32_t(*advance);
}

const GlyphOutline* FontFace::outline(uint32_t glyph) const
{
    if (auto known = m_outlines.find(glyph); known != m_outlines.end())
        return known->second.get();
    const FT_Outline* const loaded = loadOutline(glyph);
    std::unique_ptr<GlyphOutline> made;
    if (loaded && loaded->n_points > 0) {
        made = std::make_unique<GlyphOutline>();
        made->points.assign(loaded->points, loaded->points + loaded->n_points);
        made->tags.assign(loaded->tags, loaded->tags + loaded->n_points);
        made->contours.assign(loaded->contours, loaded->contours + loaded->n_contours);
        made->flags = loaded->flags;
    }
    if (m_outlines.size() >= kMaxKeptOutlines) {
        if (!made)
            return nullptr;
        m_unkept = std::move(*made);
        return &m_unkept;
    }
    return m_outlines.emplace(glyph, std::move(made)).first->second.get();
}

Font::Font(std::shared_ptr<FontFace> face, std::string family, std::string style, double size, bool bold,
           bool italic)
    : m_face(std::move(face))
    , m_family(std::move(family))
    , m_style(std::move(style))
    , m_size(size)
    , m_bold(bold)
    , m_italic(italic)
{
}

Ref<Font> Font::named(std::string_view family, double size, bool bold, bool italic)
{
    if (family.empty() || !isValidUtf8(family))
        return nullptr;
    useFontconfig();
    const std::string name(family);
    Pattern match = nearestMatch(FC_FAMILY, name, bold, italic);
    if (!match)
        return nullptr;
    // The nearest match counts only when it is of the family asked for.
    std::string matched;
    for (int i = 0;; ++i) {
        std::string value = patternString(match.get(), FC_FAMILY, i);
        if (value.empty())
            break;
        if (equalIgnoringCase(value, name)) {
            matched = std::move(value);
            break;
        }
    }
    if (matched.empty())
        return nullptr;
    const std::string file = patternString(match.get(), FC_FILE);
    int index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    FcBool embolden = FcFalse;
    FcPatternGetBool(match.get(), FC_EMBOLDEN, 0, &embolden);
    FcMatrix* matrix = nullptr;
    FcPatternGetMatrix(match.get(), FC_MATRIX, 0, &matrix);
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match.get(), FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match.get(), FC_SLANT, 0, &slant);
    std::shared_ptr<FontFace> face = openFace(file, index, embolden, matrix);
    if (!face)
        return nullptr;
    const bool slantedByMatrix = matrix && matrix->xy != 0;
    return Ref<Font>(new Font(std::move(face), std::move(matched), patternString(match.get(), FC_STYLE), size,
                              weight >= FC_WEIGHT_BOLD || embolden, slant != FC_SLANT_ROMAN || slantedByMatrix));
}

Ref<Font> Font::ofSfntFace(const SfntFont& face, double size, bool syntheticBold, bool syntheticItalic)
{
    // The slant fontconfig gives a family without an italic face.
    const FcMatrix slant{1, 0.2, 0, 1};
    std::shared_ptr<FontFace> shared =
        openFace(face.fileName(), face.faceIndex(), syntheticBold, syntheticItalic ? &slant : nullptr);
    if (!shared)
        return nullptr;
    const FT_Long styles = shared->face->style_flags;
    const bool bold = syntheticBold || (styles & FT_STYLE_FLAG_BOLD);
    const bool italic = syntheticItalic || (styles & FT_STYLE_FLAG_ITALIC);
    return Ref<Font>(new Font(std::move(shared), face.familyName(), face.styleName(), size, bold, italic));
}

Ref<Font> Font::systemFont(double size)
{
    if (Ref<Font> font = named(kSystemFamily, size))
        return font;
    // A machine without the family still has a system font, which draws nothing.
    return Ref<Font>(new Font(nullptr, kSystemFamily, {}, size, false, false));
}

std::string Font::description() const
{
    std::string text = "<Font \"" + m_family + "\"";
    if (!m_style.empty())
        text += " " + m_style;
    const double whole = std::floor(m_size);
    char size[32];
    std::snprintf(size, sizeof size, whole == m_size ? " %.0fpt>" : " %gpt>", m_size);
    return text + size;
}

double Font::ascender() const
{
    if (!m_face || m_face->face->units_per_EM == 0)
        return 0;
    return m_size * m_face->face->ascender / m_face->face->units_per_EM;
}

double Font::descender() const
{
    if (!m_face || m_face->face->units_per_EM == 0)
        return 0;
    return m_size * m_face->face->descender / m_face->face->units_per_EM;
}

int32_t Font::unitsPerEm() const
{
    return m_face ? m_face->face->units_per_EM : 0;
}

uint32_t Font::glyphForCharacter(uint32_t code) const
{
    return m_face ? m_face->glyphFor(code) : 0;
}

int32_t Font::unhintedAdvance(uint32_t glyph) const
{
    return m_face ? m_face->advanceOf(glyph) : 0;
}

namespace {

// The phone's families that this system has under other names.
struct FamilyStandIn {
    const char* family;
    const char* standIn;
};

const FamilyStandIn kFamilyStandIns[] = {
    {"Times New Roman", "DejaVu Serif"},
    {"Georgia", "DejaVu Serif"},
    {"Courier", "DejaVu Sans Mono"},
    {"Courier New", "DejaVu Sans Mono"},
    {"Heiti SC", "Noto Sans CJK SC"},
    {"Heiti TC", "Noto Sans CJK TC"},
    {"Hiragino Kaku Gothic ProN", "Noto Sans CJK JP"},
    {"Heiti J", "Noto Sans CJK JP"},
    {"AppleGothic", "Noto Sans CJK KR"},
    {"Heiti K", "Noto Sans CJK KR"},
    {"American Typewriter", "DejaVu Sans"},
    {"Arial", "DejaVu Sans"},
    {"Arial Hebrew", "DejaVu Sans"},
    {"Arial Rounded MT Bold", "DejaVu Sans"},
    {"Arial Unicode MS", "DejaVu Sans"},
    {"DB LCD Temp", "DejaVu Sans"},
    {"Geeza Pro", "DejaVu Sans"},
    {"Helvetica", "DejaVu Sans"},
    {"Helvetica Neue", "DejaVu Sans"},
    {"Marker Felt", "DejaVu Sans"},
    {"Thonburi", "DejaVu Sans"},
    {"Trebuchet MS", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
};

// The best face fontconfig has for the value of `object`, when one of the match's
// values of that object is `name` (ignoring case).
Pattern matchExactly(const char* object, const std::string& name, bool bold, bool italic)
{
    Pattern match = nearestMatch(object, name, bold, italic);
    if (!match)
        return nullptr;
    for (int i = 0;; ++i) {
        std::string value = patternString(match.get(), object, i);
        if (value.empty())
            return nullptr;
        if (equalIgnoringCase(value, name))
            return match;
    }
}

} // namespace

Ref<SfntFont> SfntFont::named(std::string_view name, bool bold, bool italic)
{
    if (name.empty() || !isValidUtf8(name))
        return nullptr;
    useFontconfig();
    const std::string wanted(name);
    Pattern match = matchExactly(FC_POSTSCRIPT_NAME, wanted, false, false);
    if (!match)
        match = matchExactly(FC_FAMILY, wanted, bold, italic);
    if (!match) {
        for (const FamilyStandIn& standIn : kFamilyStandIns) {
            if (equalIgnoringCase(standIn.family, wanted)) {
                match = matchExactly(FC_FAMILY, standIn.standIn, bold, italic);
                break;
            }
        }
    }
    if (!match)
        return nullptr;
    std::string file = patternString(match.get(), FC_FILE);
    int index = 0;
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
    FT_Face face = nullptr;
    {
        const std::lock_guard<std::mutex> lock(faceMutex());
        if (FT_New_Face(freeTypeLibrary(), file.c_str(), index, &face) != 0)
            return nullptr;
        if (!FT_IS_SFNT(face)) {
            FT_Done_Face(face);
            return nullptr;
        }
    }
    return Ref<SfntFont>(new SfntFont(face, std::move(file), index, patternString(match.get(), FC_FAMILY),
                                      patternString(match.get(), FC_STYLE)));
}

SfntFont::SfntFont(void* face, std::string file, int index, std::string family, std::string style)
    : m_face(face)
    , m_file(std::move(file))
    , m_index(index)
    , m_family(std::move(family))
    , m_style(std::move(style))
{
}

SfntFont::~SfntFont()
{
    const std::lock_guard<std::mutex> lock(faceMutex());
    FT_Done_Face(static_cast<FT_Face>(m_face));
}

std::vector<uint32_t> SfntFont::tableTags() const
{
    std::vector<uint32_t> tags;
    const std::lock_guard<std::mutex> lock(faceMutex());
    FT_ULong count = 0;
    if (FT_Sfnt_Table_Info(static_cast<FT_Face>(m_face), 0, nullptr, &count) != 0)
        return tags;
    for (FT_UInt i = 0; i < count; ++i) {
        FT_ULong tag = 0;
        FT_ULong length = 0;
        if (FT_Sfnt_Table_Info(static_cast<FT_Face>(m_face), i, &tag, &length) == 0)
            tags.push_back(static_cast<uint32_t>(tag));
    }
    return tags;
}

bool SfntFont::copyTable(uint32_t tag, std::vector<uint8_t>& out) const
{
    out.clear();
    const std::lock_guard<std::mutex> lock(faceMutex());
    auto* face = static_cast<FT_Face>(m_face);
    FT_ULong length = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) != 0)
        return false;
    out.resize(length);
    if (length && FT_Load_Sfnt_Table(face, tag, 0, out.data(), &length) != 0) {
        out.clear();
        return false;
    }
    return true;
}

std::vector<std::string> FontCatalog::familyNames()
{
    useFontconfig();
    std::vector<std::string> names;
    Pattern all(FcPatternCreate());
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    if (FcFontSet* set = all && objects ? FcFontList(nullptr, all.get(), objects) : nullptr) {
        for (int i = 0; i < set->nfont; ++i) {
            std::string family = patternString(set->fonts[i], FC_FAMILY);
            if (!family.empty())
                names.push_back(std::move(family));
        }
        FcFontSetDestroy(set);
    }
    if (objects)
        FcObjectSetDestroy(objects);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> FontCatalog::fallbackFamilies(uint32_t code, std::string_view language)
{
    useFontconfig();
    std::vector<std::string> families;
    Pattern request(FcPatternCreate());
    FcCharSet* wanted = FcCharSetCreate();
    if (!request || !wanted) {
        if (wanted)
            FcCharSetDestroy(wanted);
        return families;
    }
    FcCharSetAddChar(wanted, code);
    FcPatternAddCharSet(request.get(), FC_CHARSET, wanted);
    FcPatternAddBool(request.get(), FC_SCALABLE, FcTrue);
    if (!language.empty() && isValidUtf8(language)) {
        const std::string tag(language);
        if (FcChar8* normal = FcLangNormalize(reinterpret_cast<const FcChar8*>(tag.c_str()))) {
            FcPatternAddString(request.get(), FC_LANG, normal);
            FcStrFree(normal);
        }
    }
    FcConfigSubstitute(nullptr, request.get(), FcMatchPattern);
    FcDefaultSubstitute(request.get());
    FcResult result = FcResultNoMatch;
    if (FcFontSet* sorted = FcFontSort(nullptr, request.get(), FcTrue, nullptr, &result)) {
        for (int i = 0; i < sorted->nfont; ++i) {
            FcCharSet* held = nullptr;
            if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &held) != FcResultMatch
                || !FcCharSetHasChar(held, code))
                continue;
            std::string family = patternString(sorted->fonts[i], FC_FAMILY);
            if (!family.empty() && std::find(families.begin(), families.end(), family) == families.end())
                families.push_back(std::move(family));
        }
        FcFontSetDestroy(sorted);
    }
    FcCharSetDestroy(wanted);
    return families;
}

} // namespace platform
