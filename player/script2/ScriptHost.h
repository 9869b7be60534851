// The player as the older script engine knows it: the root of the player's floors. Each
// player folder above declares the floor of what it needs of the player, over the one
// below, and `CorePlayer` is the top; a floor's code takes its own floor, never the whole
// player, and what a floor needs from above is a virtual operation the player overrides.
// A collector's owner word is this floor of its player.
#pragma once

namespace Gelmo {
class GC;
}

namespace vello {

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // The player of a collector (its owner word), or null.
    static ScriptHost* forCollector(const Gelmo::GC* gc);
    // The player whose collector holds `object`; any collected object.
    static ScriptHost* fromGCObject(const void* object);

protected:
    ScriptHost() = default;
};

} // namespace vello
