// One running invocation of older-engine code: a function or method body with its own
// private action list. Contexts form a stack on the player: a context links the
// player's current one as `previous` when it is made, so the creator pushes it
// (`DisplayHost::pushActionContext`) before any other context is made, and pops it
// when the body is done.
#pragma once

#include "player/objects/ScriptAtom.h"

#include "memory/GCObject.h"
#include "memory/RCObject.h"
#include "memory/WriteBarrier.h"

#include <cstdint>

namespace vello {

class ActionList;
class DisplayHost;
class ScriptObject;
class DisplayTimeline;

struct ActionContext : public Gelmo::GCScannedFinalizedObject {
    // The call kinds of `callState`.
    static constexpr uint8_t kCalled = 1;
    static constexpr uint8_t kConstructed = 2;

    explicit ActionContext(DisplayHost& owner);
    ~ActionContext() override;

    ActionContext(const ActionContext&) = delete;
    ActionContext& operator=(const ActionContext&) = delete;

    // Makes the activation object on first need, when the body asks for one.
    void ensureActivation();
    // Forgets the timeline the body runs on.
    void unbindThread()
    {
        thread = nullptr;
        threadActive = 0;
    }

    ScriptAtom value;
    ActionContext* previous = nullptr;
    // The body's own list; set by the creator.
    Gelmo::WriteBarrier<ActionList> actionList;
    Gelmo::WriteBarrier<DisplayTimeline> thread;
    Gelmo::WriteBarrier<DisplayTimeline> targetThread;
    Gelmo::WriteBarrierRC<ScriptObject> activation;
    uint32_t registerCount = 0;
    Gelmo::WriteBarrierRC<Gelmo::RCObject> scopeChain;
    DisplayHost* player = nullptr;
    Gelmo::WriteBarrierRC<Gelmo::RCObject> callee;
    uint32_t argumentWord = 0;
    // Collected blocks of the body (freed by the context when it owns its resources).
    void* buffer1 = nullptr;
    uint32_t engineWord = 0;
    // Set by the creator for code of SWF 4 and below, which reads variable paths in the
    // old syntax.
    bool m_pathSyntax = false;
    // The SWF version of the running code; 0: not set.
    uint8_t swfVersion = 0;
    uint8_t callState = 0;
    uint8_t callCompare = 0;
    uint8_t createActivation = 1;
    uint8_t ownsResources = 1;
    uint8_t threadActive = 0;
    uint32_t word20 = 0;
    void* buffer2 = nullptr;
    // The first action byte of the running code, when the creator knows it, and whether
    // that code belongs to no movie's data (code the player made itself).
    const uint8_t* m_codeAddress = nullptr;
    bool m_notTiedToMovie = false;

    // What the script services read of the running call: the function, its arguments
    // and the arguments object once made.
    ScriptObject* m_function = nullptr;
    const ScriptAtom* m_arguments = nullptr;
    int32_t m_argumentCount = 0;
    ScriptAtom m_argumentsValue;
};

} // namespace vello
