#include "api/display/SpriteObject.h"

#include "api/display/GeometryObject.h"
#include "api/display/SoundLevels_p.h"
#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTimeline.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/movie/SoundStream.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"

#include <algorithm>
#include <iterator>

namespace ovrik {

int32_t SpriteObject::s_hitAreasHeld = 0;

SpriteObject::~SpriteObject()
{
    if (m_hitArea)
        --s_hitAreasHeld;
    Gelmo::GC::clearRC(&m_hitArea);
    Gelmo::GC::clearRC(&m_graphics);
}

void SpriteObject::constructSprite()
{
    Gelmo::GC::writeBarrierRCInfer(&m_graphics, static_cast<GraphicsObject*>(nullptr));
    if (node())
        return;
    PlayerAvmCore* playerCore = this->playerCore();
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!playerCore || !toplevel)
        return;
    // Made by `new` in script: the sprite character its class is bound to, when a movie
    // binds one, else the placeholder sprite of the movie whose code made it.
    vello::SCharacter* character =
        toplevel->findCharacterDefinition(vtable()->traits(), int32_t(vello::CharacterType::Sprite));
    if (!character) {
        vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
        character = movie ? vello::DisplayList::scriptPlaceholder(movie) : nullptr;
    }
    if (character)
        bindNode(playerCore->createSObjectForDisplayObject(this, character, nullptr, toplevel));
}

GraphicsObject* SpriteObject::get_graphics()
{
    return GraphicsObject::ofOwner(this, &m_graphics);
}

void SpriteObject::set_buttonMode(bool value)
{
    if (value == get_buttonMode())
        return;
    m_displayFlags = value ? m_displayFlags | kButtonMode : m_displayFlags & ~kButtonMode;
    if (vello::DisplayList* list = getDisplayList())
        list->resetHitCache();
}

void SpriteObject::set_useHandCursor(bool value)
{
    if (auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)))
        player->viewState().setHandCursorCache(nullptr);
    setFlagProperty(kUseHandCursor, value);
}

void SpriteObject::set_hitArea(SpriteObject* area)
{
    s_hitAreasHeld += (area ? 1 : 0) - (m_hitArea ? 1 : 0);
    Gelmo::GC::writeBarrierRC(gc(), this, &m_hitArea, area);
    if (vello::DisplayList* list = getDisplayList())
        list->resetHitCache();
}

ScriptObject* SpriteObject::get_dropTarget()
{
    vello::SObject* own = node();
    if (!own || !own->attributes.value())
        return nullptr;
    return dynamic_cast<ScriptObject*>(own->dropTargetObject());
}

namespace {

// The stream-sound state of the sprite's timeline, made on first use; null without one.
vello::SoundStream* streamOf(vello::SObject* node)
{
    auto* const timeline = node ? static_cast<vello::ScriptThread*>(node->timeline.value()) : nullptr;
    return timeline ? timeline->getSoundStream() : nullptr;
}

} // namespace

ScriptObject* SpriteObject::get_soundTransform()
{
    auto* const toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!toplevel)
        return nullptr;
    detail::SoundLevels levels;
    if (vello::SoundStream* stream = streamOf(node())) {
        const int32_t* const t = stream->transform;
        levels = {t[0], t[1], t[2], t[3], t[4]};
    }
    return detail::makeSoundTransform(toplevel, levels);
}

void SpriteObject::set_soundTransform(ScriptObject* transform)
{
    auto* const toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (!toplevel)
        return;
    toplevel->checkNull(transform, "soundTransform");
    vello::SoundStream* const stream = streamOf(node());
    if (!stream)
        return;
    const detail::SoundLevels levels = detail::readSoundLevels(toplevel, transform);
    const int32_t copied[5] = {levels.volume, levels.leftToLeft, levels.leftToRight, levels.rightToLeft,
                               levels.rightToRight};
    std::copy(std::begin(copied), std::end(copied), stream->transform);
}

vello::SObject* SpriteObject::dragNode()
{
    vello::SObject* own = node();
    vello::DisplayTimeline* timeline = own ? own->timeline.value() : nullptr;
    return timeline ? timeline->rootObject : nullptr;
}

namespace {

// The drag bounds of a Rectangle in whole pixels: each edge truncated toward zero after
// the addition (the player puts them in order). False for null.
bool dragBoundsOf(ScriptObject* bounds, double edges[4])
{
    auto* rectangle = dynamic_cast<RectangleObject*>(bounds);
    if (!rectangle)
        return false;
    const auto& r = rectangle->m_slots;
    edges[0] = double(int32_t(r.x));
    edges[1] = double(int32_t(r.y));
    edges[2] = double(int32_t(r.x + r.width));
    edges[3] = double(int32_t(r.y + r.height));
    return true;
}

} // namespace

void SpriteObject::startDrag(bool lockCenter, ScriptObject* bounds)
{
    double edges[4] = {0, 0, 0, 0};
    const bool constrain = dragBoundsOf(bounds, edges);
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (player)
        player->startDrag(dragNode(), lockCenter, constrain, edges[0], edges[1], edges[2], edges[3]);
}

void SpriteObject::stopDrag()
{
    if (auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)))
        player->stopDrag();
}

void SpriteObject::startTouchDrag(int32_t touchPointID, bool lockCenter, ScriptObject* bounds)
{
    double edges[4] = {0, 0, 0, 0};
    const bool constrain = dragBoundsOf(bounds, edges);
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this));
    if (player)
        player->startTouchDrag(touchPointID, dragNode(), lockCenter, constrain, edges[0], edges[1], edges[2], edges[3]);
}

void SpriteObject::stopTouchDrag(int32_t touchPointID)
{
    if (auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(this)))
        player->stopTouchDrag(touchPointID);
}

void SpriteObject::constructChildren()
{
    vello::SObject* own = node();
    PlayerAvmCore* playerCore = this->playerCore();
    auto* toplevel = dynamic_cast<PlayerToplevel*>(this->toplevel());
    if (own && playerCore && toplevel) {
        for (vello::SObject* child = own->firstChild.value(); child; child = child->nextSibling.value()) {
            if (objectOfNode(child))
                continue;
            // A failing constructor is reported as uncaught there; the walk goes on.
            ScriptObject* made = playerCore->createScriptObjectForSObject(child, false);
            if (!made || (child->flags & vello::kNodeAutoNamed))
                continue;
            const uintptr_t tag = child->name.tag();
            if (tag != vello::ScriptAtom::kString && tag != vello::ScriptAtom::kName)
                continue;
            if (String* name = playerCore->newStringFromRep(child->name.stringRep()))
                toplevel->setPublicProperty(this, core()->internString(name), made->atom());
        }
    }
    m_displayFlags |= kChildrenConstructed;
}

void SpriteObject::forgetNode()
{
    GraphicsObject::forgetOwnerNode(m_graphics, node());
    ContainerObject::forgetNode();
}

vello::SObject* SpriteObject::hitAreaNodeOf(const vello::SObject* node)
{
    auto* sprite = dynamic_cast<SpriteObject*>(ofNode(node));
    return sprite && sprite->m_hitArea ? sprite->m_hitArea->node() : nullptr;
}

} // namespace ovrik
