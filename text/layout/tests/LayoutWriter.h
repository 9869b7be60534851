// A small writer of OpenType layout tables for the engine's tests and the fuzz target's
// seeds: nodes of bytes with 16-bit offsets to child nodes (relative to the node, as
// the format has them), and the common pieces of 'GSUB', 'GPOS' and 'GDEF' built from
// readable values.
#pragma once

#include "text/layout/tests/FontWriter.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cts::test {

struct Node;
using NodePtr = std::shared_ptr<Node>;

struct Node {
    Bytes bytes;
    // (position of a 16-bit offset in `bytes`, the node it points at).
    std::vector<std::pair<size_t, NodePtr>> links;

    Node& u16(uint32_t v)
    {
        bytes.u16(v);
        return *this;
    }
    Node& s16(int32_t v)
    {
        bytes.s16(v);
        return *this;
    }
    Node& tag(const char* t)
    {
        bytes.tag(t);
        return *this;
    }
    // A 16-bit offset to `child`; null writes 0.
    Node& link(NodePtr child)
    {
        if (child)
            links.emplace_back(bytes.data.size(), std::move(child));
        bytes.u16(0);
        return *this;
    }
};

inline NodePtr node()
{
    return std::make_shared<Node>();
}

// The node's bytes followed by its children's, offsets filled in.
inline Bytes serialize(const Node& n)
{
    Bytes out = n.bytes;
    for (const auto& [at, child] : n.links) {
        out.put16(at, out.size());
        out.append(serialize(*child));
    }
    return out;
}

inline NodePtr coverage(const std::vector<uint32_t>& glyphs)
{
    NodePtr c = node();
    c->u16(1).u16(uint32_t(glyphs.size()));
    for (uint32_t g : glyphs)
        c->u16(g);
    return c;
}

// Format 2 over (first, last, class) ranges.
inline NodePtr classDef(const std::vector<std::array<uint32_t, 3>>& ranges)
{
    NodePtr c = node();
    c->u16(2).u16(uint32_t(ranges.size()));
    for (const auto& r : ranges)
        c->u16(r[0]).u16(r[1]).u16(r[2]);
    return c;
}

inline NodePtr lookup(uint32_t type, uint32_t flag, const std::vector<NodePtr>& subtables)
{
    NodePtr l = node();
    l->u16(type).u16(flag).u16(uint32_t(subtables.size()));
    for (const NodePtr& s : subtables)
        l->link(s);
    return l;
}

struct LangSysSpec {
    std::string tag;
    std::vector<uint32_t> features;
};
struct ScriptSpec {
    std::string tag;
    // Null: no DefaultLangSys.
    std::shared_ptr<std::vector<uint32_t>> defaults;
    std::vector<LangSysSpec> languages;
};
struct FeatureSpec {
    std::string tag;
    std::vector<uint32_t> lookups;
};

inline NodePtr langSys(const std::vector<uint32_t>& features)
{
    NodePtr l = node();
    l->u16(0).u16(0xFFFF).u16(uint32_t(features.size()));
    for (uint32_t f : features)
        l->u16(f);
    return l;
}

inline std::shared_ptr<std::vector<uint32_t>> defaults(std::vector<uint32_t> features)
{
    return std::make_shared<std::vector<uint32_t>>(std::move(features));
}

// A 'GSUB' or 'GPOS' table.
inline Bytes layoutTable(const std::vector<ScriptSpec>& scripts, const std::vector<FeatureSpec>& features,
                         const std::vector<NodePtr>& lookups)
{
    NodePtr scriptList = node();
    scriptList->u16(uint32_t(scripts.size()));
    for (const ScriptSpec& s : scripts) {
        NodePtr script = node();
        script->link(s.defaults ? langSys(*s.defaults) : nullptr).u16(uint32_t(s.languages.size()));
        for (const LangSysSpec& l : s.languages)
            script->tag(l.tag.c_str()).link(langSys(l.features));
        scriptList->tag(s.tag.c_str()).link(script);
    }
    NodePtr featureList = node();
    featureList->u16(uint32_t(features.size()));
    for (const FeatureSpec& f : features) {
        NodePtr feature = node();
        feature->u16(0).u16(uint32_t(f.lookups.size()));
        for (uint32_t l : f.lookups)
            feature->u16(l);
        featureList->tag(f.tag.c_str()).link(feature);
    }
    NodePtr lookupList = node();
    lookupList->u16(uint32_t(lookups.size()));
    for (const NodePtr& l : lookups)
        lookupList->link(l);
    NodePtr header = node();
    header->u16(1).u16(0).link(scriptList).link(featureList).link(lookupList);
    return serialize(*header);
}

// A 'GDEF' table with glyph classes (first, last, class) and, optionally, ligature
// carets (glyph, coordinates) and mark attachment classes.
inline Bytes gdefTable(const std::vector<std::array<uint32_t, 3>>& classes,
                       const std::vector<std::pair<uint32_t, std::vector<int32_t>>>& carets = {},
                       const std::vector<std::array<uint32_t, 3>>& markClasses = {})
{
    NodePtr header = node();
    header->u16(1).u16(0).link(classDef(classes)).u16(0);
    if (carets.empty()) {
        header->u16(0);
    } else {
        NodePtr list = node();
        std::vector<uint32_t> glyphs;
        for (const auto& c : carets)
            glyphs.push_back(c.first);
        list->link(coverage(glyphs)).u16(uint32_t(carets.size()));
        for (const auto& c : carets) {
            NodePtr ligGlyph = node();
            ligGlyph->u16(uint32_t(c.second.size()));
            for (int32_t x : c.second) {
                NodePtr value = node();
                value->u16(1).s16(x);
                ligGlyph->link(value);
            }
            list->link(ligGlyph);
        }
        header->link(list);
    }
    header->link(markClasses.empty() ? nullptr : classDef(markClasses));
    return serialize(*header);
}

// Subtables of the kinds the tests and seeds use.
inline NodePtr singleDelta(const std::vector<uint32_t>& glyphs, int32_t delta)
{
    NodePtr s = node();
    s->u16(1).link(coverage(glyphs)).s16(delta);
    return s;
}

inline NodePtr multiple(uint32_t glyph, const std::vector<uint32_t>& sequence)
{
    NodePtr seq = node();
    seq->u16(uint32_t(sequence.size()));
    for (uint32_t g : sequence)
        seq->u16(g);
    NodePtr s = node();
    s->u16(1).link(coverage({glyph})).u16(1).link(seq);
    return s;
}

inline NodePtr ligature(uint32_t first, const std::vector<uint32_t>& rest, uint32_t glyph)
{
    NodePtr lig = node();
    lig->u16(glyph).u16(uint32_t(rest.size() + 1));
    for (uint32_t g : rest)
        lig->u16(g);
    NodePtr set = node();
    set->u16(1).link(lig);
    NodePtr s = node();
    s->u16(1).link(coverage({first})).u16(1).link(set);
    return s;
}

// Context format 3 over input coverages, with (sequence index, lookup index) records.
inline NodePtr context3(const std::vector<std::vector<uint32_t>>& input, const std::vector<std::pair<uint32_t, uint32_t>>& records)
{
    NodePtr s = node();
    s->u16(3).u16(uint32_t(input.size())).u16(uint32_t(records.size()));
    for (const auto& glyphs : input)
        s->link(coverage(glyphs));
    for (const auto& [index, lookupIndex] : records)
        s->u16(index).u16(lookupIndex);
    return s;
}

inline NodePtr anchor(int32_t x, int32_t y)
{
    NodePtr a = node();
    a->u16(1).s16(x).s16(y);
    return a;
}

// Mark-to-base: one mark class; the mark's anchor and the base's.
inline NodePtr markToBase(uint32_t mark, uint32_t base, NodePtr markAnchor, NodePtr baseAnchor)
{
    NodePtr marks = node();
    marks->u16(1).u16(0).link(markAnchor);
    NodePtr bases = node();
    bases->u16(1).link(baseAnchor);
    NodePtr s = node();
    s->u16(1).link(coverage({mark})).link(coverage({base})).u16(1).link(marks).link(bases);
    return s;
}

inline NodePtr pairAdjust(uint32_t first, uint32_t second, uint32_t format1, int32_t value1, uint32_t format2, int32_t value2)
{
    NodePtr set = node();
    set->u16(1).u16(second);
    if (format1)
        set->s16(value1);
    if (format2)
        set->s16(value2);
    NodePtr s = node();
    s->u16(1).link(coverage({first})).u16(format1).u16(format2).u16(1).link(set);
    return s;
}

// One script (DFLT) whose default LangSys lists every feature.
inline Bytes oneScript(const std::vector<FeatureSpec>& features, const std::vector<NodePtr>& lookups)
{
    std::vector<uint32_t> all;
    for (uint32_t k = 0; k < features.size(); ++k)
        all.push_back(k);
    return layoutTable({{"DFLT", defaults(all), {}}}, features, lookups);
}

} // namespace cts::test
