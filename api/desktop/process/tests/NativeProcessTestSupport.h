// A player with the File classes for the NativeProcess tests: the process and startup
// record made as script makes them, their members called through the block's methods
// in the application sandbox, and a thrown error as "<number>" with the parameter its
// message names ("2007 arg").
#pragma once

#include "api/desktop/process/NativeProcessObject.h"
#include "api/filesystem/tests/FileApiTest.h"

#include "vm/builtins/ErrorObject.h"

#include <string>
#include <vector>

namespace ovrik::test {

class NativeProcessTest : public FileApiTest {
protected:
    NativeProcessObject* newProcess()
    {
        return held(dynamic_cast<NativeProcessObject*>(construct(pg::cid::NativeProcess)));
    }
    ScriptObject* newInfo() { return held(construct(pg::cid::NativeProcessStartupInfo)); }
    template <class T>
    T* held(T* object)
    {
        m_held.emplace_back(object);
        return object;
    }

    // Calls method `id` on `receiver` in the application sandbox: "ok", or the error.
    std::string call(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {}, Atom* result = nullptr)
    {
        Atom answer = undefinedAtom;
        ExceptionRecord* thrown = core.callInFrame(application, [&] { answer = callMethod(id, receiver, args); });
        if (result)
            *result = answer;
        return thrown ? errorText(thrown) : "ok";
    }
    // The answer of method `id` as text, or the error.
    std::string answer(uint32_t id, ScriptObject* receiver, std::vector<Atom> args = {})
    {
        Atom result = undefinedAtom;
        const std::string outcome = call(id, receiver, std::move(args), &result);
        return outcome == "ok" ? textOf(result) : outcome;
    }
    std::string errorText(ExceptionRecord* thrown)
    {
        std::string text = std::to_string(errorIdOf(thrown));
        if (!isObject(thrown->atom()))
            return text;
        const std::string message = textOf(toplevel->getPublicProperty(thrown->atom(), str("message")));
        const size_t parameter = message.find("Parameter ");
        const size_t must = message.find(" must");
        if (parameter != std::string::npos && must != std::string::npos && must > parameter + 10)
            text += " " + message.substr(parameter + 10, must - parameter - 10);
        return text;
    }
    Atom file(const std::string& path) { return held(fileAt(path, 0))->atom(); }
    Atom text(const char* value) { return stringAtom(core.newStringUTF8(value)); }

    std::vector<Gelmo::RCPtr<ScriptObject>> m_held;
};

} // namespace ovrik::test
