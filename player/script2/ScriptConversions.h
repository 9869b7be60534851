// The conversions of older-engine values: to a primitive, text, a name, a string
// representation, a number, a boolean and an object, under the rules of the SWF version
// in force (how undefined prints, whether strings are true by length, whether booleans
// print as digits, whether a failed number is NaN or 0).
#pragma once

#include <cstdint>

namespace vello {

class Script2Host;
class ScriptAtom;
class ScriptObject;
class StringRep16;
class VelloString;

class ScriptConversions {
public:
    explicit ScriptConversions(Script2Host& player)
        : m_player(player)
    {
    }
    ScriptConversions(const ScriptConversions&) = delete;
    ScriptConversions& operator=(const ScriptConversions&) = delete;

    // The active movie (the root movie by default) compares names with case.
    bool swf7Rules() const;
    // Hints of toPrimitive.
    static constexpr int kHintDefault = 0;
    static constexpr int kHintNumber = 1;
    static constexpr int kHintString = 2;
    bool toPrimitive(const ScriptAtom& value, ScriptAtom& out, int hint);
    // A new heap text (freeCString), never null.
    char* toString(const ScriptAtom& value);
    void toName(ScriptAtom& out, const ScriptAtom& value);
    void toStringRep(StringRep16*& out, const ScriptAtom& value);
    void toVelloString(const ScriptAtom& value, VelloString& out);
    // The number of a value under the rules of the code in force; `strictNaN` makes
    // undefined and null NaN in every version.
    double toNumber(const ScriptAtom& value, bool strictNaN = false);
    bool toBoolean(const ScriptAtom& value);
    bool wrapPrimitive(const ScriptAtom& value, ScriptAtom& out);
    // The object a value designates: objects and live clips as they are, primitives
    // wrapped in their class; null otherwise.
    ScriptObject* toObject(const ScriptAtom& value);
    // The 15-digit text of a number as a new heap text (freeCString).
    static char* numberToString(double value);

private:
    Script2Host& m_player;
};

} // namespace vello
