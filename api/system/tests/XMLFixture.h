// The legacy XML classes as a movie's code uses them, over both real libraries: their
// objects made, their members called and read by name in the movie's name, and what a
// call raised written as the error class's name and number ("Error 2103").
#pragma once

#include "testsupport/PlayerApiTest.h"

#include "vm/core/StringHolders.h"

#include <string>

namespace ovrik::test {

class XMLFixture : public PlayerApiTest {
protected:
    Atom text(const char* value) { return value ? stringAtom(str(value)) : nullStringAtom; }
    std::string textOf(Atom value)
    {
        if (isNullOrUndefined(value))
            return isNull(value) ? "(null)" : "(undefined)";
        Utf8StringHolder held(core.atomToString(value));
        return std::string(held.c_str(), size_t(held.length()));
    }

    ScriptObject* make(uint32_t cid, const char* signature = "", auto... values)
    {
        ScriptObject* made = nullptr;
        last = asMovie(
            [&] { made = toplevel->constructObject(toplevel->getPlayerClass(cid), signature, values...); });
        return made;
    }
    // new XMLDocument(source), with `ignoreWhite` set before the parse when asked.
    ScriptObject* document(const char* source, bool ignoreWhite = false)
    {
        ScriptObject* made = make(pg::cid::XMLDocument);
        if (made && source) {
            set(made, "ignoreWhite", booleanAtom(ignoreWhite));
            call(made, "parseXML", text(source));
        }
        return made;
    }
    ScriptObject* node(uint32_t type, const char* value) { return make(pg::cid::XMLNode, "ua", type, text(value)); }

    // Calls the public method `name` with up to three values; what it threw is `last`.
    Atom call(ScriptObject* object, const char* name, Atom a = kNone, Atom b = kNone, Atom c = kNone)
    {
        Atom result = undefinedAtom;
        const Atom args[] = {a, b, c};
        const char* signatures[] = {"", "a", "aa", "aaa"};
        int count = 0;
        while (count < 3 && args[count] != kNone)
            ++count;
        last = asMovie([&] {
            result = toplevel->callPublicMethod(object->atom(), str(name), signatures[count], args[0], args[1], args[2]);
        });
        return result;
    }
    std::string callText(ScriptObject* object, const char* name, Atom a = kNone, Atom b = kNone)
    {
        return textOf(call(object, name, a, b));
    }
    Atom get(Atom object, const char* name)
    {
        Atom result = undefinedAtom;
        last = asMovie([&] { result = toplevel->getPublicProperty(object, str(name)); });
        return result;
    }
    Atom get(ScriptObject* object, const char* name) { return get(object->atom(), name); }
    ScriptObject* objectAt(ScriptObject* object, const char* name)
    {
        const Atom value = get(object, name);
        return isObject(value) ? atomPtr<ScriptObject>(value) : nullptr;
    }
    void set(ScriptObject* object, const char* name, Atom value)
    {
        last = asMovie([&] { toplevel->setPublicProperty(object, str(name), value); });
    }
    std::string toText(ScriptObject* object) { return callText(object, "toString"); }

    // What the last call raised: the error's class name and number, or "nothing".
    std::string raised() { return raised(last); }
    std::string raised(ExceptionRecord* thrown)
    {
        if (!thrown)
            return "nothing";
        const Atom error = thrown->atom();
        if (!isObject(error))
            return "a value";
        Utf8StringHolder name(atomPtr<ScriptObject>(error)->traits()->name());
        return std::string(name.c_str()) + " " + std::to_string(errorIdOf(thrown));
    }
    std::string messageOf(ExceptionRecord* thrown) { return thrown ? textOf(get(thrown->atom(), "message")) : ""; }

    // An argument left out.
    static constexpr Atom kNone = ~Atom(0);

    ExceptionRecord* last = nullptr;
};

} // namespace ovrik::test
