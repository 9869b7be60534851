#include "player/movie/MovieClipLoader.h"

#include "player/objects/ScriptObject.h"

namespace vello {

MovieClipLoader::MovieClipLoader(Gelmo::GC* gc, ScriptObject* loader)
    : Gelmo::GCRoot(gc)
    , m_loader(loader)
{
    if (m_loader)
        m_loader->incrementRef();
}

MovieClipLoader::~MovieClipLoader()
{
    m_targetClip.release();
    if (m_loader)
        Gelmo::RCObject::decrementRefOf(m_loader);
}

ScriptAtom MovieClipLoader::clipForLevel(int32_t level) const
{
    return level == m_level ? m_targetClip : ScriptAtom();
}

ScriptAtom MovieClipLoader::clipForTargetName(const char* name) const
{
    return name && m_targetName == name ? m_targetClip : ScriptAtom();
}

void MovieClipLoader::setTargetClip(const ScriptAtom& clip)
{
    m_targetClip.copy(clip);
}

} // namespace vello
