// The event classes as scripts meet them: made with `new` from values as
// PlayerToplevel::constructObject takes them (their defaults filled by the caller), their
// properties read and written by name, their methods called by name.
#pragma once

#include "testsupport/PlayerApiTest.h"

#include "vm/core/String.h"

#include <string>

namespace ovrik::test {

class EventClassesFixture : public PlayerApiTest {
protected:
    // `new` on the class with values as constructObject takes them; null when it threw.
    template <class... Values>
    ScriptObject* make(uint32_t cid, const char* signature, Values... values)
    {
        ScriptObject* made = nullptr;
        EXPECT_EQ(asMovie([&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), signature, values...); }),
                  nullptr)
            << signature;
        return made;
    }
    // An instance made by the class object alone, its constructor not run.
    ScriptObject* bare(uint32_t cid)
    {
        ClassClosure* cls = toplevel->getPlayerClass(cid);
        return cls->createInstance(cls->ivtable(), cls->prototypePtr());
    }
    // `object.name` as its text ("NaN", "null", "true", ...).
    std::string get(ScriptObject* object, const char* name)
    {
        Atom value = undefinedAtom;
        EXPECT_EQ(asMovie([&] { value = toplevel->getPublicProperty(object->atom(), str(name)); }), nullptr) << name;
        return coretest::text(core.atomToString(value));
    }
    void set(ScriptObject* object, const char* name, Atom value)
    {
        EXPECT_EQ(asMovie([&] { toplevel->setPublicProperty(object, str(name), value); }), nullptr) << name;
    }
    ScriptObject* call(ScriptObject* object, const char* method)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->callPublicMethod(object->atom(), str(method), ""); }), nullptr)
            << method;
        return isObject(result) ? atomPtr<ScriptObject>(result) : nullptr;
    }
    std::string printed(ScriptObject* object)
    {
        Atom result = undefinedAtom;
        EXPECT_EQ(asMovie([&] { result = toplevel->callPublicMethod(object->atom(), str("toString"), ""); }), nullptr);
        return coretest::text(core.atomToString(result));
    }
};

} // namespace ovrik::test
