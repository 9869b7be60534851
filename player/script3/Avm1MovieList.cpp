#include "player/script3/Avm1MovieList.h"

#include "memory/GC.h"
#include "player/script3/PlayerAvmCore.h"

namespace ovrik {

void Avm1MovieLink::link(PlayerAvmCore* core)
{
    Gelmo::GCHiddenPointer<Avm1MovieLink*>& head = core->avm1MovieList();
    Avm1MovieLink* const next = head.value();
    m_nextMovie = next;
    m_prevMovie = nullptr;
    m_coreGone = false;
    head = this;
    if (next)
        next->m_prevMovie = this;
}

void Avm1MovieLink::unlink(PlayerAvmCore* core)
{
    Avm1MovieLink* const prev = m_prevMovie.value();
    Avm1MovieLink* const next = m_nextMovie.value();
    if (prev)
        prev->m_nextMovie = next;
    else if (!m_coreGone && core)
        core->avm1MovieList() = next;
    if (next)
        next->m_prevMovie = prev;
    m_nextMovie = nullptr;
    m_prevMovie = nullptr;
}

void PlayerAvmCore::presweep()
{
    AvmCore::presweep();
    for (Avm1MovieLink* link = m_avm1MovieList.value(); link; link = link->nextMovie()) {
        if (!Gelmo::GC::isMarked(link->collectedItem()))
            link->detachNode();
    }
}

void PlayerAvmCore::releaseAvm1Movies()
{
    for (Avm1MovieLink* link = m_avm1MovieList.value(); link; link = link->nextMovie()) {
        if (!Gelmo::GC::isMarked(link->collectedItem()))
            link->detachNode();
        link->setCoreGone();
    }
    m_avm1MovieList = nullptr;
}

} // namespace ovrik
