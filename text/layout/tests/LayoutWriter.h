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

} // namespace cts::test
