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

namespace vello {
class SObject;
}

namespace saffron {

class CSMSettings;
class CSMTables;

// One row: the font size in pixels, the colour type (0 dark text, 1 light text), the
// two cutoffs, and the adjusted cutoffs the renderer fills per glyph. The painters carry
// the same record, so the renderer hands an entry on unchanged.
using CSMEntry = render::GlyphSettings;

enum class CSMColorType : int32_t { Dark = 0, Light = 1 };

// Font styles as the tables key them.
enum CSMStyle : int32_t { kStyleNormal = 0, kStyleBold = 1, kStyleItalic = 2, kStyleBoldItalic = 3 };

class CSMTable {
public:
    CSMTable(const vello::VelloString& name, int32_t style);
    CSMTable(const CSMTable&) = delete;
    CSMTable& operator=(const CSMTable&) = delete;
    virtual ~CSMTable();

    const vello::VelloString& name() const { return m_name; }
    int32_t style() const { return m_style; }
    std::vector<CSMEntry>& entries() { return m_entries; }
    const std::vector<CSMEntry>& entries() const { return m_entries; }
    // Both colour types go.
    void clearEntries() { m_entries.clear(); }
    void append(const CSMEntry& entry) { m_entries.push_back(entry); }

    // Unique for the life of the process: what a font keeps to name the table it resolved.
    uint64_t serial() const { return m_serial; }
    // The live table of a serial; null once it is gone (or for 0).
    static CSMTable* bySerial(uint64_t serial);

    // Among the entries of `colorType`, the nearest above `size` (`*upper`, the earlier of
    // equals) and the nearest at or below it (`*lower`, the later of equals). Both are in
    // and out: the caller clears them first.
    void bracket(float size, int32_t colorType, const CSMEntry** lower, const CSMEntry** upper) const;
    // The entries bracketing `size` for a text object. With `builtin` (the renderer's
    // set) and `object`: when the object's movie overrides the anti-alias type, the
    // built-in table of this name and style is used instead of this one; and when this
    // table brackets nothing, the built-in one is tried.
    void findEntries(const vello::SObject* object, const CSMTables* builtin, float size, int32_t colorType,
                     const CSMEntry** lower, const CSMEntry** upper) const;
    // `*out` from the bracketing entries: a copy of the lower (else of the upper), the
    // cutoffs interpolated at `size` between the two (or the one's own), then moved by
    // the text's sharpness and thickness into `inside` and `outside`. No entry at all
    // counts as the default entry. `settings` may be null (no adjustment).
    static void interpolateCutoffs(const CSMSettings* settings, float size, CSMEntry* out, const CSMEntry* lower,
                                   const CSMEntry* upper);

private:
    vello::VelloString m_name;
    std::vector<CSMEntry> m_entries;
    int32_t m_style;
    uint64_t m_serial;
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
    bool empty() const { return m_tables.empty(); }

private:
    std::vector<std::unique_ptr<CSMTable>> m_tables;
};

// Fills an empty set with the renderer's built-in tables: cutoffs by size for common
// font names and styles, with "default" for the rest. A set that has tables is left.
void loadBuiltinTables(CSMTables& tables);

// The entries bracketing `size` in the built-in table of `name` and `style`; both stay
// null when there is no such table.
void findBuiltinEntries(const CSMTables& builtin, float size, const vello::VelloString& name, int32_t style,
                        int32_t colorType, const CSMEntry** lower, const CSMEntry** upper);

} // namespace saffron
