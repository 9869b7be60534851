// The continuous-stroke-modulation tables of a movie: per font name and style, the
// inside and outside cutoffs that turn a glyph's distance field into coverage, by size
// and by colour type. A movie's own set is filled by `TextRenderer`; the renderer looks
// a font's table up by name and style.
#pragma once

#include "player/core/VelloString.h"
#include "render/software/RColor.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace saffron {

// One row: the font size in pixels, the colour type (0 dark text, 1 light text), the
// two cutoffs, and the adjusted cutoffs the renderer fills per glyph. The painters carry
// the same record, so the renderer hands an entry on unchanged.
using CSMEntry = render::GlyphSettings;

enum class CSMColorType : int32_t { Dark = 0, Light = 1 };

// Font styles as the tables key them.
enum CSMStyle : int32_t { kStyleNormal = 0, kStyleBold = 1, kStyleItalic = 2, kStyleBoldItalic = 3 };

class CSMTable {
public:
    CSMTable(const vello::VelloString& name, int32_t style)
        : m_name(name)
        , m_style(style)
    {
    }
    virtual ~CSMTable() = default;

    const vello::VelloString& name() const { return m_name; }
    int32_t style() const { return m_style; }
    std::vector<CSMEntry>& entries() { return m_entries; }
    const std::vector<CSMEntry>& entries() const { return m_entries; }
    // Both colour types go.
    void clearEntries() { m_entries.clear(); }
    void append(const CSMEntry& entry) { m_entries.push_back(entry); }

private:
    vello::VelloString m_name;
    std::vector<CSMEntry> m_entries;
    int32_t m_style;
};

class CSMTables {
public:
    CSMTables() = default;
    CSMTables(const CSMTables&) = delete;
    CSMTables& operator=(const CSMTables&) = delete;
    virtual ~CSMTables() = default;

    const std::vector<std::unique_ptr<CSMTable>>& tables() const { return m_tables; }
    // The table to use for a name (compared exactly) and style: the first of that name
    // and style; failing that, for a styled request, the last bold-italic table of that
    // name, which serves bold and italic texts alike. Null when there is none.
    CSMTable* find(const vello::VelloString& name, int32_t style) const;
    // The table of exactly that name and style, emptied, or a new one appended.
    CSMTable* emptyTableFor(const vello::VelloString& name, int32_t style);
    void clear() { m_tables.clear(); }

private:
    std::vector<std::unique_ptr<CSMTable>> m_tables;
};

} // namespace saffron
