#include "player/core/PlayerToplevel.h"

#include "player/core/PlayerAvmCore.h"

#include "vm/abc/AbcEnv.h"
#include "vm/abc/DomainManager.h"
#include "vm/abc/PoolObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Multiname.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"
#include "vm/exec/BindingOperations.h"
#include "vm/exec/ScriptEnv.h"
#include "vm/exec/ScriptInit.h"

#include "memory/GC.h"
#include "platform/Assert.h"

#include <cstring>
#include <vector>

namespace ovrik {

PlayerToplevel::PlayerToplevel(PlayerAvmCore* core)
    : ExecToplevel(core)
{
}

PlayerToplevel* PlayerToplevel::create(PlayerAvmCore* core)
{
    return new (core->gc()) PlayerToplevel(core);
}

Traits* PlayerToplevel::resolvePlayerClassTraits(const char* uri, const char* name) const
{
    PoolObject* pool = static_cast<PlayerAvmCore*>(core())->playerGlobalPool();
    if (!pool)
        return nullptr;
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        Traits* ctraits = pool->classTraitsAt(i);
        Traits* itraits = ctraits ? ctraits->itraits() : nullptr;
        if (itraits && itraits->name() && itraits->ns() && itraits->name()->equalsLatin1(name)
            && itraits->ns()->getURI() && itraits->ns()->getURI()->equalsLatin1(uri))
            return itraits;
    }
    return nullptr;
}

ClassClosure* PlayerToplevel::resolvePlayerClass(const char* uri, const char* name)
{
    Traits* itraits = resolvePlayerClassTraits(uri, name);
    AvmCore* core = this->core();
    if (!itraits || !m_playerGlobalEnv || !core->domainMgr())
        return nullptr;
    const Multiname qname(itraits->ns(), itraits->name());
    ScriptEnv* script = m_playerGlobalEnv->domainEnv()->findScriptEnv(*core->domainMgr(), m_playerGlobalEnv, qname);
    if (!script || isAmbiguous(script))
        return nullptr;
    ScriptObject* global = runScriptOnce(script);
    const Binding binding = getBinding(global->traits(), &qname);
    if (!isSlotBinding(binding))
        return nullptr;
    const Atom value = getSlotAtom(global, bindingIndex(binding));
    // Until its script has stored the class, the slot holds no class object of it.
    if (!isObject(value) || atomPtr<ScriptObject>(value)->traits()->itraits() != itraits)
        return nullptr;
    return atomPtr<ClassClosure>(value);
}

ClassClosure* PlayerToplevel::resolvePlayerClass(Toplevel* toplevel, const char* uri, const char* name)
{
    auto* player = dynamic_cast<PlayerToplevel*>(toplevel);
    return player ? player->resolvePlayerClass(uri, name) : nullptr;
}

ScriptObject* PlayerToplevel::constructObject(ClassClosure* cls, const char* signature, ...)
{
    va_list values;
    va_start(values, signature);
    ScriptObject* object = nullptr;
    try {
        object = constructObjectV(cls, signature, values);
    } catch (...) {
        va_end(values);
        throw;
    }
    va_end(values);
    return object;
}

ScriptObject* PlayerToplevel::constructObjectV(ClassClosure* cls, const char* signature, va_list values)
{
    AvmCore* core = this->core();
    const size_t count = std::strlen(signature);
    // The receiver's place first, then the arguments.
    std::vector<Atom> argv(count + 1, nullObjectAtom);
    for (size_t i = 0; i < count; ++i) {
        Atom& arg = argv[i + 1];
        switch (signature[i]) {
        case 'a':
            arg = va_arg(values, Atom);
            break;
        case 'o': {
            ScriptObject* object = va_arg(values, ScriptObject*);
            arg = object ? object->atom() : nullObjectAtom;
            break;
        }
        case 's': {
            String* text = va_arg(values, String*);
            arg = text ? reinterpret_cast<Atom>(text) | kStringType : nullStringAtom;
            break;
        }
        case 'i':
            arg = intToAtom(core->gc(), va_arg(values, int32_t));
            break;
        case 'u':
            arg = uintToAtom(core->gc(), va_arg(values, uint32_t));
            break;
        case 'd':
            arg = core->doubleToAtom(va_arg(values, double));
            break;
        case 'b':
            arg = booleanAtom(va_arg(values, int) != 0);
            break;
        default:
            TARMO_FATAL("unknown argument kind in a construction signature");
        }
    }
    const Atom result = cls->construct(int32_t(count), argv.data());
    return isObject(result) ? atomPtr<ScriptObject>(result) : nullptr;
}

} // namespace ovrik
