// STAND-INS: the smallest forms of types that other parts of the player own, enough for
// the globals, the entry protocol and the scoped action target. Each is replaced
// whole by its owner's real type. The file managers are the files subsystem's own.
#pragma once

#include "net/http/UrlResolution.h"
#include "storage/files/FileManager.h"
#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/core/VelloString.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vello {

// The player's detector of changes of the network, made once. This host has no system
// notice of network changes: once started, it forwards what `notifyChange` is told to
// the application object (the tests' way in).
class NetworkDetector {
public:
    using Listener = void (*)(void* target);
    // A second start keeps the first target.
    void start(void* target, Listener listener)
    {
        if (m_target)
            return;
        m_target = target;
        m_listener = listener;
        ++m_starts;
    }
    bool running() const { return m_target != nullptr; }
    int32_t starts() const { return m_starts; }
    void notifyChange()
    {
        if (m_listener)
            m_listener(m_target);
    }

private:
    void* m_target = nullptr;
    Listener m_listener = nullptr;
    int32_t m_starts = 0;
};

} // namespace vello
