// The ordered filter list of a display object: it owns its filters, chained through their
// links, fills itself from a SWF FILTERLIST (PlaceObject3 and button records) or by
// append, copies another list as clones and compares lists kind by kind. A copy of a list
// holds clones of its filters.
#pragma once

#include "player/bitmaps/SurfaceFilter.h"

#include <cstdint>
#include <functional>

namespace vello {

class ObjectHost;
class ScriptAtom;
class ScriptObject;
class SParser;

class SurfaceFilterList {
public:
    SurfaceFilterList() = default;
    SurfaceFilterList(const SurfaceFilterList& other) { copyFrom(other); }
    SurfaceFilterList(SurfaceFilterList&& other) noexcept;
    SurfaceFilterList& operator=(const SurfaceFilterList& other) { return copyFrom(other); }
    SurfaceFilterList& operator=(SurfaceFilterList&& other) noexcept;
    ~SurfaceFilterList() { clear(); }

    // Links `filter`, which the list owns from now on, at the tail.
    void append(SurfaceFilter* filter);
    // Deletes every filter from the head on; the list is empty afterwards.
    void clear();
    // This list then holds clones of the other's filters, in order; nothing happens when
    // `other` is this list.
    SurfaceFilterList& copyFrom(const SurfaceFilterList& other);
    // The same list, or as many filters, pairwise of one type and equal.
    bool isEqual(const SurfaceFilterList& other) const;

    bool isEmpty() const { return count == 0; }

    // The native kinds of the older engine's filter objects, whose native data is their
    // filter.
    static constexpr uint8_t kFirstScriptFilterKind = 28;
    static constexpr uint8_t kLastScriptFilterKind = 36;
    // The older engine's `filters` array into the list: clones of the filters of its
    // filter objects, in order; any other element is skipped, and anything but an
    // object with a length leaves the list empty.
    void fromScriptArray(const ScriptAtom& value);
    // A new array of the older engine in `out` with a new filter object for each filter,
    // made by `makeObject` from the filter's class name and holding a clone of the filter
    // (its own filter deleted); undefined for each one that cannot be made.
    using ScriptFilterMaker = std::function<ScriptObject*(const char* className)>;
    void toScriptArray(ScriptAtom& out, ObjectHost& player, const ScriptFilterMaker& makeObject) const;

    SurfaceFilter* head = nullptr;
    SurfaceFilter* tail = nullptr;
    int32_t count = 0;
};

// Reads one FILTERLIST at the parser's position and appends its filters to `list` in
// record order (the list is not emptied first); answers the position after the record. A
// filter id above 7 adds nothing and reads nothing more, the next byte being the next id.
// Every field is read with a bound: a record cut short reads zeros and sets the parser's
// error flag, a list that ends before an id reads no more records, and nothing beyond the
// tag or the data is read.
int32_t readFilterList(SurfaceFilterList& list, SParser& parser);

} // namespace vello
