#include "api/text/engine/TextBlockObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/text/engine/FontDescriptionObject.h"
#include "api/text/engine/ParagraphBuilder.h"
#include "api/text/engine/TabStopObject.h"
#include "api/text/engine/TextJustifierObject.h"
#include "api/text/engine/TextLineObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/TextEngineErrors.h"
#include "text/layout/CoreServices.h"
#include "text/layout/GlyphMapping.h"
#include "text/layout/LineCreation.h"
#include "text/layout/ParagraphAnalysis.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/TryFrame.h"
#include "vm/core/VTable.h"

#include <string>

namespace ovrik {

namespace cid = playerglobal::cid;

namespace {

constexpr EnumEntry kRotationNames[] = {
    {"rotate0", ContentElementObject::kRotate0},
    {"rotate270", ContentElementObject::kRotate270},
    {"rotate180", ContentElementObject::kRotate180},
    {"rotate90", ContentElementObject::kRotate90},
    {nullptr, 0},
};

constexpr EnumEntry kBaselineNames[] = {
    {"ideographicTop", TextBlockObject::kIdeographicTop},
    {"ideographicCenter", TextBlockObject::kIdeographicCenter},
    {"ideographicBottom", TextBlockObject::kIdeographicBottom},
    {"roman", TextBlockObject::kRoman},
    {"ascent", TextBlockObject::kAscent},
    {"descent", TextBlockObject::kDescent},
    {nullptr, 0},
};

PlayerToplevel* toplevelOf(const ScriptObject* object)
{
    return static_cast<PlayerToplevel*>(object->toplevel());
}

vello::CorePlayer* playerOf(const ScriptObject* object)
{
    auto* const core = dynamic_cast<PlayerAvmCore*>(object->core());
    return core ? static_cast<vello::CorePlayer*>(core->player()) : nullptr;
}

// The engine's error of a cell as an ActionScript error (1000 or 2161).
void raiseCell(const ScriptObject* object, cts::ErrorCell err)
{
    if (!err)
        return;
    if (vello::CorePlayer* const player = playerOf(object))
        cts::throwTextEngineError(err, *player);
    toplevelOf(object)->throwError(errors::kTextLayoutFailed);
}

vello::SecurityContext* callingSecurityContext(const ScriptObject* object)
{
    return toplevelOf(object)->getCurrentSecurityContext();
}

} // namespace

ScriptObject* TextBlockClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextBlockObject(ivtable, prototype);
}

TextBlockObject::TextBlockObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

TextBlockObject::~TextBlockObject()
{
    releaseLineCreationData();
    m_baselineFontDescription.clear();
    m_content.clear();
    m_firstInvalidLineCache.clear();
    m_firstLine.clear();
    m_lastLine.clear();
    m_textJustifier.clear();
    m_tabStops.clear();
    m_textLineCreationResult.clear();
}

// --- Settings

void TextBlockObject::set_baselineFontDescription(FontDescriptionObject* value)
{
    m_baselineFontDescription.set(gc(), this, value);
}

void TextBlockObject::set_baselineFontSize(double value)
{
    if (value < 0)
        toplevelOf(this)->throwArgumentError(errors::kInvalidParameter);
    m_baselineFontSize = value;
}

String* TextBlockObject::get_baselineZero()
{
    return core()->internConstantString(kBaselineNames[m_baselineZero].text);
}

void TextBlockObject::set_baselineZero(String* value)
{
    m_baselineZero = toplevelOf(this)->enumValueFromString(kBaselineNames, "baselineZero", value);
}

void TextBlockObject::set_bidiLevel(int32_t value)
{
    if (value < 0)
        toplevelOf(this)->throwArgumentError(errors::kInvalidParameter);
    m_bidiLevel = value;
    invalidateAll();
}

String* TextBlockObject::get_lineRotation()
{
    return core()->internConstantString(kRotationNames[m_lineRotation].text);
}

void TextBlockObject::set_lineRotation(String* value)
{
    m_lineRotation = toplevelOf(this)->enumValueFromString(kRotationNames, "lineRotation", value);
    invalidateAll();
}

void TextBlockObject::set_content(ContentElementObject* value)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (value) {
        const Atom atom = value->atom();
        const bool known = toplevel->isInstanceOfPlayerClass(atom, cid::GraphicElement)
                           || toplevel->isInstanceOfPlayerClass(atom, cid::GroupElement)
                           || toplevel->isInstanceOfPlayerClass(atom, cid::TextElement);
        if (!known || value->get_groupElement())
            toplevel->throwArgumentError(errors::kInvalidParameter);
    }
    if (ContentElementObject* const old = m_content.value())
        old->setTextBlock(nullptr);
    m_content.set(gc(), this, value);
    if (value)
        value->setTextBlock(this);
    invalidateAll();
}

void TextBlockObject::setTextJustifier(TextJustifierObject* value)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    toplevel->checkNull(value, "textJustifier");
    const Atom atom = value->atom();
    if (!toplevel->isInstanceOfPlayerClass(atom, cid::SpaceJustifier)
        && !toplevel->isInstanceOfPlayerClass(atom, cid::EastAsianJustifier))
        toplevel->throwArgumentError(errors::kInvalidParameter);
    m_textJustifier.set(gc(), this, value);
    invalidateAll();
}

void TextBlockObject::setTabStops(ScriptObject* value)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    if (value) {
        auto* const list = dynamic_cast<VectorBaseObject*>(value);
        if (!list)
            toplevel->throwArgumentError(errors::kInvalidParameter);
        double previous = 0;
        for (uint32_t i = 0; i < list->length(); ++i) {
            const Atom entry = list->getUintProperty(i);
            if (!toplevel->isInstanceOfPlayerClass(entry, cid::TabStop))
                toplevel->throwArgumentError(errors::kInvalidParameter);
            const double position = static_cast<TabStopObject*>(atomPtr<ScriptObject>(entry))->get_position();
            // NaN fails: only a position at least the one before passes.
            if (!(position >= previous))
                toplevel->throwArgumentError(errors::kInvalidParameter);
            previous = position;
        }
    }
    m_tabStops.set(gc(), this, value);
    invalidateAll();
}

// --- The chain of lines

void TextBlockObject::setFirstLine(TextLineObject* line)
{
    m_firstLine.set(gc(), this, line);
}

void TextBlockObject::setLastLine(TextLineObject* line)
{
    m_lastLine.set(gc(), this, line);
}

void TextBlockObject::markFirstInvalidLineDirty()
{
    m_firstInvalidLineDirty = true;
    m_firstInvalidLineCache.clear();
}

TextLineObject* TextBlockObject::get_firstInvalidLine()
{
    if (m_firstInvalidLineDirty) {
        m_firstInvalidLineDirty = false;
        TextLineObject* line = m_firstLine.value();
        while (line && line->validity() == TextLineObject::kValid)
            line = line->get_nextLine();
        m_firstInvalidLineCache.set(gc(), this, line);
    }
    return m_firstInvalidLineCache.value();
}

void TextBlockObject::invalidate(TextLineObject* from, TextLineObject* to, InvalidationMode mode)
{
    if (mode == kPropertyMode) {
        m_creationState = kNothingBuilt;
        m_textLineCreationResult.clear();
    }
    if (!from || !to)
        return;
    if (mode == kPropertyMode) {
        TextLineObject* line = from->get_previousLine() ? from->get_previousLine() : from;
        for (; line; line = line->get_nextLine())
            line->setValidity(TextLineObject::kInvalid, false);
    } else {
        TextLineObject* line = from;
        for (; line; line = line->get_nextLine()) {
            line->setValidity(TextLineObject::kInvalid, false);
            if (line == to)
                break;
        }
        for (line = line ? line->get_nextLine() : nullptr; line; line = line->get_nextLine()) {
            const TextLineObject::Validity was = line->validity();
            line->setValidity(was == TextLineObject::kValid || was == TextLineObject::kPossiblyInvalid
                                  ? TextLineObject::kPossiblyInvalid
                                  : TextLineObject::kInvalid,
                              false);
        }
    }
    markFirstInvalidLineDirty();
}

void TextBlockObject::invalidateAll()
{
    invalidate(m_firstLine.value(), m_lastLine.value(), kPropertyMode);
}

void TextBlockObject::invalidateFromCharIndex(int32_t charIndex)
{
    TextLineObject* const from = lineAtIndex(charIndex, true);
    invalidate(from, m_lastLine.value(), kPropertyMode);
}

void TextBlockObject::invalidateRange(int32_t begin, int32_t length)
{
    TextLineObject* const from = lineAtIndex(begin, true);
    TextLineObject* to = lineAtIndex(length > 0 ? begin + length - 1 : begin, true);
    if (!to)
        to = m_lastLine.value();
    invalidate(from, to, kContentMode);
}

int32_t TextBlockObject::rawTextLength()
{
    ContentElementObject* const content = m_content.value();
    return content ? content->getRawTextLength() : 0;
}

TextLineObject* TextBlockObject::lineAtIndex(int32_t charIndex, bool silent)
{
    if (!m_content.value())
        return nullptr;
    const int32_t length = rawTextLength();
    if (charIndex < 0 || charIndex >= length) {
        if (silent)
            return nullptr;
        toplevelOf(this)->throwRangeError(errors::kIndexOutOfBounds);
    }
    int32_t sum = 0;
    for (TextLineObject* line = m_firstLine.value(); line; line = line->get_nextLine()) {
        sum += line->get_rawTextLength();
        if (charIndex < sum)
            return line;
    }
    return silent ? nullptr : m_lastLine.value();
}

void TextBlockObject::release(TextLineObject* first, TextLineObject* last, bool silent)
{
    if (silent && (!first || !last))
        return;
    PlayerToplevel* const toplevel = toplevelOf(this);
    toplevel->checkNull(first, "firstLine");
    toplevel->checkNull(last, "lastLine");
    int32_t firstAt = -1;
    int32_t lastAt = -1;
    int32_t at = 0;
    for (TextLineObject* line = m_firstLine.value(); line; line = line->get_nextLine(), ++at) {
        if (line == first)
            firstAt = at;
        if (line == last)
            lastAt = at;
    }
    if (firstAt < 0 || lastAt < 0) {
        if (silent)
            return;
        toplevel->throwArgumentError(errors::kInvalidParameter);
    }
    if (firstAt > lastAt)
        std::swap(first, last);
    TextLineObject* const before = first->get_previousLine();
    TextLineObject* const after = last->get_nextLine();
    for (TextLineObject* line = first; line;) {
        TextLineObject* const next = line->get_nextLine();
        line->setValidity(TextLineObject::kInvalid, false);
        line->setTextBlock(nullptr);
        line->setNextLine(nullptr);
        line->setPreviousLine(nullptr);
        if (line == last)
            break;
        line = next;
    }
    for (TextLineObject* line = after; line; line = line->get_nextLine())
        line->setValidity(TextLineObject::kInvalid, false);
    if (before)
        before->setNextLine(after);
    else
        setFirstLine(after);
    if (after)
        after->setPreviousLine(before);
    else
        setLastLine(before);
    // The cache would otherwise keep naming a released line.
    markFirstInvalidLineDirty();
}

void TextBlockObject::releaseLineCreationData()
{
    m_paragraph.reset();
    m_creationState = kNothingBuilt;
}

// --- Paragraph building and line creation

void TextBlockObject::setCreationResult(const char* text)
{
    m_textLineCreationResult.set(gc(), this, text ? core()->internConstantString(text) : nullptr);
}

void TextBlockObject::buildParagraph()
{
    m_paragraph.reset();
    ParagraphSettings settings;
    settings.bidiLevel = uint32_t(m_bidiLevel);
    if (FontDescriptionObject* const description = m_baselineFontDescription.value())
        settings.baselineFontDescription = description->record();
    settings.baselineFontSize = m_baselineFontSize;
    settings.baselineZero = uint32_t(m_baselineZero);
    settings.lineRotation = uint32_t(m_lineRotation);
    if (auto* const list = dynamic_cast<VectorBaseObject*>(m_tabStops.value())) {
        for (uint32_t i = 0; i < list->length(); ++i) {
            const Atom entry = list->getUintProperty(i);
            if (!isObject(entry))
                continue;
            auto* const stop = static_cast<TabStopObject*>(atomPtr<ScriptObject>(entry));
            ParagraphTabStop made;
            made.position = stop->get_position();
            made.alignment = stop->alignmentCode();
            if (made.alignment == TabStopObject::kDecimal) {
                if (String* const token = stop->get_decimalAlignmentToken()) {
                    const Utf16StringHolder units(token);
                    made.decimalToken.assign(units.units(), size_t(units.length()));
                }
            }
            settings.tabStops.push_back(std::move(made));
        }
    }
    if (TextJustifierObject* const justifier = m_textJustifier.value())
        settings.justifier = justifier->getEngineJustifier();
    m_paragraph = Paragraph::build(toplevelOf(this), m_content.value(), std::move(settings));
    m_hasMirrors = m_paragraph->hasMirrors();
    m_multiByteText = m_paragraph->multiByteText();
}

TextLineObject* TextBlockObject::DoCreateTextLine(TextLineObject* previousLine, double width, double lineOffset,
                                                  bool fitSomething, TextLineObject* reuseLine)
{
    if (reuseLine && reuseLine->get_textBlock())
        reuseLine->get_textBlock()->release(reuseLine, reuseLine, true);
    auto* const core = static_cast<PlayerAvmCore*>(this->core());
    vello::CorePlayer* const player = playerOf(this);
    cts::CoreServices* const services = player ? player->textEngineServices() : nullptr;
    cts::EngineBusyGuard busy(services ? services->engineLock : cts::EngineLock{});
    busy.acquire(false);
    TextLineObject* made = nullptr;
    const int32_t stateBefore = m_creationState;
    TryFrame frame(core);
    try {
        made = createLine(previousLine, width, lineOffset, fitSomething, reuseLine);
        frame.leave();
    } catch (const ScriptException&) {
        ExceptionRecord* const thrown = frame.restoreForCatch();
        // The next use builds the paragraph again.
        if (m_creationState != stateBefore)
            releaseLineCreationData();
        busy.release();
        core->handleUncaughtException(thrown, callingSecurityContext(this), toplevelOf(this));
        return nullptr;
    }
    return made;
}

bool TextBlockObject::prepareParagraph()
{
    if (m_creationState == kNothingBuilt)
        buildParagraph();
    if (m_creationState == kParagraphAnalysed)
        return false;
    m_creationState = kParagraphBuilt;
    cts::AtomStore* const store = m_paragraph->store();
    const cts::Justifier* const justifier = m_paragraph->settings().justifier;
    cts::analyzeParagraph(store, 0, store->count, uint32_t(m_bidiLevel));
    cts::classifyForJustifier(store, 0, store->count, justifier);
    cts::resolveRotation(store, 0, store->count, m_lineRotation == ContentElementObject::kRotate90 ? 1 : 0, 0);
    store->count = cts::mapAndShape(store, 0, store->count, m_paragraph->fallbackTable(), 0);
    raiseCell(this, store->error);
    m_creationState = kParagraphAnalysed;
    return true;
}

TextLineObject* TextBlockObject::createLine(TextLineObject* previousLine, double width, double lineOffset,
                                            bool fitSomething, TextLineObject* reuseLine)
{
    if (reuseLine && (!m_content.value() || (width == 0 && !fitSomething))) {
        reuseLine->initialiseEmpty(this);
        reuseLine->setValidity(TextLineObject::kInvalid, false);
        if (width == 0)
            setCreationResult("insufficientWidth");
        return nullptr;
    }
    const bool fresh = prepareParagraph();
    Paragraph* const paragraph = m_paragraph.get();
    cts::AtomStore* const store = paragraph->store();
    const cts::Justifier* const justifier = paragraph->settings().justifier;
    paragraph->setLineOffset(lineOffset);
    const cts::HyphenationProvider* const hyphens =
        paragraph->softHyphenRecord() ? paragraph->softHyphenRecord()->provider() : nullptr;
    auto fit = [&](int32_t from, double lineWidth, bool something, cts::LineFitResult* result) {
        store->count = cts::fitLine(store, from, store->count, uint32_t(m_bidiLevel),
                                    cts::lineWidthFromPixels(lineWidth), something, justifier,
                                    paragraph->tabResolver(), paragraph->decimalProbe(), hyphens, result);
        raiseCell(this, store->error);
    };

    // A fresh analysis undid the hyphens earlier breaks inserted: those lines break again.
    if (fresh && m_firstLine.value()) {
        TextLineObject* const stop = previousLine ? previousLine->get_nextLine() : m_firstLine.value();
        bool rebreaking = false;
        int32_t from = 0;
        for (TextLineObject* line = m_firstLine.value(); line && line != stop; line = line->get_nextLine()) {
            if (line->validity() != TextLineObject::kValid)
                break;
            rebreaking = rebreaking || line->paragraphChanged();
            if (rebreaking) {
                cts::LineFitResult result;
                fit(from, line->get_specifiedWidth(), line->fitSomething(), &result);
                line->setParagraphRange(from, result.breakIndex);
            }
            from = line->paragraphEnd();
        }
    }

    const int32_t start = previousLine ? previousLine->paragraphEnd() : 0;
    if (start >= store->count) {
        setCreationResult("complete");
        return nullptr;
    }
    cts::LineFitResult result;
    fit(start, width, fitSomething, &result);
    const int32_t end = result.breakIndex;
    if (end == start) {
        setCreationResult("insufficientWidth");
        return nullptr;
    }
    cts::ErrorCell err = 0;
    const cts::LineBaselines baselines = paragraph->rangeBaselines(store, start, end, &err);
    raiseCell(this, err);
    cts::positionAtoms(store, start, end, baselines.values);
    raiseCell(this, store->error);
    const int32_t beginIndex = int32_t(store->charIndex(start));
    const int32_t visibleEndIndex = int32_t(store->charIndex(result.contentEnd));
    const int32_t endIndex = end >= store->count ? rawTextLength() : int32_t(store->charIndex(end));

    TextLineObject* covering = lineAtIndex(endIndex, true);
    if (covering == reuseLine)
        covering = nullptr;
    int32_t sumBefore = 0;
    if (covering) {
        for (TextLineObject* line = m_firstLine.value(); line && line != covering; line = line->get_nextLine())
            sumBefore += line->get_rawTextLength();
    }
    invalidateRange(beginIndex, endIndex - beginIndex);

    TextLineObject* line = reuseLine;
    if (line) {
        if (TextLineObject* const before = line->get_previousLine())
            before->setNextLine(nullptr);
        if (TextLineObject* const after = line->get_nextLine())
            after->setPreviousLine(nullptr);
    } else {
        line = static_cast<TextLineClass*>(toplevelOf(this)->getPlayerClass(cid::TextLine))->make();
    }
    if (previousLine && previousLine->get_nextLine())
        previousLine->get_nextLine()->setPreviousLine(nullptr);
    if (covering && covering->get_previousLine())
        covering->get_previousLine()->setNextLine(nullptr);

    TextLineLayout layout;
    layout.block = this;
    layout.previous = previousLine;
    layout.next = covering;
    layout.width = width;
    layout.paragraphStart = start;
    layout.beginIndex = beginIndex;
    layout.visibleEndIndex = visibleEndIndex;
    layout.endIndex = endIndex;
    layout.paragraph = paragraph;
    layout.baselines = baselines;
    layout.lineRotation = uint32_t(m_lineRotation);
    layout.fit = result;
    layout.fitSomething = fitSomething;
    layout.reused = reuseLine != nullptr;
    const CodeContext* const context = core()->currentCodeContext();
    const CompatibilityFlags* const flags = context ? context->compatibilityFlags() : nullptr;
    layout.compatibilityFlag = !(flags && (flags->byte(2) & 0x02) != 0);
    layout.bidiLevel = uint32_t(m_bidiLevel);
    line->initialise(layout);

    if (!previousLine)
        setFirstLine(line);
    if (!covering) {
        setLastLine(line);
    } else {
        int32_t sum = 0;
        bool allValid = true;
        for (TextLineObject* at = m_firstLine.value(); at && at != covering; at = at->get_nextLine()) {
            sum += at->get_rawTextLength();
            allValid = allValid && at->validity() == TextLineObject::kValid;
        }
        if (sum != sumBefore) {
            covering->setRawTextLength(covering->get_rawTextLength() - (sum - sumBefore));
        } else if (allValid) {
            for (TextLineObject* at = covering; at && at->validity() == TextLineObject::kPossiblyInvalid;
                 at = at->get_nextLine())
                at->setValidity(TextLineObject::kValid, false);
        }
    }
    markFirstInvalidLineDirty();
    // A break inside a run of characters with no break opportunity is an emergency one.
    const bool emergency = end < store->count && store->breakClass(end) == cts::kBreakNever;
    setCreationResult(emergency ? "emergency" : "success");
    return line;
}

// --- Boundaries

int32_t TextBlockObject::boundary(int32_t charIndex, bool next, bool words)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    const int32_t length = rawTextLength();
    if (charIndex < 0 || charIndex >= length)
        toplevel->throwRangeError(errors::kIndexOutOfBounds);
    TextLineObject* const line = lineAtIndex(charIndex, false);
    if (line && line->validity() != TextLineObject::kValid)
        ErrorClass::throwError(toplevel->getPlayerClass(cid::IllegalOperationError), errors::kInvalidTextLine);
    if (m_creationState == kNothingBuilt) {
        auto* const core = static_cast<PlayerAvmCore*>(this->core());
        TryFrame frame(core);
        try {
            prepareParagraph();
            frame.leave();
        } catch (const ScriptException&) {
            ExceptionRecord* const thrown = frame.restoreForCatch();
            core->handleUncaughtException(thrown, callingSecurityContext(this), toplevel);
        }
    }
    const cts::AtomStore* const store = m_paragraph ? m_paragraph->store() : nullptr;
    const int32_t found = store ? (next ? store->nextBoundary(uint32_t(charIndex), words)
                                        : store->previousBoundary(uint32_t(charIndex), words))
                                : -1;
    if (found < 0)
        toplevel->throwRangeError(errors::kIndexOutOfBounds);
    return found;
}

// --- The dump

String* TextBlockObject::dump()
{
    std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<block>\n";
    for (TextLineObject* line = m_firstLine.value(); line && line->validity() == TextLineObject::kValid;
         line = line->get_nextLine())
        line->writeDump(out, 1);
    out += "</block>\n";
    return core()->newStringUTF8(out.data(), int32_t(out.size()));
}

} // namespace ovrik
