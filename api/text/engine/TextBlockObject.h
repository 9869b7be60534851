// vello.text.engine.TextBlock's native half: the paragraph settings, the content root,
// the chain of lines the block has made with their validity, and line creation. The
// content becomes a paragraph of the layout engine (ParagraphBuilder.h) on first need;
// each line is one fit from where the previous line ended. Lengths cross into the engine
// in 1/2048 pixel. Errors of the engine inside line creation (and inside the paragraph
// build of the boundary queries) go to the player's uncaught-error road, and the factory
// answers null; the natives' own argument errors reach the caller.
#pragma once

#include "api/display-compiled/playerglobal_slots.h"
#include "api/text/engine/ContentElementObject.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstdint>
#include <memory>

namespace ovrik {

class FontDescriptionObject;
class Paragraph;
class String;
class TextJustifierObject;
class TextLineObject;

class TextBlockClass : public ClassClosure {
public:
    using ClassClosure::ClassClosure;
    ScriptObject* createInstance(VTable* ivtable, ScriptObject* prototype) override;
    using ClassClosure::createInstance;
};

class TextBlockObject : public ScriptObject, public TextBlockLink {
public:
    // The engine's codes of the baseline strings.
    enum Baseline : int32_t {
        kIdeographicTop = 0,
        kIdeographicCenter = 1,
        kIdeographicBottom = 2,
        kRoman = 3,
        kAscent = 4,
        kDescent = 5,
    };
    enum CreationState : int32_t { kNothingBuilt = 0, kParagraphBuilt = 1, kParagraphAnalysed = 2 };
    enum InvalidationMode : int32_t { kPropertyMode = 0, kContentMode = 1 };

    TextBlockObject(VTable* vtable, ScriptObject* delegate);
    ~TextBlockObject() override;

    // --- The natives

    bool get_applyNonLinearFontScaling() const { return m_applyNonLinearFontScaling; }
    void set_applyNonLinearFontScaling(bool value) { m_applyNonLinearFontScaling = value; }
    FontDescriptionObject* get_baselineFontDescription() const { return m_baselineFontDescription.value(); }
    void set_baselineFontDescription(FontDescriptionObject* value);
    double get_baselineFontSize() const { return m_baselineFontSize; }
    // ArgumentError InvalidParameter below 0 (NaN is stored); no invalidation.
    void set_baselineFontSize(double value);
    String* get_baselineZero();
    // TypeError NullArgument, ArgumentError InvalidEnumValue naming "baselineZero"; no
    // invalidation.
    void set_baselineZero(String* value);
    int32_t get_bidiLevel() const { return m_bidiLevel; }
    // ArgumentError InvalidParameter below 0; invalidates every line.
    void set_bidiLevel(int32_t value);
    ContentElementObject* get_content() const { return m_content.value(); }
    // ArgumentError InvalidParameter for an element of another kind or one inside a
    // group; the old root leaves the block, the new one joins it; invalidates every line.
    void set_content(ContentElementObject* value);
    TextLineObject* get_firstInvalidLine();
    TextLineObject* get_firstLine() const { return m_firstLine.value(); }
    TextLineObject* get_lastLine() const { return m_lastLine.value(); }
    String* get_lineRotation();
    // TypeError NullArgument, ArgumentError InvalidEnumValue naming "lineRotation";
    // invalidates every line.
    void set_lineRotation(String* value);
    String* get_textLineCreationResult() const { return m_textLineCreationResult.value(); }
    TextJustifierObject* getTextJustifier() const { return m_textJustifier.value(); }
    // TypeError NullArgument naming "textJustifier"; ArgumentError InvalidParameter for
    // a justifier of neither player subclass; invalidates every line.
    void setTextJustifier(TextJustifierObject* value);
    ScriptObject* getTabStops() const { return m_tabStops.value(); }
    // ArgumentError InvalidParameter for a null element or a position below the one
    // before it (the first against 0); invalidates every line.
    void setTabStops(ScriptObject* value);
    TextLineObject* DoCreateTextLine(TextLineObject* previousLine, double width, double lineOffset,
                                     bool fitSomething, TextLineObject* reuseLine);
    int32_t findNextAtomBoundary(int32_t afterCharIndex) { return boundary(afterCharIndex, true, false); }
    int32_t findPreviousAtomBoundary(int32_t beforeCharIndex) { return boundary(beforeCharIndex, false, false); }
    int32_t findNextWordBoundary(int32_t afterCharIndex) { return boundary(afterCharIndex, true, true); }
    int32_t findPreviousWordBoundary(int32_t beforeCharIndex) { return boundary(beforeCharIndex, false, true); }
    TextLineObject* getTextLineAtCharIndex(int32_t charIndex) { return lineAtIndex(charIndex, false); }
    void releaseLineCreationData();
    void releaseLines(TextLineObject* firstLine, TextLineObject* lastLine) { release(firstLine, lastLine, false); }
    String* dump();

    // --- For the elements and the lines

    void invalidateFromCharIndex(int32_t charIndex) override;
    void invalidateRange(int32_t begin, int32_t length) override;
    void invalidate(TextLineObject* from, TextLineObject* to, InvalidationMode mode);
    // The lines from the one holding `charIndex` through the last (property mode).
    void invalidateAll();
    TextLineObject* lineAtIndex(int32_t charIndex, bool silent);
    void release(TextLineObject* first, TextLineObject* last, bool silent);
    void markFirstInvalidLineDirty();
    void setFirstLine(TextLineObject* line);
    void setLastLine(TextLineObject* line);
    int32_t creationState() const { return m_creationState; }
    Paragraph* paragraph() const { return m_paragraph.get(); }
    bool hasMirrors() const { return m_hasMirrors; }
    int32_t lineRotationCode() const { return m_lineRotation; }

private:
    int32_t rawTextLength();
    int32_t boundary(int32_t charIndex, bool next, bool words);
    // Builds the paragraph of the content under the current settings.
    void buildParagraph();
    // Builds (when needed) and analyses the paragraph for line breaking; true when it
    // was analysed now. Boundary queries need the analysis's clusters too.
    bool prepareParagraph();
    TextLineObject* createLine(TextLineObject* previousLine, double width, double lineOffset, bool fitSomething,
                               TextLineObject* reuseLine);
    void setCreationResult(const char* text);

    std::unique_ptr<Paragraph> m_paragraph;
    int32_t m_lineRotation = ContentElementObject::kRotate0;
    int32_t m_baselineZero = kRoman;
    bool m_applyNonLinearFontScaling = false;
    Gelmo::WriteBarrierRC<FontDescriptionObject> m_baselineFontDescription;
    double m_baselineFontSize = 12;
    Gelmo::WriteBarrierRC<ContentElementObject> m_content;
    int32_t m_bidiLevel = 0;
    Gelmo::WriteBarrierRC<TextLineObject> m_firstInvalidLineCache;
    bool m_firstInvalidLineDirty = true;
    Gelmo::WriteBarrierRC<TextLineObject> m_firstLine;
    Gelmo::WriteBarrierRC<TextLineObject> m_lastLine;
    Gelmo::WriteBarrierRC<TextJustifierObject> m_textJustifier;
    Gelmo::WriteBarrierRC<ScriptObject> m_tabStops;
    int32_t m_creationState = kNothingBuilt;
    bool m_hasMirrors = false;
    Gelmo::WriteBarrierRC<String> m_textLineCreationResult;
    bool m_multiByteText = false;

public:
    playerglobal::slots::TextBlock_instance m_slots;
};

} // namespace ovrik
