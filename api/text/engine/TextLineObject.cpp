#include "api/text/engine/TextLineObject.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "api/events/EventObject.h"
#include "api/text/engine/ContentElementObject.h"
#include "api/text/engine/ParagraphBuilder.h"
#include "api/text/engine/TextBlockObject.h"
#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/core/SCharacter.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/TextEngineErrors.h"
#include "text/layout/CoreServices.h"
#include "text/layout/FixedPoint.h"
#include "text/layout/Font.h"
#include "text/layout/FontSource.h"
#include "text/layout/LineDump.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/String.h"
#include "vm/core/VTable.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace ovrik {

namespace cid = playerglobal::cid;
namespace slots = playerglobal::slots;

namespace {

constexpr EnumEntry kValidityNames[] = {
    {"valid", TextLineObject::kValid},
    {"possiblyInvalid", TextLineObject::kPossiblyInvalid},
    {"invalid", TextLineObject::kInvalid},
    {"static", TextLineObject::kStatic},
    {nullptr, 0},
};

constexpr EnumEntry kRotationNames[] = {
    {"rotate0", ContentElementObject::kRotate0},
    {"rotate270", ContentElementObject::kRotate270},
    {"rotate180", ContentElementObject::kRotate180},
    {"rotate90", ContentElementObject::kRotate90},
    {nullptr, 0},
};

constexpr EnumEntry kBaselineNames[] = {
    {"ideographicTop", 0}, {"ideographicCenter", 1}, {"ideographicBottom", 2}, {"roman", 3},
    {"ascent", 4},         {"descent", 5},           {nullptr, 0},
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

void raiseCell(const ScriptObject* object, cts::ErrorCell err)
{
    if (!err)
        return;
    if (vello::CorePlayer* const player = playerOf(object))
        cts::throwTextEngineError(err, *player);
    toplevelOf(object)->throwError(errors::kTextLayoutFailed);
}

int32_t twipsFloor(double pixels)
{
    return int32_t(std::floor(pixels * 20));
}

int32_t twipsCeil(double pixels)
{
    return int32_t(std::ceil(pixels * 20));
}

// Walks the program's items of `mask`; `visit` answers false to stop.
template <typename Visit>
void walkItems(const cts::LineProgram* program, uint32_t mask, cts::Allocator* allocator, Visit visit)
{
    if (!program || !allocator)
        return;
    cts::ErrorCell err = 0;
    cts::LineProgramIterator* const it = cts::LineProgramIterator::open(program, mask, allocator, &err);
    if (!it)
        return;
    cts::LineItem item;
    while (it->hasNext() && it->next(&item)) {
        if (!visit(item))
            break;
    }
    cts::LineProgramIterator::close(it);
}

// The bytes of a line program and of the programs of its embedded runs.
size_t programBytes(const cts::LineProgram* program, cts::Allocator* allocator)
{
    if (!program)
        return 0;
    size_t bytes =
        sizeof(cts::LineProgram) + size_t(program->codeCount) + sizeof(int64_t) * size_t(program->operandCount);
    walkItems(program, cts::kMaskEmbeddedRuns, allocator, [&](const cts::LineItem& item) {
        if (item.kind == cts::kItemEmbeddedRun)
            bytes += programBytes(reinterpret_cast<const cts::LineProgram*>(item.values[0]), allocator);
        return true;
    });
    return bytes;
}

// The glyphs of atoms [first, end) of `store` and of the groups among them in `argb`.
void recolour(cts::AtomStore* store, int32_t first, int32_t end, uint32_t argb)
{
    if (!store)
        return;
    for (int32_t i = std::max(first, 0); i < end && i < store->count; ++i) {
        cts::Atom& atom = store->atoms[i];
        const uint32_t kind = store->kind(i);
        if (kind == cts::kAtomGroup && atom.group)
            recolour(atom.group, 0, atom.group->count, argb);
        else if (kind >= cts::kAtomGlyph && kind <= cts::kAtomFixedAdvance)
            atom.color = argb;
    }
}

// The dump's identity of a font that is not a device font: a movie's DefineFont4 font by
// its stored name and style, the engine's built-in font by none.
bool embeddedFontOf(void*, const cts::Font* font, const char** name, bool* bold, bool* italic)
{
    if (!font || cts::fontSourceKind(font) == cts::kFontSourceSystem)
        return false;
    const auto* const record = static_cast<const vello::SCharacter*>(cts::fontClientData(font));
    const bool defined = record && record->area.font.isFont4;
    *name = defined ? record->area.font.fontName : nullptr;
    *bold = defined && (record->area.font.fontFlags & 1) != 0;
    *italic = defined && (record->area.font.fontFlags & 2) != 0;
    return true;
}

} // namespace

// --- The class

namespace {

struct FactoryScope {
    explicit FactoryScope(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~FactoryScope() { m_flag = false; }
    bool& m_flag;
};

} // namespace

Atom TextLineClass::construct(int32_t argc, Atom* argv)
{
    if (!m_factoryConstructing)
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                               core()->traitsToErrorString(ivtable()->traits()));
    return DisplayObjectClassBase::construct(argc, argv);
}

ScriptObject* TextLineClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextLineObject(ivtable, prototype);
}

TextLineObject* TextLineClass::make()
{
    Atom arguments[] = {nullObjectAtom};
    Atom made = undefinedAtom;
    {
        FactoryScope scope(m_factoryConstructing);
        made = construct(0, arguments);
    }
    return static_cast<TextLineObject*>(atomPtr<ScriptObject>(made));
}

// --- The line

TextLineObject::TextLineObject(VTable* vtable, ScriptObject* delegate)
    : ContainerObject(vtable, delegate)
{
}

TextLineObject::~TextLineObject()
{
    releaseLineRecord();
    m_textBlock.clear();
    m_nextLine.clear();
    m_previousLine.clear();
    m_mirrorRegions.clear();
}

uint64_t TextLineObject::bytesUsed() const
{
    uint64_t bytes = DisplayObject::bytesUsed() + m_memorySize;
    // The display object counts a plain node; this one holds its drawing too.
    if (const auto* const text = dynamic_cast<const vello::TextSObject*>(node()))
        bytes += text->memorySize() - sizeof(vello::SObject);
    return bytes;
}

void TextLineObject::releaseLineRecord()
{
    if (m_lineRecord)
        cts::LineProgram::destroy(&m_allocator, m_lineRecord);
    m_lineRecord = nullptr;
    m_memorySize = 0;
}

double TextLineObject::get_totalAscent() const
{
    return std::max(get_ascent(), m_graphicsTop / 2048.0);
}

double TextLineObject::get_totalDescent() const
{
    return std::max(get_descent(), -m_graphicsBottom / 2048.0);
}

String* TextLineObject::get_validity()
{
    return core()->internConstantString(kValidityNames[m_validity].text);
}

void TextLineObject::setTextBlock(TextBlockObject* block)
{
    m_textBlock.set(gc(), this, block);
}

void TextLineObject::setNextLine(TextLineObject* line)
{
    m_nextLine.set(gc(), this, line);
}

void TextLineObject::setPreviousLine(TextLineObject* line)
{
    m_previousLine.set(gc(), this, line);
}

void TextLineObject::setValidity(Validity value, bool markBlock)
{
    m_validity = value;
    if (value == kStatic) {
        m_textBlock.clear();
        // The graphics stay shown as the line's own children.
    }
    if (markBlock)
        if (TextBlockObject* const block = m_textBlock.value())
            block->markFirstInvalidLineDirty();
}

// A script may only lower a line's validity: "valid" is refused unless the line is valid
// already, an invalid line may only become static, and a static line stays static.
void TextLineObject::set_validity(String* value)
{
    PlayerToplevel* const toplevel = toplevelOf(this);
    const auto wanted = Validity(toplevel->enumValueFromString(kValidityNames, "validity", value));
    if (wanted == m_validity)
        return;
    const bool accepted = m_validity != kStatic && wanted != kValid
                          && (m_validity != kInvalid || wanted == kStatic);
    if (!accepted)
        toplevel->throwArgumentErrorWithName(errors::kInvalidEnumValue, "validity");
    setValidity(wanted, true);
}

void TextLineObject::initialiseEmpty(TextBlockObject* block)
{
    setTextBlock(block);
    setNextLine(nullptr);
    setPreviousLine(nullptr);
    releaseLineRecord();
    m_rawTextLength = 0;
    m_textBlockBeginIndex = 0;
    m_textWidth = m_unjustifiedTextWidth = m_specifiedWidth = 0;
    m_paragraphStart = m_paragraphEnd = m_contentEnd = 0;
    m_ascent = m_descent = 0;
    m_atomCount = m_deviceGlyphCount = m_embeddedGlyphCount = 0;
    m_cachedAtom = -1;
    m_graphics.clear();
    m_mirrorRegions.clear();
    m_runs.runs.clear();
    m_runs.bounds = render::SRECT{};
    m_runs.inkBounds = render::SRECT{};
}

void TextLineObject::initialise(const TextLineLayout& layout)
{
    // Step 1: the block, the range, the neighbours.
    setTextBlock(layout.block);
    m_textBlockBeginIndex = layout.beginIndex;
    m_rawTextLength = layout.endIndex - layout.beginIndex;
    m_specifiedWidth = layout.width;
    setPreviousLine(layout.previous);
    if (layout.previous)
        layout.previous->setNextLine(this);
    setNextLine(layout.next);
    if (layout.next)
        layout.next->setPreviousLine(this);
    m_paragraphStart = layout.paragraphStart;
    m_fitSomething = layout.fitSomething;
    m_compatibilityFlag = layout.compatibilityFlag;
    m_mirrorRegions.clear();
    m_graphics.clear();
    m_atomCount = m_deviceGlyphCount = m_embeddedGlyphCount = 0;

    // Step 2: the engine's line result and the metrics.
    m_unjustifiedTextWidth = layout.fit.naturalWidth / 2048.0;
    m_textWidth = layout.fit.width / 2048.0;
    m_paragraphEnd = layout.fit.breakIndex;
    m_contentEnd = layout.fit.contentEnd;
    m_hasTabs = layout.fit.hasTab != 0;
    m_paragraphChanged = layout.fit.hyphenated != 0;
    m_cachedAtom = -1;
    std::copy(layout.baselines.values, layout.baselines.values + 6, m_baselines);
    m_ascent = layout.baselines.values[cts::kLineAscent];
    m_descent = layout.baselines.values[cts::kLineDescent];
    m_lineRotation = int32_t(layout.lineRotation);
    m_graphicsTop = m_graphicsBottom = 0;

    // Step 3: the frame rectangle in twips.
    m_frame = render::SRECT{0, twipsCeil(m_textWidth), twipsFloor(-m_ascent / 2048.0),
                            twipsCeil(-m_descent / 2048.0)};

    // Step 4: the glyph program, in the debugging colour when the player asks for it.
    releaseLineRecord();
    cts::AtomStore* const store = layout.paragraph->store();
    if (const vello::CorePlayer* const player = playerOf(this);
        player && player->globals() && player->globals()->textDebugging)
        recolour(store, m_paragraphStart, m_paragraphEnd, 0xff000000u | player->globals()->textDebuggingColour);
    m_lineRecord = cts::buildLineProgram(store, m_paragraphStart, m_paragraphEnd, layout.bidiLevel,
                                         layout.baselines.values);
    if (!m_lineRecord)
        raiseCell(this, store->error ? store->error : cts::ErrorCell(cts::kErrorMemory));

    // Step 5: the scan.
    scan();

    // Step 6: the display state.
    if (layout.reused) {
        resetDisplayState();
        m_validity = kValid;
        m_mirrorRegions.clear();
    } else if (!node()) {
        bindTextNode();
    }

    // Steps 7 and 8: the graphics, the mirror regions.
    placeGraphics(layout.paragraph);
    if (layout.block->hasMirrors())
        buildMirrorRegions(layout.beginIndex, layout.visibleEndIndex);
}

std::vector<TextLineObject::Atom2> TextLineObject::allAtoms()
{
    std::vector<Atom2> atoms;
    findAtom([&](int32_t, const Atom2& atom) {
        atoms.push_back(atom);
        return false;
    });
    m_cachedAtom = -1;
    return atoms;
}

namespace {

using Box = MirrorBox;

// An atom's bounds cut to whole twips, in pixels.
Box boxOf(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const auto cut = [](int32_t v) { return double(int32_t(v / 2048.0 * 20)) / 20; };
    return Box{cut(left), cut(top), cut(right), cut(bottom)};
}

} // namespace

bool extendMirrorBox(MirrorBox& current, const MirrorBox& next)
{
    constexpr double kTouch = 0.1;
    if (std::fabs(next.right - current.left) <= kTouch) {
        current.left = next.left;
        return true;
    }
    if (std::fabs(next.left - current.right) <= kTouch) {
        current.right = next.right;
        return true;
    }
    if (std::fabs(next.bottom - current.top) <= kTouch) {
        current.top = next.top;
        return true;
    }
    if (std::fabs(next.top - current.bottom) <= kTouch) {
        current.bottom = next.bottom;
        return true;
    }
    return false;
}

void TextLineObject::buildMirrorRegions(int32_t begin, int32_t visibleEnd)
{
    TextBlockObject* const block = m_textBlock.value();
    ContentElementObject* const root = block ? block->get_content() : nullptr;
    if (!root)
        return;
    PlayerToplevel* const toplevel = toplevelOf(this);
    const std::vector<Atom2> atoms = allAtoms();
    // The last region made for each element, on this line or the line before.
    std::vector<std::pair<ContentElementObject*, TextLineMirrorRegionObject*>> lastOf;
    if (TextLineObject* const previous = m_previousLine.value()) {
        if (auto* const list = dynamic_cast<VectorBaseObject*>(previous->get_mirrorRegions())) {
            for (uint32_t i = 0; i < list->length(); ++i) {
                const Atom entry = list->getUintProperty(i);
                if (!isObject(entry))
                    continue;
                auto* const region = static_cast<TextLineMirrorRegionObject*>(atomPtr<ScriptObject>(entry));
                lastOf.emplace_back(region->element(), region);
            }
        }
    }
    auto add = [&](ContentElementObject* element, EventDispatcherObject* mirror, const Box& box) {
        ScriptObject* const bounds = toplevel->constructObject(toplevel->getPlayerClass(cid::Rectangle), "nnnn",
                                                               box.left, box.top, box.right - box.left,
                                                               box.bottom - box.top);
        TextLineMirrorRegionObject* const region =
            TextLineMirrorRegionObject::make(this, mirror, element, bounds, box);
        TextLineMirrorRegionObject* before = nullptr;
        for (auto it = lastOf.rbegin(); it != lastOf.rend(); ++it)
            if (it->first == element) {
                before = it->second;
                break;
            }
        if (before) {
            region->setPreviousRegion(before);
            before->setNextRegion(region);
        }
        lastOf.emplace_back(element, region);
        auto* list = static_cast<ObjectVectorObject*>(m_mirrorRegions.value());
        if (!list) {
            list = VectorClass::of(toplevel)->newVector(toplevel->getPlayerClass(cid::TextLineMirrorRegion), 0);
            m_mirrorRegions.set(gc(), this, list);
        }
        list->setUintProperty(list->length(), region->atom());
    };
    struct Mirrored {
        ContentElementObject* group;
        EventDispatcherObject* mirror;
    };
    std::vector<Mirrored> groups;
    std::vector<const ContentElementObject*> passed;
    auto regionsOf = [&](ContentElementObject* element, const Box& box) {
        for (const Mirrored& group : groups)
            add(group.group, group.mirror, box);
        if (EventDispatcherObject* const own = element->get_eventMirror())
            add(element, own, box);
    };
    std::function<void(ContentElementObject*)> walk = [&](ContentElementObject* element) {
        if (!element || std::find(passed.begin(), passed.end(), element) != passed.end())
            return;
        passed.push_back(element);
        const int32_t first = element->textBlockBeginIndex();
        const int32_t end = first + element->getRawTextLength();
        if (end <= begin || first >= visibleEnd)
            return;
        const Atom atom = element->atom();
        if (toplevel->isInstanceOfPlayerClass(atom, cid::GroupElement)) {
            auto* const group = static_cast<GroupElementObject*>(element);
            EventDispatcherObject* const mirror = group->get_eventMirror();
            if (mirror)
                groups.push_back({group, mirror});
            for (ContentElementObject* child : group->children())
                walk(child);
            if (mirror)
                groups.pop_back();
            return;
        }
        if (groups.empty() && !element->get_eventMirror())
            return;
        if (toplevel->isInstanceOfPlayerClass(atom, cid::GraphicElement)) {
            if (!static_cast<GraphicElementObject*>(element)->get_graphic())
                return;
            for (const Atom2& a : atoms)
                if (a.begin == first) {
                    regionsOf(element, boxOf(a.left, a.top, a.right, a.bottom));
                    break;
                }
            return;
        }
        const int32_t from = std::max(begin, first);
        const int32_t to = std::min(visibleEnd, end);
        bool open = false;
        Box current{};
        for (const Atom2& a : atoms) {
            if (a.begin < from || a.begin >= to)
                continue;
            const Box next = boxOf(a.left, a.top, a.right, a.bottom);
            if (open && extendMirrorBox(current, next))
                continue;
            if (open)
                regionsOf(element, current);
            current = next;
            open = true;
        }
        if (open)
            regionsOf(element, current);
    };
    walk(root);
}

void TextLineObject::scan()
{
    cts::Allocator* const allocator = engineAllocator();
    int32_t minX = INT32_MAX, maxX = INT32_MIN, minY = INT32_MAX, maxY = INT32_MIN;
    bool saw = false;
    walkItems(m_lineRecord, cts::kMaskGlyphs | cts::kMaskGraphics | cts::kMaskClusters, allocator,
              [&](const cts::LineItem& item) {
                  if (item.kind == cts::kItemCluster) {
                      ++m_atomCount;
                      return true;
                  }
                  if (item.kind == cts::kItemGlyph) {
                      const auto* const font = reinterpret_cast<const cts::Font*>(item.values[0]);
                      const bool device = font && cts::fontSourceKind(font) == cts::kFontSourceSystem;
                      ++(device ? m_deviceGlyphCount : m_embeddedGlyphCount);
                      int32_t x = 0;
                      int32_t y = 0;
                      cts::rotateOffset(0, 0, uint32_t(m_lineRotation), int32_t(item.values[5]),
                                        int32_t(item.values[6]), &x, &y);
                      const int32_t size = int32_t(item.values[2]);
                      // A glyph reaches at most its size from its origin, whichever way
                      // the line turns it.
                      minX = std::min(minX, m_lineRotation == 0 ? x : x - size);
                      maxX = std::max(maxX, x + size);
                      minY = std::min(minY, y - size);
                      maxY = std::max(maxY, y + size);
                      saw = true;
                  }
                  return true;
              });
    m_runs.rebuild(m_lineRecord, allocator);
    m_memorySize = programBytes(m_lineRecord, allocator);
    m_runs.deviceGlyphCount = m_deviceGlyphCount;
    m_runs.embeddedGlyphCount = m_embeddedGlyphCount;
    m_runs.lineRenderer = m_compatibilityFlag;
    m_runs.deviceOutlines = false;
    if (saw) {
        m_runs.bounds = render::SRECT{twipsFloor(minX / 2048.0), twipsCeil((maxX + 2048) / 2048.0),
                                      twipsFloor(-maxY / 2048.0), twipsCeil((2048 - minY) / 2048.0)};
    } else {
        m_runs.bounds = render::SRECT{};
    }
    m_runs.inkBounds = m_runs.bounds;
}

void TextLineObject::placeGraphics(Paragraph* paragraph)
{
    const std::vector<GraphicElementObject*>& graphics = paragraph->graphics();
    walkItems(m_lineRecord, cts::kMaskGraphics, engineAllocator(), [&](const cts::LineItem& item) {
        const auto index = size_t(item.values[0]);
        if (index >= graphics.size() || !graphics[index])
            return true;
        GraphicElementObject* const element = graphics[index];
        DisplayObject* const holder = element->graphicHolder();
        if (!holder)
            return true;
        const double alpha = double((uint32_t(item.values[1]) >> 24) & 0xff) / 255.0;
        element->placeGraphicHolder(int32_t(item.values[3]), int32_t(item.values[4]),
                                    uint32_t(item.values[5]) & 3, alpha);
        addChild(holder);
        m_graphics.push_back(holder);
        return true;
    });
}

// A reused line looks like a new one: no children, the normal blend mode without a
// shader, no mask, no scale-9 grid, and the position, turn, scales, alpha and visibility
// of a new object.
void TextLineObject::resetDisplayState()
{
    while (get_numChildren() > 0)
        removeChildAt(0);
    clearBlendShader();
    set_blendMode(core()->internConstantString("normal"));
    set_mask(nullptr);
    set_scale9Grid(nullptr);
    set_x(0);
    set_y(0);
    set_rotation(0);
    set_scaleX(1);
    set_scaleY(1);
    set_alpha(1);
    set_visible(true);
}

void TextLineObject::bindTextNode()
{
    vello::CorePlayer* const player = playerOf(this);
    if (!player)
        return;
    // The placeholder character lives in the root movie's dictionary; before there is
    // one, in the running movie's.
    vello::ScriptPlayer* const movie =
        player->m_rootMovie ? player->m_rootMovie : toplevelOf(this)->getCurrentScriptPlayer();
    if (!movie)
        return;
    vello::SCharacter* character = movie->findCharacter(vello::TextSObject::kPlaceholderCharacterId);
    if (!character) {
        character = movie->createCharacter(vello::TextSObject::kPlaceholderCharacterId);
        if (!character)
            return;
        character->type = vello::CharacterType::TextLine;
    }
    vello::TextSObject* const made = vello::TextSObject::construct(player, &m_runs);
    made->setCharacter(character);
    bindNode(made);
}

// --- The node's runs

void TextLineObject::Runs::rebuild(const cts::LineProgram* program, cts::Allocator* allocator)
{
    runs.clear();
    walkItems(program, cts::kMaskGlyphs, allocator, [&](const cts::LineItem& item) {
        auto* const font = reinterpret_cast<cts::Font*>(item.values[0]);
        const auto size = int32_t(item.values[2]);
        const auto colour = uint32_t(item.values[3]);
        // Positions come along the unturned line, y up: the node wants them turned with
        // the line, and each glyph turned by the line's rotation and its own.
        const auto rotation = int32_t(cts::combineRotation(m_owner->m_lineRotation, uint32_t(item.values[7])));
        if (!font)
            return true;
        // A device font is drawn by the node's text device; an embedded one (the movie's
        // DefineFont4 fonts and the engine's built-in font) through the character record
        // its face keeps, whose glyph numbers are the engine's.
        const bool device = cts::fontSourceKind(font) == cts::kFontSourceSystem;
        vello::SCharacter* shapes = nullptr;
        if (!device) {
            shapes = static_cast<vello::SCharacter*>(cts::fontClientData(font));
            if (!shapes || shapes->type != vello::CharacterType::Font
                || shapes->tagCode != vello::SCharacter::kDefineFont4Tag)
                return true;
        }
        Run* run = runs.empty() ? nullptr : runs.back().get();
        if (!run || run->font.device != (device ? font : nullptr) || run->font.glyphShapes != shapes
            || run->size != size || run->argb != colour || run->rotation != rotation) {
            runs.push_back(std::make_unique<Run>());
            run = runs.back().get();
            if (device)
                run->font.device = font;
            run->font.glyphShapes = shapes;
            run->font.syntheticItalic = !device && cts::fontSyntheticItalic(font) != 0;
            run->size = size;
            run->argb = colour;
            run->rotation = rotation;
        }
        vello::DeviceGlyph glyph;
        cts::rotateOffset(0, 0, uint32_t(m_owner->m_lineRotation), int32_t(item.values[5]), int32_t(item.values[6]),
                          &glyph.x, &glyph.y);
        glyph.glyph = int32_t(item.values[1]);
        run->glyphs.push_back(glyph);
        return true;
    });
}

bool TextLineObject::Runs::runAt(int32_t index, vello::TextLineRun* out, int32_t*) const
{
    if (index < 0 || size_t(index) >= runs.size())
        return false;
    const Run& run = *runs[size_t(index)];
    *out = vello::TextLineRun{};
    out->font = &run.font;
    out->size = run.size;
    out->argb = run.argb;
    out->antiAliasing = run.antiAliasing;
    out->rotation = run.rotation;
    out->glyphs = run.glyphs.data();
    out->glyphCount = int32_t(run.glyphs.size());
    return true;
}

// --- Atoms

void TextLineObject::checkAtomIndex(int32_t index)
{
    if (index < 0 || index >= m_atomCount)
        toplevelOf(this)->throwRangeError(errors::kIndexOutOfBounds);
}

template <typename Accept>
int32_t TextLineObject::findAtom(Accept accept)
{
    int32_t count = 0;
    int32_t found = -1;
    walkItems(m_lineRecord, cts::kMaskClusters, engineAllocator(), [&](const cts::LineItem& item) {
        if (item.kind != cts::kItemCluster)
            return true;
        Atom2 atom;
        atom.left = int32_t(item.values[0]);
        atom.center = int32_t(item.values[1]);
        atom.right = int32_t(item.values[2]);
        atom.top = -m_ascent;
        atom.bottom = -m_descent;
        const auto a = int32_t(item.values[3]);
        const auto b = int32_t(item.values[4]);
        atom.begin = std::min(a, b);
        atom.end = std::max(a, b);
        atom.wordBoundaryOnLeft = item.values[5] != 0;
        atom.bidiLevel = int32_t(item.values[7]);
        atom.rotation = m_lineRotation;
        if (accept(count, atom)) {
            found = count;
            m_cachedAtom = count;
            m_atom = atom;
            return false;
        }
        ++count;
        return true;
    });
    return found;
}

void TextLineObject::selectAtom(int32_t index)
{
    checkAtomIndex(index);
    if (m_cachedAtom == index)
        return;
    findAtom([index](int32_t at, const Atom2&) { return at == index; });
}

ScriptObject* TextLineObject::getAtomBounds(int32_t atomIndex)
{
    selectAtom(atomIndex);
    PlayerToplevel* const toplevel = toplevelOf(this);
    return toplevel->constructObject(toplevel->getPlayerClass(cid::Rectangle), "nnnn", m_atom.left / 2048.0,
                                     m_atom.top / 2048.0, (m_atom.right - m_atom.left) / 2048.0,
                                     (m_atom.bottom - m_atom.top) / 2048.0);
}

double TextLineObject::getAtomCenter(int32_t atomIndex)
{
    selectAtom(atomIndex);
    return m_atom.center / 2048.0;
}

int32_t TextLineObject::getAtomTextBlockBeginIndex(int32_t atomIndex)
{
    selectAtom(atomIndex);
    return m_atom.begin;
}

int32_t TextLineObject::getAtomTextBlockEndIndex(int32_t atomIndex)
{
    selectAtom(atomIndex);
    return m_atom.end;
}

int32_t TextLineObject::getAtomBidiLevel(int32_t atomIndex)
{
    selectAtom(atomIndex);
    return m_atom.bidiLevel;
}

String* TextLineObject::getAtomTextRotation(int32_t atomIndex)
{
    selectAtom(atomIndex);
    return core()->internConstantString(kRotationNames[m_atom.rotation & 3].text);
}

bool TextLineObject::getAtomWordBoundaryOnLeft(int32_t atomIndex)
{
    selectAtom(atomIndex);
    return m_atom.wordBoundaryOnLeft;
}

DisplayObject* TextLineObject::getAtomGraphic(int32_t atomIndex)
{
    selectAtom(atomIndex);
    return m_atom.graphic;
}

int32_t TextLineObject::getAtomIndexAtCharIndex(int32_t charIndex)
{
    return findAtom([charIndex](int32_t, const Atom2& atom) { return charIndex >= atom.begin && charIndex < atom.end; });
}

int32_t TextLineObject::getAtomIndexAtPoint(double stageX, double stageY)
{
    const auto twips = [](double value) { return std::isnan(value) ? 0 : int32_t(value * 20); };
    double localX = twips(stageX);
    double localY = twips(stageY);
    vello::CorePlayer* const player = playerOf(this);
    if (node() && player) {
        render::SPOINT point{twips(stageX), twips(stageY)};
        player->globalToLocal(node(), &point, false);
        localX = point.x;
        localY = point.y;
    }
    const auto x = int32_t(localX / 20 * 2048 + 0.5);
    const auto y = int32_t(localY / 20 * 2048 + 0.5);
    return findAtom([x, y](int32_t, const Atom2& atom) {
        return x >= atom.left && x <= atom.right && y >= atom.top && y <= atom.bottom;
    });
}

double TextLineObject::getBaselinePosition(String* baseline)
{
    const int32_t code = toplevelOf(this)->enumValueFromString(kBaselineNames, "baseline", baseline);
    return -m_baselines[code] / 2048.0;
}

// --- The dump

void TextLineObject::writeDump(std::string& out, int32_t indent)
{
    cts::Allocator* const allocator = engineAllocator();
    if (!allocator || !m_lineRecord)
        return;
    vello::CorePlayer* const player = playerOf(this);
    cts::LineDumpHost host;
    host.context = this;
    host.embeddedFont = embeddedFontOf;
    host.deviceFonts = player && player->textEngineServices() ? player->textEngineServices()->deviceFontCache
                                                               : nullptr;
    cts::LineDumpWriter writer;
    cts::LineDumpWriter::init(&writer, allocator, host, indent);
    cts::LineDumpWriter::writeLine(&writer, this, m_lineRecord, uint32_t(m_lineRotation));
    if (writer.text)
        out.append(writer.text, writer.length);
    cts::LineDumpWriter::release(&writer);
}

String* TextLineObject::dump()
{
    if (m_validity != kValid)
        return nullptr;
    std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n";
    writeDump(out, 0);
    return core()->newStringUTF8(out.data(), int32_t(out.size()));
}

// --- Forwarding to mirrors

namespace {

// The regions of a line's list, in order.
template <typename Visit>
void forEachRegion(ScriptObject* regions, Visit visit)
{
    auto* const list = dynamic_cast<VectorBaseObject*>(regions);
    if (!list)
        return;
    for (uint32_t i = 0; i < list->length(); ++i) {
        const Atom entry = list->getUintProperty(i);
        if (isObject(entry))
            visit(static_cast<TextLineMirrorRegionObject*>(atomPtr<ScriptObject>(entry)));
    }
}

bool isType(String* type, const char* name)
{
    return type && type->equalsLatin1(name);
}

} // namespace

bool TextLineObject::hasListenerFor(String* type, bool securityCheck)
{
    if (ScriptObject* const regions = m_mirrorRegions.value()) {
        if (isType(type, "mouseMove") || isType(type, "rollOut"))
            return true;
        bool mirrored = false;
        forEachRegion(regions, [&](TextLineMirrorRegionObject* region) {
            EventDispatcherObject* const mirror = region->get_mirror();
            mirrored = mirrored || (mirror && mirror->hasListenerFor(type, securityCheck));
        });
        if (mirrored)
            return true;
    }
    return ContainerObject::hasListenerFor(type, securityCheck);
}

void TextLineObject::propagateEvent(EventObject* event, PropagationPath* path)
{
    ContainerObject::propagateEvent(event, path);
    auto* const mouse = dynamic_cast<MouseEventObject*>(event);
    if (mouse && m_mirrorRegions.value() && m_validity == kValid && !event->m_stopPropagation
        && !event->m_stopImmediatePropagation && event->m_target == this)
        forwardToMirrors(mouse);
}

void TextLineObject::forwardToMirrors(MouseEventObject* event)
{
    String* const type = event->typeString();
    if (isType(type, "mouseOver") || isType(type, "mouseOut") || isType(type, "rollOver"))
        return;
    const double x = event->get_localX();
    const double y = event->get_localY();
    std::vector<TextLineMirrorRegionObject*> hit, entered, left;
    const bool moving = isType(type, "mouseMove");
    const bool rollOut = isType(type, "rollOut");
    forEachRegion(m_mirrorRegions.value(), [&](TextLineMirrorRegionObject* region) {
        const bool inside = region->contains(x, y);
        if (rollOut) {
            if (region->m_hover)
                left.push_back(region);
            region->m_hover = false;
            return;
        }
        if (inside)
            hit.push_back(region);
        if (!moving)
            return;
        if (inside && !region->m_hover) {
            region->m_hover = true;
            entered.push_back(region);
        } else if (!inside && region->m_hover) {
            region->m_hover = false;
            left.push_back(region);
        }
    });
    PlayerToplevel* const toplevel = toplevelOf(this);
    for (TextLineMirrorRegionObject* const region : hit) {
        EventDispatcherObject* const mirror = region->get_mirror();
        if (!mirror || !mirror->hasListenerFor(core()->internString(type), true))
            continue;
        const Atom copy = toplevel->callPublicMethod(event->atom(), core()->internConstantString("clone"), "");
        if (auto* const forwarded = isObject(copy) ? dynamic_cast<EventObject*>(atomPtr<ScriptObject>(copy)) : nullptr) {
            mirror->dispatchEventFunction(forwarded);
            if (forwarded->m_stopImmediatePropagation)
                break;
        }
    }
    const slots::MouseEvent_instance& keys = event->m_slots;
    auto announce = [&](const std::vector<TextLineMirrorRegionObject*>& regions, const char* name) {
        String* const kind = core()->internConstantString(name);
        for (TextLineMirrorRegionObject* const region : regions) {
            EventDispatcherObject* const mirror = region->get_mirror();
            if (!mirror || !mirror->hasListenerFor(kind, true))
                continue;
            EventObject* const made = mirror->createEvent(
                cid::MouseEvent, "Sbbnnobbbbibbi", kind, 0, 0, x, y, static_cast<ScriptObject*>(this),
                int(keys.m_ctrlKey != 0), int(keys.m_altKey != 0), int(keys.m_shiftKey != 0),
                int(keys.m_buttonDown != 0), 0, int(keys.m_commandKey != 0), int(keys.m_controlKey != 0), 0);
            if (made)
                mirror->dispatchEventFunction(made);
        }
    };
    announce(left, "mouseOut");
    announce(entered, "mouseOver");
}

// --- Mirror regions

Atom TextLineMirrorRegionClass::construct(int32_t argc, Atom* argv)
{
    if (!m_factoryConstructing)
        ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                               core()->traitsToErrorString(ivtable()->traits()));
    return ClassClosure::construct(argc, argv);
}

ScriptObject* TextLineMirrorRegionClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) TextLineMirrorRegionObject(ivtable, prototype);
}

TextLineMirrorRegionObject::TextLineMirrorRegionObject(VTable* vtable, ScriptObject* delegate)
    : ScriptObject(vtable, delegate)
{
}

TextLineMirrorRegionObject* TextLineMirrorRegionObject::make(TextLineObject* line, EventDispatcherObject* mirror,
                                                             ContentElementObject* element, ScriptObject* bounds,
                                                             const MirrorBox& box)
{
    auto* const cls =
        static_cast<TextLineMirrorRegionClass*>(toplevelOf(line)->getPlayerClass(cid::TextLineMirrorRegion));
    Atom arguments[] = {nullObjectAtom};
    Atom made = undefinedAtom;
    {
        FactoryScope scope(cls->m_factoryConstructing);
        made = cls->construct(0, arguments);
    }
    auto* const region = static_cast<TextLineMirrorRegionObject*>(atomPtr<ScriptObject>(made));
    region->m_textLine.set(region->gc(), region, line);
    region->m_mirror.set(region->gc(), region, mirror);
    region->m_element.set(region->gc(), region, element);
    region->m_bounds.set(region->gc(), region, bounds);
    region->m_box = box;
    return region;
}

void TextLineMirrorRegionObject::setNextRegion(TextLineMirrorRegionObject* region)
{
    m_nextRegion.set(gc(), this, region);
}

void TextLineMirrorRegionObject::setPreviousRegion(TextLineMirrorRegionObject* region)
{
    m_previousRegion.set(gc(), this, region);
}

ContentElementObject* TextLineMirrorRegionObject::get_element()
{
    TextLineObject* const line = m_textLine.value();
    if (!line || line->validity() != TextLineObject::kValid)
        ErrorClass::throwError(toplevelOf(this)->getPlayerClass(cid::IllegalOperationError),
                               errors::kInvalidTextLine);
    return m_element.value();
}

} // namespace ovrik
