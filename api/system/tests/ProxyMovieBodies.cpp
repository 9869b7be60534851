// The proxy movie's hand-written bodies. Reader answers a read with the kind and text of
// the name it was given; Lister enumerates "n1" and "n2", answers a call with its name and
// arguments and refuses a read with an Error of its own. The document constructor, after
// MovieClip's constructor, puts the machine's operations to them as compiled code does
// (the module's name records, the for-in of hasnext2 and nextname) and traces each
// answer, or the error it raised as a script's catch would see it.
#include "api/system/tests/proxymovie_compiled.h"
#include "api/system/tests/proxymovie_ids.h"
#include "api/system/tests/proxymovie_module.h"

#include "api/system/ProxyObject.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ArrayObject.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/QNameObject.h"
#include "vm/core/String.h"
#include "vm/core/TryFrame.h"
#include "vm/exec/MethodEnv.h"
#include "vm/exec/glue/Aot.h"
#include "vm/exec/glue/AotLateBound.h"
#include "vm/exec/glue/Initialisers.h"

#include <cstdint>
#include <functional>

namespace ovrik::proxymovie::compiled {

namespace {

// "QName x" or "String 3": the kind and text of a name an override received.
Atom describe(AvmCore* core, Atom name)
{
    String* const kind = core->internConstantString(QNameObject::as(name) ? "QName " : "String ");
    return stringAtom(core->concatStrings(kind, core->atomToString(name)));
}

ProxyObject* construct(PlayerToplevel* toplevel, const char* name)
{
    const Atom cls = toplevel->resolveDefinitionInCallerDomain(toplevel->core()->internConstantString(name));
    return dynamic_cast<ProxyObject*>(toplevel->constructObject(atomPtr<ClassClosure>(cls), ""));
}

// What `run` answers, or the error it throws.
Atom attempt(AvmCore* core, const std::function<Atom()>& run)
{
    TryFrame frame(core);
    try {
        const Atom answer = run();
        frame.leave();
        return answer;
    } catch (const ScriptException&) {
        return frame.restoreForCatch()->atom();
    }
}

} // namespace

Atom Reader_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom Reader_getProperty(ScriptObject* self, Atom name, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    return describe(env->core(), name);
}

Atom Lister_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    return undefinedAtom;
}

Atom Lister_getProperty(ScriptObject* self, Atom, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    ScriptObject* const own = toplevel->constructObject(toplevel->errorClass(), "si", "own", 7);
    env->core()->throwAtom(own->atom());
}

Atom Lister_callProperty(ScriptObject* self, Atom name, const Atom*, std::uint32_t, ArrayObject* rest, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    String* const head =
        core->concatStrings(core->atomToString(describe(core, name)), core->internConstantString(" ("));
    String* const body = core->concatStrings(core->atomToString(rest->atom()), core->internConstantString(")"));
    return stringAtom(core->concatStrings(head, body));
}

std::int32_t Lister_nextNameIndex(ScriptObject* self, std::int32_t index, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    static_cast<PlayerAvmCore*>(core)->traceLine(
        core->concatStrings(core->internConstantString("nextNameIndex "), core->intToString(index)));
    return index < 2 ? index + 1 : 0;
}

String* Lister_nextName(ScriptObject* self, std::int32_t index, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    AvmCore* const core = env->core();
    return core->concatStrings(core->internConstantString("n"), core->intToString(index));
}

Atom Document_iinit(ScriptObject* self, MethodEnv* env)
{
    CompiledMethodFrame frame(env);
    aotCheckReceiver(env, self);
    glue::constructSuper(env, self);
    auto* const toplevel = static_cast<PlayerToplevel*>(env->toplevel());
    auto* const core = static_cast<PlayerAvmCore*>(env->core());
    const Multiname* const x = aotNameRecord(moduleEntry.info, mn::x);
    const Multiname* const f = aotNameRecord(moduleEntry.info, mn::f);
    const auto trace = [core](Atom value) { core->traceLine(core->atomToString(value)); };

    // Only getProperty overridden: p.x, p[3], then p.x = 1, delete p.x and "x" in p.
    ProxyObject* const reader = construct(toplevel, "proxymovie.Reader");
    trace(reader->getMultinameProperty(x));
    trace(reader->getUintProperty(3));
    trace(attempt(core, [&] {
        reader->setMultinameProperty(x, makeIntAtom(1));
        return undefinedAtom;
    }));
    trace(attempt(core, [&] { return reader->deleteMultinameProperty(x) ? trueAtom : falseAtom; }));
    const Atom plainX = stringAtom(core->internConstantString("x"));
    trace(attempt(core, [&] { return reader->hasAtomProperty(plainX) ? trueAtom : falseAtom; }));
    trace(reader->isAttribute(plainX) ? trueAtom : falseAtom);
    trace(reader->isAttribute(QNameObject::create(toplevel->qnameClass(), *x)->atom()) ? trueAtom : falseAtom);

    // for (var name in p) trace(name); p.f(1, 2); p.x raising the override's own error.
    ProxyObject* const lister = construct(toplevel, "proxymovie.Lister");
    Atom object = lister->atom();
    int32_t index = 0;
    while (aotHasNext2(env, object, index, &index, &object))
        trace(aotNextName(env, object, index));
    Atom argv[] = {lister->atom(), makeIntAtom(1), makeIntAtom(2)};
    trace(lister->callProperty(f, 2, argv));
    trace(attempt(core, [&] { return lister->getMultinameProperty(x); }));
    return undefinedAtom;
}

} // namespace ovrik::proxymovie::compiled
