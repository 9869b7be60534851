#include "player/script3/PlayerToplevel.h"

#include "player/script3/PlayerAvmCore.h"

#include "vm/abc/PoolObject.h"
#include "vm/core/AtomBoxing.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/Namespace.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/Traits.h"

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

Traits* PlayerToplevel::findClassTraits(const char* uri, const char* name) const
{
    PoolObject* pool = static_cast<PlayerAvmCore*>(core())->playerGlobalPool();
    if (!pool)
        return nullptr;
    for (uint32_t i = 0; i < pool->classCount(); ++i) {
        Traits* ctraits = pool->classTraitsAt(i);
        Traits* itraits = ctraits ? ctraits->itraits() : nullptr;
        if (itraits && itraits->name() && itraits->ns() && itraits->name()->equalsLatin1(name)
            && itraits->ns()->getURI() && itraits->ns()->getURI()->equalsLatin1(uri))
            return ctraits;
    }
    return nullptr;
}

Traits* PlayerToplevel::resolvePlayerClassTraits(const char* uri, const char* name) const
{
    Traits* ctraits = findClassTraits(uri, name);
    return ctraits ? ctraits->itraits() : nullptr;
}

ClassClosure* PlayerToplevel::resolvePlayerClass(const char* uri, const char* name)
{
    Traits* ctraits = findClassTraits(uri, name);
    if (!ctraits || !m_playerGlobalEnv || !core()->domainMgr())
        return nullptr;
    return classFromDefiningScript(m_playerGlobalEnv, ctraits);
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
            arg = stringAtom(text);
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
