// The paragraph a text block's content becomes in the layout engine: the content tree
// walked depth first into an atom store (texts as UTF-16 with their block character
// indices, inline graphics with their sizes, rotated groups as nested runs with their
// baseline metrics), each element format mapped onto its characters and the boundaries
// between them, and the callbacks the line breaker asks while it works: tab stops, the
// decimal token probe and the soft-hyphen hyphenation provider. The block object owns
// what a build makes; builds raise their errors as ActionScript errors (2175 for a null
// format, 2192 for an unpaired surrogate, 2005 for a foreign element, the engine's
// errors as 1000 or 2161).
#pragma once

#include "text/layout/Allocator.h"
#include "text/layout/AtomStore.h"
#include "text/layout/LineCreation.h"
#include "text/layout/LineFitting.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cts {
struct FallbackTable;
struct Font;
}

namespace ovrik {

class ContentElementObject;
class ElementFormatObject;
class GraphicElementObject;
class PlayerToplevel;
struct FontDescriptionRecord;

// One tab stop as the block keeps it: pixels, the TabStop's alignment code (start 0,
// center 1, end 2, decimal 3) and, for a decimal stop, its token.
struct ParagraphTabStop {
    double position = 0;
    int32_t alignment = 0;
    std::u16string decimalToken;
};

// The block's settings a build and the callbacks read.
struct ParagraphSettings {
    uint32_t bidiLevel = 0;
    // Null: the run with the largest size in a range gives the baseline font.
    const FontDescriptionRecord* baselineFontDescription = nullptr;
    double baselineFontSize = 12;
    // A baseline code of the element formats (ideographic top 0 ... descent 5).
    uint32_t baselineZero = 3;
    // The engine's rotation code of the lines.
    uint32_t lineRotation = 0;
    double lineOffset = 0;
    std::vector<ParagraphTabStop> tabStops;
    const cts::Justifier* justifier = nullptr;
};

class Paragraph;

// The soft-hyphen record: made when the content's text holds U+00AD; offers each soft
// hyphen inside a word as a split whose trial paragraph holds the text before it, one
// U+002D and the text after it.
class SoftHyphenRecord {
public:
    SoftHyphenRecord(Paragraph* paragraph, std::u16string rawText);

    const cts::HyphenationProvider* provider() const { return &m_provider; }
    const std::u16string& rawText() const { return m_rawText; }

    // The search over [wordBegin, wordEnd): the first candidate strictly inside it, then
    // each next one; -1 when none is left.
    void begin(uint32_t wordBegin, uint32_t wordEnd);
    bool test() const { return m_current != -1; }
    void advance();
    // The trial paragraph for the previous candidate, analysed and shaped; null on an
    // engine failure, recorded in `err`.
    cts::AtomStore* build(cts::ErrorCell* err);
    int32_t previousCandidate() const { return m_previous; }
    uint32_t wordBegin() const { return m_wordBegin; }
    uint32_t wordEnd() const { return m_wordEnd; }

private:
    int32_t find(int32_t from) const;

    Paragraph* m_paragraph;
    std::u16string m_rawText;
    cts::HyphenationProvider m_provider;
    uint32_t m_wordBegin = 0;
    uint32_t m_wordEnd = 0;
    int32_t m_current = -1;
    int32_t m_previous = 0;
};

class Paragraph {
public:
    Paragraph(PlayerToplevel* toplevel, ContentElementObject* root, ParagraphSettings settings);
    ~Paragraph();
    Paragraph(const Paragraph&) = delete;
    Paragraph& operator=(const Paragraph&) = delete;

    // Builds the paragraph of `root` (null: an empty one) under the settings: steps up to
    // the analysis, which the block runs with its bidi level (cts::analyzeParagraph).
    // The root is the block's content, which the block keeps alive with the paragraph.
    static std::unique_ptr<Paragraph> build(PlayerToplevel* toplevel, ContentElementObject* root,
                                            ParagraphSettings settings);

    cts::AtomStore* store() const { return m_store; }
    const std::vector<cts::Font*>& fontsInUse() const { return m_fontsInUse; }
    bool multiByteText() const { return m_multiByteText; }
    bool hasMirrors() const { return m_hasMirrors; }
    // A graphic atom's code is its index here.
    const std::vector<GraphicElementObject*>& graphics() const { return m_graphics; }
    // Null when the text holds no soft hyphen.
    SoftHyphenRecord* softHyphenRecord() const { return m_softHyphens.get(); }
    const ParagraphSettings& settings() const { return m_settings; }
    // Each line creation passes its own line start offset, which the tab stops read.
    void setLineOffset(double offset) { m_settings.lineOffset = offset; }

    // The baselines of atoms [first, end) of `store`: the block's baseline font when
    // set, else the largest run's font and size; the vertical extent of its graphics
    // folded in. All 0 without a font.
    cts::LineBaselines rangeBaselines(const cts::AtomStore* store, int32_t first, int32_t end, cts::ErrorCell* err);

    // The line breaker's tab stops and decimal probe over the settings and raw text.
    const cts::TabResolver* tabResolver() const { return &m_tabs; }
    const cts::DecimalProbe* decimalProbe() const { return &m_probe; }
    // The stop beyond `pen` (1/2048 pixel from the line start); default stops every
    // 48 pixels from the block's origin.
    cts::TabStop nextTabStop(int32_t pen);
    bool startsDecimalToken(uint32_t charIndex) const;

    // The engine's fallback fonts for shaping trial paragraphs.
    cts::FallbackTable* fallbackTable() const;

    // Applies the formats of the content over block characters [first, end) to the
    // atoms of `store` that came from them, as a build does.
    void applyFormatsOver(cts::AtomStore* store, uint32_t first, uint32_t end);

private:
    friend class ParagraphWalk;

    PlayerToplevel* m_toplevel;
    ContentElementObject* m_root;
    ParagraphSettings m_settings;
    // The paragraph's own copy of the engine's (stateless) allocator: a block may be
    // collected after the player's engine record is gone, and its store frees through it.
    cts::Allocator m_allocator = cts::sizeClassAllocator();
    cts::AtomStore* m_store = nullptr;
    std::vector<cts::Font*> m_fontsInUse;
    std::vector<GraphicElementObject*> m_graphics;
    std::unique_ptr<SoftHyphenRecord> m_softHyphens;
    bool m_multiByteText = false;
    bool m_hasMirrors = false;
    cts::TabResolver m_tabs;
    cts::DecimalProbe m_probe;
    std::u16string m_decimalToken;
};

} // namespace ovrik
