// The older engine's "XML" and "XMLNode" as a class library would set them up, for the
// tests of the node tree, its text and its bindings: ASconstructor(253, 9) and
// ASconstructor(253, 0) as the globals, the methods of id 253 on their prototypes, and
// calls, reads and writes as scripts make them under the SWF version of a row.
#pragma once

#include "avm1/builtins/XMLNatives.h"

#include "player/core/CString.h"
#include "player/core/StringRep16.h"
#include "player/script2/tests/NativeCallFixture.h"

#include "memory/GCRoot.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vello::test {

class XMLFixture : public NativeCallFixture {
protected:
    XMLFixture()
    {
        // A test's documents are big enough for collections: the name table then forgets
        // the names they free, and the pushed action context is kept.
        player().attachSupportHooks();
        installXMLNatives();
        m_global = player().scriptGlobals().getSystemObject(true);
        m_xml = makeFunction(253, 9, true);
        m_node = makeFunction(253, 0, true);
        m_global->setMember(name("XML"), word(m_xml));
        m_global->setMember(name("XMLNode"), word(m_node));
        const std::pair<const char*, uint32_t> nodeMethods[] = {
            {"cloneNode", 1},     {"removeNode", 2}, {"insertBefore", 3},          {"appendChild", 4},
            {"hasChildNodes", 5}, {"toString", 6},   {"getNamespaceForPrefix", 7}, {"getPrefixForNamespace", 8},
        };
        const std::pair<const char*, uint32_t> documentMethods[] = {
            {"createElement", 10}, {"createTextNode", 11}, {"parseXML", 12}};
        for (ScriptObject* prototype : {prototypeOf(m_node), prototypeOf(m_xml)}) {
            for (const auto& [method, index] : nodeMethods)
                prototype->setMember(name(method), word(makeFunction(253, index, false)));
        }
        for (const auto& [method, index] : documentMethods)
            prototypeOf(m_xml)->setMember(name(method), word(makeFunction(253, index, false)));
    }

    // The SWF version of the code in force.
    void useVersion(int version)
    {
        m_code->swfVersion = uint8_t(version);
        player().version().setCurrentSwfVersion(version);
    }

    ScriptObject* makeFunction(uint32_t id, uint32_t index, bool constructor)
    {
        ScriptAtom function;
        player().newNativeFunction(id, index, constructor, function);
        ScriptObject* const object = function.object();
        m_kept.push_back(function);
        return object;
    }
    ScriptObject* prototypeOf(ScriptObject* function)
    {
        return function->findMember(player().scriptNames().names().m_namePrototype)->m_value.object();
    }

    // `new function(args...)`.
    ScriptObject* construct(ScriptObject* function, const std::vector<ScriptAtom>& args)
    {
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(function, nullptr, player().scriptNames().names().m_emptyStringAtom,
                                          int32_t(args.size()), true, nullptr, 0, false);
        ScriptAtom made = player().stack().pop();
        m_kept.push_back(made);
        return made.unboxed().tag() == ScriptAtom::kObject ? made.unboxed().object() : nullptr;
    }
    ScriptObject* newXML(const char* text) { return construct(m_xml, {string(text)}); }
    ScriptObject* newNode(double type, const char* text) { return construct(m_node, {number(type), string(text)}); }

    // `self.method(args...)`.
    ScriptAtom call(ScriptObject* self, const char* method, const std::vector<ScriptAtom>& args = {})
    {
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(self, nullptr, name(method), int32_t(args.size()), false, nullptr, 0, false);
        ScriptAtom result = player().stack().pop();
        m_kept.push_back(result);
        return result;
    }
    ScriptAtom get(ScriptObject* self, const char* member)
    {
        ScriptAtom out;
        player().scriptLookup().getProperty(self, name(member), out, 0, nullptr);
        m_kept.push_back(out);
        return out;
    }
    ScriptObject* object(ScriptObject* self, const char* member)
    {
        const ScriptAtom value = get(self, member).unboxed();
        return value.tag() == ScriptAtom::kObject ? value.object() : nullptr;
    }
    void set(ScriptObject* self, const char* member, const ScriptAtom& value)
    {
        player().scriptLookup().setProperty(self, name(member), value);
    }
    // A value as a script's string conversion gives it; "null" and "undefined" as such.
    std::string text(const ScriptAtom& value)
    {
        if (value.isNull())
            return "null";
        if (value.isUndefined())
            return "undefined";
        const OwnedCString converted(player().scriptConversions().toString(value));
        return converted ? converted.get() : "";
    }
    std::string toString(ScriptObject* self) { return text(call(self, "toString")); }
    static ScriptAtom null()
    {
        ScriptAtom atom;
        atom.setNull();
        return atom;
    }
    ScriptAtom boolean(bool value)
    {
        ScriptAtom atom;
        atom.setBoolean(value);
        return atom;
    }

    Gelmo::GCRoot m_codeRoot{gc(), &m_code, sizeof m_code};
    ScriptObject* m_global = nullptr;
    ScriptObject* m_xml = nullptr;
    ScriptObject* m_node = nullptr;
    // Values the test holds (counted), released with the player.
    std::vector<ScriptAtom> m_kept;
};

} // namespace vello::test
