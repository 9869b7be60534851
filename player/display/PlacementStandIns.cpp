// STAND-INS until the placement engine lands (see PlacementStandIns.h).

#include "player/display/PlacementStandIns.h"

#include "player/core/SCharacter.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/CorePlayer.h"

namespace vello {

PlacementStandIn& PlacementStandIn::instance()
{
    static PlacementStandIn standIn;
    return standIn;
}

void PlacementStandIn::reset()
{
    stop();
    recording = true;
}

void PlacementStandIn::stop()
{
    recording = false;
    calls.clear();
    onPlace = nullptr;
}

void PlacementStandIn::record(const PlacementCall& call)
{
    if (recording)
        calls.push_back(call);
}

namespace {

PlacementCall recordedPlacement(PlacementCall::Kind kind, SObject* parent, const PlaceRecord& record)
{
    PlacementCall call{kind, record, {}, record.filters != nullptr, parent, record.depth, nullptr};
    if (record.filters)
        call.filters = *record.filters;
    call.record.filters = nullptr;
    return call;
}

} // namespace

SObject* DisplayList::placeObject(CorePlayer* player, SObject* parent, PlaceRecord& record)
{
    PlacementStandIn& standIn = PlacementStandIn::instance();
    standIn.record(recordedPlacement(PlacementCall::Kind::Place, parent, record));
    if (standIn.onPlace)
        return standIn.onPlace(player, parent, record);
    if (!player || !record.character)
        return nullptr;
    auto* node = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) SObject();
    node->setCharacter(record.character);
    node->characterType = int32_t(record.character->type);
    if (record.character->flags & 0x01)
        node->flags |= kNodeOwnsCharacter;
    node->depth = record.depth;
    node->parent = parent;
    if (parent) {
        // Linked in depth order, in front of an occupant of the same depth.
        Gelmo::WriteBarrier<SObject>* link = &parent->firstChild;
        while (link->value() && link->value()->depth < record.depth)
            link = &link->value()->nextSibling;
        node->nextSibling = link->value();
        *link = node;
    }
    return node;
}

void DisplayList::moveObject(CorePlayer*, SObject* parent, PlaceRecord& record)
{
    PlacementStandIn::instance().record(recordedPlacement(PlacementCall::Kind::Move, parent, record));
}

bool DisplayList::removeObjectAtDepth(CorePlayer*, SObject* parent, int32_t depth, ScriptThread*)
{
    PlacementCall call{PlacementCall::Kind::Remove, {}, {}, false, parent, depth, this};
    PlacementStandIn::instance().record(call);
    return false;
}

void DisplayList::beginFrameConstruction(SObject* node)
{
    PlacementCall call{PlacementCall::Kind::BeginConstruction, {}, {}, false, node, 0, this};
    PlacementStandIn::instance().record(call);
}

void DisplayList::constructFrame()
{
    PlacementCall call{PlacementCall::Kind::ConstructFrame, {}, {}, false, nullptr, 0, this};
    PlacementStandIn::instance().record(call);
    clearLoadContext();
}

} // namespace vello
