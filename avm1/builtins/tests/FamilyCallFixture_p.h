// Calls of the native table's families as scripts make them: the function object of an
// (id, index) pair called under a pushed action context of a chosen SWF version, with
// the arguments on the value stack, on an object receiver (or none); or, for a primitive
// receiver, the table's dispatcher handed a call record directly.
#pragma once

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/objects/ScriptNames.h"
#include "player/script2/NativeTable.h"
#include "player/script2/tests/NativeCallFixture.h"

#include <string>
#include <vector>

namespace vello::test {

class FamilyCallFixture : public NativeCallFixture {
protected:
    // Runs `body` as code of SWF `version` in a context of its own, entered as `callState`
    // says (0 frame code, 1 a call, 2 a call with new).
    template <class Body>
    void asCode(int version, Body body, uint8_t callState = 0)
    {
        auto* const context = new (gc()) ActionContext(player());
        context->swfVersion = uint8_t(version);
        context->callState = callState;
        player().pushActionContext(context);
        player().version().setCurrentSwfVersion(version);
        body();
        player().popActionContext();
        player().version().setCurrentSwfVersion(10);
    }

    // The value of (id, index) called on `self` (null: no receiver) with `args` as code of
    // SWF `version`, with new when `construct` is set.
    ScriptAtom call(uint32_t id, uint32_t index, const std::vector<ScriptAtom>& args, int version = 10,
                    ScriptObject* self = nullptr, bool construct = false)
    {
        ScriptAtom result;
        asCode(version, [&] { result = callHere(id, index, args, self, construct); });
        return result;
    }
    // The same in the context in force.
    ScriptAtom callHere(uint32_t id, uint32_t index, const std::vector<ScriptAtom>& args, ScriptObject* self = nullptr,
                        bool construct = false)
    {
        ScriptAtom function;
        player().newNativeFunction(id, index, false, function);
        for (size_t i = args.size(); i-- > 0;)
            player().stack().push(args[i]);
        player().scriptCalls().callMethod(self, nullptr, player().scriptNames().names().m_emptyStringAtom,
                                          int32_t(args.size()), construct, function.object(), 0, false);
        function.release();
        return player().stack().pop();
    }
    // (id, index) with a primitive `self`, through the table's dispatcher of the id.
    ScriptAtom callOn(uint32_t id, uint32_t index, const ScriptAtom& self, std::vector<ScriptAtom> args, int version = 10)
    {
        NativeCallInfo record;
        record.m_player = &player();
        record.m_argc = int32_t(args.size());
        record.m_argv = args.data();
        record.m_this = self;
        record.m_index = index;
        asCode(version, [&] { dispatcherOf(id)(&record); });
        return record.m_result;
    }

    // A string made as code of SWF `version` makes it.
    ScriptAtom text(const char* value, int version = 10)
    {
        ScriptAtom atom;
        atom.setCString(player(), value, version);
        return atom;
    }
    // The text of a value, as code of SWF 10 reads it.
    std::string text(const ScriptAtom& value)
    {
        const OwnedCString chars(player().scriptConversions().toString(value));
        return chars ? chars.get() : "";
    }
    // A number kept in its own cell even when integral (-0, say).
    ScriptAtom numberCell(double value)
    {
        auto* const cell = static_cast<double*>(gc()->alloc(sizeof(double)));
        *cell = value;
        return ScriptAtom::fromWord(uintptr_t(cell) | ScriptAtom::kNumber);
    }
    // The double of a number value; NaN for anything else.
    static double numberOf(const ScriptAtom& value)
    {
        if (value.tag() == ScriptAtom::kInteger)
            return value.intValue();
        if (value.tag() == ScriptAtom::kNumber)
            return value.numberValue();
        return __builtin_nan("");
    }
    static ScriptAtom undefined() { return ScriptAtom(); }
    static ScriptAtom boolean(bool flag)
    {
        ScriptAtom atom;
        atom.setBoolean(flag);
        return atom;
    }
};

} // namespace vello::test
