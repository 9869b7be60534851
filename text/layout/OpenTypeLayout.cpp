#include "text/layout/OpenTypeLayout.h"

#include <new>

namespace cts {

namespace {

uint32_t u16(ApplyContext* ctx, uint64_t offset)
{
    return ctx->table->readU16(ctx->err, offset);
}

int32_t s16(ApplyContext* ctx, uint64_t offset)
{
    return ctx->table->readS16(ctx->err, offset);
}

bool failed(ApplyContext* ctx)
{
    return *ctx->err != 0;
}

// Positions matched by a rule: 64 inline, more through the allocator.
struct PositionBuffer {
    int32_t inline_[64];
    int32_t* data = inline_;
    int32_t capacity = 64;
    Allocator* allocator = nullptr;

    explicit PositionBuffer(Allocator* a) : allocator(a) {}
    ~PositionBuffer()
    {
        if (data != inline_)
            releaseBytes(allocator, data);
    }
    bool reserve(ApplyContext* ctx, int32_t n)
    {
        if (n <= capacity)
            return true;
        auto* grown = static_cast<int32_t*>(allocateBytes(allocator, sizeof(int32_t) * size_t(n)));
        if (!grown) {
            setError(ctx->err, kLayoutPositionMemory);
            return false;
        }
        if (data != inline_)
            releaseBytes(allocator, data);
        data = grown;
        capacity = n;
        return true;
    }
};

bool askFilter(ApplyContext* ctx, const int32_t* positions, int32_t n)
{
    if (!ctx->filter)
        return true;
    return ctx->filter(ctx->filterRecord, ctx->store, positions, n, ctx->featureIndexes, ctx->featureIndexCount) != 0;
}

uint32_t gdefClass(ApplyContext* ctx, uint32_t glyph)
{
    if (!ctx->gdef)
        return 0;
    uint32_t classDef = ctx->gdef->readU16(ctx->err, 4);
    return classDef ? classOf(ctx->gdef, ctx->err, classDef, glyph) : 0;
}

void countChanged(ApplyContext* ctx, int32_t change)
{
    ctx->rangeEnd += change;
    ctx->textEnd += change;
}

// The next atom after `from` that the current LookupFlag does not skip, before `limit`;
// -1 when there is none.
int32_t nextUnskipped(ApplyContext* ctx, int32_t from, int32_t limit)
{
    for (int32_t p = from + 1; p < limit; ++p)
        if (!skipByLookupFlag(ctx, ctx->lookupFlag, p))
            return p;
    return -1;
}

} // namespace

int32_t coverageIndex(TableReader* table, ErrorCell* err, uint64_t offset, uint32_t glyph)
{
    uint32_t format = table->readU16(err, offset);
    uint32_t count = table->readU16(err, offset + 2);
    if (*err)
        return -1;
    if (format == 1) {
        int64_t lo = 0, hi = int64_t(count) - 1;
        while (lo <= hi) {
            int64_t mid = (lo + hi) / 2;
            uint32_t g = table->readU16(err, offset + 4 + 2 * uint64_t(mid));
            if (*err)
                return -1;
            if (g == glyph)
                return int32_t(mid);
            if (g < glyph)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return -1;
    }
    if (format == 2) {
        int64_t lo = 0, hi = int64_t(count) - 1;
        while (lo <= hi) {
            int64_t mid = (lo + hi) / 2;
            uint64_t record = offset + 4 + 6 * uint64_t(mid);
            uint32_t start = table->readU16(err, record);
            uint32_t end = table->readU16(err, record + 2);
            if (*err)
                return -1;
            if (glyph < start)
                hi = mid - 1;
            else if (glyph > end)
                lo = mid + 1;
            else
                return int32_t(table->readU16(err, record + 4) + (glyph - start));
        }
        return -1;
    }
    setError(err, kLayoutUnsupportedCoverage);
    return -1;
}

uint32_t classOf(TableReader* table, ErrorCell* err, uint64_t offset, uint32_t glyph)
{
    uint32_t format = table->readU16(err, offset);
    if (*err)
        return 0;
    if (format == 1) {
        uint32_t start = table->readU16(err, offset + 2);
        uint32_t count = table->readU16(err, offset + 4);
        if (glyph < start || glyph - start >= count)
            return 0;
        return table->readU16(err, offset + 6 + 2 * uint64_t(glyph - start));
    }
    if (format == 2) {
        uint32_t count = table->readU16(err, offset + 2);
        int64_t lo = 0, hi = int64_t(count) - 1;
        while (lo <= hi && !*err) {
            int64_t mid = (lo + hi) / 2;
            uint64_t record = offset + 4 + 6 * uint64_t(mid);
            uint32_t start = table->readU16(err, record);
            uint32_t end = table->readU16(err, record + 2);
            if (glyph < start)
                hi = mid - 1;
            else if (glyph > end)
                lo = mid + 1;
            else
                return table->readU16(err, record + 4);
        }
        return 0;
    }
    setError(err, kLayoutUnsupportedClassDef);
    return 0;
}

void layoutLoadFeature(TableReader* reader, ErrorCell* err, Allocator* allocator, uint32_t featureList,
                       uint32_t index, FeatureEntry* entry)
{
    *entry = FeatureEntry{};
    uint32_t count = reader->readU16(err, featureList);
    if (*err || index >= count)
        return;
    uint64_t record = featureList + 2 + 6 * uint64_t(index);
    entry->tag = reader->readU32(err, record);
    uint64_t feature = featureList + uint64_t(reader->readU16(err, record + 4));
    uint32_t lookups = reader->readU16(err, feature + 2);
    if (*err || lookups == 0)
        return;
    auto* indexes = static_cast<uint16_t*>(allocateBytes(allocator, sizeof(uint16_t) * lookups));
    if (!indexes) {
        setError(err, kLayoutLookupIndexMemory);
        return;
    }
    for (uint32_t k = 0; k < lookups; ++k) {
        uint16_t value = reader->readU16(err, feature + 4 + 2 * uint64_t(k));
        // Insertion sort: fonts that list them out of order are rare.
        uint32_t at = k;
        while (at > 0 && indexes[at - 1] > value) {
            indexes[at] = indexes[at - 1];
            --at;
        }
        indexes[at] = value;
    }
    entry->lookupCount = uint16_t(lookups);
    entry->lookups = indexes;
}

void layoutReleaseFeatures(LangSysFeatures* features)
{
    if (!features)
        return;
    Allocator* allocator = features->allocator;
    for (uint32_t k = 0; k < features->count; ++k)
        releaseBytes(allocator, features->features[k].lookups);
    releaseBytes(allocator, features->features);
    releaseBytes(allocator, features);
}

LangSysFeatures* layoutSelectFeatures(Font* font, ErrorCell* err, Allocator* allocator, uint32_t table,
                                      uint32_t script, uint32_t language, const uint32_t* requested,
                                      uint32_t requestedCount)
{
    TableReader* reader = !font ? nullptr : table == kTagGSUB ? font->gsubTable : table == kTagGPOS ? font->gposTable : nullptr;
    if (!reader || !allocator) {
        setError(err, kLayoutSelectArguments);
        return nullptr;
    }
    void* block = allocateBytes(allocator, sizeof(LangSysFeatures));
    if (!block) {
        setError(err, kLayoutSelectMemory);
        return nullptr;
    }
    auto* selection = new (block) LangSysFeatures;
    selection->allocator = allocator;
    selection->script = script;
    selection->language = language;
    uint32_t scriptList = reader->readU16(err, 4);
    uint32_t featureList = reader->readU16(err, 6);
    selection->lookupList = reader->readU16(err, 8);

    uint64_t langSys = 0;
    uint32_t scriptCount = reader->readU16(err, scriptList);
    uint64_t scriptTable = 0;
    uint64_t fallback = 0;
    for (uint32_t k = 0; k < scriptCount && !*err; ++k) {
        uint64_t record = scriptList + 2 + 6 * uint64_t(k);
        uint32_t tag = reader->readU32(err, record);
        uint64_t offset = scriptList + uint64_t(reader->readU16(err, record + 4));
        if (tag == script && !scriptTable)
            scriptTable = offset;
        if (tag == kTagDFLT)
            fallback = offset;
    }
    if (!scriptTable)
        scriptTable = fallback;
    if (scriptTable && !*err) {
        if (language != kTagDflt) {
            uint32_t langCount = reader->readU16(err, scriptTable + 2);
            for (uint32_t k = 0; k < langCount && !*err; ++k) {
                uint64_t record = scriptTable + 4 + 6 * uint64_t(k);
                if (reader->readU32(err, record) != language)
                    continue;
                uint32_t offset = reader->readU16(err, record + 4);
                if (offset)
                    langSys = scriptTable + offset;
                break;
            }
        }
        if (!langSys) {
            uint32_t offset = reader->readU16(err, scriptTable);
            if (offset)
                langSys = scriptTable + offset;
        }
    }

    uint32_t featureCount = langSys ? reader->readU16(err, langSys + 4) : 0;
    bool wantsVert = false;
    for (uint32_t k = 0; k < requestedCount; ++k)
        wantsVert |= requested[k] == kTagVert;
    bool trueType = font->locaTable && font->glyfTable;
    if (*err) {
        layoutReleaseFeatures(selection);
        return nullptr;
    }
    size_t slots = size_t(featureCount) + 1;
    selection->features = static_cast<FeatureEntry*>(allocateBytes(allocator, sizeof(FeatureEntry) * slots));
    if (!selection->features) {
        setError(err, kLayoutFeatureArrayMemory);
        layoutReleaseFeatures(selection);
        return nullptr;
    }
    bool listsVert = false;
    for (uint32_t k = 0; k < featureCount && !*err; ++k) {
        uint32_t index = reader->readU16(err, langSys + 6 + 2 * uint64_t(k));
        FeatureEntry* entry = &selection->features[selection->count];
        layoutLoadFeature(reader, err, allocator, featureList, index, entry);
        listsVert |= entry->tag == kTagVert;
        ++selection->count;
    }
    if (table == kTagGSUB && trueType && wantsVert && !listsVert && !*err) {
        uint32_t count = reader->readU16(err, featureList);
        for (uint32_t k = 0; k < count && !*err; ++k) {
            if (reader->readU32(err, featureList + 2 + 6 * uint64_t(k)) != kTagVert)
                continue;
            layoutLoadFeature(reader, err, allocator, featureList, k, &selection->features[selection->count]);
            ++selection->count;
            break;
        }
    }
    if (*err) {
        layoutReleaseFeatures(selection);
        return nullptr;
    }
    return selection;
}

void layoutReleaseLookups(LookupSequence* sequence)
{
    if (!sequence)
        return;
    releaseBytes(sequence->allocator, sequence->offsets);
    releaseBytes(sequence->allocator, sequence->featureIndexes);
    releaseBytes(sequence->allocator, sequence);
}

LookupSequence* layoutCollectLookups(TableReader* reader, ErrorCell* err, const LangSysFeatures* features,
                                     const uint32_t* requested, uint32_t requestedCount)
{
    if (!features || !features->allocator || !reader) {
        setError(err, kLayoutCollectArguments);
        return nullptr;
    }
    Allocator* allocator = features->allocator;
    void* block = allocateBytes(allocator, sizeof(LookupSequence));
    if (!block) {
        setError(err, kLayoutCollectMemory);
        return nullptr;
    }
    auto* sequence = new (block) LookupSequence;
    sequence->allocator = allocator;
    uint32_t total = 0;
    for (uint32_t j = 0; j < requestedCount; ++j) {
        if (!requested[j])
            continue;
        for (uint32_t k = 0; k < features->count; ++k)
            if (features->features[k].tag == requested[j]) {
                total += features->features[k].lookupCount;
                break;
            }
    }
    if (total == 0)
        return sequence;
    auto* lookups = static_cast<uint32_t*>(allocateBytes(allocator, sizeof(uint32_t) * total));
    sequence->featureIndexes = static_cast<uint32_t*>(allocateBytes(allocator, sizeof(uint32_t) * total));
    if (!lookups || !sequence->featureIndexes) {
        setError(err, kLayoutCollectPairsMemory);
        releaseBytes(allocator, lookups);
        layoutReleaseLookups(sequence);
        return nullptr;
    }
    uint32_t filled = 0;
    for (uint32_t j = 0; j < requestedCount; ++j) {
        if (!requested[j])
            continue;
        for (uint32_t k = 0; k < features->count; ++k) {
            const FeatureEntry& entry = features->features[k];
            if (entry.tag != requested[j])
                continue;
            for (uint32_t l = 0; l < entry.lookupCount; ++l) {
                // Stable insertion by lookup index.
                uint32_t at = filled++;
                while (at > 0 && lookups[at - 1] > entry.lookups[l]) {
                    lookups[at] = lookups[at - 1];
                    sequence->featureIndexes[at] = sequence->featureIndexes[at - 1];
                    --at;
                }
                lookups[at] = entry.lookups[l];
                sequence->featureIndexes[at] = j;
            }
            break;
        }
    }
    sequence->offsets = static_cast<uint32_t*>(allocateBytes(allocator, sizeof(uint32_t) * total));
    if (!sequence->offsets) {
        setError(err, kLayoutCollectOffsetsMemory);
        releaseBytes(allocator, lookups);
        layoutReleaseLookups(sequence);
        return nullptr;
    }
    uint32_t lookupList = features->lookupList;
    uint32_t lookupCount = reader->readU16(err, lookupList);
    for (uint32_t k = 0; k < filled; ++k) {
        // A lookup index past the list names nothing.
        if (lookups[k] >= lookupCount)
            continue;
        sequence->offsets[sequence->count] = lookupList + reader->readU16(err, lookupList + 2 + 2 * uint64_t(lookups[k]));
        sequence->featureIndexes[sequence->count] = sequence->featureIndexes[k];
        ++sequence->count;
    }
    releaseBytes(allocator, lookups);
    return sequence;
}

bool skipByLookupFlag(ApplyContext* ctx, uint32_t flag, int32_t position)
{
    if (!ctx->gdef || flag == 0)
        return false;
    uint32_t glyph = ctx->store->code(position);
    uint32_t cls = gdefClass(ctx, glyph);
    if (((flag & 2) && cls == 1) || ((flag & 4) && cls == 2) || ((flag & 8) && cls == 3))
        return true;
    uint32_t markType = flag >> 8;
    if (markType && cls == 3) {
        uint32_t markClassDef = ctx->gdef->readU16(ctx->err, 10);
        if (!markClassDef)
            return true;
        return classOf(ctx->gdef, ctx->err, markClassDef, glyph) != markType;
    }
    return false;
}

void applyValueRecord(ApplyContext* ctx, int32_t position, uint32_t format, uint64_t offset)
{
    int32_t values[4] = {0, 0, 0, 0};
    uint64_t at = offset;
    for (uint32_t bit = 0; bit < 4; ++bit)
        if (format & (1u << bit)) {
            values[bit] = s16(ctx, at);
            at += 2;
        }
    if (failed(ctx) || (values[0] == 0 && values[1] == 0 && values[2] == 0 && values[3] == 0))
        return;
    AtomStore* store = ctx->store;
    store->addXPlacement(position, values[0]);
    store->addYPlacement(position, values[1]);
    store->addAdvance(position, values[2]);
    store->addYAdvance(position, values[3]);
    if (values[1] != 0)
        store->set_isMark(position, 0);
}

namespace {

uint32_t valueRecordSize(uint32_t format)
{
    return 2 * uint32_t(__builtin_popcount(format & 0xFF));
}

bool readAnchor(ApplyContext* ctx, uint64_t offset, int32_t* x, int32_t* y)
{
    uint32_t format = u16(ctx, offset);
    if (failed(ctx))
        return false;
    if (format < 1 || format > 3) {
        setError(ctx->err, kLayoutUnsupportedAnchor);
        return false;
    }
    *x = s16(ctx, offset + 2);
    *y = s16(ctx, offset + 4);
    return !failed(ctx);
}

} // namespace

bool readAnchorPair(ApplyContext* ctx, uint64_t first, uint64_t second, int32_t* x1, int32_t* y1, int32_t* x2,
                    int32_t* y2)
{
    return readAnchor(ctx, first, x1, y1) && readAnchor(ctx, second, x2, y2);
}

void positionAttachment(ApplyContext* ctx, AttachmentKind kind, int32_t first, int32_t second, int32_t x1,
                        int32_t y1, int32_t x2, int32_t y2)
{
    AtomStore* s = ctx->store;
    if (kind == kAttachMark) {
        int32_t dx = x1 - x2 + s->xPlacement(first) - s->xPlacement(second);
        int32_t dy = y1 - y2 + s->yPlacement(first) - s->yPlacement(second);
        if ((s->bidiLevel(first) & 1) == 0) {
            for (int32_t k = first; k < second; ++k) {
                dx -= s->atoms[k].advance;
                dy -= s->yAdvance(k);
            }
        } else {
            for (int32_t k = first + 1; k <= second; ++k) {
                dx += s->atoms[k].advance;
                dy += s->yAdvance(k);
            }
        }
        s->addXPlacement(second, dx);
        s->addYPlacement(second, dy);
        s->set_isMark(second, 0);
    } else {
        auto set = [s](int32_t i, int32_t xPl, int32_t yPl, int32_t adv, int32_t yAdv) {
            s->set_xPlacement(i, xPl);
            s->set_yPlacement(i, yPl);
            s->atoms[i].advance = adv;
            s->set_yAdvance(i, yAdv);
        };
        int32_t xPl1 = s->xPlacement(first), yPl1 = s->yPlacement(first);
        int32_t xPl2 = s->xPlacement(second), yPl2 = s->yPlacement(second);
        int32_t adv1 = s->atoms[first].advance, adv2 = s->atoms[second].advance;
        int32_t yAdv1 = s->yAdvance(first), yAdv2 = s->yAdvance(second);
        if ((s->bidiLevel(first) & 1) == 0) {
            set(first, xPl1, yPl1, x1 + xPl1, y1 - yPl1);
            set(second, -x2, -y2, adv2 - xPl2 - x2, yAdv2 - yPl2 - y2);
        } else {
            set(first, -x1, -y1, adv1 - xPl1 - x1, yAdv1 + y1 - yPl1);
            set(second, xPl2, yPl2, x2 + xPl2, y2 + yPl2);
        }
        s->set_isMark((ctx->lookupFlag & 1) ? first : second, 0);
    }
    for (int32_t k = first + 1; k <= second; ++k)
        s->set_markChain(k, 1);
}

uint32_t fontHasLegacyBacktrackOrder(Font* font)
{
    // No font is treated as made by the tool whose chained rules list their backtrack
    // coverages the other way round; the answer is cached like a computed one.
    if (font && font->fontTool < 0)
        font->fontTool = 0;
    return 0;
}

namespace {

// GSUB handlers.

SubtableResult gsubSingle(ApplyContext* ctx, uint32_t format)
{
    int32_t pos = ctx->position;
    uint32_t glyph;
    if (format == 1) {
        glyph = (ctx->store->code(pos) + u16(ctx, ctx->subtable + 4)) & 0xFFFF;
    } else {
        uint32_t count = u16(ctx, ctx->subtable + 4);
        if (uint32_t(ctx->coverageIndex) >= count)
            return {};
        glyph = u16(ctx, ctx->subtable + 6 + 2 * uint64_t(ctx->coverageIndex));
    }
    if (failed(ctx) || !askFilter(ctx, &pos, 1))
        return {};
    ctx->store->set_code(pos, glyph);
    return {1, pos + 1, 0};
}

SubtableResult gsubMultiple(ApplyContext* ctx)
{
    int32_t pos = ctx->position;
    uint32_t count = u16(ctx, ctx->subtable + 4);
    if (uint32_t(ctx->coverageIndex) >= count)
        return {};
    uint64_t sequence = ctx->subtable + u16(ctx, ctx->subtable + 6 + 2 * uint64_t(ctx->coverageIndex));
    uint32_t glyphs = u16(ctx, sequence);
    if (failed(ctx))
        return {};
    if (glyphs == 0) {
        // Glyphs are never deleted.
        setError(ctx->err, kLayoutEmptySequence);
        return {};
    }
    if (ctx->rangeEnd - ctx->rangeStart + int32_t(glyphs) - 1 > ctx->growthLimit)
        return {};
    if (!askFilter(ctx, &pos, 1))
        return {};
    uint32_t inline_[64];
    uint32_t* codes = inline_;
    if (glyphs > 64) {
        codes = static_cast<uint32_t*>(allocateBytes(ctx->allocator, sizeof(uint32_t) * glyphs));
        if (!codes) {
            setError(ctx->err, kLayoutSequenceMemory);
            return {};
        }
    }
    for (uint32_t k = 0; k < glyphs; ++k)
        codes[k] = u16(ctx, sequence + 2 + 2 * uint64_t(k));
    SubtableResult result{};
    if (!failed(ctx)) {
        int32_t before = ctx->store->count;
        ctx->store->expand(pos, codes, int32_t(glyphs));
        if (ctx->store->count == before + int32_t(glyphs) - 1) {
            countChanged(ctx, int32_t(glyphs) - 1);
            result = {1, pos + int32_t(glyphs), int32_t(glyphs) - 1};
        }
    }
    if (codes != inline_)
        releaseBytes(ctx->allocator, codes);
    return result;
}

SubtableResult gsubAlternate(ApplyContext* ctx)
{
    int32_t pos = ctx->position;
    uint32_t count = u16(ctx, ctx->subtable + 4);
    if (uint32_t(ctx->coverageIndex) >= count)
        return {};
    uint64_t set = ctx->subtable + u16(ctx, ctx->subtable + 6 + 2 * uint64_t(ctx->coverageIndex));
    if (u16(ctx, set) == 0 || failed(ctx))
        return {};
    uint32_t glyph = u16(ctx, set + 2);
    if (failed(ctx) || !askFilter(ctx, &pos, 1))
        return {};
    ctx->store->set_code(pos, glyph);
    return {1, pos + 1, 0};
}

SubtableResult gsubLigature(ApplyContext* ctx)
{
    int32_t pos = ctx->position;
    AtomStore* s = ctx->store;
    uint32_t setCount = u16(ctx, ctx->subtable + 4);
    if (uint32_t(ctx->coverageIndex) >= setCount)
        return {};
    uint64_t set = ctx->subtable + u16(ctx, ctx->subtable + 6 + 2 * uint64_t(ctx->coverageIndex));
    uint32_t ligatures = u16(ctx, set);
    PositionBuffer positions(ctx->allocator);
    for (uint32_t l = 0; l < ligatures && !failed(ctx); ++l) {
        uint64_t ligature = set + u16(ctx, set + 2 + 2 * uint64_t(l));
        uint32_t glyph = u16(ctx, ligature);
        uint32_t components = u16(ctx, ligature + 2);
        if (components == 0 || failed(ctx))
            continue;
        if (!positions.reserve(ctx, int32_t(components)))
            return {};
        // Match the components after the first, passing over skipped atoms.
        positions.data[0] = pos;
        bool passed = false;
        bool matched = true;
        int32_t p = pos;
        for (uint32_t k = 1; k < components && matched; ++k) {
            int32_t q = p + 1;
            while (q < ctx->rangeEnd && skipByLookupFlag(ctx, ctx->lookupFlag, q)) {
                passed = true;
                ++q;
            }
            if (q >= ctx->rangeEnd || s->code(q) != u16(ctx, ligature + 4 + 2 * uint64_t(k - 1))) {
                matched = false;
                break;
            }
            positions.data[k] = q;
            p = q;
        }
        if (!matched || failed(ctx) || !askFilter(ctx, positions.data, int32_t(components)))
            continue;
        int32_t n = int32_t(components);
        int32_t last = positions.data[n - 1];
        bool isLigature = gdefClass(ctx, glyph) == 2;
        // The marks after each component learn which component they belong to.
        uint32_t sum = 0;
        uint32_t total = 0;
        for (int32_t k = 0; k < n; ++k) {
            int32_t limit = k + 1 < n ? positions.data[k + 1] : ctx->rangeEnd;
            for (int32_t m = positions.data[k] + 1; m < limit && gdefClass(ctx, s->code(m)) == 3; ++m) {
                if (!isLigature)
                    s->set_glyphClass(m, 0);
                else if (s->glyphClass(m) + sum <= 0xFFFE)
                    s->set_glyphClass(m, uint16_t(s->glyphClass(m) + sum));
            }
            sum += s->componentCount(positions.data[k]);
        }
        total = sum;
        if (passed)
            s->replaceList(positions.data, n, glyph);
        else
            s->replaceRange(pos, last + 1, glyph);
        if (s->error)
            return {};
        uint32_t count = isLigature ? total : 1;
        if (count < 0xFFFF)
            s->set_componentCount(pos, uint16_t(count));
        countChanged(ctx, 1 - n);
        return {1, last + 1 - (n - 1), 1 - n};
    }
    return {};
}

// Context matching.

enum MatchKind { kMatchGlyph, kMatchClass, kMatchCoverage };

struct MatchSet {
    MatchKind kind = kMatchGlyph;
    // The array of glyphs, classes or Coverage offsets.
    uint64_t values = 0;
    uint32_t count = 0;
    // The ClassDef for classes; the base Coverage offsets are relative to.
    uint64_t base = 0;
};

bool matchesAt(ApplyContext* ctx, const MatchSet& set, uint32_t k, int32_t position)
{
    uint32_t value = u16(ctx, set.values + 2 * uint64_t(k));
    uint32_t glyph = ctx->store->code(position);
    switch (set.kind) {
    case kMatchGlyph:
        return glyph == value;
    case kMatchClass:
        return classOf(ctx->table, ctx->err, set.base, glyph) == value;
    case kMatchCoverage:
        return coverageIndex(ctx->table, ctx->err, set.base + value, glyph) >= 0;
    }
    return false;
}

SubtableResult applyNestedLookups(ApplyContext* ctx, const int32_t* positions, int32_t inputCount, uint64_t records,
                                  uint32_t recordCount)
{
    int32_t last = positions[inputCount - 1];
    int32_t total = 0;
    uint32_t lookupCount = u16(ctx, ctx->lookupList);
    for (uint32_t r = 0; r < recordCount && !failed(ctx); ++r) {
        uint32_t sequenceIndex = u16(ctx, records + 4 * uint64_t(r));
        uint32_t lookupIndex = u16(ctx, records + 4 * uint64_t(r) + 2);
        if (failed(ctx) || sequenceIndex >= uint32_t(inputCount) || lookupIndex >= lookupCount)
            continue;
        // Recorded positions are not renumbered after a change of the atom count; one
        // that now lies past the context is skipped.
        int32_t at = positions[sequenceIndex];
        if (at > last + total || at >= ctx->store->count)
            continue;
        if (ctx->depth >= kMaxNestedLookups || ctx->nestedBudget == 0)
            continue;
        --ctx->nestedBudget;
        uint64_t lookup = ctx->lookupList + u16(ctx, ctx->lookupList + 2 + 2 * uint64_t(lookupIndex));
        uint32_t type = u16(ctx, lookup);
        uint32_t flag = u16(ctx, lookup + 2);
        uint32_t subtables = u16(ctx, lookup + 4);
        if (failed(ctx) || skipByLookupFlag(ctx, flag, at))
            continue;
        uint32_t savedFlag = ctx->lookupFlag;
        int32_t savedPosition = ctx->position;
        int32_t savedCoverage = ctx->coverageIndex;
        uint32_t savedSubtable = ctx->subtable;
        ctx->lookupFlag = flag;
        ++ctx->depth;
        for (uint32_t k = 0; k < subtables && !failed(ctx); ++k) {
            ctx->position = at;
            SubtableResult result = applySubtable(ctx, type, uint32_t(lookup + u16(ctx, lookup + 6 + 2 * uint64_t(k))));
            if (result.applied) {
                total += result.change;
                break;
            }
        }
        --ctx->depth;
        ctx->lookupFlag = savedFlag;
        ctx->position = savedPosition;
        ctx->coverageIndex = savedCoverage;
        ctx->subtable = savedSubtable;
    }
    return {1, last + 1 + total, total};
}

// Matches backtrack, input and lookahead around the current position and applies the
// rule's lookups.
SubtableResult matchRule(ApplyContext* ctx, const MatchSet& backtrack, const MatchSet& input, bool inputHasFirst,
                         const MatchSet& lookahead, uint64_t records, uint32_t recordCount)
{
    int32_t pos = ctx->position;
    // A Coverage input list names the first glyph too; glyph and class lists start
    // with the second.
    int32_t inputCount = int32_t(input.count) + (inputHasFirst ? 0 : 1);
    if (inputCount < 1)
        return {};
    PositionBuffer positions(ctx->allocator);
    if (!positions.reserve(ctx, inputCount))
        return {};
    int32_t p = pos - 1;
    for (uint32_t k = 0; k < backtrack.count; ++k) {
        while (p >= ctx->textStart && skipByLookupFlag(ctx, ctx->lookupFlag, p))
            --p;
        if (p < ctx->textStart || !matchesAt(ctx, backtrack, k, p))
            return {};
        --p;
    }
    positions.data[0] = pos;
    if (inputHasFirst && !matchesAt(ctx, input, 0, pos))
        return {};
    p = pos;
    for (int32_t k = 1; k < inputCount; ++k) {
        int32_t q = nextUnskipped(ctx, p, ctx->rangeEnd);
        if (q < 0 || !matchesAt(ctx, input, uint32_t(inputHasFirst ? k : k - 1), q))
            return {};
        positions.data[k] = q;
        p = q;
    }
    if (failed(ctx) || !askFilter(ctx, positions.data, inputCount))
        return {};
    for (uint32_t k = 0; k < lookahead.count; ++k) {
        int32_t q = nextUnskipped(ctx, p, ctx->textEnd);
        if (q < 0 || !matchesAt(ctx, lookahead, k, q))
            return {};
        p = q;
    }
    if (failed(ctx))
        return {};
    return applyNestedLookups(ctx, positions.data, inputCount, records, recordCount);
}

SubtableResult contextRule(ApplyContext* ctx, uint32_t format, bool chained)
{
    uint64_t sub = ctx->subtable;
    uint32_t glyph = ctx->store->code(ctx->position);
    if (format == 3) {
        MatchSet backtrack{kMatchCoverage, 0, 0, sub};
        MatchSet input{kMatchCoverage, 0, 0, sub};
        MatchSet lookahead{kMatchCoverage, 0, 0, sub};
        uint64_t records;
        uint32_t recordCount;
        if (!chained) {
            input.count = u16(ctx, sub + 2);
            recordCount = u16(ctx, sub + 4);
            input.values = sub + 6;
            records = input.values + 2 * uint64_t(input.count);
        } else {
            backtrack.count = u16(ctx, sub + 2);
            backtrack.values = sub + 4;
            uint64_t at = backtrack.values + 2 * uint64_t(backtrack.count);
            input.count = u16(ctx, at);
            input.values = at + 2;
            at = input.values + 2 * uint64_t(input.count);
            lookahead.count = u16(ctx, at);
            lookahead.values = at + 2;
            at = lookahead.values + 2 * uint64_t(lookahead.count);
            recordCount = u16(ctx, at);
            records = at + 2;
            // The legacy order is never in effect (see fontHasLegacyBacktrackOrder).
            if (ctx->tableTag == kTagGSUB && backtrack.count > 1 && ctx->legacyOrder)
                ctx->legacyOrder(ctx->font);
        }
        if (failed(ctx) || input.count == 0)
            return {};
        return matchRule(ctx, backtrack, input, true, lookahead, records, recordCount);
    }
    uint32_t setIndex;
    uint64_t setsAt;
    uint32_t setCount;
    uint64_t backtrackClasses = 0, inputClasses = 0, lookaheadClasses = 0;
    if (format == 1) {
        setIndex = uint32_t(ctx->coverageIndex);
        setCount = u16(ctx, sub + 4);
        setsAt = sub + 6;
    } else {
        if (!chained) {
            inputClasses = sub + u16(ctx, sub + 4);
            setCount = u16(ctx, sub + 6);
            setsAt = sub + 8;
        } else {
            backtrackClasses = sub + u16(ctx, sub + 4);
            inputClasses = sub + u16(ctx, sub + 6);
            lookaheadClasses = sub + u16(ctx, sub + 8);
            setCount = u16(ctx, sub + 10);
            setsAt = sub + 12;
        }
        setIndex = classOf(ctx->table, ctx->err, inputClasses, glyph);
    }
    if (failed(ctx) || setIndex >= setCount)
        return {};
    uint32_t setOffset = u16(ctx, setsAt + 2 * uint64_t(setIndex));
    if (!setOffset)
        return {};
    uint64_t set = sub + setOffset;
    uint32_t rules = u16(ctx, set);
    MatchKind kind = format == 1 ? kMatchGlyph : kMatchClass;
    for (uint32_t r = 0; r < rules && !failed(ctx); ++r) {
        uint64_t rule = set + u16(ctx, set + 2 + 2 * uint64_t(r));
        MatchSet backtrack{kind, 0, 0, backtrackClasses};
        MatchSet input{kind, 0, 0, inputClasses};
        MatchSet lookahead{kind, 0, 0, lookaheadClasses};
        uint64_t records;
        uint32_t recordCount;
        if (!chained) {
            uint32_t glyphCount = u16(ctx, rule);
            recordCount = u16(ctx, rule + 2);
            if (glyphCount == 0)
                continue;
            input.count = glyphCount - 1;
            input.values = rule + 4;
            records = input.values + 2 * uint64_t(input.count);
        } else {
            backtrack.count = u16(ctx, rule);
            backtrack.values = rule + 2;
            uint64_t at = backtrack.values + 2 * uint64_t(backtrack.count);
            uint32_t glyphCount = u16(ctx, at);
            if (glyphCount == 0)
                continue;
            input.count = glyphCount - 1;
            input.values = at + 2;
            at = input.values + 2 * uint64_t(input.count);
            lookahead.count = u16(ctx, at);
            lookahead.values = at + 2;
            at = lookahead.values + 2 * uint64_t(lookahead.count);
            recordCount = u16(ctx, at);
            records = at + 2;
        }
        if (failed(ctx))
            return {};
        SubtableResult result = matchRule(ctx, backtrack, input, false, lookahead, records, recordCount);
        if (result.applied)
            return result;
    }
    return {};
}

// GPOS handlers.

SubtableResult gposSingle(ApplyContext* ctx, uint32_t format)
{
    int32_t pos = ctx->position;
    uint32_t valueFormat = u16(ctx, ctx->subtable + 4);
    uint64_t record;
    if (format == 1) {
        record = ctx->subtable + 6;
    } else {
        uint32_t count = u16(ctx, ctx->subtable + 6);
        if (uint32_t(ctx->coverageIndex) >= count)
            return {};
        record = ctx->subtable + 8 + uint64_t(valueRecordSize(valueFormat)) * uint64_t(ctx->coverageIndex);
    }
    if (failed(ctx) || !askFilter(ctx, &pos, 1))
        return {};
    applyValueRecord(ctx, pos, valueFormat, record);
    return {1, pos + 1, 0};
}

SubtableResult gposPair(ApplyContext* ctx, uint32_t format)
{
    int32_t pos = ctx->position;
    uint64_t sub = ctx->subtable;
    int32_t second = nextUnskipped(ctx, pos, ctx->rangeEnd);
    if (second < 0)
        return {};
    uint32_t format1 = u16(ctx, sub + 4);
    uint32_t format2 = u16(ctx, sub + 6);
    uint32_t size1 = valueRecordSize(format1);
    uint32_t size2 = valueRecordSize(format2);
    uint32_t secondGlyph = ctx->store->code(second);
    uint64_t record = 0;
    bool found = false;
    if (format == 1) {
        uint32_t sets = u16(ctx, sub + 8);
        if (uint32_t(ctx->coverageIndex) >= sets)
            return {};
        uint64_t set = sub + u16(ctx, sub + 10 + 2 * uint64_t(ctx->coverageIndex));
        uint32_t count = u16(ctx, set);
        for (uint32_t k = 0; k < count && !failed(ctx); ++k) {
            uint64_t at = set + 2 + uint64_t(2 + size1 + size2) * k;
            if (u16(ctx, at) == secondGlyph) {
                record = at + 2;
                found = true;
                break;
            }
        }
    } else {
        uint32_t class1 = classOf(ctx->table, ctx->err, sub + u16(ctx, sub + 8), ctx->store->code(pos));
        uint32_t class2 = classOf(ctx->table, ctx->err, sub + u16(ctx, sub + 10), secondGlyph);
        uint32_t class1Count = u16(ctx, sub + 12);
        uint32_t class2Count = u16(ctx, sub + 14);
        if (class1 < class1Count && class2 < class2Count) {
            record = sub + 16 + uint64_t(size1 + size2) * (uint64_t(class2) + uint64_t(class2Count) * class1);
            found = true;
        }
    }
    if (!found || failed(ctx))
        return {};
    int32_t pair[2] = {pos, second};
    if (!askFilter(ctx, pair, 2))
        return {};
    applyValueRecord(ctx, pos, format1, record);
    applyValueRecord(ctx, second, format2, record + size1);
    return {1, format2 == 0 ? second : second + 1, 0};
}

SubtableResult gposCursive(ApplyContext* ctx)
{
    int32_t pos = ctx->position;
    uint64_t sub = ctx->subtable;
    int32_t next = nextUnskipped(ctx, pos, ctx->rangeEnd);
    if (next < 0)
        return {};
    uint32_t count = u16(ctx, sub + 4);
    int32_t nextIndex = coverageIndex(ctx->table, ctx->err, sub + u16(ctx, sub + 2), ctx->store->code(next));
    if (nextIndex < 0 || uint32_t(nextIndex) >= count || uint32_t(ctx->coverageIndex) >= count || failed(ctx))
        return {};
    int32_t pair[2] = {pos, next};
    if (!askFilter(ctx, pair, 2))
        return {};
    uint32_t exit = u16(ctx, sub + 6 + 4 * uint64_t(ctx->coverageIndex) + 2);
    uint32_t entry = u16(ctx, sub + 6 + 4 * uint64_t(nextIndex));
    int32_t x1, y1, x2, y2;
    if (exit && entry && !failed(ctx) && readAnchorPair(ctx, sub + exit, sub + entry, &x1, &y1, &x2, &y2))
        positionAttachment(ctx, kAttachCursive, pos, next, x1, y1, x2, y2);
    // The connection never counts as applied: the next atom starts its own.
    return {};
}

SubtableResult gposMarkAttach(ApplyContext* ctx, uint32_t type)
{
    int32_t pos = ctx->position;
    AtomStore* s = ctx->store;
    uint64_t sub = ctx->subtable;
    int32_t base = -1;
    for (int32_t p = pos - 1; p >= ctx->textStart && !failed(ctx); --p) {
        if (skipByLookupFlag(ctx, ctx->lookupFlag, p))
            continue;
        if (type != 6 && gdefClass(ctx, s->code(p)) == 3)
            continue;
        base = p;
        break;
    }
    if (base < 0)
        return {};
    int32_t baseIndex = coverageIndex(ctx->table, ctx->err, sub + u16(ctx, sub + 4), s->code(base));
    if (baseIndex < 0 || failed(ctx))
        return {};
    int32_t pair[2] = {base, pos};
    if (!askFilter(ctx, pair, 2))
        return {};
    if (type == 6 && s->glyphClass(base) != s->glyphClass(pos))
        return {};
    uint32_t classCount = u16(ctx, sub + 6);
    uint64_t markArray = sub + u16(ctx, sub + 8);
    uint64_t baseArray = sub + u16(ctx, sub + 10);
    if (uint32_t(ctx->coverageIndex) >= u16(ctx, markArray))
        return {};
    uint64_t markRecord = markArray + 2 + 4 * uint64_t(ctx->coverageIndex);
    uint32_t markClass = u16(ctx, markRecord);
    uint32_t markAnchor = u16(ctx, markRecord + 2);
    if (markClass >= classCount || uint32_t(baseIndex) >= u16(ctx, baseArray) || failed(ctx))
        return {};
    uint64_t baseAnchorAt;
    uint64_t anchorBase;
    if (type == 5) {
        uint64_t attach = baseArray + u16(ctx, baseArray + 2 + 2 * uint64_t(baseIndex));
        uint32_t component = s->glyphClass(pos);
        if (component >= u16(ctx, attach))
            return {};
        anchorBase = attach;
        baseAnchorAt = attach + 2 + 2 * (uint64_t(component) * classCount + markClass);
    } else {
        anchorBase = baseArray;
        baseAnchorAt = baseArray + 2 + 2 * (uint64_t(baseIndex) * classCount + markClass);
    }
    uint32_t baseAnchor = u16(ctx, baseAnchorAt);
    if (!baseAnchor || !markAnchor || failed(ctx))
        return {};
    int32_t x1, y1, x2, y2;
    if (!readAnchorPair(ctx, anchorBase + baseAnchor, markArray + markAnchor, &x1, &y1, &x2, &y2))
        return {};
    positionAttachment(ctx, kAttachMark, base, pos, x1, y1, x2, y2);
    return {1, pos + 1, 0};
}

} // namespace

SubtableResult applySubtable(ApplyContext* ctx, uint32_t type, uint32_t subtable)
{
    if (failed(ctx))
        return {};
    bool gsub = ctx->tableTag == kTagGSUB;
    uint32_t extension = gsub ? 7 : 9;
    if (type == extension) {
        if (u16(ctx, subtable) != 1) {
            setError(ctx->err, kLayoutUnsupportedLookup);
            return {};
        }
        type = u16(ctx, subtable + 2);
        subtable += ctx->table->readU32(ctx->err, subtable + 4);
        if (type == extension || failed(ctx)) {
            setError(ctx->err, kLayoutUnsupportedLookup);
            return {};
        }
    }
    uint32_t format = u16(ctx, subtable);
    if (failed(ctx))
        return {};
    bool supported;
    if (gsub)
        supported = ((type == 1 && (format == 1 || format == 2)) || ((type >= 2 && type <= 4) && format == 1) ||
                     ((type == 5 || type == 6) && format >= 1 && format <= 3));
    else
        supported = ((type <= 2 && type >= 1 && (format == 1 || format == 2)) ||
                     ((type >= 3 && type <= 6) && format == 1) || ((type == 7 || type == 8) && format >= 1 && format <= 3));
    if (!supported) {
        setError(ctx->err, kLayoutUnsupportedLookup);
        return {};
    }
    int32_t pos = ctx->position;
    AtomStore* s = ctx->store;
    if (pos < 0 || pos >= s->count)
        return {};
    // Positioning may touch a protected glyph; substitution may not.
    if (gsub && s->kind(pos) == kAtomProtectedGlyph)
        return {};
    bool markAttach = !gsub && type >= 4 && type <= 6;
    if (markAttach && s->clusterStart(pos))
        return {};
    bool context = gsub ? type >= 5 : type >= 7;
    ctx->subtable = subtable;
    if (!(context && format == 3)) {
        ctx->coverageIndex = coverageIndex(ctx->table, ctx->err, subtable + u16(ctx, subtable + 2), s->code(pos));
        if (ctx->coverageIndex < 0 || failed(ctx))
            return {};
    }
    if (context)
        return contextRule(ctx, format, gsub ? type == 6 : type == 8);
    if (gsub) {
        switch (type) {
        case 1: return gsubSingle(ctx, format);
        case 2: return gsubMultiple(ctx);
        case 3: return gsubAlternate(ctx);
        case 4: return gsubLigature(ctx);
        }
        return {};
    }
    switch (type) {
    case 1: return gposSingle(ctx, format);
    case 2: return gposPair(ctx, format);
    case 3: return gposCursive(ctx);
    default: return gposMarkAttach(ctx, type);
    }
}

int32_t applyLookups(ApplyContext* ctx, const LookupSequence* sequence)
{
    if (!ctx || !ctx->store || !ctx->table || !sequence || !ctx->err ||
        (ctx->tableTag != kTagGSUB && ctx->tableTag != kTagGPOS)) {
        if (ctx && ctx->err)
            setError(ctx->err, kLayoutApplyArguments);
        return 0;
    }
    for (uint32_t i = 0; i < sequence->count && !failed(ctx);) {
        uint32_t lookup = sequence->offsets[i];
        uint32_t run = 1;
        while (i + run < sequence->count && sequence->offsets[i + run] == lookup)
            ++run;
        ctx->featureIndexes = sequence->featureIndexes + i;
        ctx->featureIndexCount = run;
        i += run;
        uint32_t type = u16(ctx, lookup);
        uint32_t flag = u16(ctx, lookup + 2);
        uint32_t subtables = u16(ctx, lookup + 4);
        ctx->lookupFlag = flag;
        int32_t position = ctx->rangeStart;
        while (position < ctx->rangeEnd && !failed(ctx)) {
            if (flag != 0 && skipByLookupFlag(ctx, flag, position)) {
                ++position;
                continue;
            }
            bool applied = false;
            for (uint32_t k = 0; k < subtables && !failed(ctx); ++k) {
                ctx->position = position;
                ctx->depth = 0;
                ctx->nestedBudget = kMaxNestedApplications;
                SubtableResult result = applySubtable(ctx, type, lookup + u16(ctx, lookup + 6 + 2 * uint64_t(k)));
                if (result.applied) {
                    // The handlers moved the range and text ends already.
                    position = result.next > position ? result.next : position + 1;
                    applied = true;
                    break;
                }
            }
            if (!applied)
                ++position;
        }
    }
    return ctx->rangeEnd;
}

int32_t layoutApplyFeatures(Font* font, uint32_t table, uint32_t script, uint32_t language, const uint32_t* features,
                            uint32_t featureCount, AtomStore* store, int32_t textStart, int32_t textEnd,
                            int32_t rangeStart, int32_t rangeEnd, LayoutFilterRecord* filter)
{
    if (!store)
        return rangeEnd;
    if (!font || (table != kTagGSUB && table != kTagGPOS) || rangeStart < 0 || rangeEnd > store->count ||
        rangeStart > rangeEnd || textStart > rangeStart || textEnd < rangeEnd || textEnd > store->count ||
        textStart < 0) {
        store->setError(kLayoutApplyArguments);
        return rangeEnd;
    }
    TableReader* reader = table == kTagGSUB ? font->gsubTable : font->gposTable;
    if (!reader || featureCount == 0 || store->error)
        return rangeEnd;
    Allocator* allocator = store->allocator;
    LangSysFeatures* selection =
        layoutSelectFeatures(font, &store->error, allocator, table, script, language, features, featureCount);
    if (!selection)
        return rangeEnd;
    LookupSequence* sequence = layoutCollectLookups(reader, &store->error, selection, features, featureCount);
    int32_t end = rangeEnd;
    if (sequence && sequence->count > 0) {
        ApplyContext ctx;
        ctx.store = store;
        ctx.filterRecord = filter;
        ctx.filter = filter ? filter->filter : nullptr;
        ctx.tableTag = table;
        ctx.table = reader;
        ctx.err = &store->error;
        ctx.gdef = font->gdefTable;
        ctx.font = font;
        ctx.legacyOrder = table == kTagGSUB ? fontHasLegacyBacktrackOrder : nullptr;
        ctx.textStart = textStart;
        ctx.textEnd = textEnd;
        ctx.rangeStart = rangeStart;
        ctx.rangeEnd = rangeEnd;
        ctx.allocator = allocator;
        ctx.lookupList = selection->lookupList;
        int32_t length = rangeEnd - rangeStart;
        ctx.growthLimit = kMaxRangeGrowth * (length > 0 ? length : 1);
        end = applyLookups(&ctx, sequence);
    }
    layoutReleaseLookups(sequence);
    layoutReleaseFeatures(selection);
    return end;
}

uint32_t layoutHasLookups(Font* font, ErrorCell* err, uint32_t table, uint32_t script, uint32_t language,
                          const uint32_t* features, uint32_t count)
{
    if ((table != kTagGSUB && table != kTagGPOS) || count == 0) {
        setError(err, kLayoutBadQuery);
        return 0;
    }
    TableReader* reader = !font ? nullptr : table == kTagGSUB ? font->gsubTable : font->gposTable;
    if (!reader)
        return 0;
    LangSysFeatures* selection = layoutSelectFeatures(font, err, font->allocator, table, script, language, features, count);
    if (!selection)
        return 0;
    LookupSequence* sequence = layoutCollectLookups(reader, err, selection, features, count);
    uint32_t any = sequence && sequence->count > 0 ? 1 : 0;
    if (!sequence && !*err)
        setError(err, kLayoutPresenceArguments);
    layoutReleaseLookups(sequence);
    layoutReleaseFeatures(selection);
    return any;
}

uint32_t fontHasScript(ErrorCell* err, Font* font, uint32_t isGSUB, uint32_t script)
{
    TableReader* reader = !font ? nullptr : isGSUB ? font->gsubTable : font->gposTable;
    if (!reader)
        return 0;
    uint32_t scriptList = reader->readU16(err, 4);
    uint32_t count = reader->readU16(err, scriptList);
    for (uint32_t k = 0; k < count && !*err; ++k)
        if (reader->readU32(err, scriptList + 2 + 6 * uint64_t(k)) == script)
            return 1;
    return 0;
}

int32_t gdefLigatureCarets(TableReader* gdef, ErrorCell* err, uint32_t glyph, int32_t* carets, int32_t capacity)
{
    uint32_t list = gdef->readU16(err, 8);
    if (!list || *err)
        return 0;
    int32_t index = coverageIndex(gdef, err, list + uint64_t(gdef->readU16(err, list)), glyph);
    uint32_t glyphCount = gdef->readU16(err, list + 2);
    if (index < 0 || uint32_t(index) >= glyphCount || *err)
        return 0;
    uint64_t ligGlyph = list + uint64_t(gdef->readU16(err, list + 4 + 2 * uint64_t(index)));
    int32_t count = gdef->readU16(err, ligGlyph);
    if (*err || count > capacity)
        return *err ? 0 : count;
    for (int32_t k = 0; k < count && !*err; ++k) {
        uint64_t caret = ligGlyph + uint64_t(gdef->readU16(err, ligGlyph + 2 + 2 * uint64_t(k)));
        uint32_t format = gdef->readU16(err, caret);
        if (format == 1 || format == 3) {
            carets[k] = gdef->readS16(err, caret + 2);
        } else {
            setError(err, kLayoutUnsupportedCaret);
            carets[k] = 0;
        }
    }
    return count;
}

int32_t fontLigatureCarets(ErrorCell* err, Font* font, uint32_t glyph, int32_t* carets, int32_t capacity)
{
    if (!font || !font->gdefTable)
        return 0;
    int32_t count = gdefLigatureCarets(font->gdefTable, err, glyph, carets, capacity);
    return *err ? -1 : count;
}

} // namespace cts
