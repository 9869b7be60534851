#include "api/display/SimpleButtonObject.h"

#include "api/display/ContainerObject.h"
#include "api/display/SoundLevels_p.h"
#include "player/core/SCharacter.h"
#include "player/core/SParser.h"
#include "player/display/ButtonRecords.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayMovie.h"
#include "player/display/PlaceRecord.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/sound/PlayerSound.h"

#include "media/audio/SoundXform.h"

#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/RunCaught.h"
#include "vm/core/TryFrame.h"
#include "vm/core/PlayerErrorMessages.h"

#include "memory/WriteBarrier.h"

#include <vector>

namespace ovrik {

namespace {

using vello::ButtonRecordFields;

constexpr int32_t kStateCount = 4;

// A state's objects with their record depths, lowest first.
struct StateEntry {
    int32_t depth;
    DisplayObject* object;
};
using ButtonStateList = std::vector<StateEntry>;

// After every entry of a lower or equal depth: equal depths keep record order.
void insertByDepth(ButtonStateList& list, StateEntry entry)
{
    auto at = list.begin();
    while (at != list.end() && at->depth <= entry.depth)
        ++at;
    list.insert(at, entry);
}

} // namespace

SimpleButtonObject::~SimpleButtonObject()
{
    Gelmo::GC::clearRC(&m_hitTestState);
    Gelmo::GC::clearRC(&m_downState);
    Gelmo::GC::clearRC(&m_overState);
    Gelmo::GC::clearRC(&m_upState);
}

bool SimpleButtonObject::readStateRecords(const vello::SCharacter* definition,
                                          bool (*visit)(void* context, const ButtonRecordFields& record),
                                          void* context)
{
    if (!definition || definition->type != vello::CharacterType::Button || !definition->data
        || !definition->hasData() || definition->length <= 0)
        return true;
    vello::SParser parser;
    parser.attach(definition->data, 0, definition->length, size_t(definition->length));
    const bool second = definition->tagCode == ButtonRecordFields::kDefineButton2;
    if (second)
        parser.getWordGuarded();
    // DefineButton's records take their colour transforms, in order, from the button's
    // DefineButtonCxform data when it has some.
    vello::SParser transforms;
    const vello::ButtonFields& fields = definition->area.button;
    const bool separate = !second && fields.cxform && fields.cxformLength > 0;
    if (separate)
        transforms.attach(fields.cxform, 0, fields.cxformLength, size_t(fields.cxformLength));
    for (;;) {
        ButtonRecordFields record;
        if (parser.readPastEnd())
            return false;
        record.flags = parser.getByteGuarded();
        if (parser.readPastEnd())
            return false;
        if (record.flags == 0)
            return true;
        record.id = parser.getWordGuarded();
        record.depth = parser.getWordGuarded();
        parser.getMatrix(record.matrix);
        if (second) {
            parser.getColorTransformGuarded(record.cxform, true);
            record.hasCxform = true;
        } else if (separate) {
            transforms.getColorTransformGuarded(record.cxform, false);
            record.hasCxform = true;
        }
        if (record.flags & ButtonRecordFields::kFilters) {
            vello::readFilterList(record.filters, parser);
            if (parser.readPastEnd())
                return false;
        }
        if (record.flags & ButtonRecordFields::kBlendMode)
            record.blendMode = parser.getByteGuarded();
        if (!visit(context, record))
            return true;
    }
}

void SimpleButtonObject::constructButton()
{
    if (node()) {
        bindTimelineName();
    } else {
        // Made by script: the button stands on its movie's placeholder definition, or on
        // the definition its class is bound to.
        auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
        PlayerAvmCore* core = playerCore();
        vello::SCharacter* definition =
            toplevel ? toplevel->findCharacterDefinition(vtable()->traits(), int32_t(vello::CharacterType::Button))
                     : nullptr;
        vello::ScriptPlayer* movie = toplevel ? toplevel->getCurrentScriptPlayer() : nullptr;
        if (!definition && movie) {
            definition = movie->findCharacter(kPlaceholderButtonId);
            if (!definition && (definition = movie->createCharacter(kPlaceholderButtonId)))
                definition->type = vello::CharacterType::Button;
        }
        if (definition && core)
            bindNode(core->createSObjectForDisplayObject(this, definition, nullptr, toplevel));
    }
    buildStates();
}

void SimpleButtonObject::bindTimelineName()
{
    vello::SObject* own = node();
    ScriptObject* parent = objectOfNode(own->parent.value());
    const uintptr_t tag = own->name.tag();
    // A name the player made up for an unnamed placement binds nothing.
    if (!parent || (own->flags & vello::kNodeAutoNamed)
        || (tag != vello::ScriptAtom::kString && tag != vello::ScriptAtom::kName))
        return;
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    String* name = playerCore()->newStringFromRep(own->name.stringRep());
    if (toplevel && name)
        toplevel->setPublicProperty(parent, name, atom());
}

void SimpleButtonObject::buildStates()
{
    vello::SObject* own = node();
    vello::SCharacter* definition = own ? own->character : nullptr;
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    PlayerAvmCore* core = playerCore();
    if (!definition || !definition->data || !definition->hasData() || definition->length <= 0 || !player
        || !toplevel || !core)
        return;
    ButtonStateList lists[kStateCount];
    // The objects sit in no tree while the states are built: the array holds them.
    ArrayObject* held = static_cast<ArrayClass*>(toplevel->arrayClass())->newArray();
    uint32_t heldCount = 0;
    vello::DisplayMovie* movie = definition->movie;
    const bool complete = forEachStateRecord(definition, [&](const ButtonRecordFields& record) {
        vello::SCharacter* character = movie && record.id != definition->id ? movie->findCharacter(record.id) : nullptr;
        if (!character)
            return true;
        for (int32_t state = 0; state < kStateCount; ++state) {
            if (!(record.flags & (1 << state)))
                continue;
            vello::PlaceRecord place;
            place.flags = vello::PlaceRecord::kHasCharacter | vello::PlaceRecord::kHasMatrix
                          | vello::PlaceRecord::kHasColorTransform;
            place.character = character;
            place.depth = own->depth + record.depth;
            place.transform.matrix = record.matrix;
            place.transform.colorTransform = record.cxform;
            place.blendMode = record.blendMode;
            vello::SurfaceFilterList filters = record.filters;
            if (!filters.isEmpty()) {
                place.flags |= vello::PlaceRecord::kHasFilterList;
                place.filters = &filters;
            }
            vello::SObject* placed = vello::DisplayList::placeObject(player, own, place);
            if (!placed)
                continue;
            auto* object = dynamic_cast<DisplayObject*>(objectOfNode(placed));
            if (!object)
                object = dynamic_cast<DisplayObject*>(core->createScriptObjectForSObject(placed, false));
            // Without an object the placed node stays under the button.
            if (!object)
                continue;
            core->unqueueConstruction(placed);
            held->setUintProperty(heldCount++, object->atom());
            insertByDepth(lists[state], {record.depth, object});
            vello::DisplayList::removeChild(player, placed, false);
        }
        return true;
    });
    if (!complete)
        toplevel->throwVerifyError(errors::kCorruptABC);
    DisplayObject** fields[kStateCount] = {&m_upState, &m_overState, &m_downState, &m_hitTestState};
    for (int32_t state = 0; state < kStateCount; ++state) {
        std::vector<DisplayObject*> objects;
        objects.reserve(lists[state].size());
        for (const StateEntry& entry : lists[state])
            objects.push_back(entry.object);
        if (DisplayObject* shown = makeStateObject(objects.data(), uint32_t(objects.size())))
            Gelmo::GC::writeBarrierRCInfer(fields[state], shown);
    }
    refresh(kUp, false);
}

DisplayObject* SimpleButtonObject::makeStateObject(DisplayObject* const* objects, uint32_t count)
{
    if (count == 1)
        return objects[0];
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    PlayerAvmCore* core = playerCore();
    if (!toplevel || !core)
        return nullptr;
    ScriptObject* made = core->constructNative(toplevel, toplevel->getPlayerClass(playerglobal::cid::Sprite), "");
    auto* sprite = dynamic_cast<ContainerObject*>(made);
    if (!sprite)
        return nullptr;
    if (!sprite->node())
        sprite->bindNode(core->createSObjectForDisplayObject(sprite, nullptr, nullptr, toplevel));
    // The first object is the bottom child.
    for (uint32_t i = 0; i < count; ++i)
        sprite->addChild(objects[i]);
    return sprite;
}

bool SimpleButtonObject::tabEnabled()
{
    // The older engine's "tabEnabled" of the node's clip where it carries that engine's
    // object; otherwise the flag script stored, true until it stores one.
    const bool stored = flagProperty(kTabEnabled, true);
    vello::SObject* own = node();
    return own ? own->getBooleanProperty("tabEnabled", stored) : stored;
}

DisplayObject* SimpleButtonObject::stateObject(int32_t state) const
{
    switch (state) {
    case kOver:
    case kOverWhileOut:
        return m_overState;
    case kDown:
        return m_downState;
    case 0:
        return m_hitTestState;
    default:
        return m_upState;
    }
}

void SimpleButtonObject::showState(int32_t state)
{
    vello::SObject* own = node();
    if (!own)
        return;
    if (own->flags & vello::kNodeChildArrayStale)
        own->rebuildChildArray();
    // Each removal takes one child off; one that cannot go ends the loop.
    for (int32_t count = own->childCount; count > 0; --count) {
        removeTopChild(0, true);
        if (own->flags & vello::kNodeChildArrayStale)
            own->rebuildChildArray();
        if (own->childCount >= count)
            break;
    }
    DisplayObject* shown = stateObject(state < kUp || state > kOverWhileOut ? kUp : state);
    if (!shown)
        return;
    insertBottomChild(shown);
    if (auto* container = dynamic_cast<ContainerObject*>(shown))
        container->restartMovieClips();
}

void SimpleButtonObject::removeTopChild(int32_t index, bool dispatch)
{
    PlayerAvmCore* core = playerCore();
    ExceptionRecord* failure = runCaught(core, [&] {
        vello::SObject* own = node();
        if (own && (own->flags & vello::kNodeChildArrayStale))
            own->rebuildChildArray();
        const int32_t count = own ? own->childCount : 0;
        if (count - index < 1)
            core->throwPlayerError(toplevel()->rangeErrorClass(), errors::kIndexOutOfBounds);
        vello::SObject* child = own->childArray.value()->items.get(uint32_t(count - index - 1));
        if (child)
            vello::DisplayList::removeChild(static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)), child,
                                            dispatch);
    });
    if (failure)
        core->handleUncaughtExceptionFromDispatcher(failure, this);
}

void SimpleButtonObject::insertBottomChild(DisplayObject* child)
{
    PlayerAvmCore* core = playerCore();
    ExceptionRecord* failure = runCaught(core, [&] {
        if (!child)
            toplevel()->throwTypeErrorWithName(errors::kNullArgument, "child");
        if (child == this)
            core->throwPlayerError(toplevel()->argumentErrorClass(), errors::kAddChildToItself);
        vello::SObject* own = node();
        vello::SObject* childNode = child->node();
        if (!own || !childNode)
            return;
        if (own->isDescendantOf(childNode))
            core->throwPlayerError(toplevel()->argumentErrorClass(), errors::kAddChildToDescendant);
        vello::DisplayList* list = own->getDisplayList();
        auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
        if (!list && player)
            list = player->mainDisplayList();
        if (list)
            list->addChild(childNode, own, 0, true);
    });
    if (failure)
        core->handleUncaughtExceptionFromDispatcher(failure, this);
}

int32_t SimpleButtonObject::shownState() const
{
    vello::SObject* own = node();
    return own ? int32_t((own->flags & vello::kNodeButtonStateMask) >> vello::kNodeButtonStateShift) : kNone;
}

void SimpleButtonObject::refresh(int32_t state, bool force)
{
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (player && node())
        player->setButtonState(node(), state, force);
}

void SimpleButtonObject::set_upState(DisplayObject* value)
{
    Gelmo::GC::writeBarrierRCInfer(&m_upState, value);
    if (shownState() == kUp)
        refresh(kUp, true);
}

void SimpleButtonObject::set_overState(DisplayObject* value)
{
    Gelmo::GC::writeBarrierRCInfer(&m_overState, value);
    if (shownState() == kOver)
        refresh(kOver, true);
    if (shownState() == kOverWhileOut)
        refresh(kOverWhileOut, true);
}

void SimpleButtonObject::set_downState(DisplayObject* value)
{
    Gelmo::GC::writeBarrierRCInfer(&m_downState, value);
    if (shownState() == kDown)
        refresh(kDown, true);
}

void SimpleButtonObject::set_hitTestState(DisplayObject* value)
{
    Gelmo::GC::writeBarrierRCInfer(&m_hitTestState, value);
}

void SimpleButtonObject::_updateButton()
{
    refresh(kUp, false);
}

bool SimpleButtonObject::get_trackAsMenu()
{
    vello::SObject* own = node();
    const vello::SCharacter* definition = own ? own->character : nullptr;
    const bool defined = definition && definition->type == vello::CharacterType::Button
                         && (definition->area.button.trackFlags & 1) != 0;
    return flagProperty(kTrackAsMenu, defined);
}

void SimpleButtonObject::set_useHandCursor(bool value)
{
    if (auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)))
        player->viewState().setHandCursorCache(nullptr);
    setFlagProperty(kUseHandCursor, value);
}

void SimpleButtonObject::set_soundTransform(ScriptObject* transform)
{
    if (!transform)
        toplevel()->throwTypeErrorWithName(errors::kNullArgument, "sndTransform");
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (player && toplevel)
        player->sound().m_buttonSoundXform = detail::xformOfLevels(detail::readSoundLevels(toplevel, transform));
}

ScriptObject* SimpleButtonObject::get_soundTransform()
{
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (!toplevel)
        return nullptr;
    const detail::SoundLevels levels =
        player ? detail::levelsOfXform(player->sound().m_buttonSoundXform) : detail::SoundLevels{};
    return detail::makeSoundTransform(toplevel, levels);
}

} // namespace ovrik
