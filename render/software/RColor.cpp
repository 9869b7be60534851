#include "render/software/RColor.h"

#include "render/software/Canvas.h"
#include "render/software/RRaster.h"

#include "memory/SystemAlloc.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace render {

using Gelmo::AllocFlags;
using Gelmo::systemAlloc;
using Gelmo::systemFree;

void SystemFreeDeleter::operator()(void* block) const
{
    systemFree(block);
}

namespace {

void paintNothing(RColor*, int32_t, int32_t, bool) {}
void buildNothing(RColor*, int32_t, int32_t, RPixel*) {}

uint8_t clampByte(int32_t v)
{
    return uint8_t(std::clamp(v, 0, 255));
}

// A record of type T made in plain memory and freed with systemFree (the records are
// trivially destructible, so band copies are plain byte copies).
template <typename T>
T* newRecord()
{
    static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>);
    return new (systemAlloc(sizeof(T), AllocFlags::Zero)) T();
}

// Kind 0's record: a 4 x 4 pattern of 16-bit pixels, or one 32-bit pixel on the 24- and
// 32-bit canvases.
size_t solidRecordSize(const RRaster* raster)
{
    bool wide = raster && raster->m_canvas && raster->m_format >= kFormat24;
    return wide ? sizeof(uint32_t) : 16 * sizeof(uint16_t);
}

// The size of the record of a kind other than 0.
size_t kindRecordSize(uint8_t kind)
{
    switch (kind) {
    case RColor::kBitmap:
        return sizeof(BitmapFillRecord);
    case RColor::kGradient:
        return sizeof(GradientFillRecord);
    case RColor::kProjectedBitmap:
        return sizeof(ProjectedBitmapRecord);
    case RColor::kShader:
        return sizeof(ShaderFillRecord);
    case RColor::kGlyphCoverage:
    case RColor::kGlyphText:
        return sizeof(RDensityInfo);
    default:
        return 0;
    }
}

// The bytes of arena a band copy needs for its own kind record: solid, gradient and clip
// colours share their source's record.
size_t copiedRecordSize(uint8_t kind)
{
    switch (kind) {
    case RColor::kBitmap:
    case RColor::kProjectedBitmap:
    case RColor::kShader:
        return kindRecordSize(kind);
    case RColor::kGlyphCoverage:
    case RColor::kGlyphText:
        return sizeof(RDensityInfoClone);
    default:
        return 0;
    }
}

} // namespace

// ---- Colour-transform lookup record ------------------------------------------------------

ColourTransformTablePtr buildColourTransformTable(const RRaster& raster, const ColorTransform& t,
                                                  bool premultipliedSource)
{
    if (t.flags == 0)
        return nullptr;
    bool colourIdentity = t.redMultiplier == 256 && t.greenMultiplier == 256 && t.blueMultiplier == 256 &&
                          t.redOffset == 0 && t.greenOffset == 0 && t.blueOffset == 0;
    const int16_t terms[8] = {t.alphaMultiplier, t.alphaOffset, t.redMultiplier,  t.redOffset,
                              t.greenMultiplier, t.greenOffset, t.blueMultiplier, t.blueOffset};
    if (raster.m_swfVersion >= 7 && colourIdentity && t.alphaOffset == 0 && t.alphaMultiplier <= 256) {
        if (t.alphaMultiplier == 256)
            return nullptr;
        ColourTransformTablePtr table(static_cast<ColourTransformTable*>(
            systemAlloc(sizeof(ColourTransformTable), AllocFlags::Zero)));
        table->mode = ColourTransformTable::kScaleByAlpha;
        std::copy(terms, terms + 8, table->terms);
        return table;
    }
    ColourTransformTablePtr table(static_cast<ColourTransformTable*>(systemAlloc(sizeof(ColourTransformTable))));
    auto fill = [](uint8_t* out, int32_t multiplier, int32_t offset) {
        for (int32_t i = 0; i < 256; ++i)
            out[i] = clampByte((offset * 256 + i * multiplier) >> 8);
    };
    fill(table->red, t.redMultiplier, t.redOffset);
    fill(table->green, t.greenMultiplier, t.greenOffset);
    fill(table->blue, t.blueMultiplier, t.blueOffset);
    fill(table->alpha, t.alphaMultiplier, t.alphaOffset);
    table->alpha[0] = 0;
    bool reducesAlpha = t.alphaMultiplier < 256 || t.alphaOffset < 0;
    table->mode = (reducesAlpha || premultipliedSource) ? ColourTransformTable::kUnpremultiplied
                                                        : ColourTransformTable::kLookup;
    std::copy(terms, terms + 8, table->terms);
    return table;
}

void applyColourTransform(const ColourTransformTable& table, RPixel* pixels, int32_t count)
{
    switch (table.mode) {
    case ColourTransformTable::kLookup:
        for (int32_t i = 0; i < count; ++i) {
            RPixel& p = pixels[i];
            p = RPixel{table.blue[p.b & 0xff], table.green[p.g & 0xff], table.red[p.r & 0xff], table.alpha[p.a & 0xff]};
        }
        break;
    case ColourTransformTable::kScaleByAlpha: {
        auto k = uint32_t(uint16_t(table.terms[0]));
        for (int32_t i = 0; i < count; ++i) {
            RPixel& p = pixels[i];
            p = RPixel{uint16_t(p.b * k >> 8), uint16_t(p.g * k >> 8), uint16_t(p.r * k >> 8), uint16_t(p.a * k >> 8)};
        }
        break;
    }
    default: {
        const auto& reciprocal = lookupTables().alphaReciprocal;
        for (int32_t i = 0; i < count; ++i) {
            RPixel& p = pixels[i];
            uint32_t alpha = p.a & 0xff;
            uint32_t newAlpha = table.alpha[alpha];
            if (newAlpha == 0) {
                p = RPixel{};
                continue;
            }
            auto channel = [&](uint32_t c, const uint8_t* lookup) {
                if (alpha != 255)
                    c = std::min<uint32_t>(255, c * reciprocal[alpha] >> 8);
                uint32_t mapped = lookup[c & 0xff];
                return uint16_t((mapped + mapped * newAlpha) >> 8);
            };
            p = RPixel{channel(p.b, table.blue), channel(p.g, table.green), channel(p.r, table.red), uint16_t(newAlpha)};
        }
        break;
    }
    }
}

void packGradientStops(GradientStops* out, int32_t count, const uint8_t* ratios, const uint32_t* colours,
                       const double* alphaPercents)
{
    // Padding too: the ramp cache compares records byte by byte.
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    count = std::clamp(count, 0, kMaxGradientStops);
    out->count = uint8_t(count);
    for (int32_t i = 0; i < count; ++i) {
        out->ratios[i] = ratios[i];
        auto alpha = uint32_t(std::clamp(alphaPercents[i] / 100.0 * 255.0, 0.0, 255.0));
        out->colours[i] = alpha << 24 | (colours[i] & 0xffffff);
    }
}

// ---- RDensityInfo -----------------------------------------------------------------------------

RDensityInfo::~RDensityInfo()
{
    if (!m_borrowed)
        release();
}

void RDensityInfo::init()
{
    freeAll();
    m_glyphs = static_cast<DensityGlyph*>(systemAlloc(sizeof(DensityGlyph) * kInitialGlyphs, AllocFlags::Zero));
    m_index = static_cast<DensityIndexEntry*>(systemAlloc(sizeof(DensityIndexEntry) * kInitialGlyphs, AllocFlags::Zero));
    m_glyphCapacity = kInitialGlyphs;
    m_glyphCount = 0;
    m_settings = static_cast<GlyphSettings*>(systemAlloc(sizeof(GlyphSettings) * kInitialSettings));
    std::uninitialized_fill_n(m_settings, kInitialSettings, GlyphSettings{});
    m_settingsCapacity = kInitialSettings;
    m_settingsCount = 0;
    m_bound = 0x7fff;
}

void RDensityInfo::reserve(int32_t n)
{
    if (n <= m_glyphCapacity)
        return;
    auto* glyphs = static_cast<DensityGlyph*>(systemAlloc(sizeof(DensityGlyph) * size_t(n)));
    auto* index = static_cast<DensityIndexEntry*>(systemAlloc(sizeof(DensityIndexEntry) * size_t(n)));
    std::uninitialized_fill_n(glyphs, n, DensityGlyph{});
    std::uninitialized_copy_n(m_glyphs, m_glyphCapacity, glyphs);
    for (int32_t i = 0; i < n; ++i) {
        if (i < m_glyphCapacity) {
            index[i].key = m_index[i].key;
            index[i].glyph = m_index[i].glyph ? glyphs + (m_index[i].glyph - m_glyphs) : glyphs + i;
        } else {
            index[i] = DensityIndexEntry{glyphs[i].key, glyphs + i};
        }
    }
    systemFree(m_glyphs);
    systemFree(m_index);
    m_glyphs = glyphs;
    m_index = index;
    m_glyphCapacity = n;
}

void RDensityInfo::addGlyph(const DensityGlyph& glyph, uint16_t settingsIndex)
{
    if (m_glyphCount == m_glyphCapacity)
        reserve(m_glyphCapacity ? m_glyphCapacity * 2 : kFirstGrowth);
    DensityGlyph& record = m_glyphs[m_glyphCount];
    record = glyph;
    record.settingsIndex = settingsIndex;
    m_index[m_glyphCount] = DensityIndexEntry{glyph.key, &record};
    ++m_glyphCount;
}

void RDensityInfo::addGlyphWithSettings(const DensityGlyph& glyph, const GlyphSettings& settings)
{
    for (int32_t i = 0; i < m_settingsCount && i < kMaxSettings; ++i) {
        if (m_settings[i] == settings) {
            addGlyph(glyph, uint16_t(i));
            return;
        }
    }
    if (m_settingsCount == m_settingsCapacity) {
        int32_t grown = m_settingsCapacity ? m_settingsCapacity * 2 : kInitialSettings;
        auto* list = static_cast<GlyphSettings*>(systemAlloc(sizeof(GlyphSettings) * size_t(grown)));
        std::uninitialized_fill_n(list, grown, GlyphSettings{});
        std::copy_n(m_settings, m_settingsCount, list);
        systemFree(m_settings);
        m_settings = list;
        m_settingsCapacity = grown;
    }
    m_settings[m_settingsCount] = settings;
    addGlyph(glyph, m_settingsCount++);
}

void RDensityInfo::releaseImages()
{
    if (m_glyphCount == 0)
        return;
    canvasSpinLock().lock();
    for (int32_t i = 0; i < m_glyphCount; ++i) {
        DensityGlyph& g = m_glyphs[i];
        if (g.cached && g.image && m_renderer)
            m_renderer->releaseImage(g.image);
        g.image = nullptr;
        g.cached = 0;
    }
    canvasSpinLock().unlock();
}

void RDensityInfo::reset()
{
    releaseImages();
    m_outlineGlyphs.clear();
    for (int32_t i = 0; i < m_glyphCapacity; ++i)
        m_index[i].glyph = m_glyphs + i;
    m_glyphCount = 0;
    m_settingsCount = 0;
    resetRowCache();
}

void RDensityInfo::release()
{
    releaseImages();
    m_outlineGlyphs = {};
    freeAll();
}

void RDensityInfo::freeAll()
{
    systemFree(m_glyphs);
    systemFree(m_index);
    systemFree(m_settings);
    for (int i = 0; i < 2; ++i) {
        systemFree(m_workBuffers[i]);
        m_workBuffers[i] = nullptr;
        m_workSizes[i] = 0;
    }
    systemFree(m_active);
    m_active = nullptr;
    m_activeCount = m_activeCapacity = 0;
    resetRowCache();
    m_glyphs = nullptr;
    m_index = nullptr;
    m_settings = nullptr;
    m_glyphCount = m_glyphCapacity = 0;
    m_settingsCount = 0;
    m_settingsCapacity = 0;
}

RDensityInfoClone::RDensityInfoClone(const RDensityInfo& source, TempAlloc* arena)
    : RDensityInfo(source.m_renderer)
{
    m_borrowed = true;
    m_arena = arena;
    if (arena) {
        m_active = static_cast<ActiveGlyph*>(arena->alloc(sizeof(ActiveGlyph) * (kActiveCloneCapacity + 1)));
        m_activeCapacity = m_active ? kActiveCloneCapacity : 0;
    }
    m_glyphs = source.m_glyphs;
    m_glyphCount = source.m_glyphCount;
    m_glyphCapacity = source.m_glyphCapacity;
    m_index = source.m_index;
    m_settings = source.m_settings;
    m_settingsCount = source.m_settingsCount;
    m_settingsCapacity = source.m_settingsCapacity;
    m_bound = source.m_bound;
}

// ---- RColor ----------------------------------------------------------------------------

RColor::RColor(RRaster* raster, bool noThreadSlots)
    : m_raster(raster)
    , m_paintSpan(paintNothing)
    , m_buildSpan(buildNothing)
{
    if (!noThreadSlots) {
        size_t slots = size_t(lookupTables().workerSlotCount);
        m_threadCopies = static_cast<RColorClone**>(systemAlloc(slots * sizeof(RColorClone*), AllocFlags::Zero));
    }
}

RColor::~RColor()
{
    if (m_borrowed)
        return;
    releaseCache();
    freeKindData();
    systemFree(m_threadCopies);
}

RDensityInfo* RColor::densityInfo() const
{
    return (m_kind == kGlyphCoverage || m_kind == kGlyphText) ? static_cast<RDensityInfo*>(m_kindRecord) : nullptr;
}

BitmapFillRecord* RColor::bitmapRecord() const
{
    return m_kind == kBitmap ? static_cast<BitmapFillRecord*>(m_kindRecord) : nullptr;
}

GradientFillRecord* RColor::gradientRecord() const
{
    return m_kind == kGradient ? static_cast<GradientFillRecord*>(m_kindRecord) : nullptr;
}

ProjectedBitmapRecord* RColor::projectedRecord() const
{
    return m_kind == kProjectedBitmap ? static_cast<ProjectedBitmapRecord*>(m_kindRecord) : nullptr;
}

ShaderFillRecord* RColor::shaderRecord() const
{
    return m_kind == kShader ? static_cast<ShaderFillRecord*>(m_kindRecord) : nullptr;
}

void RColor::setKind(Kind kind)
{
    if (kind == m_kind && (kind != kSolid || m_kindRecord))
        return;
    freeKindData();
    switch (kind) {
    case kSolid:
        m_kindRecordSize = uint32_t(solidRecordSize(m_raster));
        m_kindRecord = systemAlloc(m_kindRecordSize, AllocFlags::Zero);
        break;
    case kBitmap:
        m_kindRecord = newRecord<BitmapFillRecord>();
        break;
    case kGradient:
        m_kindRecord = newRecord<GradientFillRecord>();
        break;
    case kGlyphCoverage:
    case kGlyphText: {
        auto* density = ::new (systemAlloc(sizeof(RDensityInfo))) RDensityInfo();
        density->init();
        m_kindRecord = density;
        break;
    }
    case kProjectedBitmap:
        m_kindRecord = newRecord<ProjectedBitmapRecord>();
        break;
    case kShader:
        m_kindRecord = newRecord<ShaderFillRecord>();
        break;
    case kClip:
    case kClear:
        break;
    }
    m_kind = kind;
    if (kind != kSolid)
        m_kindRecordSize = uint32_t(kindRecordSize(kind));
}

void RColor::copyFillFrom(const RColor& source)
{
    releasePrepared();
    switch (source.m_kind) {
    case kBitmap: {
        setKind(kBitmap);
        const BitmapFillRecord& from = *source.bitmapRecord();
        BitmapFillRecord* to = bitmapRecord();
        to->fillType = from.fillType;
        to->bitmap = from.bitmap;
        to->matrix = from.matrix;
        to->transform = from.transform;
        break;
    }
    case kGradient: {
        setKind(kGradient);
        const GradientFillRecord& from = *source.gradientRecord();
        GradientFillRecord* to = gradientRecord();
        to->type = from.type;
        to->matrix = from.matrix;
        to->stops = from.stops;
        to->flags = from.flags;
        to->focal = from.focal;
        break;
    }
    case kProjectedBitmap: {
        setKind(kProjectedBitmap);
        const ProjectedBitmapRecord& from = *source.projectedRecord();
        ProjectedBitmapRecord* to = projectedRecord();
        to->bitmap = from.bitmap;
        to->fillType = from.fillType;
        to->quality = from.quality;
        to->transform = from.transform;
        to->mapping = from.mapping;
        to->normalised = from.normalised;
        break;
    }
    case kShader: {
        setKind(kShader);
        const ShaderFillRecord& from = *source.shaderRecord();
        ShaderFillRecord* to = shaderRecord();
        to->matrix = from.matrix;
        to->transform = from.transform;
        to->job = from.job;
        break;
    }
    case kClip:
    case kClear:
        setKind(Kind(source.m_kind));
        break;
    default:
        // A solid colour's pattern is made again when the copy is prepared.
        setKind(kSolid);
        break;
    }
    m_blend = source.m_blend;
    m_colour = source.m_colour;
}

void RColor::setSolid(uint32_t argb, const ColorTransform* transform)
{
    setKind(kSolid);
    int32_t lanes[4] = {int32_t(argb & 0xff), int32_t((argb >> 8) & 0xff), int32_t((argb >> 16) & 0xff),
                        int32_t(argb >> 24)};
    if (transform && transform->flags != 0) {
        const int32_t multipliers[4] = {transform->blueMultiplier, transform->greenMultiplier,
                                        transform->redMultiplier, transform->alphaMultiplier};
        const int32_t offsets[4] = {transform->blueOffset, transform->greenOffset, transform->redOffset,
                                    transform->alphaOffset};
        bool multiply = (transform->flags & ColorTransform::kHasMultiply) != 0;
        for (int i = 0; i < 4; ++i)
            lanes[i] = clampByte(multiply ? offsets[i] + (lanes[i] * multipliers[i] >> 8) : lanes[i] + offsets[i]);
    }
    int32_t alpha = lanes[3];
    if (alpha == 255) {
        m_blend = 0;
    } else {
        for (int i = 0; i < 3; ++i)
            lanes[i] = lanes[i] * (alpha + 1) >> 8;
        m_blend = 1;
    }
    m_colour = RPixel{uint16_t(lanes[0]), uint16_t(lanes[1]), uint16_t(lanes[2]), uint16_t(alpha)};
}

void RColor::setBitmap(const ColorTransform& styleTransform, RBitmapSource* bitmap, const MATRIX& matrix,
                       bool clipped, bool smooth)
{
    if (!bitmap) {
        setSolid(0, nullptr);
        return;
    }
    releasePrepared();
    setKind(kBitmap);
    BitmapFillRecord* record = bitmapRecord();
    record->bitmap = bitmap;
    record->matrix = matrix;
    record->transform = styleTransform;
    record->fillType = uint16_t(0x40 | (clipped ? 1 : 0) | (smooth ? 0 : 2));
    bool reducesAlpha = styleTransform.flags != 0 &&
                        (styleTransform.alphaMultiplier < 256 || styleTransform.alphaOffset < 0);
    m_blend = (bitmap->hasAlpha() || reducesAlpha) ? 1 : 0;
}

void RColor::setShader(const ColorTransform& styleTransform, const MATRIX& matrix, ShaderJob* job)
{
    setKind(kShader);
    ShaderFillRecord* record = shaderRecord();
    record->matrix = matrix;
    record->transform = styleTransform;
    record->job = job;
    if (job)
        job->prepareForPixelInput();
    m_blend = 1;
}

void RColor::shaderSpan(int32_t x0, int32_t x1, RPixel* out)
{
    ShaderFillRecord* record = shaderRecord();
    int32_t count = x1 - x0;
    if (!record || count <= 0)
        return;
    int32_t u = 0;
    int32_t v = 0;
    painterTables().pointTransform(record->inverse, x0 << 16, m_raster->m_y << 16, &u, &v);
    u += record->offsetX;
    v += record->offsetY;
    if (record->job) {
        const float scale = 1.0f / 65536.0f;
        float du = float(record->inverse._fixed.a) * scale;
        float dv = float(record->inverse._fixed.b) * scale;
        float fu = float(u) * scale - 0.5f;
        float fv = float(v) * scale - 0.5f;
        int32_t grouped = count & ~3;
        if (grouped)
            record->job->shadePixels(fu, fv, du, dv, grouped, out);
        if (count & 3)
            record->job->shadePixels(fu + du * float(grouped), fv + dv * float(grouped), du, dv, count & 3,
                                     out + grouped);
    }
    if (record->transformTable)
        applyColourTransform(*record->transformTable, out, count);
}

void RColor::shaderPixel(int32_t x)
{
    RPixel pixel;
    shaderSpan(x, x + 1, &pixel);
    m_colour = pixel;
}

RColor* RColor::getThreadCopy(RRaster* raster)
{
    int32_t slot = raster->m_workerSlot;
    if (slot < 0 || !m_threadCopies)
        return this;
    if (RColorClone* copy = m_threadCopies[slot])
        return copy;
    TempAlloc* arena = raster->m_tempAlloc;
    if (!arena)
        return nullptr;
    void* kindRecord = nullptr;
    if (size_t size = copiedRecordSize(m_kind); size && m_kindRecord) {
        if (!(kindRecord = arena->alloc(size)))
            return nullptr;
    }
    void* groupRecord = nullptr;
    if (m_groupRecord && !(groupRecord = arena->alloc(sizeof(GroupRecord))))
        return nullptr;
    // A copy is painted inside its clip parent's own copy for the same band; without
    // one there is no copy at all, rather than one painted unclipped.
    RColor* clipParent = m_clipParent;
    if (hasClipParent() && !(clipParent = m_clipParent->getThreadCopy(raster)))
        return nullptr;
    auto* copy = new (*arena) RColorClone(*this, raster, clipParent, kindRecord, groupRecord);
    m_threadCopies[slot] = copy;
    return copy;
}

void RColor::dropThreadCopies(bool recursive)
{
    for (RColor* colour = this; colour; colour = colour->hasClipParent() ? colour->m_clipParent : nullptr) {
        if (colour->m_threadCopies)
            std::fill_n(colour->m_threadCopies, lookupTables().workerSlotCount, nullptr);
        if (!recursive)
            break;
    }
}

void RColor::releasePrepared()
{
    if (!(m_flags & kPrepared))
        return;
    m_flags = uint8_t(m_flags & ~kPrepared);
    if (!m_kindRecord)
        return;
    auto freeTable = [](ColourTransformTable*& table) {
        systemFree(table);
        table = nullptr;
    };
    switch (m_kind) {
    case kBitmap: {
        BitmapFillRecord* record = bitmapRecord();
        if (record->lockHandle)
            record->lockHandle->unlock();
        record->lockHandle = nullptr;
        record->source = RBitmapPixels{};
        record->samplers[0] = record->samplers[1] = nullptr;
        systemFree(record->buffer);
        record->buffer = nullptr;
        freeTable(record->transformTable);
        break;
    }
    case kGlyphCoverage:
    case kGlyphText:
        densityInfo()->release();
        break;
    case kGradient: {
        GradientFillRecord* record = gradientRecord();
        if (record->ramp && record->rampSource)
            record->rampSource->releaseRamp(record->ramp);
        record->ramp = nullptr;
        record->rampSource = nullptr;
        break;
    }
    case kProjectedBitmap: {
        ProjectedBitmapRecord* record = projectedRecord();
        if (record->lockHandle)
            record->lockHandle->unlock();
        record->lockHandle = nullptr;
        record->source = RBitmapPixels{};
        record->sampler = nullptr;
        freeTable(record->transformTable);
        break;
    }
    case kShader: {
        ShaderFillRecord* record = shaderRecord();
        if (record->job)
            record->job->dropOutput();
        systemFree(record->buffer);
        record->buffer = nullptr;
        freeTable(record->transformTable);
        break;
    }
    default:
        break;
    }
}

void RColor::freeGroupRecord()
{
    if (!m_groupRecord)
        return;
    for (GroupLevel& level : m_groupRecord->levels)
        systemFree(level.transformTable);
    systemFree(m_groupRecord);
    m_groupRecord = nullptr;
}

void RColor::setGroupLevels(const RRaster& raster, const GroupLevel* levels, int32_t count)
{
    freeGroupRecord();
    count = std::min(count, kMaxGroupLevels);
    if (count <= 0)
        return;
    auto* group = ::new (systemAlloc(sizeof(GroupRecord), AllocFlags::Zero)) GroupRecord;
    group->levelCount = uint8_t(count);
    for (int32_t i = 0; i < count; ++i) {
        GroupLevel& level = group->levels[i];
        level.groupId = levels[i].groupId;
        level.blendMode = levels[i].blendMode;
        level.transform = levels[i].transform;
        level.shader = levels[i].shader;
        // Made here, on the thread that adds shapes: band copies share it read-only.
        level.transformTable = buildColourTransformTable(raster, level.transform, true).release();
    }
    m_groupRecord = group;
}

void RColor::releaseCache()
{
    releasePrepared();
    freeGroupRecord();
    dropThreadCopies(false);
}

void RColor::freeKindData()
{
    releasePrepared();
    if (RDensityInfo* density = densityInfo()) {
        density->~RDensityInfo();
        systemFree(density);
    } else {
        systemFree(m_kindRecord);
    }
    m_kindRecord = nullptr;
    m_kindRecordSize = 0;
    systemFree(m_auxBuffer);
    m_auxBuffer = nullptr;
}

// ---- RColorClone -----------------------------------------------------------------------

RColorClone::RColorClone(const RColor& source, RRaster* band, RColor* clipParent, void* kindRecord,
                         void* groupRecord)
    : RColor(band, true)
{
    m_borrowed = true;
    m_stamp = kNoPosition;
    m_order = source.m_order;
    // A solid colour's value is the colour; the other kinds' is the last pixel worked
    // out, which the source's own band may be writing now: the copy works out its own.
    if (source.m_kind == kSolid || source.m_kind == kClip || source.m_kind == kClear)
        m_colour = source.m_colour;
    m_blend = source.m_blend;
    // A copy starts outside its band's colour stack, whatever the source's stack holds.
    m_coverage = 0;
    m_kind = source.m_kind;
    m_flags = source.m_flags;
    m_link = source.m_link;
    m_shapeLink = source.m_shapeLink;
    m_paintSpan = source.m_paintSpan;
    m_buildSpan = source.m_buildSpan;
    m_auxBuffer = source.m_auxBuffer;
    m_clipParent = clipParent;
    m_kindRecord = source.m_kindRecord;
    m_kindRecordSize = source.m_kindRecordSize;
    if (kindRecord) {
        if (source.densityInfo())
            m_kindRecord = ::new (kindRecord) RDensityInfoClone(*source.densityInfo(), band->m_tempAlloc);
        else
            m_kindRecord = std::memcpy(kindRecord, source.m_kindRecord, copiedRecordSize(source.m_kind));
    }
    if (groupRecord) {
        auto* group = static_cast<GroupRecord*>(std::memcpy(groupRecord, source.m_groupRecord, sizeof(GroupRecord)));
        group->levelCount = std::min<uint8_t>(group->levelCount, kMaxGroupLevels);
        for (GroupLevel& level : group->levels)
            level.shader = nullptr;
        m_groupRecord = group;
    }
}

} // namespace render
