// STAND-INS until the placement engine lands: the display list's placeObject,
// moveObject, removeObjectAtDepth, beginFrameConstruction and constructFrame record each
// call here and answer as the test sets them. The placement engine replaces
// PlacementStandIns.cpp and this header.
#pragma once

#include "player/display/PlaceRecord.h"

#include <functional>
#include <vector>

namespace vello {

class CorePlayer;
class DisplayList;
class SObject;

struct PlacementCall {
    enum class Kind { Place, Move, Remove, BeginConstruction, ConstructFrame };
    Kind kind;
    // The record as handed over (Place, Move); the filter list as it was then.
    PlaceRecord record;
    SurfaceFilterList filters;
    bool hadFilters = false;
    SObject* parent = nullptr;
    int32_t depth = 0;
    DisplayList* list = nullptr;
};

struct PlacementStandIn {
    static PlacementStandIn& instance();
    // Forgets the calls and the answers, and records from now on.
    void reset();
    // Stops recording (the tag loop of a fuzz run would otherwise grow `calls` for ever).
    void stop();

    void record(const PlacementCall& call);

    bool recording = false;
    std::vector<PlacementCall> calls;
    // The answer of placeObject; unset: a new node of the record's character and depth,
    // linked under the parent in depth order.
    std::function<SObject*(CorePlayer*, SObject*, const PlaceRecord&)> onPlace;
};

} // namespace vello
