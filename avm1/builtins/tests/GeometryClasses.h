// What the geometry and filter tests share: calls through the native table as scripts
// make them, and the script classes the natives construct by name. No class library
// defines "vello.geom.Matrix", "Rectangle" and "Point" here, so the tests put recording
// native constructors under those names (each stores its arguments as the members of
// its class), and ColorTransform's own constructor under "ColorTransform".
#pragma once

#include "player/core/CString.h"
#include "player/display/SObject.h"
#include "player/objects/ScriptNames.h"
#include "player/objects/ScriptObject.h"
#include "player/objects/ScriptProperty.h"
#include "player/script2/NativeTable.h"
#include "player/script2/Script2Host.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace vello::test {

// The id whose slot the recording constructors take for a test.
inline constexpr uint32_t kRecordingClassId = 107;
inline constexpr uint32_t kColorTransformId = 1105;

// The member names of each recording class, by its constructor's method index.
inline const std::vector<std::vector<const char*>>& recordingClassMembers()
{
    static const std::vector<std::vector<const char*>> members = {
        {"a", "b", "c", "d", "tx", "ty"},
        {"x", "y", "width", "height"},
        {"x", "y"},
    };
    return members;
}

inline void recordingConstructor(NativeCallInfo* call)
{
    ScriptObject* const self = call->m_player->scriptConversions().toObject(call->m_this);
    const auto& names = recordingClassMembers()[call->m_index];
    for (size_t i = 0; self && i < names.size() && int32_t(i) < call->m_argc; ++i)
        self->setMemberByName(names[i], call->m_argv[i], 0);
}

class GeometryCalls {
public:
    explicit GeometryCalls(Script2Host& player)
        : m_player(player)
    {
    }

    // Puts "vello.geom" with the four classes into the globals; the caller has put the
    // recording constructor into the slot of kRecordingClassId.
    void defineClasses()
    {
        ScriptObject* const global = m_player.scriptGlobals().getSystemObject(true);
        ScriptObject* const vello = m_player.newScriptObject();
        ScriptObject* const geom = m_player.newScriptObject();
        global->setMemberByName("vello", object(vello), 0);
        vello->setMemberByName("geom", object(geom), 0);
        const char* const classes[] = {"Matrix", "Rectangle", "Point"};
        for (uint32_t i = 0; i < 3; ++i) {
            ScriptAtom function;
            m_player.newNativeFunction(kRecordingClassId, i, true, function);
            geom->setMemberByName(classes[i], function, 0);
            function.release();
        }
        ScriptAtom colorTransform;
        m_player.newNativeFunction(kColorTransformId, 0, true, colorTransform);
        geom->setMemberByName("ColorTransform", colorTransform, 0);
        colorTransform.release();
    }

    // Runs method `index` of family `id` on `self` with `args`, as a new-expression with
    // `construct`, from the timeline of `target` (none: the root movie's); the value.
    ScriptAtom run(uint32_t id, uint32_t index, ScriptObject* self, const std::vector<ScriptAtom>& args,
                   bool construct = false, SObject* target = nullptr)
    {
        ScriptAtom function;
        m_player.newNativeFunction(id, index, construct, function);
        for (size_t i = args.size(); i-- > 0;)
            m_player.stack().push(args[i]);
        m_player.scriptCalls().callMethod(self, target, m_player.scriptNames().names().m_emptyStringAtom, int32_t(args.size()),
                                          construct, function.object(), 0, false);
        function.release();
        return m_player.stack().pop();
    }
    // A new object made by family `id`'s constructor (index `index`) from `args`, or null
    // when the new-expression yields no object.
    ScriptObject* make(uint32_t id, const std::vector<ScriptAtom>& args, uint32_t index = 0)
    {
        const ScriptAtom made = run(id, index, m_player.newScriptObject(), args, true);
        return made.kind() == ScriptAtom::kObject ? made.object() : nullptr;
    }

    ScriptAtom number(double value)
    {
        ScriptAtom atom;
        atom.setNumber(m_player, value);
        return atom;
    }
    ScriptAtom text(const char* value)
    {
        ScriptAtom atom;
        atom.setCString(m_player, value, 10);
        return atom;
    }
    static ScriptAtom object(ScriptObject* o) { return ScriptAtom::fromWord(uintptr_t(o) | ScriptAtom::kObject); }
    // A new array of numbers.
    ScriptAtom array(const std::vector<double>& values)
    {
        ScriptAtom atom;
        atom.setNewArray(m_player);
        for (double value : values)
            atom.object()->push(number(value), 0);
        return atom;
    }
    // Member `name` of an object value as a number; NaN when there is none.
    double member(const ScriptAtom& value, const char* name)
    {
        ScriptObject* const o = value.kind() == ScriptAtom::kObject ? value.object() : nullptr;
        const ScriptProperty* const slot = o ? o->findMemberByName(name) : nullptr;
        return slot ? m_player.scriptConversions().toNumber(slot->m_value) : std::numeric_limits<double>::quiet_NaN();
    }
    double numberOf(const ScriptAtom& value) { return m_player.scriptConversions().toNumber(value); }
    std::string textOf(const ScriptAtom& value)
    {
        char* const chars = m_player.scriptConversions().toString(value);
        std::string out = chars ? chars : "";
        freeCString(chars);
        return out;
    }
    // The elements of an array value as numbers.
    std::vector<double> numbers(const ScriptAtom& value)
    {
        std::vector<double> out;
        ScriptObject* const o = value.kind() == ScriptAtom::kObject ? value.object() : nullptr;
        for (uint32_t i = 0; o && i < o->getLength(); ++i) {
            ScriptAtom element;
            o->getElementAt(int32_t(i), element);
            out.push_back(numberOf(element));
        }
        return out;
    }

private:
    Script2Host& m_player;
};

} // namespace vello::test
