#include "player/script2/ScriptFunctionBodies.h"

#include "player/objects/ScriptObjectHandle.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/display/ActionContext.h"
#include "player/display/ActionList.h"
#include "player/display/SObject.h"
#include "player/script2/Script2Host.h"
#include "player/script2/FunctionHeader.h"
#include "player/objects/ScriptNames.h"

#include "memory/GC.h"

#include <string>

namespace vello {

namespace {

constexpr uint16_t kLocalFlags = 3;

ScriptAtom objectWord(ScriptObject* object)
{
    return object ? ScriptAtom::fromWord(uintptr_t(object) | ScriptAtom::kObject) : ScriptAtom();
}

ScriptObject* clipObject(SObject* clip)
{
    return clip ? clip->getScriptObject() : nullptr;
}

// A collected array of `count` undefined atoms, or null for none.
ScriptAtom* newAtomArray(Gelmo::GC* gc, size_t count)
{
    if (count == 0)
        return nullptr;
    auto* const atoms = static_cast<ScriptAtom*>(
        gc->alloc(count * sizeof(ScriptAtom), Gelmo::GCAllocFlags::ContainsPointers | Gelmo::GCAllocFlags::Zero));
    for (size_t i = 0; i < count; ++i)
        atoms[i].setUndefined();
    return atoms;
}

// The clip a body runs on: below SWF 6 a movie-clip "this", else the named clip, else
// the clip of the captured scope; from SWF 6 the captured scope's clip while it lives.
ScriptThread* bodyTarget(int version, ScriptBodyFunction* function, const ScriptAtom& thisAtom, SObject* target)
{
    ScopeChain* const scope = function->scope.value();
    ScriptThread* const scopeClip = scope ? scope->findTimeline() : nullptr;
    if (version >= 6)
        return scopeClip ? scopeClip : target ? static_cast<ScriptThread*>(target->timeline.value()) : nullptr;
    if (thisAtom.kind() == ScriptAtom::kMovieClip) {
        if (SObject* clip = thisAtom.toSObject(); clip && clip->timeline.value())
            return static_cast<ScriptThread*>(clip->timeline.value());
    }
    if (target && target->timeline.value())
        return static_cast<ScriptThread*>(target->timeline.value());
    return scopeClip;
}

void setLocal(Script2Host& player, ScriptObject* activation, std::string_view name, const ScriptAtom& value)
{
    ScriptAtom key;
    player.scriptNames().makeName(key, std::string(name).c_str());
    activation->setMember(key, value, 0);
}

} // namespace

ScriptBodyFunction* ScriptBodyFunction::create(Script2Host& player, ScriptPlayer* movie, const uint8_t* record, size_t length,
                                               bool secondForm, ScopeChain* scope)
{
    auto* const function = new (player.gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
        ScriptBodyFunction(player, movie, record, length, secondForm);
    function->scope = scope;
    return function;
}

ScriptBodyFunction::ScriptBodyFunction(Script2Host& player, ScriptPlayer* source, const uint8_t* data, size_t length,
                                       bool second)
    : ScriptObject(player, 0)
    , movie(source)
    , record(data)
    , recordLength(length)
    , secondForm(second)
{
}

ScriptBodyFunction::~ScriptBodyFunction()
{
    scope.clear();
    movie = nullptr;
}

bool queueFunctionBody(Script2Host& player, ScriptBodyFunction* function, const ScriptAtom& thisAtom, SObject* target,
                       int32_t argc)
{
    FunctionHeader header;
    if (!readFunctionHeader(function->record, function->recordLength, function->secondForm, header))
        return false;
    const ScriptPlayer* const movie = function->movie.value();
    const int version = movie && movie->swfVersion ? movie->swfVersion : player.version().currentSwfVersion();
    ScriptThread* const thread = bodyTarget(version, function, thisAtom, target);
    SObject* const clip = thread ? static_cast<SObject*>(thread->rootObject) : nullptr;
    Gelmo::GC* const gc = player.gc();
    const ScriptNameConstants& names = player.scriptNames().names();

    auto* const list = new (gc, Gelmo::GCAllocFlags::ContainsPointers) ActionList();
    auto* const context = new (gc, Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers) ActionContext(player);
    context->actionList = list;
    context->createActivation = function->activation ? 1 : 0;
    context->swfVersion = uint8_t(version);
    context->thread = thread;
    context->callee = function;
    context->m_function = function;
    player.pushActionContext(context);
    context->ensureActivation();
    ScriptObject* const activation = context->activation.value();

    // Innermost first: the activation, then what the function captured (below SWF 6:
    // the clip's object and the globals).
    ScopeChain* chain = nullptr;
    if (version < 6) {
        chain = ScopeChain::push(player.scriptGlobals().getSystemObject(true), nullptr, 0, 0);
        if (ScriptObject* own = clipObject(clip))
            chain = ScopeChain::push(own, chain, 0, 0);
    } else {
        chain = function->scope.value();
    }
    if (activation)
        chain = ScopeChain::push(activation, chain, 0, 0);
    context->scopeChain = chain;

    context->registerCount = header.registerCount;
    auto* const registers = newAtomArray(gc, header.registerCount);
    context->buffer1 = registers;

    const uint16_t flags = header.flags;
    if (activation && !(flags & FunctionHeader::kSuppressThis))
        activation->setMember(names.m_nameThis, thisAtom, kLocalFlags);

    // Every argument goes into the context's array; extra ones stay there only.
    auto* const arguments = newAtomArray(gc, size_t(argc));
    context->buffer2 = arguments;
    for (int32_t i = 0; i < argc; ++i)
        arguments[i] = player.stack().pop();
    context->m_arguments = arguments;
    context->m_argumentCount = argc;
    ScriptObject* argumentsObject = nullptr;
    if (!(flags & FunctionHeader::kSuppressArguments)) {
        argumentsObject = player.scriptGlobals().newArrayObject(argc);
        for (int32_t i = 0; argumentsObject && i < argc; ++i) {
            ScriptAtom index;
            internIndexName(index, player, i);
            argumentsObject->setMember(index, arguments[i], 0);
        }
        if (argumentsObject) {
            ScriptAtom length;
            length.setInt(argc, player);
            argumentsObject->setMember(names.m_nameLength, length, 0);
            context->m_argumentsValue.assignObject(argumentsObject);
        }
        if (activation && argumentsObject && !(flags & FunctionHeader::kPreloadArguments))
            activation->setMember(names.m_nameArguments, objectWord(argumentsObject), kLocalFlags);
    }

    for (size_t i = 0; i < header.parameters.size(); ++i) {
        const FunctionHeader::Parameter& parameter = header.parameters[i];
        const bool given = i < size_t(argc);
        if (function->secondForm && parameter.reg != 0) {
            if (given && parameter.reg < header.registerCount)
                registers[parameter.reg].copy(arguments[i]);
        } else if (activation) {
            setLocal(player, activation, parameter.name, given ? arguments[i] : ScriptAtom());
        }
    }

    // Preloads take registers 1, 2, ... in this order while registers remain. No
    // "super" object exists before the older engine's super wrappers do: its register
    // stays undefined.
    uint32_t next = 1;
    auto preload = [&](uint16_t flag, const ScriptAtom& value) {
        if ((flags & flag) && next < header.registerCount)
            registers[next++].copy(value);
    };
    preload(FunctionHeader::kPreloadThis, thisAtom);
    preload(FunctionHeader::kPreloadArguments, objectWord(argumentsObject));
    preload(FunctionHeader::kPreloadSuper, ScriptAtom());
    if (flags & FunctionHeader::kPreloadRoot) {
        ScriptAtom root;
        player.scriptLookup().getVariable(thread, names.m_nameRoot, root, nullptr, 0);
        preload(FunctionHeader::kPreloadRoot, root);
        root.release();
    }
    SObject* const parent = clip ? clip->parent.value() : nullptr;
    preload(FunctionHeader::kPreloadParent, objectWord(clipObject(parent)));
    preload(FunctionHeader::kPreloadGlobal, objectWord(player.scriptGlobals().getSystemObject(true)));

    list->queueAction(player, function->record + header.codeOffset, 0, thread, ActionRecord::kActionBlock,
                      function->securityContext(), function->movie.value(), header.codeSize);
    return true;
}

} // namespace vello
