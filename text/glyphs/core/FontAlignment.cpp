#include "text/glyphs/core/FontAlignment.h"

#include "text/glyphs/core/CoreAlloc_p.h"
#include "text/glyphs/core/GlyphRaster.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace saffron {

namespace {

// ---------------------------------------------------------------------------------------
// Character classes. Codes 33 to 511 take the class of their row; the rest, and the
// codes of that range in the script row, take the script rule.

struct CodeRange {
    uint16_t first;
    uint16_t last = 0; // 0: first alone
};

constexpr CodeRange kFlatLower[] = {
    {0x006C}, {0x0073}, {0x0076, 0x007A}, {0x00FF}, {0x015B}, {0x015D}, {0x015F}, {0x0161}, {0x0175}, {0x0177},
    {0x017A}, {0x017C}, {0x017E}};
constexpr CodeRange kOneStemLower[] = {
    {0x0061, 0x0067}, {0x0069, 0x006B}, {0x0070, 0x0072}, {0x0074}, {0x00A2}, {0x00DE}, {0x00E0, 0x00E5},
    {0x00E7, 0x00F0}, {0x00FD, 0x00FE}, {0x0101}, {0x0103}, {0x0105}, {0x0107}, {0x0109}, {0x010B}, {0x010D},
    {0x010F}, {0x0111}, {0x0113}, {0x0115}, {0x0117}, {0x0119}, {0x011B}, {0x011D}, {0x011F}, {0x0121}, {0x0123},
    {0x0129}, {0x012B}, {0x012D}, {0x012F}, {0x0131}, {0x0135}, {0x0137, 0x0138}, {0x013A}, {0x013C}, {0x013E},
    {0x0140}, {0x0142}, {0x0155}, {0x0157}, {0x0159}, {0x0163}, {0x0165}, {0x0167}, {0x017F}, {0x0192}, {0x01CE},
    {0x01D0}, {0x01FB}};
constexpr CodeRange kTwoStemsLower[] = {
    {0x0068}, {0x006E, 0x006F}, {0x0075}, {0x00B5}, {0x00E6}, {0x00F1, 0x00F6}, {0x00F8, 0x00FC}, {0x0125}, {0x0127},
    {0x0133}, {0x0144}, {0x0146}, {0x0148, 0x0149}, {0x014B}, {0x014D}, {0x014F}, {0x0151}, {0x0153}, {0x0169},
    {0x016B}, {0x016D}, {0x016F}, {0x0171}, {0x0173}, {0x01A1}, {0x01B0}, {0x01D2}, {0x01D4}, {0x01D6}, {0x01D8},
    {0x01DA}, {0x01DC}, {0x01FD}, {0x01FF}};
constexpr CodeRange kThreeStemsLower[] = {{0x006D}};
constexpr CodeRange kFlatUpper[] = {
    {0x0026, 0x0027}, {0x002F}, {0x0032, 0x0033}, {0x0036, 0x0039}, {0x003C}, {0x003E}, {0x0041}, {0x004C}, {0x0053},
    {0x0056, 0x0058}, {0x005A}, {0x005C}, {0x00AA, 0x00AB}, {0x00B0}, {0x00B2, 0x00B3}, {0x00B8}, {0x00BA, 0x00BE},
    {0x00C0, 0x00C5}, {0x00D7}, {0x0100}, {0x0102}, {0x0104}, {0x015A}, {0x015C}, {0x015E}, {0x0160}, {0x0174},
    {0x0179}, {0x017B}, {0x017D}, {0x01CD}, {0x01FA}};
constexpr CodeRange kOneEdgeUpper[] = {{0x002D}, {0x005E, 0x005F}, {0x007E}, {0x00AD}, {0x00AF}};
constexpr CodeRange kTwoEdgesUpper[] = {{0x0023}, {0x003D}};
constexpr CodeRange kOneStemUpper[] = {
    {0x0021}, {0x0024}, {0x0028, 0x002A}, {0x002C}, {0x002E}, {0x0031}, {0x0034, 0x0035}, {0x003F, 0x0040}, {0x0043},
    {0x0045, 0x0047}, {0x0049, 0x004B}, {0x0050}, {0x0052}, {0x0054}, {0x0059}, {0x005B}, {0x005D}, {0x007B, 0x007D},
    {0x00A1}, {0x00A3}, {0x00A5, 0x00A6}, {0x00A9}, {0x00AE}, {0x00B4}, {0x00B6}, {0x00B9}, {0x00BF},
    {0x00C6, 0x00CF}, {0x00DD}, {0x0106}, {0x0108}, {0x010A}, {0x010C}, {0x0112}, {0x0114}, {0x0116}, {0x0118},
    {0x011A}, {0x011C}, {0x011E}, {0x0120}, {0x0122}, {0x0128}, {0x012A}, {0x012C}, {0x012E}, {0x0130}, {0x0134},
    {0x0136}, {0x0139}, {0x013B}, {0x013D}, {0x013F}, {0x0141}, {0x0154}, {0x0156}, {0x0158}, {0x0162}, {0x0164},
    {0x0166}, {0x0176}, {0x0178}, {0x018F}, {0x01CF}, {0x01FC}};
constexpr CodeRange kOneStemOneEdgeUpper[] = {{0x002B}, {0x0060}, {0x00AC}, {0x00B7}, {0x00F7}};
constexpr CodeRange kOneStemTwoEdgesUpper[] = {{0x003A, 0x003B}, {0x00B1}};
constexpr CodeRange kTwoStemsUpper[] = {
    {0x0025}, {0x0030}, {0x0042}, {0x0044}, {0x0048}, {0x004D, 0x004F}, {0x0051}, {0x0055}, {0x00A4}, {0x00A7},
    {0x00D0, 0x00D6}, {0x00D8, 0x00DC}, {0x00DF}, {0x010E}, {0x0110}, {0x0124}, {0x0126}, {0x0132}, {0x0143},
    {0x0145}, {0x0147}, {0x014A}, {0x014C}, {0x014E}, {0x0150}, {0x0152}, {0x0168}, {0x016A}, {0x016C}, {0x016E},
    {0x0170}, {0x0172}, {0x01A0}, {0x01AF}, {0x01D1}, {0x01D3}, {0x01D5}, {0x01D7}, {0x01D9}, {0x01DB}, {0x01FE}};
constexpr CodeRange kTwoStemsOneEdgeUpper[] = {{0x0022}, {0x00A8}};

struct ClassRow {
    CharacterClass shape;
    std::span<const CodeRange> codes;
};
constexpr ClassRow kClassRows[] = {
    {{false, 0, 0}, kFlatLower},          {{false, 1, 0}, kOneStemLower},
    {{false, 2, 0}, kTwoStemsLower},      {{false, 3, 0}, kThreeStemsLower},
    {{true, 0, 0}, kFlatUpper},           {{true, 0, 1}, kOneEdgeUpper},
    {{true, 0, 2}, kTwoEdgesUpper},       {{true, 1, 0}, kOneStemUpper},
    {{true, 1, 1}, kOneStemOneEdgeUpper}, {{true, 1, 2}, kOneStemTwoEdgesUpper},
    {{true, 2, 0}, kTwoStemsUpper},       {{true, 2, 1}, kTwoStemsOneEdgeUpper},
};

constexpr int32_t kFirstClassCode = 33;
constexpr int32_t kLastClassCode = 511;
constexpr uint8_t kScriptRule = 0xFF;

// The row of each code of the table's range.
constexpr auto kRowOfCode = [] {
    std::array<uint8_t, kLastClassCode - kFirstClassCode + 1> rows{};
    rows.fill(kScriptRule);
    for (size_t row = 0; row < std::size(kClassRows); ++row) {
        for (const CodeRange& range : kClassRows[row].codes) {
            const int32_t last = range.last ? range.last : range.first;
            for (int32_t code = range.first; code <= last; ++code)
                rows[size_t(code - kFirstClassCode)] = uint8_t(row);
        }
    }
    return rows;
}();

constexpr bool inRange(int32_t code, int32_t first, int32_t last)
{
    return code >= first && code <= last;
}

bool isThaiStemmed(int32_t code)
{
    return inRange(code, 0x0E01, 0x0E30) || code == 0x0E32 || code == 0x0E33 || inRange(code, 0x0E40, 0x0E46)
           || inRange(code, 0x0E4F, 0x0E5B);
}

// ---------------------------------------------------------------------------------------
// The edge finder.

// The band of the sampled distances, in grid units.
constexpr float kSampleBand = 4.0f;
// Peaks closer than this part of the profile are one.
constexpr float kPeakSeparation = 0.13f;
// Stems and edges nearer than this (in the unit square) to the reference count as none.
constexpr float kNearReference = 0.13f;
// A measured edge lower than this part of its glyph's height is not the top.
constexpr float kEdgeHeightShare = 0.7f;
// More peaks than this never stand out: each but the last is followed by more than
// 0.13 of the profile (or, on very short profiles, by at least one sample).
constexpr int32_t kMaxPeaks = 16;

// A grid index from a scaled bound, truncated; negative and NaN give 0.
int64_t gridIndex(float v)
{
    if (!(v > 0.0f))
        return 0;
    return v >= 65535.0f ? 65535 : int64_t(v);
}

// The window of the glyph's box, two samples wider each way, within the grid.
struct Window {
    int64_t first;
    int64_t last;
};
Window windowOf(float low, float high, int32_t n)
{
    const int64_t a = gridIndex(float(n) * low);
    const int64_t b = gridIndex(float(n) * high);
    return {a < 2 ? 0 : a - 2, b > n - 3 ? n - 1 : b + 2};
}

// Mode 0: for each column, how strongly a left edge (outside on the left, inside on the
// right, the middle sample near the boundary) runs down it.
void stemProfile(const float* image, int32_t columns, const Window& x, const Window& y, float* profile)
{
    const float norm = 2.0f * float(y.last - y.first + 1) / float(columns);
    for (int64_t col = x.first + 1; col < x.last; ++col) {
        float sum = 0.0f;
        for (int64_t row = y.first + 1; row < y.last; ++row) {
            const float* d = image + row * columns + col;
            if (d[-1] * d[1] < 0.0f) {
                const float v = d[1] - d[-1] - 3.0f * std::fabs(d[0]);
                if (v > 0.0f)
                    sum += v;
            }
        }
        profile[col] = sum / norm;
    }
}

// Mode 1: for each row, how strongly an edge with the inside below and the outside above
// runs along it.
void edgeProfile(const float* image, int32_t columns, int32_t rows, const Window& x, const Window& y, float* profile)
{
    const float norm = 2.0f * float(x.last - x.first + 1) / float(rows);
    for (int64_t row = y.first + 1; row < y.last; ++row) {
        float sum = 0.0f;
        for (int64_t col = x.first + 1; col < x.last; ++col) {
            const float* d = image + row * columns + col;
            const float below = d[-columns];
            const float above = d[columns];
            if (below * above < 0.0f) {
                const float v = below - above - 3.0f * std::fabs(d[0]);
                if (v > 0.0f)
                    sum += v;
            }
        }
        profile[row] = sum / norm;
    }
}

// ---------------------------------------------------------------------------------------
// The passes.

// A fetched source and its record, given back when the measure is done.
class FetchedGlyph {
public:
    FetchedGlyph(SaffronContext* context, void* userData, int32_t code, AlignmentFetch fetch, AlignmentRelease release)
        : m_context(context)
        , m_client(saffronContextClient(context))
        , m_userData(userData)
        , m_code(code)
        , m_release(release)
    {
        m_source = fetch ? fetch(m_client, userData, code) : nullptr;
        if (m_source)
            m_record = createGlyphDistanceField(context, m_source);
    }
    ~FetchedGlyph()
    {
        freeGlyphDistanceField(m_context, m_record);
        if (m_source && m_release)
            m_release(m_client, m_userData, m_code, m_source);
    }
    FetchedGlyph(const FetchedGlyph&) = delete;
    FetchedGlyph& operator=(const FetchedGlyph&) = delete;

    const GlyphOutlineSource* source() const { return m_source; }
    const GlyphDistanceField* record() const { return m_record; }

private:
    SaffronContext* m_context;
    void* m_client;
    void* m_userData;
    int32_t m_code;
    AlignmentRelease m_release;
    GlyphOutlineSource* m_source = nullptr;
    GlyphDistanceField* m_record = nullptr;
};

// Up to `wanted` edges of the record in the mode's grid; the number found.
int32_t findEdges(SaffronContext* context, const GlyphDistanceField* record, int32_t mode, float* samples,
                  int32_t wanted, float* positions)
{
    const bool stems = mode == kStemEdges;
    int32_t count = wanted;
    findStemEdges(context, record, mode, stems ? kAlignmentLongSide : kAlignmentShortSide,
                  stems ? kAlignmentShortSide : kAlignmentLongSide, kEdgeThreshold, samples, &count, positions);
    return count;
}

// The height above the script's baseline of the last of `wanted` top edges, when all
// are found and it is at least 0.7 of the glyph's height; else 0.
float measureEdge(SaffronContext* context, FontAlignmentBlock* block, void* userData, AlignmentFetch fetch,
                  AlignmentRelease release, int32_t code, int32_t wanted, float baseline)
{
    const FetchedGlyph glyph(context, userData, code, fetch, release);
    float positions[2];
    if (findEdges(context, glyph.record(), kHorizontalEdges, block->samples, wanted, positions) != wanted)
        return 0.0f;
    const GlyphDistanceField& r = *glyph.record();
    const float value = (positions[wanted - 1] - (r.scale * baseline + r.yOffset)) / r.scale;
    const GlyphOutlineSource& s = *glyph.source();
    return value < kEdgeHeightShare * (s.ymax - s.ymin) ? 0.0f : value;
}

// The left edge of the glyph's one stem, or 0.
float measureStem(SaffronContext* context, FontAlignmentBlock* block, void* userData, AlignmentFetch fetch,
                  AlignmentRelease release, int32_t code)
{
    const FetchedGlyph glyph(context, userData, code, fetch, release);
    float position = 0.0f;
    if (findEdges(context, glyph.record(), kStemEdges, block->samples, 1, &position) != 1)
        return 0.0f;
    return (position - glyph.record()->xOffset) / glyph.record()->scale;
}

float baselineOf(const FontAlignmentBlock& block, AlignmentScript script)
{
    switch (script) {
    case AlignmentScript::Arabic:
        return block.arabicBaseline;
    case AlignmentScript::Devanagari:
        return block.devanagariBaseline;
    case AlignmentScript::Hebrew:
        return block.hebrewBaseline;
    case AlignmentScript::Thai:
        return block.thaiBaseline;
    case AlignmentScript::Latin:
        break;
    }
    return block.latinBaseline;
}

// The edge height a capital of the script falls back on.
float upperEdgeOf(const FontAlignmentBlock& block, AlignmentScript script)
{
    switch (script) {
    case AlignmentScript::Devanagari:
        return block.devanagariEdge;
    case AlignmentScript::Hebrew:
        return block.hebrewEdge;
    case AlignmentScript::Thai:
        return block.thaiEdge;
    case AlignmentScript::Latin:
    case AlignmentScript::Arabic:
        break;
    }
    return block.upperEdge;
}

} // namespace

CharacterClass classifyCharacter(int32_t code)
{
    if (inRange(code, kFirstClassCode, kLastClassCode)) {
        const uint8_t row = kRowOfCode[size_t(code - kFirstClassCode)];
        if (row != kScriptRule)
            return kClassRows[row].shape;
    }
    switch (scriptOf(code)) {
    case AlignmentScript::Devanagari:
        return {true, 2, 0};
    case AlignmentScript::Arabic:
        return {true, 1, 0};
    case AlignmentScript::Hebrew:
        return {true, 2, 0};
    case AlignmentScript::Thai:
        return {true, isThaiStemmed(code) ? 2 : 0, 0};
    case AlignmentScript::Latin:
        break;
    }
    return {true, 0, 0};
}

AlignmentScript scriptOf(int32_t code)
{
    if (inRange(code, 0x0600, 0x06FF) || inRange(code, 0x0750, 0x077F) || inRange(code, 0xFB50, 0xFDFF)
        || inRange(code, 0xFE70, 0xFEFF))
        return AlignmentScript::Arabic;
    if (inRange(code, 0x0900, 0x097F))
        return AlignmentScript::Devanagari;
    if (inRange(code, 0x05D0, 0x05F4) || inRange(code, 0xFB1F, 0xFB4F))
        return AlignmentScript::Hebrew;
    if (inRange(code, 0x0E01, 0x0E5B))
        return AlignmentScript::Thai;
    return AlignmentScript::Latin;
}

int32_t detail::pickProfilePeaks(const float* profile, int32_t n, float threshold, int32_t wanted, int32_t* indices)
{
    int32_t peaks[kMaxPeaks];
    int32_t found = 0;
    auto record = [&](int32_t at) {
        if (found < kMaxPeaks)
            peaks[found++] = at;
    };
    float current = 0.0f;
    int32_t at = 0;
    for (int32_t k = 0; k < n; ++k) {
        const float value = profile[k];
        if (current == 0.0f) {
            if (value > threshold) {
                at = k;
                current = value;
            }
        } else if (value >= current) {
            at = k;
            current = value;
        } else if (float(k - at) / float(n) > kPeakSeparation) {
            record(at);
            current = 0.0f;
        }
    }
    if (current != 0.0f)
        record(at);

    if (found <= wanted) {
        std::copy(peaks, peaks + found, indices);
        return found;
    }
    // The strongest, first recorded among equals, then back in position order.
    bool taken[kMaxPeaks] = {};
    for (int32_t i = 0; i < wanted; ++i) {
        int32_t best = -1;
        for (int32_t j = 0; j < found; ++j) {
            if (!taken[j] && (best < 0 || profile[peaks[j]] > profile[peaks[best]]))
                best = j;
        }
        taken[best] = true;
    }
    int32_t kept = 0;
    for (int32_t j = 0; j < found; ++j) {
        if (taken[j])
            indices[kept++] = peaks[j];
    }
    return kept;
}

void findStemEdges(SaffronContext* context, const GlyphDistanceField* record, int32_t mode, int32_t columns,
                   int32_t rows, float threshold, float* buffer, int32_t* count, float* positions)
{
    const int32_t wanted = std::max(*count, 0);
    *count = 0;
    if (!record || columns <= 0 || rows <= 0)
        return;
    const int32_t n = std::max(columns, rows);
    float* const image = buffer;
    float* const profile = buffer + size_t(columns) * size_t(rows);
    std::fill(profile, profile + n, 0.0f);
    // A record the rasteriser cannot sample leaves the image as it was: clear it first, so
    // that nothing of an earlier glyph is read as this one's.
    std::fill(image, profile, 0.0f);

    const Window x = windowOf(record->xmin, record->xmax, columns);
    const Window y = windowOf(record->ymin, record->ymax, rows);
    sampleDistanceImage(context, record, kSampleBand, image, columns, rows);
    if (mode == kStemEdges)
        stemProfile(image, columns, x, y, profile);
    else
        edgeProfile(image, columns, rows, x, y, profile);

    int32_t indices[kMaxPeaks];
    const int32_t found = detail::pickProfilePeaks(profile, n, threshold, std::min(wanted, kMaxPeaks), indices);
    for (int32_t i = 0; i < found; ++i)
        positions[i] = float(indices[i]) / float(n);
    *count = found;
}

float glyphBaseline(void* clientData, void* userData, int32_t code, AlignmentFetch fetch, AlignmentRelease release)
{
    GlyphOutlineSource* const source = fetch ? fetch(clientData, userData, code) : nullptr;
    if (!source)
        return 0.0f;
    const float baseline = source->kind == kStrokedGlyph ? source->ymin - source->strokeWidth * 0.5f : 0.0f;
    if (release)
        release(clientData, userData, code, source);
    return baseline;
}

FontAlignmentBlock* analyzeFontAlignment(SaffronContext* context, void* userData, AlignmentFetch fetch,
                                         AlignmentRelease release)
{
    auto* block = static_cast<FontAlignmentBlock*>(
        detail::coreAlloc(sizeof(FontAlignmentBlock) + sizeof(float) * kAlignmentSamples));
    if (!block)
        return nullptr;
    *block = FontAlignmentBlock{};
    block->samples = reinterpret_cast<float*>(block + 1);

    void* const client = saffronContextClient(context);
    block->latinBaseline = glyphBaseline(client, userData, 'Z', fetch, release);
    block->arabicBaseline = glyphBaseline(client, userData, 0x0637, fetch, release);
    block->devanagariBaseline = 0.0f;
    block->hebrewBaseline = glyphBaseline(client, userData, 0x05D1, fetch, release);
    block->thaiBaseline = glyphBaseline(client, userData, 0x0E1A, fetch, release);

    auto edge = [&](int32_t code, int32_t wanted, float baseline) {
        return measureEdge(context, block, userData, fetch, release, code, wanted, baseline);
    };
    block->upperEdge = edge('Z', 2, block->latinBaseline);
    block->devanagariEdge = edge(0x0915, 1, block->devanagariBaseline);
    block->hebrewEdge = edge(0x05D3, 1, block->hebrewBaseline);
    block->thaiEdge = edge(0x0E1E, 1, block->thaiBaseline);
    block->lowerEdge = edge('z', 2, block->latinBaseline);

    block->upperStemX = measureStem(context, block, userData, fetch, release, 'L');
    block->lowerStemX = measureStem(context, block, userData, fetch, release, 'l');
    return block;
}

void freeFontAlignment(SaffronContext*, FontAlignmentBlock* block)
{
    detail::coreFree(block);
}

void alignGlyph(SaffronContext* context, FontAlignmentBlock* block, GlyphOutlineSource* source)
{
    if (!source)
        return;
    if (!block) {
        source->alignmentFlags = 0;
        return;
    }
    const int32_t code = source->characterCode;
    const CharacterClass shape = classifyCharacter(code);
    const AlignmentScript script = scriptOf(code);
    const float baseline = baselineOf(*block, script);
    GlyphDistanceField* const record = createGlyphDistanceField(context, source);
    if (!record) {
        source->alignmentFlags = 0;
        return;
    }
    const float s = record->scale;

    float positions[3];
    const int32_t stems = shape.stems > 0
                              ? findEdges(context, record, kStemEdges, block->samples, shape.stems, positions)
                              : 0;
    float a0 = shape.upper ? block->upperStemX : block->lowerStemX;
    float a2 = 0.0f;
    if (stems >= 1)
        a0 = (positions[0] - record->xOffset) / s;
    if (stems >= 2) {
        a2 = (positions[1] - positions[0]) / s;
        if (s * a2 < kNearReference)
            a2 = 0.0f;
    }

    const int32_t edges = shape.edges > 0
                              ? findEdges(context, record, kHorizontalEdges, block->samples, shape.edges, positions)
                              : 0;
    float a3 = shape.upper ? upperEdgeOf(*block, script) : block->lowerEdge;
    if (edges >= 1) {
        a3 = std::fabs(positions[edges - 1] - (baseline * s + record->yOffset)) / s;
        if (s * a3 < kNearReference && code != '_')
            a3 = 0.0f;
    }

    const float em = source->emSize;
    const float values[4] = {a0 / em, baseline / em, a2 / em, a3 / em};
    packAlignmentValues(values, source, 3);
    freeGlyphDistanceField(context, record);
}

} // namespace saffron
