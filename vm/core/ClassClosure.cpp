#include "vm/core/ClassClosure.h"

#include "vm/core/AvmCore.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/String.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include "memory/WriteBarrier.h"

namespace ovrik {

ClassClosure::ClassClosure(VTable* cvtable)
    : ScriptObject(cvtable, nullptr)
{
}

ClassClosure::~ClassClosure()
{
    Gelmo::GC::clearRC(&m_prototype);
    Gelmo::GC::clearRC(&m_instanceMaker);
}

void ClassClosure::setPrototypePtr(ScriptObject* prototype)
{
    Gelmo::GC::writeBarrierRC(gc(), this, &m_prototype, prototype);
    if (!prototype)
        ivtable()->setCreateInstanceProc(lazyPrototypeCreateInstance);
}

ScriptObject* ClassClosure::newPlainObject()
{
    ClassClosure* objectClass = toplevel()->objectClass();
    TARMO_ASSERT(objectClass);
    ScriptObject* prototype = objectClass->createInstance();
    setPrototypePtr(prototype);
    return prototype;
}

ScriptObject* ClassClosure::createInstance()
{
    return ScriptObject::create(gc(), ivtable(), m_prototype);
}

ScriptObject* ClassClosure::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    if (m_instanceMaker)
        return m_instanceMaker->createInstance(ivtable, prototype);
    return ScriptObject::createInstance(ivtable, prototype);
}

void ClassClosure::inheritInstanceCreation(ClassClosure* base)
{
    ClassClosure* maker = nullptr;
    if (base)
        maker = base->m_instanceMaker ? base->m_instanceMaker
                                      : (base->vtable()->traits()->m_nativeClassFactory ? base : nullptr);
    Gelmo::GC::writeBarrierRC(gc(), this, &m_instanceMaker, maker);
}

ScriptObject* ClassClosure::lazyPrototypeCreateInstance(ClassClosure* cls, VTable* ivtable)
{
    if (!cls->m_prototype)
        cls->newPlainObject();
    ScriptObject* instance = cls->createInstance(ivtable, cls->m_prototype);
    ivtable->setCreateInstanceProc(directCreateInstance);
    return instance;
}

ScriptObject* ClassClosure::directCreateInstance(ClassClosure* cls, VTable* ivtable)
{
    return cls->createInstance(ivtable, cls->m_prototype);
}

Atom ClassClosure::call(int32_t argc, Atom* argv)
{
    if (argc != 1)
        toplevel()->throwArgumentError(errors::kCoerceArgumentCount, core()->intToString(argc));
    return toplevel()->coerce(argv[1], ivtable()->traits());
}

Atom ClassClosure::construct(int32_t argc, Atom* argv)
{
    VTable* ivtable = this->ivtable();
    CreateInstanceProc createInstance = ivtable->createInstanceProc();
    ScriptObject* instance = (createInstance ? createInstance : directCreateInstance)(this, ivtable);
    argv[0] = instance->atom();
    if (MethodEnv* init = ivtable->init())
        core()->methodEnvQueries()->invoke(init, argc, argv);
    return argv[0];
}

String* ClassClosure::objectDescription() const
{
    AvmCore* core = this->core();
    String* description = core->concatStrings(core->newStringLatin1("[class "), ivtable()->traits()->name());
    return core->concatStrings(description, core->oneCharString(u']'));
}

} // namespace ovrik
