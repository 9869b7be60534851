// The older engine's loader record of one load (a MovieClipLoader's loadClip): the
// loader object whose listeners hear the load's events, where the load goes (a level,
// or a clip named by its target path), and which of its events were sent.
//
// The URL stream owns the record while it loads; at "onLoadComplete" the loaded movie
// takes it over and sends the later events ("onLoadInit"). A root of the collector: the
// loader object and the clip it names stay alive while the record does.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"

#include <cstdint>
#include <string>

namespace vello {

class ScriptObject;

class MovieClipLoader : public Gelmo::GCRoot, public Gelmo::SizeClassAllocated {
public:
    static constexpr int32_t kNoLevel = -1;

    // A record for `loader` (null: no listeners), made with the player's collector.
    MovieClipLoader(Gelmo::GC* gc, ScriptObject* loader);
    ~MovieClipLoader() override;
    MovieClipLoader(const MovieClipLoader&) = delete;
    MovieClipLoader& operator=(const MovieClipLoader&) = delete;

    ScriptObject* loader() const { return m_loader; }
    // The clip the load goes into: the record's clip when its level is `level`, or when
    // its target name is `name`; undefined otherwise.
    ScriptAtom clipForLevel(int32_t level) const;
    ScriptAtom clipForTargetName(const char* name) const;
    // Keeps a counted copy of `clip`.
    void setTargetClip(const ScriptAtom& clip);

    int32_t m_level = kNoLevel;
    std::string m_targetName;
    bool m_loadStarted = false;
    bool m_loadCompleted = false;

private:
    ScriptObject* m_loader;
    ScriptAtom m_targetClip;
};

} // namespace vello
