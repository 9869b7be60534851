#include "text/layout/LineFitting.h"

#include "text/layout/CharacterProperties.h"
#include "text/layout/FixedPoint.h"
#include "text/layout/GlyphMapping.h"
#include "text/layout/TextBoundaries.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cts {
namespace {

constexpr uint32_t kUnitJustifier = 55;

// The 11-bit product in 64 bits, rounded half up.
int64_t mul11(int64_t a, int64_t b)
{
    return (a * b + 1024) >> 11;
}

int32_t clampPriority(int32_t p)
{
    return std::clamp(p, 0, kSpacingPriorities - 1);
}

// ---- the space justifier ----------------------------------------------------------

const SpaceJustifier* asSpace(const Justifier* j)
{
    return static_cast<const SpaceJustifier*>(j);
}

bool isLineBreakChar(uint32_t cp)
{
    return cp == 0x0D || cp == 0x0A || cp == 0x2028 || cp == 0x0085 || cp == 0x2029;
}

void spaceClassify(const Justifier* j, AtomStore* store, int32_t first, int32_t end)
{
    const bool french = j->style != 0;
    for (int32_t i = first; i < end;) {
        const int32_t e = store->clusterEnd(i, end);
        const uint32_t cp = store->code(i);
        uint32_t c = kJustifyOther;
        if (isLineBreakChar(cp)) {
            c = kJustifyLineBreak;
        } else if (cp == 0x09) {
            c = kJustifyTab;
        } else if (e - i > 1) {
            c = kJustifyOther;
        } else if (cp == 0x20) {
            c = kJustifySpace;
            if (french) {
                const uint32_t before = i > 0 ? store->code(i - 1) : 0;
                const uint32_t after = e < store->count ? store->code(e) : 0;
                uint32_t french_class = 0;
                if (before == 0xAB || after == 0xBB || after == ':')
                    french_class = kJustifyFixedSpace;
                else if (after == '!' || after == ';' || after == '?')
                    french_class = kJustifyFrenchSpace;
                if (french_class) {
                    c = french_class;
                    if (store->breakClass(e) == kBreakUnset)
                        store->set_breakClass(e, kBreakNever);
                }
            }
        } else if (isWhitespace(cp)) {
            c = kJustifyFixedSpace;
        }
        for (int32_t k = i; k < e; ++k)
            store->set_justifyClass(k, c);
        i = e;
    }
}

bool spaceIsHanging(const Justifier*, uint32_t c)
{
    return c == kJustifyLineBreak || c == kJustifySpace || c == kJustifyFixedSpace || c == kJustifyFrenchSpace;
}

const SpacingRecord* spaceClassSpacing(const Justifier* j, uint32_t c)
{
    const SpaceJustifier* s = asSpace(j);
    switch (c) {
    case kJustifyFixedSpace:
        return &s->classRecords[0];
    case kJustifySpace:
        return &s->classRecords[1];
    case kJustifyFrenchSpace:
        return &s->classRecords[2];
    default:
        return nullptr;
    }
}

bool spaceTrackingApplies(const Justifier*, uint32_t own, uint32_t neighbour, uint32_t)
{
    return neighbour != kJustifyTab && neighbour != kJustifyLineBreak && own != kJustifyTab
           && own != kJustifyFixedSpace;
}

const SpacingRecord* spacePairSpacing(const Justifier* j, uint32_t own, uint32_t neighbour, uint32_t side)
{
    return spaceTrackingApplies(j, own, neighbour, side) ? &asSpace(j)->letterSpacing : nullptr;
}

bool spaceKeepFitting(const Justifier*, const FitState* fitting, int32_t, const FitState* overflowing, int32_t,
                      int32_t width, const AtomStore*)
{
    return adjustmentBadness(overflowing, width) >= adjustmentBadness(fitting, width);
}

// ---- classification ----------------------------------------------------------------

struct BreakSourceContext {
    const AtomStore* store;
    const Justifier* justifier;
};

uint32_t atomBreakClass(const void* context, uint32_t position)
{
    const auto* c = static_cast<const BreakSourceContext*>(context);
    const int32_t i = int32_t(position);
    switch (c->store->kind(i)) {
    case kAtomCharacter:
        return c->justifier && c->justifier->breakClassOverride
                   ? c->justifier->breakClassOverride(c->justifier, c->store->code(i))
                   : lineBreakClass(c->store->code(i));
    case kAtomGroup:
        return kBreakID;
    default:
        return kBreakCB;
    }
}

} // namespace

Justifier* createSpaceJustifier(Allocator* allocator, ErrorCell* err, const LocaleRecord* locale)
{
    void* block = allocateBytes(allocator, sizeof(SpaceJustifier));
    if (!block) {
        setError(err, errorCode(1, kUnitJustifier, kErrorMemory));
        return nullptr;
    }
    auto* j = new (block) SpaceJustifier();
    j->allocator = allocator;
    j->mode = kJustifyAllButLast;
    j->classify = spaceClassify;
    j->isHanging = spaceIsHanging;
    j->classSpacing = spaceClassSpacing;
    j->pairSpacing = spacePairSpacing;
    j->trackingApplies = spaceTrackingApplies;
    j->keepFitting = spaceKeepFitting;
    const char* language = locale ? locale->language : "";
    j->style = std::strcmp(language, "fr") == 0 ? 1 : 0;
    j->classRecords[0] = {1, 2048, 2048, 2048, 1};
    j->classRecords[1] = {0, 1024, 2048, 3072, 0};
    j->classRecords[2] = {1, 1024, 1024, 1024, 1};
    const bool letters = std::strcmp(language, "th") == 0 || std::strcmp(language, "lo") == 0;
    j->letterSpacing = {2, 0, 0, letters ? 2048 : 0, 2};
    return j;
}

void releaseJustifier(Justifier* justifier)
{
    if (justifier)
        releaseBytes(justifier->allocator, justifier);
}

void setSpacingRow(Justifier* justifier, int32_t row, int32_t min, int32_t optimum, int32_t max)
{
    if (row < 0 || row > 2)
        return;
    SpacingRecord& r = static_cast<SpaceJustifier*>(justifier)->classRecords[row];
    r.min = min;
    r.optimum = optimum;
    r.max = max;
}

void setLetterSpacing(Justifier* justifier, int32_t min, int32_t optimum, int32_t max)
{
    SpacingRecord& r = static_cast<SpaceJustifier*>(justifier)->letterSpacing;
    r.min = min;
    r.optimum = optimum;
    r.max = max;
}

int32_t adjustmentBadness(const FitState* state, int32_t width)
{
    int64_t d = int64_t(width) - state->naturalWidth;
    if (d == 0)
        return 0;
    const bool stretching = d > 0;
    const int64_t* totals = stretching ? state->stretch : state->shrink;
    int64_t rest = stretching ? d : -d;
    int64_t badness = 0;
    for (int32_t p = 0; p < kSpacingPriorities; p += 2) {
        if (totals[p] <= rest) {
            rest -= totals[p];
            badness += 2048;
            if (rest == 0)
                return int32_t(badness);
        } else {
            badness += (rest * 2048 + totals[p] / 2) / totals[p];
            return saturateWidth(badness);
        }
    }
    return stretching ? kBadnessUnstretchable : kBadnessUnshrinkable;
}

void classifyForJustifier(AtomStore* store, int32_t first, int32_t end, const Justifier* justifier)
{
    if (store->error || first < 0 || end > store->count || first > end)
        return;
    // Widths, then the justifier's classes over runs of characters.
    for (int32_t i = first; i < end; ++i) {
        if (store->kind(i) != kAtomCharacter)
            continue;
        const uint32_t vertical = store->rotation(i) & 1;
        store->set_eastAsianWidth(i, justifier && justifier->widthClass
                                         ? justifier->widthClass(justifier, store->code(i), vertical)
                                         : 3);
    }
    for (int32_t i = first; i < end;) {
        const uint32_t kind = store->kind(i);
        if (kind == kAtomCharacter) {
            int32_t e = i + 1;
            while (e < end && store->kind(e) == kAtomCharacter)
                ++e;
            if (justifier && justifier->classify)
                justifier->classify(justifier, store, i, e);
            i = e;
            continue;
        }
        if (kind == kAtomGraphic) {
            store->set_justifyClass(i, kJustifyGraphic);
        } else if (kind == kAtomGroup) {
            if (AtomStore* nested = store->atoms[i].group) {
                classifyForJustifier(nested, 0, nested->count, justifier);
                if (nested->error)
                    store->setError(nested->error);
            }
            store->set_justifyClass(i, kJustifyGroup);
        } else {
            store->set_justifyClass(i, kJustifyOther);
        }
        ++i;
    }
    // Break opportunities where the justifier left none.
    BreakSourceContext context{store, justifier};
    BreakClassSource source;
    source.context = &context;
    source.classAt = atomBreakClass;
    for (uint32_t position = uint32_t(first); position < uint32_t(end);) {
        const LineBreakResult r = nextLineBreak(position, uint32_t(end), source);
        if (r.position <= position)
            break;
        const int32_t b = int32_t(r.position);
        if (store->breakClass(b) == kBreakUnset)
            store->set_breakClass(b, r.kind == kLineBreakMandatory ? kBreakRequired : kBreakAllowedHere);
        position = r.position;
    }
    for (int32_t b = first; b <= end; ++b)
        if (store->breakClass(b) == kBreakUnset)
            store->set_breakClass(b, kBreakNever);
    store->set_breakClass(end, kBreakRequired);
}

namespace {

// The fitter of one line: the store, the justifier's operations and the current state.
class LineFitter {
public:
    LineFitter(AtomStore* store, int32_t count, int32_t width, const Justifier* justifier, const TabResolver* tabs,
               const DecimalProbe* probe)
        : m_store(store), m_count(count), m_width(width), m_justifier(justifier), m_tabs(tabs),
          m_probe(probe)
    {
    }

    FitState state;

    // The justifier's class of cluster i.
    uint32_t clusterClass(int32_t i) const { return m_store->justifyClass(i); }
    bool hanging(uint32_t c) const { return m_justifier && m_justifier->isHanging && m_justifier->isHanging(m_justifier, c); }
    int32_t clusterEnd(int32_t i) const { return m_store->clusterEnd(i, m_count); }

    void addCluster(int32_t i, int32_t e);
    void writeSpacing(int32_t end, bool last);
    void resolvePendingTab();

    const SpacingRecord* classRecord(uint32_t c) const
    {
        return m_justifier && m_justifier->classSpacing ? m_justifier->classSpacing(m_justifier, c) : nullptr;
    }
    const SpacingRecord* pairRecord(uint32_t own, uint32_t neighbour, uint32_t side) const
    {
        return m_justifier && m_justifier->pairSpacing ? m_justifier->pairSpacing(m_justifier, own, neighbour, side)
                                                       : nullptr;
    }
    bool tracks(uint32_t own, uint32_t neighbour, uint32_t side) const
    {
        return m_justifier && m_justifier->trackingApplies
                   ? m_justifier->trackingApplies(m_justifier, own, neighbour, side)
                   : true;
    }

    // The nearest cluster before i (from `from`) at the same or a lower level; -1.
    int32_t previousCluster(int32_t i, int32_t from) const
    {
        const uint32_t level = m_store->bidiLevel(i);
        for (int32_t k = i; k > from;) {
            k = m_store->clusterBegin(k - 1);
            if (k < from)
                break;
            if (m_store->bidiLevel(k) <= level)
                return k;
        }
        return -1;
    }
    int32_t nextCluster(int32_t i, int32_t limit) const
    {
        const uint32_t level = m_store->bidiLevel(i);
        for (int32_t k = m_store->clusterEnd(i, limit); k < limit; k = m_store->clusterEnd(k, limit))
            if (m_store->bidiLevel(k) <= level)
                return k;
        return -1;
    }

private:
    void apply(const SpacingRecord* r, int64_t w, int64_t sign);
    // The pair spacing and tracking cluster k carries on `side` towards a neighbour of
    // class `neighbour`, added with `sign`; the width it added.
    int64_t sideSpacing(int32_t k, int32_t kEnd, uint32_t neighbour, uint32_t side, int64_t sign);
    void measureCluster(int32_t i, int32_t e);
    void measurePendingHangers();
    void startTab(int32_t i, int32_t e);
    void shrinkTab(int32_t i, int64_t g);
    int64_t advances(int32_t i, int32_t e) const
    {
        int64_t sum = 0;
        for (int32_t k = i; k < e; ++k)
            sum += m_store->atoms[k].advance;
        return sum;
    }
    int64_t evaluate(const SpacingRecord* r, int64_t w) const;

    AtomStore* m_store;
    int32_t m_count;
    int32_t m_width;
    const Justifier* m_justifier;
    const TabResolver* m_tabs;
    const DecimalProbe* m_probe;

public:
    // The chosen factors per priority, negative when shrinking, and the leftover.
    int32_t factors[kSpacingPriorities] = {};
    bool stretching = true;
    int32_t leftoverPriority = -1;
    int64_t leftover = 0;
};

void LineFitter::apply(const SpacingRecord* r, int64_t w, int64_t sign)
{
    state.naturalWidth += sign * mul11(w, r->optimum);
    state.shrink[clampPriority(r->shrinkPriority)] += sign * mul11(w, int64_t(r->optimum) - r->min);
    state.stretch[clampPriority(r->stretchPriority)] += sign * mul11(w, int64_t(r->max) - r->optimum);
    state.amount[clampPriority(r->shrinkPriority)] += sign * w;
}

int64_t LineFitter::sideSpacing(int32_t k, int32_t kEnd, uint32_t neighbour, uint32_t side, int64_t sign)
{
    const int64_t before = state.naturalWidth;
    const uint32_t own = clusterClass(k);
    const int32_t size = m_store->atoms[k].fontSize;
    if (const SpacingRecord* r = pairRecord(own, neighbour, side))
        apply(r, size, sign);
    if (tracks(own, neighbour, side)) {
        const int32_t tracking = side == 1 ? m_store->trackingLeft(k) : m_store->trackingRight(kEnd - 1);
        state.naturalWidth += sign * fix11Mul(size, tracking);
    }
    return state.naturalWidth - before;
}

void LineFitter::measureCluster(int32_t i, int32_t e)
{
    const int64_t start = state.naturalWidth;
    const uint32_t own = clusterClass(i);
    // Measuring goes in logical order, so the only measured neighbour is the one before
    // in logical order: visually before at an even level, after at an odd one.
    const int32_t p = previousCluster(i, state.start);
    const bool odd = m_store->bidiLevel(i) & 1;
    uint32_t beforeClass = kJustifyLineBreak;
    uint32_t afterClass = kJustifyLineBreak;
    if (p >= 0) {
        const int32_t pEnd = m_store->clusterEnd(p, m_count);
        const uint32_t pSide = odd ? 1 : 0;
        // Its spacing towards the line edge is taken back and given towards this cluster.
        sideSpacing(p, pEnd, kJustifyLineBreak, pSide, -1);
        sideSpacing(p, pEnd, own, pSide, 1);
        (odd ? afterClass : beforeClass) = clusterClass(p);
    }
    sideSpacing(i, e, beforeClass, 1, 1);
    const int64_t w = advances(i, e);
    if (const SpacingRecord* r = classRecord(own))
        apply(r, w, 1);
    else
        state.naturalWidth += w;
    sideSpacing(i, e, afterClass, 0, 1);
    state.contentEnd = e;
    state.hangingEnd = std::max(state.hangingEnd, e);
    if (state.tabMode != kTabNone && state.tabAtom >= 0 && state.tabAtom < i)
        shrinkTab(i, state.naturalWidth - start);
}

void LineFitter::shrinkTab(int32_t i, int64_t g)
{
    int64_t by = 0;
    switch (state.tabMode) {
    case kTabCentre:
        by = std::min(g / 2, state.tabRemaining);
        break;
    case kTabEnd:
        by = std::min(g, state.tabRemaining);
        break;
    case kTabDecimal: {
        // The marks the decimal search left: 1 before the token, 2 the token.
        const uint32_t mark = m_store->visualLevel(i);
        if (mark == 1)
            by = std::min(g, state.tabRemaining);
        else if (mark == 2)
            by = std::min(g / 2, state.tabRemaining);
        break;
    }
    default:
        break;
    }
    if (by <= 0)
        return;
    state.tabRemaining -= by;
    state.naturalWidth -= by;
    m_store->atoms[state.tabAtom].advance = saturateWidth(state.tabRemaining);
}

void LineFitter::measurePendingHangers()
{
    for (int32_t k = state.contentEnd; k < state.hangingEnd;) {
        const int32_t e = clusterEnd(k);
        measureCluster(k, e);
        k = e;
    }
    state.hangingWidth = 0;
}

void LineFitter::startTab(int32_t i, int32_t e)
{
    measurePendingHangers();
    for (int32_t k = i; k < e; ++k)
        m_store->atoms[k].advance = 0;
    measureCluster(i, e);
    state.hasTab = true;
    state.tabAtom = i;
    TabStop stop;
    const int32_t position = saturateWidth(state.naturalWidth);
    if (m_tabs && m_tabs->next && m_tabs->next(m_tabs->context, position, &stop) && stop.position <= m_width
        && stop.alignment >= kTabStart && stop.alignment <= kTabEnd) {
        state.tabMode = stop.alignment;
        state.tabRemaining = std::max<int64_t>(0, int64_t(stop.position) - state.naturalWidth);
    } else {
        state.tabMode = kTabStart;
        state.tabRemaining = std::max<int64_t>(0, int64_t(m_width) - state.naturalWidth);
    }
    state.naturalWidth += state.tabRemaining;
    m_store->atoms[i].advance = saturateWidth(state.tabRemaining);
    // Spacing before a tab is never adjusted.
    for (int32_t p = 0; p < kSpacingPriorities; ++p)
        state.shrink[p] = state.stretch[p] = state.amount[p] = 0;
    if (state.tabMode != kTabDecimal)
        return;
    // The token is searched up to the next tab or line break.
    int32_t limit = e;
    while (limit < m_count && clusterClass(limit) != kJustifyTab && clusterClass(limit) != kJustifyLineBreak)
        limit = clusterEnd(limit);
    int32_t token = -1;
    for (int32_t k = e; k < limit; k = clusterEnd(k))
        if (m_probe && m_probe->startsToken && m_probe->startsToken(m_probe->context, m_store->charIndex(k))) {
            token = k;
            break;
        }
    if (token < 0) {
        state.tabMode = kTabEnd;
        return;
    }
    const int32_t tokenEnd = clusterEnd(token);
    // At an odd level what follows the token logically stands before it.
    const bool odd = m_store->bidiLevel(token) & 1;
    for (int32_t k = e; k < limit; ++k) {
        uint32_t mark = k < token ? 1 : k < tokenEnd ? 2 : 3;
        if (odd && mark != 2)
            mark = 4 - mark;
        m_store->set_visualLevel(k, mark);
    }
}

void LineFitter::addCluster(int32_t i, int32_t e)
{
    const uint32_t c = clusterClass(i);
    if (c == kJustifyTab) {
        startTab(i, e);
    } else if (hanging(c)) {
        if (state.hangingEnd < state.contentEnd)
            state.hangingEnd = state.contentEnd;
        state.hangingWidth += advances(i, e);
        state.hangingEnd = e;
    } else {
        measurePendingHangers();
        measureCluster(i, e);
    }
}

int64_t LineFitter::evaluate(const SpacingRecord* r, int64_t w) const
{
    int64_t v = mul11(w, r->optimum);
    if (stretching) {
        v += mul11(factors[clampPriority(r->stretchPriority)], mul11(w, int64_t(r->max) - r->optimum));
    } else {
        v += mul11(factors[clampPriority(r->shrinkPriority)], mul11(w, int64_t(r->optimum) - r->min));
    }
    if (leftoverPriority >= 0 && clampPriority(r->shrinkPriority) == leftoverPriority
        && state.amount[leftoverPriority] != 0)
        v += leftover * w / state.amount[leftoverPriority];
    return v;
}

// Spacing of every cluster from the line start to `end` (the content end) into its
// atoms; clusters before the last tab keep their optimum.
void LineFitter::writeSpacing(int32_t end, bool)
{
    const int32_t savedFactors[kSpacingPriorities] = {};
    for (int32_t k = state.start; k < end;) {
        const int32_t e = clusterEnd(k);
        const uint32_t own = clusterClass(k);
        for (int32_t a = k; a < e; ++a) {
            m_store->set_leadingSpace(a, 0);
            m_store->atoms[a].justifyExtra = 0;
        }
        if (own == kJustifyTab) {
            k = e;
            continue;
        }
        const bool beforeTab = state.tabAtom >= 0 && k < state.tabAtom;
        int32_t kept[kSpacingPriorities];
        const int64_t keptLeftover = leftover;
        if (beforeTab) {
            std::memcpy(kept, factors, sizeof(kept));
            std::memcpy(factors, savedFactors, sizeof(factors));
            leftover = 0;
        }
        const int32_t p = previousCluster(k, state.start);
        const int32_t n = nextCluster(k, end);
        const bool odd = m_store->bidiLevel(k) & 1;
        const int32_t before = odd ? n : p;
        const int32_t after = odd ? p : n;
        const uint32_t beforeClass = before >= 0 ? clusterClass(before) : uint32_t(kJustifyLineBreak);
        const uint32_t afterClass = after >= 0 ? clusterClass(after) : uint32_t(kJustifyLineBreak);
        const int32_t size = m_store->atoms[k].fontSize;
        int64_t lead = 0;
        if (const SpacingRecord* r = pairRecord(own, beforeClass, 1))
            lead += evaluate(r, size);
        if (tracks(own, beforeClass, 1))
            lead += fix11Mul(size, m_store->trackingLeft(k));
        int64_t extra = 0;
        if (const SpacingRecord* r = classRecord(own)) {
            const int64_t w = advances(k, e);
            extra += evaluate(r, w) - w;
        }
        if (const SpacingRecord* r = pairRecord(own, afterClass, 0))
            extra += evaluate(r, size);
        if (tracks(own, afterClass, 0))
            extra += fix11Mul(size, m_store->trackingRight(e - 1));
        m_store->set_leadingSpace(k, saturateWidth(lead));
        m_store->atoms[e - 1].justifyExtra = saturateWidth(extra);
        if (beforeTab) {
            std::memcpy(factors, kept, sizeof(kept));
            leftover = keptLeftover;
        }
        k = e;
    }
}

void LineFitter::resolvePendingTab()
{
    if (state.tabAtom >= 0)
        m_store->atoms[state.tabAtom].advance = saturateWidth(state.tabRemaining);
}

// Puts back the atoms earlier hyphenations replaced; the new count.
int32_t undoHyphenation(AtomStore* store, int32_t start, int32_t count)
{
    for (int32_t i = start; i < count && i < store->count; ++i) {
        if (!store->hasPrivateAttributes(i))
            continue;
        AtomStore* replaced = store->replacement(i);
        if (!replaced)
            continue;
        const int32_t inserted = std::max<int32_t>(1, store->replacementCount(i));
        store->atoms[i].attributes->replacement = nullptr;
        store->set_replacementCount(i, 0);
        const int32_t end = std::min(i + inserted, store->count);
        const int32_t back = replaced->count;
        store->splice(i, end, replaced, 0, back, false);
        AtomStore::destroy(replaced);
        count += back - (end - i);
        i += back - 1;
    }
    return count;
}

// The atom whose boundary starts character `c`, searched from `from`; `limit` if none.
int32_t atomOfChar(const AtomStore* store, int32_t from, int32_t limit, uint32_t c)
{
    for (int32_t i = from; i < limit; ++i)
        if (store->charIndex(i) >= c)
            return i;
    return limit;
}

struct Choice {
    FitState state;
    int32_t end = -1;
    bool valid() const { return end >= 0; }
};

int32_t fitLineWithMode(AtomStore* store, int32_t start, int32_t count, uint32_t paragraphLevel, int32_t width,
                        bool fitSomething, const Justifier* justifier, int32_t mode, const TabResolver* tabs,
                        const DecimalProbe* probe, const HyphenationProvider* hyphenation, LineFitResult* result);

void fitGroups(AtomStore* store, int32_t start, int32_t end, const Justifier* justifier)
{
    for (int32_t i = start; i < end; ++i) {
        if (store->kind(i) != kAtomGroup || !store->atoms[i].group)
            continue;
        AtomStore* nested = store->atoms[i].group;
        LineFitResult r;
        fitLineWithMode(nested, 0, nested->count, 0, INT32_MAX, true, justifier, kJustifyNone, nullptr, nullptr,
                        nullptr, &r);
        if (nested->error)
            store->setError(nested->error);
    }
}

int32_t fitLineWithMode(AtomStore* store, int32_t start, int32_t count, uint32_t paragraphLevel, int32_t width,
                        bool fitSomething, const Justifier* justifier, int32_t mode, const TabResolver* tabs,
                        const DecimalProbe* probe, const HyphenationProvider* hyphenation, LineFitResult* result)
{
    *result = LineFitResult();
    result->contentEnd = result->breakIndex = start;
    if (store->error || start < 0 || count > store->count || start >= count)
        return count;
    count = undoHyphenation(store, start, count);
    if (store->error)
        return count;

    LineFitter fitter(store, count, width, justifier, tabs, probe);
    fitter.state.paragraphLevel = paragraphLevel;
    fitter.state.start = start;
    fitter.state.contentEnd = fitter.state.hangingEnd = start;

    Choice position;   // the last fitting position, a real break or not
    Choice fitting;    // the last fitting break
    Choice overflow;   // the first overflowing break
    auto walk = [&](int32_t from, int32_t limit) {
        for (int32_t i = from; i < limit;) {
            const int32_t e = fitter.clusterEnd(i);
            fitter.addCluster(i, e);
            i = e;
            const uint32_t bc = store->breakClass(e);
            if (!store->charStart(e) && e < count)
                continue;
            if (bc == kBreakNever && fitting.valid())
                continue;
            const bool fits = fitter.state.naturalWidth <= width;
            if (fits || (fitSomething && !position.valid())) {
                position = {fitter.state, e};
            }
            if (bc == kBreakNever)
                continue;
            if (!fits) {
                overflow = {fitter.state, e};
                return;
            }
            fitting = {fitter.state, e};
            if (bc == kBreakRequired)
                return;
        }
    };
    walk(start, count);

    Choice choice;
    if (fitting.valid()) {
        choice = fitting;
    } else if (position.valid()) {
        choice = position;
        if (overflow.valid() && overflow.end <= position.end)
            choice = overflow;
    }
    if (choice.valid() && mode != kJustifyNone && overflow.valid() && overflow.end != choice.end && justifier
        && justifier->keepFitting
        && !justifier->keepFitting(justifier, &choice.state, choice.end, &overflow.state, overflow.end, width,
                                   store))
        choice = overflow;

    // A split offered by the hyphenation provider between the choice and the overflow.
    if (choice.valid() && hyphenation && hyphenation->open && overflow.valid() && overflow.end > choice.end
        && justifier && justifier->keepFitting) {
        HyphenationIterator* it = hyphenation->open(hyphenation->context, &store->error, store->charIndex(choice.end),
                                                    store->charIndex(overflow.end));
        if (it) {
            if (hyphenation->begin)
                hyphenation->begin(it);
            HyphenationCandidate candidate;
            while (!store->error && hyphenation->next && hyphenation->next(it) && hyphenation->candidate
                   && hyphenation->candidate(it, &candidate)) {
                const int32_t a0 = atomOfChar(store, choice.end, count, candidate.replaceFirst);
                const int32_t a1 = atomOfChar(store, a0, count, candidate.replaceEnd);
                if (!candidate.atoms || candidate.to <= candidate.from || candidate.from < 0
                    || candidate.to > candidate.atoms->count || a0 >= a1) {
                    if (hyphenation->release)
                        hyphenation->release(it, candidate.atoms);
                    continue;
                }
                const int32_t inserted = candidate.to - candidate.from;
                AtomStore* kept = store->splice(a0, a1, candidate.atoms, candidate.from, candidate.to, true);
                if (hyphenation->release)
                    hyphenation->release(it, candidate.atoms);
                if (!kept)
                    break;
                count += inserted - (a1 - a0);
                if (AtomAttributes* a = store->privateAttributes(a0)) {
                    a->replacement = kept;
                    a->replacementCount = inserted;
                }
                fitter = LineFitter(store, count, width, justifier, tabs, probe);
                fitter.state = choice.state;
                const int32_t candidateEnd = a0 + inserted;
                for (int32_t i = choice.end; i < candidateEnd;) {
                    const int32_t e = std::min(fitter.clusterEnd(i), candidateEnd);
                    fitter.addCluster(i, e);
                    i = e;
                }
                if (justifier->keepFitting(justifier, &fitter.state, candidateEnd, &choice.state, choice.end, width,
                                           store)) {
                    choice = {fitter.state, candidateEnd};
                    choice.state.hyphenated = true;
                    break;
                }
                count = undoHyphenation(store, a0, count);
            }
            if (hyphenation->close)
                hyphenation->close(it);
        }
    }

    if (!choice.valid()) {
        fitGroups(store, start, start, justifier);
        return count;
    }

    fitter = LineFitter(store, count, width, justifier, tabs, probe);
    fitter.state = choice.state;
    FitState& s = fitter.state;
    const bool last = store->breakClass(choice.end) == kBreakRequired;
    const bool justify = mode == kJustifyAll || (mode == kJustifyAllButLast && !last);
    if (justify && s.naturalWidth < width) {
        int64_t rest = int64_t(width) - s.naturalWidth;
        for (int32_t p = 0; p < kSpacingPriorities; ++p) {
            const int64_t take = std::min(rest, s.stretch[p]);
            fitter.factors[p] = s.stretch[p] == 0 ? 2048 : int32_t((take * 2048 + s.stretch[p] / 2) / s.stretch[p]);
            rest -= std::max<int64_t>(take, 0);
        }
        if (rest > 0)
            for (int32_t p = kSpacingPriorities - 1; p >= 0; --p)
                if (s.amount[p] != 0) {
                    fitter.leftoverPriority = p;
                    fitter.leftover = rest;
                    break;
                }
    } else if (s.naturalWidth > width) {
        fitter.stretching = false;
        int64_t excess = s.naturalWidth - width;
        for (int32_t p = 0; p < kSpacingPriorities && excess > 0; ++p) {
            const int64_t take = std::min(excess, s.shrink[p]);
            fitter.factors[p] =
                s.shrink[p] == 0 ? -2048 : -int32_t((take * 2048 + s.shrink[p] / 2) / s.shrink[p]);
            excess -= std::max<int64_t>(take, 0);
        }
    }
    fitter.writeSpacing(s.contentEnd, last);
    for (int32_t k = s.contentEnd; k < choice.end; ++k) {
        store->set_leadingSpace(k, 0);
        store->atoms[k].justifyExtra = 0;
    }
    fitter.resolvePendingTab();

    result->contentEnd = s.contentEnd;
    result->breakIndex = choice.end;
    result->naturalWidth = saturateWidth(s.naturalWidth);
    result->width = measureWidth(store, start, s.contentEnd);
    result->hasTab = s.hasTab ? 1 : 0;
    result->hyphenated = s.hyphenated ? 1 : 0;
    for (int32_t b = start + 1; b < choice.end; ++b)
        store->set_lineEnd(b, 0);
    store->set_lineEnd(choice.end, 1);
    fitGroups(store, start, choice.end, justifier);
    return count;
}

} // namespace

int32_t fitLine(AtomStore* store, int32_t start, int32_t count, uint32_t paragraphLevel, int32_t width,
                bool fitSomething, const Justifier* justifier, const TabResolver* tabs, const DecimalProbe* probe,
                const HyphenationProvider* hyphenation, LineFitResult* result)
{
    return fitLineWithMode(store, start, count, paragraphLevel, width, fitSomething, justifier,
                           justifier ? justifier->mode : kJustifyNone, tabs, probe, hyphenation, result);
}

} // namespace cts
