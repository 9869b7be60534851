// What the player keeps of the pointer and the keys between events: the pointer's state
// and position, the targets of its presses and clicks, the roll-over chain saved at a
// removal, the last key, the input mode and whether a user gesture is being handled.
#pragma once

#include "player/objects/ScriptObjectHandle.h"
#include "player/objects/VelloKey.h"

#include "render/software/Geometry.h"

#include "memory/GCRoot.h"
#include "memory/List.h"

#include <cstdint>
#include <memory>

namespace vello {

class SObject;

struct PointerState {
    // Set while the view handles a user gesture, and while a user-invoked URL request runs.
    bool m_userEvent = false;
    bool m_userInvokedRequest = false;
    // Set while the paste command's event is dispatched: the clipboard may be read then.
    bool m_pasteEvent = false;
    bool m_mouseTestDisabled = false;
    void* m_pointerDisplayList = nullptr;
    int32_t m_pointerState = -1;
    render::SPOINT m_mousePosition;
    bool m_updateAfterEvent = false;
    VelloKey m_lastKey;
    // While a key's events are dispatched: kKeyDispatching, and kFocusMovedByScript once
    // a script has moved the focus, which keeps the key from moving it again.
    static constexpr uint8_t kKeyDispatching = 1;
    static constexpr uint8_t kFocusMovedByScript = 2;
    uint8_t m_keyFocusFlags = 0;
    // The input mode (0 none, 1 touch, 2 gestures).
    uint8_t m_inputMode = 0;
    // Input targets (Gelmo::GCWeakRef).
    void* m_rollOverTarget = nullptr;
    void* m_mouseDownTarget = nullptr;
    void* m_lastClickTarget = nullptr;
    void* m_middleMouseDownTarget = nullptr;
    void* m_lastMiddleClickTarget = nullptr;
    void* m_rightMouseDownTarget = nullptr;
    void* m_lastRightClickTarget = nullptr;
    // The object the current gesture went to.
    void* m_gestureTarget = nullptr;
    int32_t m_lastClickTime = 0;
    // The roll-over node's event path, saved when a removal takes that node off the
    // stage; the next move or re-test sends its roll-outs there and empties it. Made on
    // first use in the player's collector, with a root of its own over the list, so that
    // its array lives as long as the record whether or not the record is a root.
    struct SavedChain {
        explicit SavedChain(Gelmo::GC* gc)
            : chain(gc, Gelmo::ListBase::kFirstCapacity)
            , root(gc, &chain, sizeof chain)
        {
        }
        Gelmo::WeakRefList<SObject> chain;
        Gelmo::GCRoot root;
    };
    std::unique_ptr<SavedChain> m_savedRollOverChain;
    Gelmo::WeakRefList<SObject>& savedRollOverChain(Gelmo::GC* gc)
    {
        if (!m_savedRollOverChain)
            m_savedRollOverChain = std::make_unique<SavedChain>(gc);
        return m_savedRollOverChain->chain;
    }
};

} // namespace vello
