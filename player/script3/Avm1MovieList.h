// The player core's list of the objects that stand for movies of the older engine
// (AVM1Movie), newest first. The links are hidden pointers, so the collector's scan sees
// no reference in the list and an object dies as if the list were not there; before each
// sweep the core detaches the node of every object about to be freed, and when the core
// goes it tells the remaining objects so that their destructors leave it alone.
#pragma once

#include "memory/GCHiddenPointer.h"

namespace ovrik {

class PlayerAvmCore;

class Avm1MovieLink {
public:
    // Detaches the object's display node.
    virtual void detachNode() = 0;
    // The collected object the link is part of (for its mark).
    virtual const void* collectedItem() const = 0;

    // Links at the head of the core's list.
    void link(PlayerAvmCore* core);
    // Unlinks; the core's head is left alone once the core is gone.
    void unlink(PlayerAvmCore* core);

    Avm1MovieLink* nextMovie() const { return m_nextMovie; }
    Avm1MovieLink* prevMovie() const { return m_prevMovie; }
    bool coreGone() const { return m_coreGone; }
    void setCoreGone() { m_coreGone = true; }

protected:
    ~Avm1MovieLink() = default;

private:
    Gelmo::GCHiddenPointer<Avm1MovieLink*> m_nextMovie;
    Gelmo::GCHiddenPointer<Avm1MovieLink*> m_prevMovie;
    bool m_coreGone = false;
};

} // namespace ovrik
