// STAND-IN for the filters: the filter list of a PlaceObject3 tag, stepped over
// record by record so that the fields after it are read where they are, and the copy a
// cache surface keeps of it.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vello {

class SParser;

struct SurfaceFilterList {
    // The filter ids read, in order.
    uint8_t ids[255] = {};
    int32_t count = 0;

    bool operator==(const SurfaceFilterList& other) const
    {
        return count == other.count && std::equal(ids, ids + count, other.ids);
    }
    bool isEmpty() const { return count == 0; }
    void copyFrom(const SurfaceFilterList& other) { *this = other; }
    void clear() { *this = SurfaceFilterList(); }
};

// Steps over a filter list at the parser's position, keeping the ids; false when it runs
// past the tag (PlacementTags.cpp).
bool skipFilterList(SParser& parser, SurfaceFilterList& list);

} // namespace vello
