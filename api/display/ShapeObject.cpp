#include "api/display/ShapeObject.h"

#include "player/core/SCharacter.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "memory/GC.h"

namespace ovrik {

ShapeClass::ShapeClass(VTable* cvtable)
    : DisplayObjectClassBase(cvtable)
{
    newPlainObject();
}

ShapeObject::~ShapeObject()
{
    Gelmo::GC::clearRC(&m_graphics);
}

void ShapeObject::constructShape()
{
    Gelmo::GC::writeBarrierRCInfer(&m_graphics, static_cast<GraphicsObject*>(nullptr));
    if (node())
        return;
    // Not placed by a timeline: the object's name stays its own.
    bindNode(createPlaceholderSObject(this));
}

vello::SObject* ShapeObject::createPlaceholderSObject(ShapeObject* shape)
{
    auto* playerCore = dynamic_cast<PlayerAvmCore*>(shape->core());
    auto* toplevel = dynamic_cast<PlayerToplevel*>(shape->toplevel());
    if (!playerCore || !toplevel)
        return nullptr;
    vello::ScriptPlayer* movie = toplevel->getCurrentScriptPlayer();
    if (!movie)
        return nullptr;
    vello::SCharacter* character = movie->findCharacter(kPlaceholderShapeId);
    if (!character) {
        character = movie->createCharacter(kPlaceholderShapeId);
        if (!character)
            return nullptr;
        auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfObject(shape));
        character->type = vello::CharacterType::Shape;
        character->data = player->m_emptyShape.data();
        character->length = int32_t(player->m_emptyShape.size());
    }
    return playerCore->createSObjectForDisplayObject(shape, character, nullptr, nullptr);
}

GraphicsObject* ShapeObject::get_graphics()
{
    return GraphicsObject::ofOwner(this, &m_graphics);
}

void ShapeObject::forgetNode()
{
    GraphicsObject::forgetOwnerNode(m_graphics, node());
    DisplayObject::forgetNode();
}

} // namespace ovrik
