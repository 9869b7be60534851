#include "api/text/engine/ParagraphBuilder.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/text/engine/ContentElementObject.h"
#include "api/text/engine/ElementFormatObject.h"
#include "api/text/engine/FontDescriptionObject.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/TextEngineErrors.h"
#include "text/layout/CoreServices.h"
#include "text/layout/GlyphMapping.h"
#include "text/layout/ParagraphAnalysis.h"
#include "text/layout/TextBoundaries.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/CodeContext.h"
#include "vm/core/CompatibilityFlags.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <algorithm>
#include <cmath>

namespace ovrik {

namespace cid = playerglobal::cid;

namespace {

constexpr char16_t kSoftHyphen = 0x00AD;
constexpr char16_t kHyphen = 0x002D;

// Pixels to 1/2048 pixel: times 2048, plus one half, truncated toward zero.
int32_t toUnits(double pixels)
{
    const double scaled = pixels * 2048.0 + 0.5;
    if (!(scaled == scaled))
        return 0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return int32_t(scaled);
}

std::u16string unitsOf(String* text)
{
    if (!text)
        return {};
    const Utf16StringHolder units(text);
    return std::u16string(units.units(), size_t(units.length()));
}

vello::CorePlayer* playerOf(PlayerToplevel* toplevel)
{
    return static_cast<vello::CorePlayer*>(static_cast<PlayerAvmCore*>(toplevel->core())->player());
}

// The engine's error of a cell as ActionScript's: 2192 for malformed UTF-16, else
// error 1000 or 2161.
void raiseEngineError(PlayerToplevel* toplevel, cts::ErrorCell err)
{
    if (!err)
        return;
    if (cts::errorKind(err) == cts::kErrorMissing)
        toplevel->throwError(errors::kUnpairedSurrogate);
    vello::CorePlayer* const player = playerOf(toplevel);
    if (player)
        cts::throwTextEngineError(err, *player);
    toplevel->throwError(errors::kTextLayoutFailed);
}

struct BoundaryValues {
    uint32_t breakClass = 0;
    uint32_t ligatureLevel = cts::kLigatureCommon;
    uint32_t kerning = cts::kKerningOn;
};

BoundaryValues boundaryValuesOf(ElementFormatObject* format)
{
    BoundaryValues values;
    if (!format)
        return values;
    const ElementFormatRecord* const record = format->record();
    values.breakClass = uint32_t(record->m_breakOpportunity);
    values.ligatureLevel = uint32_t(record->m_ligatureLevel);
    values.kerning = uint32_t(record->m_kerning);
    return values;
}

void setBoundary(cts::AtomStore* store, int32_t i, const BoundaryValues& values)
{
    if (i < 0 || i > store->count)
        return;
    store->set_breakClass(i, values.breakClass);
    store->set_ligatureLevel(i, values.ligatureLevel);
    store->set_kerning(i, values.kerning);
}

bool isText(const cts::AtomStore* store, int32_t i)
{
    const uint32_t kind = store->kind(i);
    return kind != cts::kAtomGraphic && kind != cts::kAtomGroup;
}

} // namespace

// --- Formats onto atoms

// Maps a format onto atoms [first, end) of a store; the new end (a case transform may
// change the count). The format's OpenType feature set has no record of its own: the
// shapers choose their features from what it is made of, the case feature, digit case
// and width on each text atom and the ligature level and kerning on the boundaries, so
// those fields are the set.
class FormatMapper {
public:
    FormatMapper(PlayerToplevel* toplevel, std::vector<cts::Font*>& fontsInUse)
        : m_toplevel(toplevel)
        , m_fontsInUse(fontsInUse)
    {
    }

    int32_t apply(cts::AtomStore* store, ElementFormatObject* format, int32_t first, int32_t end)
    {
        ElementFormatRecord* const record = format->record();
        const double size = record->m_fontSize == 0 ? 12.0 : record->m_fontSize;
        const FontDescriptionRecord* const description = record->m_fontDescriptionRecord;
        cts::Font* const font = findTextEngineFont(m_toplevel, description);
        if (font && std::find(m_fontsInUse.begin(), m_fontsInUse.end(), font) == m_fontsInUse.end())
            m_fontsInUse.push_back(font);
        const bool device = !description || !description->m_embeddedCFF;
        const uint32_t renderFlags =
            device ? 1u : uint32_t(description->m_renderingMode * 256 + description->m_cffHinting);
        const uint32_t dominant = uint32_t(record->m_dominantBaseline);
        const uint32_t alignment = record->m_alignmentBaseline == ElementFormatRecord::kUseDominantBaseline
                                       ? dominant
                                       : uint32_t(record->m_alignmentBaseline);
        const int32_t shift = -toUnits(record->m_baselineShift);
        const int32_t trackingLeft = toUnits(record->m_trackingLeft / size);
        const int32_t trackingRight = toUnits(record->m_trackingRight / size);
        const double alpha = record->m_alpha * 255.0;
        const uint32_t color = (uint32_t(alpha > 0 ? alpha : 0) << 24) | (record->m_color & 0xFFFFFF);
        const int32_t fontSize = toUnits(size);
        const int32_t caseCode = record->m_typographicCase;
        const cts::LocaleRecord* const locale = record->localeRecord();
        for (int32_t i = first; i < end; ++i) {
            store->set_baselineShift(i, shift);
            store->set_dominantBaseline(i, uint8_t(dominant));
            store->set_alignmentBaseline(i, uint8_t(alignment));
            store->set_trackingLeft(i, trackingLeft);
            store->set_trackingRight(i, trackingRight);
            cts::Atom& atom = store->atoms[i];
            atom.color = color;
            atom.renderFlags = renderFlags;
            atom.fontSize = fontSize;
            if (!isText(store, i))
                continue;
            atom.font = font;
            atom.locale = locale;
            store->set_digitCase(i, uint32_t(record->m_digitCase));
            store->set_digitWidth(i, uint32_t(record->m_digitWidth));
            store->set_rotation(i, uint32_t(record->m_textRotation));
            store->set_typographicCase(i, caseCode <= ElementFormatRecord::kCaseSmallCaps ? uint32_t(caseCode) : 0u);
        }
        if (caseCode >= ElementFormatRecord::kCaseUppercase && end > first)
            end = cts::applyCaseTransform(store, first, end, uint32_t(caseCode - 3));
        return end;
    }

private:
    PlayerToplevel* m_toplevel;
    std::vector<cts::Font*>& m_fontsInUse;
};

// --- The walk

class ParagraphWalk {
public:
    explicit ParagraphWalk(Paragraph& paragraph)
        : m_paragraph(paragraph)
        , m_toplevel(paragraph.m_toplevel)
        , m_store(paragraph.m_store)
        , m_formats(paragraph.m_toplevel, paragraph.m_fontsInUse)
    {
    }

    void walk(ContentElementObject* element)
    {
        if (element->get_eventMirror())
            m_paragraph.m_hasMirrors = true;
        if (m_toplevel->isInstanceOfPlayerClass(element->atom(), cid::TextElement)) {
            walkText(static_cast<TextElementObject*>(element));
        } else if (m_toplevel->isInstanceOfPlayerClass(element->atom(), cid::GroupElement)) {
            walkGroup(static_cast<GroupElementObject*>(element));
        } else if (m_toplevel->isInstanceOfPlayerClass(element->atom(), cid::GraphicElement)) {
            walkGraphic(static_cast<GraphicElementObject*>(element));
        } else {
            m_toplevel->throwArgumentError(errors::kParameterWrongType);
        }
    }

    void finish(ContentElementObject* root)
    {
        ElementFormatObject* const rootFormat =
            m_toplevel->isInstanceOfPlayerClass(root->atom(), cid::GroupElement) ? root->get_elementFormat() : nullptr;
        if (rootFormat) {
            setBoundary(m_store, 0, boundaryValuesOf(rootFormat));
            setBoundary(m_store, m_store->count, boundaryValuesOf(rootFormat));
        } else if (m_lastFormatted) {
            setBoundary(m_store, m_store->count, boundaryValuesOf(m_lastFormatted->get_elementFormat()));
        }
    }

private:
    // Content of the newer versions lays an element without a graphic out at its size;
    // older content leaves it out. The calling code's switches decide.
    bool placesEmptyGraphics() const
    {
        const CodeContext* const context = m_toplevel->core()->currentCodeContext();
        const CompatibilityFlags* const flags = context ? context->compatibilityFlags() : nullptr;
        return flags && (flags->byte(2) & 0x04) != 0;
    }

    ElementFormatObject* requireFormat(ContentElementObject* element)
    {
        ElementFormatObject* const format = element->get_elementFormat();
        if (!format)
            ErrorClass::throwError(m_toplevel->getPlayerClass(cid::IllegalOperationError), errors::kNullElementFormat);
        return format;
    }

    void walkText(TextElementObject* element)
    {
        String* const text = element->getText();
        const int32_t length = text ? text->length() : 0;
        const uint32_t charIndex = m_charIndex;
        m_charIndex += uint32_t(length);
        if (length == 0)
            return;
        ElementFormatObject* const format = requireFormat(element);
        const std::u16string units = unitsOf(text);
        const int32_t first = m_store->count;
        m_store->appendText(reinterpret_cast<const uint16_t*>(units.data()), 0, uint32_t(units.size()),
                            cts::nextCodePoint, charIndex);
        raiseEngineError(m_toplevel, m_store->error);
        if (std::any_of(units.begin(), units.end(), [](char16_t unit) { return unit >= 0x80; }))
            m_paragraph.m_multiByteText = true;
        formatted(element, format, first, m_store->count);
        if (!m_paragraph.m_softHyphens && units.find(kSoftHyphen) != std::u16string::npos) {
            String* const raw = m_paragraph.m_root ? m_paragraph.m_root->getRawText() : nullptr;
            m_paragraph.m_softHyphens = std::make_unique<SoftHyphenRecord>(&m_paragraph, unitsOf(raw));
        }
    }

    void walkGraphic(GraphicElementObject* element)
    {
        const uint32_t charIndex = m_charIndex;
        m_charIndex += 1;
        if (!element->get_graphic() && !placesEmptyGraphics())
            return;
        ElementFormatObject* const format = requireFormat(element);
        const uint16_t unit = 0xFDEF;
        const int32_t first = m_store->count;
        m_store->appendText(&unit, 0, 1, cts::nextCodePoint, charIndex);
        raiseEngineError(m_toplevel, m_store->error);
        if (m_store->count != first + 1)
            return;
        auto* const box = static_cast<int32_t*>(cts::allocateBytes(m_store->allocator, 4 * sizeof(int32_t)));
        if (!box)
            raiseEngineError(m_toplevel, cts::errorCode(0x40, 0, cts::kErrorMemory));
        box[0] = 0;
        box[1] = -toUnits(element->get_elementHeight());
        box[2] = toUnits(element->get_elementWidth());
        box[3] = 0;
        m_store->set_kind(first, cts::kAtomGraphic);
        m_store->set_code(first, uint32_t(m_paragraph.m_graphics.size()));
        m_store->atoms[first].graphicBox = box;
        m_paragraph.m_graphics.push_back(element);
        formatted(element, format, first, first + 1);
        m_store->set_rotation(first, uint32_t(element->textRotationCode()));
    }

    void walkGroup(GroupElementObject* group)
    {
        if (std::find(m_passed.begin(), m_passed.end(), group) != m_passed.end())
            return;
        m_passed.push_back(group);
        const int32_t first = m_store->count;
        for (ContentElementObject* const child : group->children()) {
            if (child)
                walk(child);
        }
        const int32_t end = m_store->count;
        if (group->textRotationCode() == 0 || end <= first)
            return;
        cts::ErrorCell err = 0;
        const cts::LineBaselines metrics = m_paragraph.rangeBaselines(m_store, first, end, &err);
        raiseEngineError(m_toplevel, err);
        m_store->makeGroup(first, end);
        raiseEngineError(m_toplevel, m_store->error);
        auto* const copied = static_cast<int32_t*>(cts::allocateBytes(m_store->allocator, sizeof(metrics.values)));
        if (!copied)
            raiseEngineError(m_toplevel, cts::errorCode(0x41, 0, cts::kErrorMemory));
        std::copy(std::begin(metrics.values), std::end(metrics.values), copied);
        m_store->atoms[first].groupMetrics = copied;
        m_store->set_rotation(first, uint32_t(group->textRotationCode()));
    }

    // The format onto the new atoms, and the boundary values: the element's own inside,
    // at its first boundary those of the innermost group holding it and the element
    // formatted before it (that element's when the group has no format).
    void formatted(ContentElementObject* element, ElementFormatObject* format, int32_t first, int32_t end)
    {
        end = m_formats.apply(m_store, format, first, end);
        const BoundaryValues own = boundaryValuesOf(format);
        for (int32_t i = first + 1; i < end; ++i)
            setBoundary(m_store, i, own);
        if (!m_lastFormatted) {
            setBoundary(m_store, first, own);
        } else {
            GroupElementObject* const common = commonGroup(element, m_lastFormatted);
            ElementFormatObject* const commonFormat = common ? common->get_elementFormat() : nullptr;
            setBoundary(m_store, first,
                        boundaryValuesOf(commonFormat ? commonFormat : m_lastFormatted->get_elementFormat()));
        }
        m_lastFormatted = element;
    }

    static GroupElementObject* commonGroup(ContentElementObject* a, ContentElementObject* b)
    {
        std::vector<GroupElementObject*> above;
        for (GroupElementObject* group = b->get_groupElement(); group; group = group->get_groupElement()) {
            if (std::find(above.begin(), above.end(), group) != above.end())
                break;
            above.push_back(group);
        }
        std::vector<GroupElementObject*> passed;
        for (GroupElementObject* group = a->get_groupElement(); group; group = group->get_groupElement()) {
            if (std::find(passed.begin(), passed.end(), group) != passed.end())
                break;
            passed.push_back(group);
            if (std::find(above.begin(), above.end(), group) != above.end())
                return group;
        }
        return nullptr;
    }

    Paragraph& m_paragraph;
    PlayerToplevel* m_toplevel;
    cts::AtomStore* m_store;
    FormatMapper m_formats;
    uint32_t m_charIndex = 0;
    ContentElementObject* m_lastFormatted = nullptr;
    std::vector<const GroupElementObject*> m_passed;
};

// --- The paragraph

Paragraph::Paragraph(PlayerToplevel* toplevel, ContentElementObject* root, ParagraphSettings settings)
    : m_toplevel(toplevel)
    , m_root(root)
    , m_settings(std::move(settings))
{
    m_tabs.context = this;
    m_tabs.next = [](void* context, int32_t position, cts::TabStop* stop) {
        *stop = static_cast<Paragraph*>(context)->nextTabStop(position);
        return true;
    };
    m_probe.context = this;
    m_probe.startsToken = [](void* context, uint32_t charIndex) {
        return static_cast<const Paragraph*>(context)->startsDecimalToken(charIndex);
    };
}

Paragraph::~Paragraph()
{
    cts::AtomStore::destroy(m_store);
}

std::unique_ptr<Paragraph> Paragraph::build(PlayerToplevel* toplevel, ContentElementObject* root,
                                            ParagraphSettings settings)
{
    auto paragraph = std::make_unique<Paragraph>(toplevel, root, std::move(settings));
    vello::CorePlayer* const player = playerOf(toplevel);
    cts::CoreServices* const services = player ? player->textEngineServices() : nullptr;
    if (!services)
        toplevel->throwError(errors::kTextLayoutFailed);
    cts::ErrorCell err = 0;
    paragraph->m_store = cts::AtomStore::create(&paragraph->m_allocator, &err);
    raiseEngineError(toplevel, err);
    if (root) {
        ParagraphWalk walk(*paragraph);
        walk.walk(root);
        walk.finish(root);
    }
    cts::AtomStore* const store = paragraph->m_store;
    if (!store->boundaries && !store->reserve(0))
        raiseEngineError(toplevel, store->error);
    raiseEngineError(toplevel, store->error);
    return paragraph;
}

cts::LineBaselines Paragraph::rangeBaselines(const cts::AtomStore* store, int32_t first, int32_t end,
                                             cts::ErrorCell* err)
{
    cts::LineBaselines baselines;
    const cts::Font* font = nullptr;
    int32_t size = 0;
    if (m_settings.baselineFontDescription) {
        font = findTextEngineFont(m_toplevel, m_settings.baselineFontDescription);
        size = toUnits(m_settings.baselineFontSize);
    } else {
        // The largest run, nested runs searched too.
        std::vector<std::pair<const cts::AtomStore*, std::pair<int32_t, int32_t>>> ranges{{store, {first, end}}};
        while (!ranges.empty()) {
            const auto [part, range] = ranges.back();
            ranges.pop_back();
            for (int32_t i = range.first; i < range.second; ++i) {
                if (part->kind(i) == cts::kAtomGroup) {
                    if (part->atoms[i].group)
                        ranges.push_back({part->atoms[i].group, {0, part->atoms[i].group->count}});
                    continue;
                }
                if (part->kind(i) == cts::kAtomGraphic || !part->atoms[i].font)
                    continue;
                if (part->atoms[i].fontSize > size) {
                    size = part->atoms[i].fontSize;
                    font = part->atoms[i].font;
                }
            }
        }
    }
    if (!font)
        return baselines;
    const uint32_t vertical = (m_settings.lineRotation == 1 || m_settings.lineRotation == 3) ? 1 : 0;
    cts::computeLineBaselines(err, font, size, m_settings.baselineZero, vertical, &baselines);
    for (int32_t i = first; i < end; ++i) {
        if (store->kind(i) != cts::kAtomGraphic || !store->atoms[i].graphicBox)
            continue;
        // The box runs downward from its top (negated height); the metrics upward.
        const int32_t* const box = store->atoms[i].graphicBox;
        baselines.values[cts::kLineAscent] = std::max(baselines.values[cts::kLineAscent], -box[1]);
        baselines.values[cts::kLineDescent] = std::min(baselines.values[cts::kLineDescent], -box[3]);
    }
    return baselines;
}

cts::TabStop Paragraph::nextTabStop(int32_t pen)
{
    static constexpr int32_t kKinds[] = {cts::kTabStart, cts::kTabCentre, cts::kTabEnd, cts::kTabDecimal};
    const int32_t offset = toUnits(m_settings.lineOffset);
    for (const ParagraphTabStop& stop : m_settings.tabStops) {
        const int64_t position = int64_t(toUnits(stop.position)) - offset;
        if (position <= pen)
            continue;
        cts::TabStop found;
        found.position = cts::saturateWidth(position);
        found.alignment = kKinds[stop.alignment & 3];
        m_decimalToken = found.alignment == cts::kTabDecimal ? stop.decimalToken : std::u16string();
        return found;
    }
    const double n = std::floor((m_settings.lineOffset + pen / 2048.0) / 48.0);
    cts::TabStop found;
    found.position = toUnits(48.0 * n + 48.0 - m_settings.lineOffset);
    found.alignment = cts::kTabStart;
    m_decimalToken.clear();
    return found;
}

cts::FallbackTable* Paragraph::fallbackTable() const
{
    vello::CorePlayer* const player = playerOf(m_toplevel);
    cts::CoreServices* const services = player ? player->textEngineServices() : nullptr;
    return services ? services->fallbackTable : nullptr;
}

bool Paragraph::startsDecimalToken(uint32_t charIndex) const
{
    if (m_decimalToken.empty() || !m_root)
        return false;
    const std::u16string raw = unitsOf(m_root->getRawText());
    return charIndex <= raw.size() && raw.compare(charIndex, m_decimalToken.size(), m_decimalToken) == 0;
}

void Paragraph::applyFormatsOver(cts::AtomStore* store, uint32_t first, uint32_t end)
{
    if (!m_root)
        return;
    FormatMapper formats(m_toplevel, m_fontsInUse);
    // Each text and graphic element's block range, in content order.
    struct Walk {
        PlayerToplevel* toplevel;
        std::vector<const GroupElementObject*> passed;
        uint32_t charIndex = 0;
        std::vector<std::pair<ContentElementObject*, std::pair<uint32_t, uint32_t>>> ranges;
        void visit(ContentElementObject* element)
        {
            if (toplevel->isInstanceOfPlayerClass(element->atom(), cid::GroupElement)) {
                auto* const group = static_cast<GroupElementObject*>(element);
                if (std::find(passed.begin(), passed.end(), group) != passed.end())
                    return;
                passed.push_back(group);
                for (ContentElementObject* const child : group->children()) {
                    if (child)
                        visit(child);
                }
                return;
            }
            const uint32_t length = uint32_t(element->getRawTextLength());
            ranges.push_back({element, {charIndex, charIndex + length}});
            charIndex += length;
        }
    } walk{m_toplevel, {}, 0, {}};
    walk.visit(m_root);
    for (const auto& [element, range] : walk.ranges) {
        if (range.second <= first || range.first >= end || !element->get_elementFormat())
            continue;
        int32_t a = -1;
        int32_t b = -1;
        for (int32_t i = 0; i < store->count; ++i) {
            const uint32_t at = store->charIndex(i);
            if (at >= range.first && at < range.second) {
                if (a < 0)
                    a = i;
                b = i + 1;
            }
        }
        if (a >= 0)
            formats.apply(store, element->get_elementFormat(), a, b);
    }
}

// --- Soft hyphens

namespace {

// The engine's iterator is the record itself.
SoftHyphenRecord* recordOf(cts::HyphenationIterator* iterator)
{
    return reinterpret_cast<SoftHyphenRecord*>(iterator);
}

} // namespace

SoftHyphenRecord::SoftHyphenRecord(Paragraph* paragraph, std::u16string rawText)
    : m_paragraph(paragraph)
    , m_rawText(std::move(rawText))
{
    m_provider.context = this;
    m_provider.open = [](void* context, cts::ErrorCell*, uint32_t firstChar, uint32_t endChar) {
        auto* const record = static_cast<SoftHyphenRecord*>(context);
        record->m_wordBegin = firstChar;
        record->m_wordEnd = endChar;
        return reinterpret_cast<cts::HyphenationIterator*>(record);
    };
    m_provider.begin = [](cts::HyphenationIterator* iterator) {
        SoftHyphenRecord* const record = recordOf(iterator);
        record->begin(record->m_wordBegin, record->m_wordEnd);
    };
    // The engine's "next" is the test with the advance: the candidate it then asks for
    // is the one just passed.
    m_provider.next = [](cts::HyphenationIterator* iterator) {
        SoftHyphenRecord* const record = recordOf(iterator);
        if (!record->test())
            return false;
        record->advance();
        return true;
    };
    m_provider.candidate = [](cts::HyphenationIterator* iterator, cts::HyphenationCandidate* out) {
        SoftHyphenRecord* const record = recordOf(iterator);
        cts::ErrorCell err = 0;
        cts::AtomStore* const trial = record->build(&err);
        if (!trial)
            return false;
        out->atoms = trial;
        out->from = 0;
        out->to = trial->count;
        out->replaceFirst = record->m_wordBegin;
        out->replaceEnd = record->m_wordEnd;
        return true;
    };
    m_provider.release = [](cts::HyphenationIterator*, cts::AtomStore* atoms) { cts::AtomStore::destroy(atoms); };
    m_provider.close = [](cts::HyphenationIterator*) {};
}

int32_t SoftHyphenRecord::find(int32_t from) const
{
    const int32_t limit = std::min<int32_t>(int32_t(m_wordEnd) - 1, int32_t(m_rawText.size()));
    for (int32_t i = std::max(from, 0); i < limit; ++i) {
        if (m_rawText[size_t(i)] == kSoftHyphen)
            return i;
    }
    return -1;
}

void SoftHyphenRecord::begin(uint32_t wordBegin, uint32_t wordEnd)
{
    m_wordBegin = wordBegin;
    m_wordEnd = wordEnd;
    m_current = find(int32_t(wordBegin) + 1);
    m_previous = 0;
}

void SoftHyphenRecord::advance()
{
    m_previous = m_current;
    m_current = find(m_current + 2);
}

cts::AtomStore* SoftHyphenRecord::build(cts::ErrorCell* err)
{
    const int32_t h = m_previous;
    const uint32_t end = std::min<uint32_t>(m_wordEnd, uint32_t(m_rawText.size()));
    if (h < int32_t(m_wordBegin) || uint32_t(h) >= end)
        return nullptr;
    cts::AtomStore* const source = m_paragraph->store();
    cts::AtomStore* const trial = cts::AtomStore::create(source->allocator, err);
    if (!trial)
        return nullptr;
    const auto* const units = reinterpret_cast<const uint16_t*>(m_rawText.data());
    const uint16_t hyphen = kHyphen;
    trial->appendText(units, m_wordBegin, uint32_t(h), cts::nextCodePoint, m_wordBegin);
    const int32_t hyphenAt = trial->count;
    trial->appendText(&hyphen, 0, 1, cts::nextCodePoint, uint32_t(h));
    trial->appendText(units, uint32_t(h) + 1, end, cts::nextCodePoint, uint32_t(h) + 1);
    if (trial->error) {
        cts::setError(err, trial->error);
        cts::AtomStore::destroy(trial);
        return nullptr;
    }
    m_paragraph->applyFormatsOver(trial, m_wordBegin, end);
    if (hyphenAt < trial->count) {
        trial->set_ligatureLevel(hyphenAt, cts::kLigatureNone);
        trial->set_kerning(hyphenAt, cts::kKerningOff);
    }
    const ParagraphSettings& settings = m_paragraph->settings();
    cts::analyzeParagraph(trial, 0, trial->count, settings.bidiLevel);
    cts::classifyForJustifier(trial, 0, trial->count, settings.justifier);
    cts::resolveRotation(trial, 0, trial->count, settings.lineRotation == 3 ? 1 : 0, 0);
    trial->count = cts::mapAndShape(trial, 0, trial->count, m_paragraph->fallbackTable(), 0);
    if (trial->error) {
        cts::setError(err, trial->error);
        cts::AtomStore::destroy(trial);
        return nullptr;
    }
    return trial;
}

} // namespace ovrik
