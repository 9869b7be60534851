#include "text/layout/ParagraphAnalysis.h"

#include "text/layout/CharacterProperties.h"
#include "text/layout/TextBoundaries.h"

namespace cts {

namespace {

constexpr uint32_t kUnitAnalysis = 29;

enum : int32_t { kOverrideNone = 3 };

// One atom of the flattened paragraph.
struct AtomRef {
    AtomStore* store;
    int32_t index;
};

void flatten(AtomStore* store, int32_t first, int32_t end, AtomRef* out, int32_t* filled)
{
    for (int32_t i = first; i < end; ++i) {
        if (store->kind(i) == kAtomGroup) {
            if (AtomStore* nested = store->atoms[i].group)
                flatten(nested, 0, nested->count, out, filled);
            continue;
        }
        out[(*filled)++] = {store, i};
    }
}

void setGroupLevels(AtomStore* store, int32_t first, int32_t end, uint32_t level)
{
    for (int32_t i = first; i < end; ++i)
        if (store->kind(i) == kAtomGroup) {
            store->set_bidiLevel(i, level);
            if (AtomStore* nested = store->atoms[i].group)
                setGroupLevels(nested, 0, nested->count, level);
        }
}

bool isStrongOrNumber(int32_t cls)
{
    return cls == kBidiL || cls == kBidiR || cls == kBidiAL || cls == kBidiEN || cls == kBidiAN;
}

bool isNeutral(int32_t cls)
{
    return cls == kBidiWS || cls == kBidiB || cls == kBidiON || cls == kBidiET || cls == kBidiBN;
}

// The weak and neutral rules over the atoms of one run (`at` lists them in order).
void resolveRun(int32_t* classes, const int32_t* at, int32_t n, int32_t sor, int32_t eor, uint32_t level)
{
    // Non-spacing marks take the type before them.
    int32_t previous = sor;
    for (int32_t k = 0; k < n; ++k) {
        int32_t& c = classes[at[k]];
        if (c == kBidiBN)
            continue;
        if (c == kBidiNSM)
            c = previous;
        previous = c;
    }
    // European numbers after Arabic letters are Arabic numbers; AL is R.
    int32_t strong = sor;
    for (int32_t k = 0; k < n; ++k) {
        int32_t& c = classes[at[k]];
        if (c == kBidiL || c == kBidiR || c == kBidiAL)
            strong = c;
        else if (c == kBidiEN && strong == kBidiAL)
            c = kBidiAN;
    }
    for (int32_t k = 0; k < n; ++k)
        if (classes[at[k]] == kBidiAL)
            classes[at[k]] = kBidiR;
    // A single separator between two numbers of its kind.
    for (int32_t k = 0; k < n; ++k) {
        int32_t c = classes[at[k]];
        if (c != kBidiES && c != kBidiCS)
            continue;
        int32_t p = k - 1;
        while (p >= 0 && classes[at[p]] == kBidiBN)
            --p;
        int32_t q = k + 1;
        while (q < n && classes[at[q]] == kBidiBN)
            ++q;
        if (p < 0 || q >= n)
            continue;
        int32_t before = classes[at[p]], after = classes[at[q]];
        if (before == kBidiEN && after == kBidiEN)
            classes[at[k]] = kBidiEN;
        else if (c == kBidiCS && before == kBidiAN && after == kBidiAN)
            classes[at[k]] = kBidiAN;
    }
    // Terminators next to a European number.
    for (int32_t k = 0; k < n;) {
        int32_t c = classes[at[k]];
        if (c != kBidiET && c != kBidiBN) {
            ++k;
            continue;
        }
        int32_t e = k;
        bool hasTerminator = false;
        while (e < n && (classes[at[e]] == kBidiET || classes[at[e]] == kBidiBN)) {
            hasTerminator |= classes[at[e]] == kBidiET;
            ++e;
        }
        bool touches = (k > 0 && classes[at[k - 1]] == kBidiEN) || (e < n && classes[at[e]] == kBidiEN);
        if (hasTerminator && touches)
            for (int32_t j = k; j < e; ++j)
                if (classes[at[j]] == kBidiET)
                    classes[at[j]] = kBidiEN;
        k = e;
    }
    for (int32_t k = 0; k < n; ++k) {
        int32_t& c = classes[at[k]];
        if (c == kBidiES || c == kBidiCS || c == kBidiET)
            c = kBidiON;
    }
    strong = sor;
    for (int32_t k = 0; k < n; ++k) {
        int32_t& c = classes[at[k]];
        if (c == kBidiL || c == kBidiR)
            strong = c;
        else if (c == kBidiEN && strong == kBidiL)
            c = kBidiL;
    }
    // Neutral sequences between strong types.
    int32_t embedding = (level & 1) ? kBidiR : kBidiL;
    for (int32_t k = 0; k < n;) {
        if (!isNeutral(classes[at[k]])) {
            ++k;
            continue;
        }
        int32_t e = k;
        while (e < n && isNeutral(classes[at[e]]))
            ++e;
        int32_t before = sor;
        for (int32_t p = k - 1; p >= 0; --p)
            if (isStrongOrNumber(classes[at[p]])) {
                before = classes[at[p]];
                break;
            }
        int32_t after = e < n ? classes[at[e]] : eor;
        if (!isStrongOrNumber(after))
            after = eor;
        auto direction = [](int32_t c) { return c == kBidiL ? int32_t(kBidiL) : int32_t(kBidiR); };
        int32_t resolved = direction(before) == direction(after) ? direction(before) : embedding;
        for (int32_t j = k; j < e; ++j)
            if (classes[at[j]] != kBidiBN)
                classes[at[j]] = resolved;
        k = e;
    }
}

} // namespace

int32_t countAtoms(const AtomStore* store, int32_t first, int32_t end)
{
    int32_t n = 0;
    for (int32_t i = first; i < end; ++i) {
        if (store->kind(i) == kAtomGroup) {
            if (const AtomStore* nested = store->atoms[i].group)
                n += countAtoms(nested, 0, nested->count);
        } else {
            ++n;
        }
    }
    return n;
}

void resolveBidiLevels(AtomStore* store, int32_t first, int32_t end, uint32_t paragraphLevel)
{
    int32_t n = countAtoms(store, first, end);
    setGroupLevels(store, first, end, paragraphLevel);
    if (n == 0)
        return;
    Allocator* allocator = store->allocator;
    auto* classes = static_cast<int32_t*>(allocateBytes(allocator, sizeof(int32_t) * size_t(n)));
    auto* levels = static_cast<int32_t*>(allocateBytes(allocator, sizeof(int32_t) * size_t(n)));
    auto* refs = static_cast<AtomRef*>(allocateBytes(allocator, sizeof(AtomRef) * size_t(n)));
    auto* run = static_cast<int32_t*>(allocateBytes(allocator, sizeof(int32_t) * size_t(n)));
    if (!classes || !levels || !refs || !run) {
        store->setError(errorCode(0x10, kUnitAnalysis, kErrorMemory));
        releaseBytes(allocator, classes);
        releaseBytes(allocator, levels);
        releaseBytes(allocator, refs);
        releaseBytes(allocator, run);
        return;
    }
    int32_t filled = 0;
    flatten(store, first, end, refs, &filled);

    // Explicit levels.
    int32_t level = int32_t(paragraphLevel);
    int32_t override = kOverrideNone;
    int32_t overflow = 0;
    int32_t stack[64];
    int32_t depth = 0;
    for (int32_t k = 0; k < n; ++k) {
        AtomStore* s = refs[k].store;
        int32_t i = refs[k].index;
        int32_t cls;
        if (s->kind(i) == kAtomCharacter) {
            uint32_t cp = s->code(i);
            if (cp == 0x202A || cp == 0x202B || cp == 0x202D || cp == 0x202E) {
                bool odd = cp == 0x202B || cp == 0x202E;
                bool refused = odd ? level > 60 : level > 59;
                if (refused || depth == 64) {
                    ++overflow;
                } else {
                    stack[depth++] = (level << 8) | override;
                    level = odd ? (level + 1) | 1 : (level + 2) & ~1;
                    override = cp == 0x202D ? int32_t(kBidiL) : cp == 0x202E ? int32_t(kBidiR) : kOverrideNone;
                }
                cls = kBidiBN;
            } else if (cp == 0x202C) {
                if (overflow > 0) {
                    --overflow;
                } else if (depth > 0) {
                    int32_t saved = stack[--depth];
                    level = saved >> 8;
                    override = saved & 0xFF;
                }
                cls = kBidiBN;
            } else {
                cls = override != kOverrideNone ? override : int32_t(bidiClass(cp));
            }
        } else {
            cls = override != kOverrideNone ? override : int32_t(kBidiWS);
        }
        classes[k] = cls;
        levels[k] = level;
    }

    // Weak and neutral types, run by run. Boundary-neutral atoms stand outside the runs
    // (they take the level before them below), so an empty embedding splits nothing.
    int32_t previousLevel = int32_t(paragraphLevel);
    for (int32_t k = 0; k < n;) {
        if (classes[k] == kBidiBN) {
            ++k;
            continue;
        }
        int32_t runLevel = levels[k];
        int32_t count = 0;
        int32_t e = k;
        for (; e < n; ++e) {
            if (classes[e] == kBidiBN) {
                run[count++] = e;
                continue;
            }
            if (levels[e] != runLevel)
                break;
            run[count++] = e;
        }
        // Trailing boundary-neutral atoms belong to what follows.
        while (count > 0 && classes[run[count - 1]] == kBidiBN)
            --count;
        int32_t next = e < n ? levels[e] : int32_t(paragraphLevel);
        int32_t sor = ((runLevel > previousLevel ? runLevel : previousLevel) & 1) ? kBidiR : kBidiL;
        int32_t eor = ((runLevel > next ? runLevel : next) & 1) ? kBidiR : kBidiL;
        resolveRun(classes, run, count, sor, eor, uint32_t(runLevel));
        previousLevel = runLevel;
        k = run[count - 1] + 1;
    }

    // Implicit levels; separators go to the paragraph level, boundary neutrals follow
    // the atom before them.
    for (int32_t k = 0; k < n; ++k) {
        int32_t c = classes[k];
        int32_t l = levels[k];
        if (c == kBidiBN)
            continue;
        if ((l & 1) == 0) {
            if (c == kBidiR)
                l += 1;
            else if (c == kBidiAN || c == kBidiEN)
                l += 2;
        } else if (c == kBidiL || c == kBidiEN || c == kBidiAN) {
            l += 1;
        }
        levels[k] = l;
    }
    for (int32_t k = 0; k < n; ++k) {
        AtomStore* s = refs[k].store;
        int32_t i = refs[k].index;
        bool separator = s->kind(i) == kAtomCharacter && bidiClass(s->code(i)) == kBidiS;
        if (separator && classes[k] != kBidiBN)
            levels[k] = int32_t(paragraphLevel);
        else if (classes[k] == kBidiBN)
            levels[k] = k > 0 ? levels[k - 1] : int32_t(paragraphLevel);
        s->set_bidiLevel(i, uint32_t(levels[k]));
    }
    releaseBytes(allocator, classes);
    releaseBytes(allocator, levels);
    releaseBytes(allocator, refs);
    releaseBytes(allocator, run);
}

namespace {

bool joinsCluster(uint32_t previous, uint32_t previousScript, uint32_t current, uint32_t currentScript)
{
    if (previous == kGraphemeCR && current == kGraphemeLF)
        return true;
    if (previous == kGraphemeL &&
        (current == kGraphemeL || current == kGraphemeV || current == kGraphemeLV || current == kGraphemeLVT))
        return true;
    if ((previous == kGraphemeLV || previous == kGraphemeV) && (current == kGraphemeV || current == kGraphemeT))
        return true;
    if ((previous == kGraphemeLVT || previous == kGraphemeT) && current == kGraphemeT)
        return true;
    if (current == kGraphemeExtend || current == kGraphemeSpacingMark || current == kGraphemeAdegAdeg ||
        current == kGraphemeVirama)
        return true;
    if (previous == kGraphemePrepend)
        return true;
    if ((previous == kGraphemeAdegAdeg || previous == kGraphemeVirama) && current == kGraphemeIndicConsonant &&
        previousScript == currentScript)
        return true;
    return false;
}

} // namespace

int32_t markClusters(AtomStore* store, int32_t first, int32_t end)
{
    int32_t starts = 0;
    bool previousIsCharacter = false;
    uint32_t previous = 0;
    uint32_t previousScript = 0;
    for (int32_t i = first; i < end; ++i) {
        bool start = true;
        bool isCharacter = store->kind(i) == kAtomCharacter;
        uint32_t current = 0;
        uint32_t script = 0;
        if (isCharacter) {
            current = graphemeClass(store->code(i));
            script = scriptCode(store->code(i));
            if (i > first && previousIsCharacter && joinsCluster(previous, previousScript, current, script))
                start = false;
        }
        store->set_clusterStart(i, start ? 1 : 0);
        starts += start ? 1 : 0;
        if (store->kind(i) == kAtomGroup)
            if (AtomStore* nested = store->atoms[i].group)
                starts += markClusters(nested, 0, nested->count) - 1;
        previousIsCharacter = isCharacter;
        previous = current;
        previousScript = script;
    }
    store->set_clusterStart(end, 1);
    return starts + 1;
}

namespace {

struct WordClasses {
    const AtomStore* store;
    static uint32_t at(const void* context, uint32_t position)
    {
        const AtomStore* s = static_cast<const WordClasses*>(context)->store;
        int32_t i = int32_t(position);
        return s->kind(i) == kAtomCharacter ? wordBreakClass(s->code(i)) : uint32_t(kWordOther);
    }
};

void markWordsBetween(AtomStore* store, int32_t from, int32_t to)
{
    WordClasses classes{store};
    BreakClassSource source{&classes, WordClasses::at};
    int32_t position = from;
    while (position < to) {
        int32_t boundary = int32_t(nextWordBoundary(uint32_t(position), uint32_t(to), source));
        if (boundary <= position)
            boundary = position + 1;
        if (store->clusterStart(boundary))
            store->set_wordStart(boundary, 1);
        position = boundary;
    }
}

} // namespace

void markWords(AtomStore* store, int32_t first, int32_t end)
{
    store->set_wordStart(first, 1);
    int32_t from = first;
    for (int32_t i = first; i < end; ++i) {
        if (store->kind(i) != kAtomGroup)
            continue;
        markWordsBetween(store, from, i);
        store->set_wordStart(i, 1);
        if (AtomStore* nested = store->atoms[i].group)
            markWords(nested, 0, nested->count);
        from = i + 1;
    }
    markWordsBetween(store, from, end);
}

namespace {

void collectInto(const AtomStore* store, int32_t first, int32_t end, bool withEnd, uint32_t* out, int32_t capacity,
                 int32_t* filled)
{
    for (int32_t i = first; i <= end; ++i) {
        if (i == end && !withEnd)
            break;
        if (i < end && store->kind(i) == kAtomGroup && store->atoms[i].group) {
            const AtomStore* nested = store->atoms[i].group;
            collectInto(nested, 0, nested->count, false, out, capacity, filled);
            continue;
        }
        if (store->clusterStart(i) && *filled < capacity)
            out[(*filled)++] = store->boundaries[i].word;
    }
}

} // namespace

void collectClusters(AtomStore* store, int32_t first, int32_t end, int32_t number)
{
    if (store->clusterCount != 0)
        releaseBytes(store->allocator, store->clusters);
    store->clusters = nullptr;
    store->clusterCount = 0;
    if (number <= 0)
        return;
    auto* clusters = static_cast<uint32_t*>(allocateBytes(store->allocator, sizeof(uint32_t) * size_t(number)));
    if (!clusters) {
        store->setError(errorCode(0x20, kUnitAnalysis, kErrorMemory));
        return;
    }
    int32_t filled = 0;
    collectInto(store, first, end, true, clusters, number, &filled);
    store->clusters = clusters;
    store->clusterCount = filled;
    if (filled == 0) {
        releaseBytes(store->allocator, clusters);
        store->clusters = nullptr;
    }
}

namespace {

// The script of the first character of the cluster that has one of its own; 0 when
// none has.
uint32_t clusterScript(const AtomStore* store, int32_t first, int32_t end)
{
    for (int32_t i = first; i < end; ++i) {
        uint32_t script = scriptCode(store->code(i));
        if (script == kScriptUnresolved)
            return 0;
        if (script != kScriptCommon && script != 125)
            return script;
    }
    return 0;
}

} // namespace

void resolveScripts(AtomStore* store, int32_t first, int32_t end)
{
    uint32_t firstScript = 0;
    for (int32_t i = first; i < end && !firstScript;) {
        int32_t e = store->clusterEnd(i, end);
        if (store->kind(i) == kAtomCharacter)
            firstScript = clusterScript(store, i, e);
        i = e;
    }
    uint32_t previous = firstScript ? firstScript : uint32_t(kScriptLatin);
    for (int32_t i = first; i < end;) {
        int32_t e = store->clusterEnd(i, end);
        if (store->kind(i) == kAtomGroup) {
            if (AtomStore* nested = store->atoms[i].group)
                resolveScripts(nested, 0, nested->count);
        } else if (store->kind(i) == kAtomCharacter) {
            uint32_t script = clusterScript(store, i, e);
            if (!script)
                script = previous;
            for (int32_t k = i; k < e; ++k)
                if (store->kind(k) == kAtomCharacter)
                    store->set_script(k, script);
            previous = script;
        }
        i = e;
    }
}

void resolveAutoKerning(AtomStore* store, int32_t first, int32_t end)
{
    auto kernable = [store](int32_t i) {
        if (i < 0 || i >= store->count || store->kind(i) != kAtomCharacter)
            return false;
        uint32_t script = store->script(i);
        return script != kScriptHan && script != kScriptHiragana && script != kScriptKatakana && script != 28;
    };
    for (int32_t i = first; i <= end; ++i) {
        if (i < end && store->kind(i) == kAtomGroup && store->atoms[i].group)
            resolveAutoKerning(store->atoms[i].group, 0, store->atoms[i].group->count);
        if (store->kerning(i) == kKerningAutomatic)
            store->set_kerning(i, kernable(i - 1) && kernable(i) ? kKerningOn : kKerningOff);
    }
}

void analyzeParagraph(AtomStore* store, int32_t first, int32_t end, uint32_t paragraphLevel)
{
    if (!store || first < 0 || end > store->count || end < first)
        return;
    resolveBidiLevels(store, first, end, paragraphLevel);
    int32_t clusters = markClusters(store, first, end);
    markWords(store, first, end);
    collectClusters(store, first, end, clusters);
    resolveScripts(store, first, end);
    resolveAutoKerning(store, first, end);
}

} // namespace cts
