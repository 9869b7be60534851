#include "player/textfields/RichEdit.h"
#include "player/textfields/StyleSheets.h"

#include "player/core/CString.h"
#include "player/core/HashTable.h"
#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayMovie.h"
#include "player/display/DisplayObjectLink.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/movie/ScriptPlayer.h"
#include "player/textfields/EditCommands.h"
#include "player/textfields/TextFieldHost.h"

#include "memory/GC.h"
#include "memory/SystemAlloc.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace vello {

namespace {

// The record's sizes of what construction skips.
constexpr int32_t kFontIdAndHeightBytes = 4;
constexpr int32_t kFontHeightBytes = 2;
constexpr int32_t kColorBytes = 4;

// A node-less field's scales between twips and device units.
constexpr float kTwipsToPixels = 0.05f;
constexpr float kPixelsToTwips = 20.0f;
constexpr int32_t kTwipsToPixelsFixed = 3276;
constexpr int32_t kPixelsToTwipsFixed = 0x140000;

TextFieldHost* playerOfNode(SObject* node)
{
    return node ? static_cast<TextFieldHost*>(node->player()) : nullptr;
}

TextFieldHost* playerOfMovie(ScriptPlayer* movie)
{
    return movie ? TextFieldHost::fromGCObject(movie) : nullptr;
}

// The movie version as stored in its header, else the one in force.
int32_t movieVersion(DisplayMovie* movie)
{
    return movie->swfVersion != 0 ? movie->swfVersion : movie->getSwfVersion();
}

// While the collector finalises, the node may be dying with the field and is left alone;
// while it tears the whole heap down the player is going too, and the field touches
// nothing but what it owns.
bool mayTouchNode(const Gelmo::GC* collector)
{
    return !collector->isCollecting() && !collector->isDestroying();
}

} // namespace

void RichEdit::CStringFree::operator()(char* text) const
{
    freeCString(text);
}

AnchorStyleInfo& AnchorStyleInfo::operator=(const AnchorStyleInfo& other)
{
    if (&other == this)
        return *this;
    clear();
    state = other.state;
    linkStart = other.linkStart;
    linkEnd = other.linkEnd;
    return *this;
}

void AnchorStyleInfo::clear()
{
    savedChars.reset();
    state = 0;
    linkStart = -1;
    linkEnd = -1;
}

// ---- Construction ----

RichEdit::RichEdit(SObject* node)
    : m_player(playerOfNode(node))
    , m_device(this, m_player)
{
    init(node, nullptr, nullptr);
}

RichEdit::RichEdit(ScriptPlayer* movie, const ECharFormat* format)
    : m_player(playerOfMovie(movie))
    , m_device(this, m_player)
{
    init(nullptr, movie, format);
}

void RichEdit::init(SObject* node, ScriptPlayer* movie, const ECharFormat* format)
{
    if (node)
        m_displayNode.set(gc(), this, node);
    if (format && movie)
        takeEmbeddedFontOfFormat(movie, *format);
    setInitialMatrices(!node);

    const SCharacter* const character = node ? node->character : nullptr;
    if (character && character->data && character->hasData()) {
        SParser reader;
        const int32_t length = character->length > 0 ? character->length : 0;
        reader.attach(character->data, m_recordOffset, length, static_cast<size_t>(length));
        readRecord(reader, *character);
    } else {
        // A node-less field keeps the outlines its format's font gave it.
        if (node)
            m_editFlags = 0;
        m_maxChars = 0;
        bindVariable();
    }

    if (character && !render::rectIsEmpty(character->bounds)) {
        m_textRect = character->bounds;
        m_bounds = character->bounds;
    } else {
        m_textRect = {};
        m_bounds = {};
    }
    if (format) {
        m_savedDefaultFormat = *format;
        m_defaultFormat = *format;
    } else {
        readRecordFormat(m_defaultFormat, nullptr);
    }
    insertLine(0);
}

void RichEdit::takeEmbeddedFontOfFormat(ScriptPlayer* movie, const ECharFormat& format)
{
    const char* const name = format.fontName(getSwfVersion() < 6 ? 5 : 6).c_str();
    SCharacter* const byName = movie->findFontByStyle(name, 0, false, false);
    const int32_t style = static_cast<int32_t>(format.m_styleFlags & (ECharFormat::kBold | ECharFormat::kItalic));
    SCharacter* const byStyle = byName ? nullptr : movie->findFontByStyle(name, style, false, true);
    if (byName || (byStyle && byStyle->area.font.glyphCount > 0))
        m_editFlags = kUseOutlines;
}

void RichEdit::setInitialMatrices(bool nodeLess)
{
    const bool swf8 = m_player && m_player->useSwf8Features();
    if (!nodeLess) {
        render::matrixIdentity(&m_toPixels, render::matrixFormFor(swf8));
        render::matrixIdentity(&m_toTwips, render::matrixFormFor(swf8));
        return;
    }
    if (getSwfVersion() > 7 && swf8) {
        render::matrixSetScaleFloat(kTwipsToPixels, kTwipsToPixels, &m_toPixels);
        render::matrixSetScaleFloat(kPixelsToTwips, kPixelsToTwips, &m_toTwips);
    } else {
        render::matrixSetScaleFixed(kTwipsToPixelsFixed, kTwipsToPixelsFixed, &m_toPixels);
        render::matrixSetScaleFixed(kPixelsToTwipsFixed, kPixelsToTwipsFixed, &m_toTwips);
    }
}

// The DefineEditText record after its id and rectangle. Reads past its end answer 0,
// so a record cut short still gives a field.
void RichEdit::readRecord(SParser& reader, const SCharacter& character)
{
    m_editFlags = reader.getWord();
    if (m_editFlags & kBorder)
        m_editFlags |= kBackground;
    if (m_editFlags & kAutoSize)
        m_autoSize = 1;
    if (m_editFlags & kHasFont) {
        reader.setPos(reader.pos() + kFontIdAndHeightBytes);
    } else if ((m_editFlags & kHasFontClass) && character.movie && character.movie->actionScript3) {
        reader.skipString();
        reader.setPos(reader.pos() + kFontHeightBytes);
    }
    // Font, height and colour are read again when the default format is resolved.
    if (m_editFlags & kHasTextColor)
        reader.setPos(reader.pos() + kColorBytes);
    m_maxChars = (m_editFlags & kHasMaxLength) ? reader.getWord() : 0;
    if (m_editFlags & kHasLayout) {
        const uint8_t align = reader.getByte();
        if (!(m_editFlags & kHtml))
            m_defaultParaFormat.m_align = align;
        m_defaultParaFormat.m_leftMargin = reader.getWord();
        m_defaultParaFormat.m_rightMargin = reader.getWord();
        m_defaultParaFormat.m_indent = reader.getWord();
        m_defaultParaFormat.m_leading = static_cast<int16_t>(reader.getWord());
    }
    m_variableName.reset(reader.getStringDup());
    m_variablePath.reset();
    bindVariable();
    m_initialText.reset((m_editFlags & kHasText) ? reader.getStringDup() : nullptr);
}

RichEdit::~RichEdit()
{
    const Gelmo::GC* const collector = gc();
    // Every dying field leaves the table itself, so the chains stay whole while the
    // fields of one sweep go one by one.
    if (!collector->isDestroying() && m_player && m_variablePath && *m_variablePath) {
        if (VarHashTable* table = m_player->editTextTable())
            unregisterPath(*table, m_variablePath.get());
    }
    if (SObject* node = m_displayNode.value()) {
        if (mayTouchNode(collector) && node->attr().textEditor.value() == this)
            node->setTextEditor(nullptr);
        m_displayNode = nullptr;
    }
    // The drawing's lists are the field's own, made on the node's raster.
    releaseCachedSurfaces();
    m_anchorStyle.clear();
    m_imageTags = nullptr;
    m_styleSheet = nullptr;
}

// ---- The variable binding ----

SObject* RichEdit::variableClip() const
{
    SObject* const node = m_displayNode.value();
    SObject* clip = node ? node->findScriptTarget() : nullptr;
    // The target's timeline: its own, else the one it is placed in.
    while (clip && !clip->timeline.value())
        clip = clip->parent.value();
    if (!clip)
        return nullptr;
    const DisplayMovie* const movie = clip->timeline.value()->displayMovie();
    return movie && !movie->actionScript3 ? clip : nullptr;
}

void RichEdit::bindVariable()
{
    VarHashTable* const table = m_player ? m_player->editTextTable() : nullptr;
    const bool wasRegistered = m_variablePath && *m_variablePath;
    if (wasRegistered && table)
        unregisterPath(*table, m_variablePath.get());
    m_variablePath.reset();

    SObject* const clip = m_player && m_variableName && *m_variableName ? variableClip() : nullptr;
    if (clip && table) {
        OwnedCString path(m_player->scriptLookup().targetPathOfClip(clip, m_variableName.get()));
        if (path && registerPath(*table, path.get()))
            m_variablePath = std::move(path);
    }
    if (!m_variablePath)
        m_variablePath.reset(duplicateCString(""));
    if (wasRegistered) {
        m_variableUnread = true;
        updateFromVariable();
    }
}

void RichEdit::setVariableName(const char* name)
{
    m_variableName.reset(name ? duplicateCString(name) : nullptr);
    bindVariable();
}

// The field becomes the first of the path; false when the table could not take it.
bool RichEdit::registerPath(VarHashTable& table, const char* path)
{
    HashTable::Word first = 0;
    table.lookup(path, &first);
    char* const key = duplicateCString(path);
    if (!table.insert(key, reinterpret_cast<HashTable::Word>(this))) {
        freeCString(key);
        return false;
    }
    setNextBound(reinterpret_cast<RichEdit*>(first));
    return true;
}

void RichEdit::unregisterPath(VarHashTable& table, const char* path)
{
    HashTable::Word value = 0;
    if (!table.lookup(path, &value))
        return;
    auto* const first = reinterpret_cast<RichEdit*>(value);
    RichEdit* const next = nextBound();
    setNextBound(nullptr);
    if (first == this) {
        if (!next) {
            table.remove(path);
            return;
        }
        char* const key = duplicateCString(path);
        if (!table.insert(key, reinterpret_cast<HashTable::Word>(next))) {
            // The table could not take the successor: the path goes rather than naming
            // a field that is gone.
            freeCString(key);
            table.remove(path);
        }
        return;
    }
    for (RichEdit* field = first; field; field = field->nextBound()) {
        if (field->nextBound() == this) {
            field->setNextBound(next);
            return;
        }
    }
}

// ---- Predicates and small operations ----

ScriptObject* RichEdit::getScriptObject() const
{
    const SObject* const node = m_displayNode.value();
    return node ? node->getScriptObject() : nullptr;
}

DisplayMovie* RichEdit::fieldMovie() const
{
    const SObject* const node = m_displayNode.value();
    if (node && node->character && node->character->movie)
        return node->character->movie;
    DisplayTimeline* const timeline = node ? node->timeline.value() : nullptr;
    return timeline ? timeline->displayMovie() : nullptr;
}

bool RichEdit::hasActionScriptObject() const
{
    const SObject* const node = m_displayNode.value();
    return node && (hasDisplayObject(node) || node->getScriptObject());
}

TextInputObject* RichEdit::getNodeInputObject() const
{
    SObject* const node = m_displayNode.value();
    DisplayList* const list = node ? node->getDisplayList() : nullptr;
    return list ? list->textInput : nullptr;
}

void RichEdit::setTextColor(render::SRGB color)
{
    m_defaultFormat.m_color = color;
    for (int32_t i = 0; i < m_charFormats.count(); ++i)
        m_charFormats.at(i)->m_color = color;
}

void RichEdit::setAutoSizeMode(int32_t mode)
{
    m_autoSize = mode;
    invalidateMetrics();
}

void RichEdit::invalidateMetrics()
{
    m_defaultFormat.invalidate();
    for (int32_t i = 0; i < m_charFormats.count(); ++i)
        m_charFormats.at(i)->invalidate();
    for (int32_t i = 0; i < m_lineCount; ++i)
        m_lines[i]->invalidate();
    m_autoSizeDone = false;
    m_textWidthCache = -1;
    m_maxLineHeightCache = -1;
}

void RichEdit::toggleInsertMode()
{
    if (m_player)
        m_player->setTextOverwrite(!m_player->textOverwrite());
}

int32_t RichEdit::tabStopToDevice(int32_t stop)
{
    const int64_t twips = std::clamp<int64_t>(int64_t(stop) * 20, INT32_MIN, INT32_MAX);
    return toDevice(static_cast<int32_t>(twips), false);
}

int32_t RichEdit::toDevice(int32_t twips, bool vertical)
{
    if (twips == 0 || (m_editFlags & kUseOutlines))
        return twips;
    constexpr int32_t kFixedRangeEnd = 65535;
    const bool floatPath = (getSwfVersion() > 7 && m_player && m_player->useSwf8Features()) || twips <= 0
                           || twips >= kFixedRangeEnd;
    render::MATRIX& m = m_toPixels;
    if (floatPath) {
        if (m.flags != render::MATRIX::kFloatForm) {
            const render::MATRIX::Fixed fixed = m._fixed;
            m._fp = {fixed.a / 65536.0f, fixed.b / 65536.0f, fixed.c / 65536.0f, fixed.d / 65536.0f};
            m.flags = render::MATRIX::kFloatForm;
        }
        return static_cast<int32_t>(std::lrintf(static_cast<float>(twips) * (vertical ? m._fp.d : m._fp.a)));
    }
    if (m.flags != render::MATRIX::kFixedForm) {
        const render::MATRIX::Float fp = m._fp;
        auto fixed = [](float v) { return static_cast<int32_t>(std::lrint(double(v) * 65536.0)); };
        m._fixed = {fixed(fp.a), fixed(fp.b), fixed(fp.c), fixed(fp.d)};
        m.flags = render::MATRIX::kFixedForm;
    }
    return static_cast<int32_t>(int64_t(twips) * (vertical ? m._fixed.d : m._fixed.a) / 65536);
}

int32_t RichEdit::getSwfVersion()
{
    if (m_swfVersion != 0)
        return m_swfVersion;
    m_swfVersion = 10;
    if (DisplayMovie* movie = fieldMovie())
        m_swfVersion = movieVersion(movie);
    else if (!m_displayNode.value() && m_player)
        m_swfVersion = m_player->version().currentSwfVersion();
    return m_swfVersion;
}

// ---- The player's floor ----

TextFieldHost::TextFieldHost(Gelmo::GC* gc)
    : Script2Host(gc)
    , m_bindings(*this)
{
    setBoundTextFields(&m_bindings);
    classicTextSeams().install(&m_deviceText);
}

TextFieldHost::~TextFieldHost() = default;

EditTextEngine* TextFieldHost::newTextEngine(SObject* node)
{
    return new (gc(), Gelmo::GCAllocFlags::ContainsPointers) RichEdit(node);
}

void TextFieldHost::openLink(const char*, const char*, RichEdit&) {}

void TextFieldHost::loadImageIntoClip(const char*, SObject*, bool, RichEdit&) {}

} // namespace vello
