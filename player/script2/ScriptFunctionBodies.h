// Calls of older-engine functions whose body is code of a movie. The player does not
// interpret that code: a call prepares what the body would run with (its action context
// with the activation, scope chain, arguments and registers) and queues the body on the
// context's own action list, where a runner of the older engine would take it.
#pragma once

#include "player/objects/ScriptAtom.h"
#include "player/objects/ScriptObject.h"

#include "memory/WriteBarrier.h"

#include <cstddef>
#include <cstdint>

namespace vello {

class Script2Host;
class ScopeChain;
class ScriptPlayer;
class SObject;

// STAND-IN for the functions the older engine defines from its code: a function object
// whose body is a DefineFunction (or, with `secondForm`, DefineFunction2) record of a
// movie, with the scope chain it captured.
class ScriptBodyFunction final : public ScriptObject {
public:
    // `record` (`length` bytes, kept by the movie) starts at the function's name.
    static ScriptBodyFunction* create(Script2Host& player, ScriptPlayer* movie, const uint8_t* record, size_t length,
                                      bool secondForm, ScopeChain* scope);
    ScriptBodyFunction(Script2Host& player, ScriptPlayer* movie, const uint8_t* record, size_t length, bool secondForm);
    ~ScriptBodyFunction() override;

    bool isFunction() const override { return true; }

    Gelmo::WriteBarrier<ScriptPlayer> movie;
    const uint8_t* record;
    size_t recordLength;
    bool secondForm;
    Gelmo::WriteBarrierRC<ScopeChain> scope;
    // The body wants an activation object for its locals.
    bool activation = true;
};

// Queues a call of `function`'s body in a new current action context, taking `argc`
// arguments from the player's stack. `object` is the receiver ("this" and the base of
// "super"); `target` the clip the call names. False, with nothing taken, when the
// function's header does not fit its record: the function is then not callable.
bool queueFunctionBody(Script2Host& player, ScriptBodyFunction* function, const ScriptAtom& thisAtom, SObject* target,
                       int32_t argc);

} // namespace vello
