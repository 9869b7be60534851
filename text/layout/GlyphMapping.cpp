#include "text/layout/GlyphMapping.h"

#include "text/layout/CharacterMap.h"
#include "text/layout/CharacterProperties.h"
#include "text/layout/FallbackTable.h"
#include "text/layout/FixedPoint.h"
#include "text/layout/Font.h"
#include "text/layout/GlyphMetrics.h"
#include "text/layout/OpenTypeLayout.h"
#include "text/layout/Shapers.h"

#include <climits>

namespace cts {

constexpr uint32_t kUnitMapping = 0x3A;

const SpaceSubstitute kSpaceSubstitutes[kSpaceSubstituteCount] = {
    {0x00A0, 0x0020, 2048}, {0x2000, 0, 4096}, {0x2001, 0, 2048}, {0x2002, 0, 4096},
    {0x2003, 0, 2048},      {0x2004, 0, 6144}, {0x2005, 0, 8192}, {0x2006, 0, 12288},
    {0x2007, 0x0030, 2048}, {0x2008, 0x002E, 2048}, {0x2009, 0, 16384}, {0x200A, 0, 49152},
    {0x200B, 0, 0},         {0x202F, 0, 16384}, {0x205F, 0, 10240}, {0x3000, 0, 2048},
};

const SpaceSubstitute* findSpaceSubstitute(uint32_t cp)
{
    for (const SpaceSubstitute& row : kSpaceSubstitutes)
        if (row.character == cp)
            return &row;
    return nullptr;
}

int32_t applyCaseTransform(AtomStore* store, int32_t first, int32_t end, uint32_t mode)
{
    if (mode == kCaseNone || mode > kCaseSmallCaps)
        return end;
    for (int32_t i = first; i < end && !store->error;) {
        if (store->kind(i) != kAtomCharacter) {
            ++i;
            continue;
        }
        const uint32_t cp = store->code(i);
        const uint32_t flags = localeTurkicCasing(store->atoms[i].locale);
        uint32_t out[3];
        uint32_t n = mode == kCaseLower ? toLower(cp, flags, out) : toUpper(cp, flags, out);
        if (n == 0) {
            out[0] = cp;
            n = 1;
        }
        const bool changed = n != 1 || out[0] != cp;
        if (n == 1)
            store->set_code(i, out[0]);
        else
            store->expand(i, out, int32_t(n));
        if (store->error)
            break;
        const uint32_t typographic = mode == kCaseUpper ? 2 : mode == kCaseLower ? 0 : changed ? 3 : 0;
        for (uint32_t k = 0; k < n; ++k)
            store->set_typographicCase(i + int32_t(k), typographic);
        i += int32_t(n);
        end += int32_t(n) - 1;
    }
    return end;
}

void resolveRotation(AtomStore* store, int32_t first, int32_t end, uint32_t upright, uint32_t plain)
{
    for (int32_t i = first; i < end;) {
        const uint32_t kind = store->kind(i);
        if (kind == kAtomGroup) {
            if (AtomStore* nested = store->atoms[i].group)
                resolveRotation(nested, 0, nested->count, 0, 0);
            ++i;
            continue;
        }
        if (kind != kAtomCharacter) {
            ++i;
            continue;
        }
        int32_t clusterEnd = i + 1;
        while (clusterEnd < end && !store->clusterStart(clusterEnd) && store->kind(clusterEnd) == kAtomCharacter)
            ++clusterEnd;
        const uint32_t value = isUprightInVertical(store->code(i)) ? upright : plain;
        for (int32_t k = i; k < clusterEnd; ++k)
            if (store->rotation(k) == kRotationAutomatic)
                store->set_rotation(k, value);
        i = clusterEnd;
    }
}

void rotateBox(const int32_t* box, uint32_t rotation, int32_t* out)
{
    const int32_t left = box[0], top = box[1], right = box[2], bottom = box[3];
    switch (rotation) {
    case kRotationQuarter:
        out[0] = top;
        out[1] = -right;
        out[2] = bottom;
        out[3] = -left;
        break;
    case kRotationHalf:
        out[0] = -right;
        out[1] = -bottom;
        out[2] = -left;
        out[3] = -top;
        break;
    case kRotationThreeQuarter:
        out[0] = -bottom;
        out[1] = left;
        out[2] = -top;
        out[3] = right;
        break;
    default:
        out[0] = left;
        out[1] = top;
        out[2] = right;
        out[3] = bottom;
        break;
    }
}

int32_t measureWidth(const AtomStore* store, int32_t first, int32_t end)
{
    int64_t sum = 0;
    for (int32_t i = first; i < end; ++i)
        if (store->justifyClass(i) != 2)
            sum += int64_t(store->leadingSpace(i)) + store->atoms[i].advance + store->atoms[i].justifyExtra;
    return sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : int32_t(sum);
}

namespace {

// A small array of glyph ids, on the stack for ordinary clusters.
class GlyphBuffer {
public:
    GlyphBuffer(AtomStore* store, int32_t n)
        : m_store(store)
    {
        if (n > kInline) {
            m_data = static_cast<uint32_t*>(allocateBytes(store->allocator, sizeof(uint32_t) * size_t(n)));
            if (!m_data)
                store->setError(errorCode(0x10, kUnitMapping, kErrorMemory));
        }
    }
    ~GlyphBuffer()
    {
        if (m_data != m_inline)
            releaseBytes(m_store->allocator, m_data);
    }
    GlyphBuffer(const GlyphBuffer&) = delete;
    GlyphBuffer& operator=(const GlyphBuffer&) = delete;
    uint32_t* data() { return m_data; }

private:
    static constexpr int32_t kInline = 32;
    AtomStore* m_store;
    uint32_t m_inline[kInline] = {};
    uint32_t* m_data = m_inline;
};

void setGlyph(AtomStore* store, int32_t i, uint32_t glyph, Font* font)
{
    store->set_code(i, glyph);
    store->set_kind(i, kAtomGlyph);
    store->atoms[i].font = font;
}

int32_t mapSingle(AtomStore* store, int32_t i, Font* font)
{
    const uint32_t cp = store->code(i);
    if (uint32_t glyph = fontCharToGlyph(&store->error, font, cp)) {
        setGlyph(store, i, glyph, font);
        return 1;
    }
    const SpaceSubstitute* row = findSpaceSubstitute(cp);
    if (!row)
        return 0;
    const uint32_t space = fontCharToGlyph(&store->error, font, 0x20);
    if (space == 0)
        return 0;
    const int32_t size = store->atoms[i].fontSize;
    int32_t width = 0;
    uint32_t substitute = row->substitute ? fontCharToGlyph(&store->error, font, row->substitute) : 0;
    if (substitute != 0)
        width = mulDiv(int32_t(fontAdvanceWidth(&store->error, font, substitute)), size,
                       int32_t(fontUnitsPerEm(font)));
    else if (row->divisor != 0)
        width = fix11Div(size, row->divisor);
    if (width == INT32_MAX || width == INT32_MIN)
        return 0;
    store->set_code(i, space);
    store->set_kind(i, kAtomFixedAdvance);
    store->atoms[i].font = font;
    store->set_xPlacement(i, 0);
    store->atoms[i].advance = width;
    store->atoms[i].rightExtent = width;
    store->set_leftExtent(i, 0);
    return 1;
}

} // namespace

int32_t mapCluster(AtomStore* store, int32_t first, int32_t end, Font* font)
{
    const int32_t n = end - first;
    if (!font || n <= 0 || store->error)
        return 0;
    if (n == 1)
        return mapSingle(store, first, font);
    GlyphBuffer buffer(store, n);
    uint32_t* glyphs = buffer.data();
    if (!glyphs)
        return 0;
    // A variation pair becomes one glyph: the variant where the font lists one, else the
    // base character's.
    const bool pair = isVariationSelector(store->code(first + 1));
    int32_t k = 0;
    bool missing = false;
    if (pair) {
        uint32_t glyph = fontVariantGlyph(&store->error, font, store->code(first), store->code(first + 1));
        if (glyph == 0)
            glyph = fontCharToGlyph(&store->error, font, store->code(first));
        glyphs[0] = glyphs[1] = glyph;
        missing = glyph == 0;
        k = 2;
    }
    for (; k < n; ++k) {
        glyphs[k] = fontCharToGlyph(&store->error, font, store->code(first + k));
        missing = missing || glyphs[k] == 0;
    }
    if (store->error)
        return 0;
    if (missing) {
        for (k = 0; k < n; ++k)
            glyphs[k] = store->code(first + k);
        const int32_t composed = composeCanonical(glyphs, uint32_t(n));
        if (composed < 0)
            return 0;
        const uint32_t glyph = fontCharToGlyph(&store->error, font, uint32_t(composed));
        if (glyph == 0 || store->error)
            return 0;
        store->replaceRange(first, end, glyph);
        if (store->error)
            return 0;
        setGlyph(store, first, glyph, font);
        return 1;
    }
    int32_t start = 0;
    if (pair) {
        store->replaceRange(first, first + 2, glyphs[0]);
        if (store->error)
            return 0;
        setGlyph(store, first, glyphs[0], font);
        start = 2;
    }
    const int32_t shift = pair ? 1 : 0;
    for (k = start; k < n; ++k)
        setGlyph(store, first + k - shift, glyphs[k], font);
    return n - shift;
}

void setFontMetrics(AtomStore* store, int32_t first, int32_t end, Font* font, int32_t resolution)
{
    if (!font)
        return;
    ErrorCell* err = &store->error;
    const int32_t unitsPerEm = int32_t(fontUnitsPerEm(font));
    for (int32_t i = first; i < end && !store->error; ++i) {
        if (store->kind(i) == kAtomFixedAdvance)
            continue;
        store->set_isMark(i, 1);
        store->set_markChain(i, 0);
        const uint32_t glyph = store->code(i);
        const uint32_t rotation = store->rotation(i);
        int32_t advance = 0, placement = 0, left = 0, right = 0;
        if (rotation == kRotationQuarter || rotation == kRotationThreeQuarter) {
            advance = store->zeroAdvance(i) ? 0 : int32_t(fontVerticalAdvance(err, font, glyph));
            const int32_t v = fontVerticalOrigin(err, font, glyph);
            if (rotation == kRotationQuarter) {
                placement = left = v;
                right = advance - v;
            } else {
                placement = left = advance - v;
                right = v;
            }
        } else {
            advance = int32_t(fontAdvanceWidth(err, font, glyph));
            if (resolution > 0 && fontSourceKind(font) == kFontSourceSystem) {
                // System fonts advance by their pixel-fitted widths at the hinting size.
                const int32_t size = store->atoms[i].fontSize;
                const int32_t pixels = (mulDiv(resolution, size, kUnitHintingResolution) + 1024) >> 11;
                if (pixels > 0) {
                    const int32_t fitted = fontAdvanceAtSize(err, font, glyph, uint32_t(pixels));
                    if (fitted != -1)
                        advance = (mulDiv(fitted * 2048, unitsPerEm * 2048, pixels * 2048) + 1024) >> 11;
                }
            }
            if (store->zeroAdvance(i))
                advance = 0;
            if (rotation == kRotationHalf)
                left = placement = advance;
            else
                right = advance;
        }
        if (advance == unitsPerEm && unitsPerEm != 0) {
            switch (store->eastAsianWidth(i)) {
            case 1: {
                const int32_t quarter = advance / 4;
                advance /= 2;
                placement -= quarter;
                left -= quarter;
                right -= quarter;
                break;
            }
            case 0: {
                const int32_t half = advance / 2;
                advance -= half;
                placement -= half;
                left -= half;
                break;
            }
            case 2: {
                const int32_t half = advance / 2;
                advance -= half;
                right -= half;
                break;
            }
            default: break;
            }
        }
        store->atoms[i].advance = advance;
        store->atoms[i].rightExtent = right;
        store->set_xPlacement(i, placement);
        store->set_leftExtent(i, left);
        store->set_yPlacement(i, 0);
        store->set_yAdvance(i, 0);
    }
}

namespace {

struct MatchFilter : LayoutFilterRecord {
    const FeaturePredicate* predicates = nullptr;
    uint32_t count = 0;
    bool substitution = false;
    bool withinClusters = false;
};

uint32_t matchFilter(LayoutFilterRecord* record, AtomStore* store, const int32_t* positions, int32_t positionCount,
                     const uint32_t* featureIndexes, uint32_t featureIndexCount)
{
    const auto* self = static_cast<const MatchFilter*>(record);
    for (int32_t k = 0; k < positionCount; ++k) {
        const uint32_t kind = store->kind(positions[k]);
        if (kind == kAtomFixedAdvance || (self->substitution && kind == kAtomProtectedGlyph))
            return 0;
    }
    if (self->withinClusters && positionCount > 1)
        for (int32_t b = positions[0] + 1; b <= positions[positionCount - 1]; ++b)
            if (store->clusterStart(b))
                return 0;
    if (featureIndexCount == 0 || !self->predicates)
        return 1;
    for (uint32_t k = 0; k < featureIndexCount; ++k) {
        const uint32_t index = featureIndexes[k];
        if (index >= self->count)
            continue;
        const FeaturePredicate p = self->predicates[index];
        if (!p || p(store, positions, positionCount))
            return 1;
    }
    return 0;
}

} // namespace

int32_t applyFeaturePass(AtomStore* store, int32_t first, int32_t end, Font* font, uint32_t table, uint32_t script,
                         uint32_t language, const uint32_t* tags, const FeaturePredicate* predicates, uint32_t count,
                         bool withinClusters)
{
    if (count == 0 || store->error || first >= end)
        return end;
    MatchFilter filter;
    filter.filter = matchFilter;
    filter.predicates = predicates;
    filter.count = count;
    filter.substitution = table == kTagGSUB;
    filter.withinClusters = withinClusters;
    return layoutApplyFeatures(font, table, script, language, tags, count, store, first, end, first, end, &filter);
}

int32_t applyFeatures(AtomStore* store, int32_t first, int32_t end, int32_t resolution, const uint32_t* substitutions,
                      const FeaturePredicate* substitutionPredicates, uint32_t substitutionCount,
                      const uint32_t* positionings, const FeaturePredicate* positioningPredicates,
                      uint32_t positioningCount, uint32_t flags)
{
    if (first >= end || store->error)
        return end;
    Font* font = store->atoms[first].font;
    if (!font)
        return end;
    const uint32_t script = scriptTag(store->script(first));
    const uint32_t language = localeOpenTypeTag(store->atoms[first].locale);
    if (fontHasGSUB(font))
        end = applyFeaturePass(store, first, end, font, kTagGSUB, script, language, substitutions,
                               substitutionPredicates, substitutionCount);
    setFontMetrics(store, first, end, font, resolution);
    if (!(flags & kFlagKerningOff) && fontHasKern(font) && !store->error) {
        const uint32_t kern = tableTag('k', 'e', 'r', 'n');
        const bool gposKerns = layoutHasLookups(font, &store->error, kTagGPOS, script, language, &kern, 1) != 0;
        if (!gposKerns) {
            for (int32_t i = first; i + 1 < end && !store->error; ++i) {
                if (store->kerning(i + 1) != kKerningOn)
                    continue;
                int32_t value = 0, second = 0;
                fontKerning(&store->error, font, int32_t(store->code(i)), int32_t(store->code(i + 1)), &value, &second);
                if (store->error)
                    break;
                store->addAdvance(i, value);
                if (second != 0)
                    store->addYAdvance(i, second);
            }
        }
    }
    if (fontHasGPOS(font))
        end = applyFeaturePass(store, first, end, font, kTagGPOS, script, language, positionings,
                               positioningPredicates, positioningCount);
    return end;
}

namespace {

bool sameFormatting(const AtomStore* store, int32_t a, int32_t b)
{
    const Atom& x = store->atoms[a];
    const Atom& y = store->atoms[b];
    return x.fontSize == y.fontSize && x.font == y.font && x.locale == y.locale &&
           store->rotation(a) == store->rotation(b) && store->baselineShift(a) == store->baselineShift(b) &&
           store->alignmentBaseline(a) == store->alignmentBaseline(b) &&
           store->dominantBaseline(a) == store->dominantBaseline(b);
}

void shapeGroup(AtomStore* store, int32_t i, FallbackTable* fallback, int32_t resolution)
{
    AtomStore* nested = store->atoms[i].group;
    if (!nested)
        return;
    mapAndShape(nested, 0, nested->count, fallback, resolution);
    if (nested->error)
        store->setError(nested->error);
    const int32_t* metrics = store->atoms[i].groupMetrics;
    const int32_t ascent = metrics ? metrics[6] : 0;
    const int32_t descent = metrics ? metrics[7] : 0;
    Atom& atom = store->atoms[i];
    switch (store->rotation(i)) {
    case kRotationQuarter:
    case kRotationThreeQuarter: {
        int32_t left = ascent, right = -descent;
        if (store->rotation(i) == kRotationThreeQuarter) {
            left = -descent;
            right = ascent;
        }
        store->set_leftExtent(i, left);
        store->set_xPlacement(i, left);
        atom.rightExtent = right;
        atom.advance = left + right;
        break;
    }
    case kRotationHalf: {
        const int32_t width = measureWidth(nested, 0, nested->count);
        atom.advance = width;
        store->set_xPlacement(i, width);
        store->set_leftExtent(i, width);
        break;
    }
    default:
        atom.advance = measureWidth(nested, 0, nested->count);
        store->set_xPlacement(i, 0);
        break;
    }
}

void placeGraphic(AtomStore* store, int32_t i)
{
    const int32_t* box = store->atoms[i].graphicBox;
    int32_t turned[4] = {};
    if (box)
        rotateBox(box, store->rotation(i), turned);
    store->set_xPlacement(i, -turned[0]);
    store->set_leftExtent(i, -turned[0]);
    store->atoms[i].advance = turned[2] - turned[0];
    store->atoms[i].rightExtent = turned[2];
}

// Glyph mapping of the run's clusters: the atom's font, then the fallback fonts, then
// the atom's font character by character. The change of length.
int32_t mapRun(AtomStore* store, int32_t first, int32_t end, FallbackTable* fallback)
{
    const int32_t before = store->count;
    for (int32_t k = first; k < end && !store->error;) {
        if (store->kind(k) != kAtomCharacter) {
            ++k;
            continue;
        }
        int32_t clusterEnd = k + 1;
        while (clusterEnd < end && !store->clusterStart(clusterEnd) && store->kind(clusterEnd) == kAtomCharacter)
            ++clusterEnd;
        const int32_t countBefore = store->count;
        int32_t mapped = mapCluster(store, k, clusterEnd, store->atoms[k].font);
        if (mapped == 0 && fallback && !store->error) {
            FallbackIterator* it = FallbackIterator::open(fallback, store->script(k), store->code(k),
                                                          store->atoms[k].locale, &store->error);
            while (it && it->hasMore() && !store->error) {
                // A name without a usable system font is skipped; running out of memory
                // is the store's error.
                ErrorCell candidateError = 0;
                Font* candidate = it->next(&candidateError);
                if (errorKind(candidateError) == kErrorMemory)
                    store->setError(candidateError);
                if (!candidate || store->error)
                    continue;
                mapped = mapCluster(store, k, clusterEnd, candidate);
                if (mapped > 0) {
                    for (int32_t a = k; a < k + mapped; ++a)
                        store->set_fromFallback(a, 1);
                    break;
                }
            }
            FallbackIterator::close(it);
        }
        if (store->error)
            break;
        if (mapped == 0) {
            Font* font = store->atoms[k].font;
            for (int32_t a = k; a < clusterEnd; ++a) {
                const uint32_t glyph = font ? fontCharToGlyph(&store->error, font, store->code(a)) : 0;
                setGlyph(store, a, glyph, font);
            }
        }
        const int32_t change = store->count - countBefore;
        end += change;
        k = clusterEnd + change;
    }
    return store->count - before;
}

// Chains of cursive attachment: vertical offsets carried along the chained atoms.
void settleCursiveChains(AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t r = first; r < end; ++r) {
        if (!store->isMark(r))
            continue;
        const int32_t o = store->yPlacement(r);
        const int32_t u = store->yAdvance(r);
        store->set_yPlacement(r, 0);
        store->set_yAdvance(r, 0);
        if (o != 0)
            store->set_isMark(r, 0);
        const bool even = (store->bidiLevel(r) & 1) == 0;
        auto visit = [store](int32_t j, int32_t offset) {
            store->addYPlacement(j, offset);
            if (offset != 0)
                store->set_isMark(j, 0);
        };
        int32_t s = even ? 0 : u - o;
        for (int32_t j = r - 1; j >= first && store->markChain(j + 1); --j) {
            const int32_t d = store->yAdvance(j);
            store->set_yAdvance(j, 0);
            if (even) {
                s += d;
                visit(j, s);
            } else {
                visit(j, s);
                s += d;
            }
        }
        s = even ? u - o : 0;
        for (int32_t j = r + 1; j < end && store->markChain(j); ++j) {
            const int32_t d = store->yAdvance(j);
            store->set_yAdvance(j, 0);
            if (even) {
                visit(j, s);
                s += d;
            } else {
                s += d;
                visit(j, s);
            }
        }
    }
}

void scaleMetrics(AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        if (store->kind(i) == kAtomFixedAdvance)
            continue;
        Atom& atom = store->atoms[i];
        const int32_t size = atom.fontSize;
        const int32_t unitsPerEm = atom.font ? int32_t(fontUnitsPerEm(atom.font)) : 0;
        // An atom without a font has no metrics to scale.
        auto scale = [size, unitsPerEm](int32_t v) {
            return v == 0 || unitsPerEm == 0 ? 0 : mulDiv(v, size, unitsPerEm);
        };
        atom.advance = scale(atom.advance);
        atom.rightExtent = scale(atom.rightExtent);
        store->set_xPlacement(i, scale(store->xPlacement(i)));
        store->set_yPlacement(i, scale(store->yPlacement(i)));
        store->set_yAdvance(i, scale(store->yAdvance(i)));
        store->set_leftExtent(i, scale(store->leftExtent(i)));
    }
}

} // namespace

int32_t mapAndShape(AtomStore* store, int32_t first, int32_t end, FallbackTable* fallback, int32_t resolution)
{
    if (!store)
        return end;
    if (first < 0 || end > store->count || first > end) {
        store->setError(errorCode(0x20, kUnitMapping, kErrorRange));
        return end;
    }
    int32_t i = first;
    while (i < end && !store->error) {
        const uint32_t kind = store->kind(i);
        if (kind == kAtomGroup) {
            shapeGroup(store, i, fallback, resolution);
            ++i;
            continue;
        }
        if (kind == kAtomGraphic) {
            placeGraphic(store, i);
            ++i;
            continue;
        }
        const uint32_t script = store->script(i);
        const uint32_t level = store->bidiLevel(i);
        int32_t runEnd = i + 1;
        while (runEnd < end && store->kind(runEnd) <= kAtomFixedAdvance && store->script(runEnd) == script &&
               store->bidiLevel(runEnd) == level)
            ++runEnd;
        const Shaper& shaper = shaperFor(script);
        const int32_t prepared = shaper.prepare(store, i, runEnd);
        end += prepared - runEnd;
        runEnd = prepared;
        const int32_t mappedChange = mapRun(store, i, runEnd, fallback);
        end += mappedChange;
        runEnd += mappedChange;
        for (int32_t s = i; s < runEnd && !store->error;) {
            int32_t e = s + 1;
            while (e < runEnd && sameFormatting(store, s, e))
                ++e;
            const int32_t shaped = shaper.shape(store, s, e, resolution);
            end += shaped - e;
            runEnd += shaped - e;
            settleCursiveChains(store, s, shaped);
            scaleMetrics(store, s, shaped);
            s = shaped;
        }
        i = runEnd;
    }
    return end;
}

} // namespace cts
