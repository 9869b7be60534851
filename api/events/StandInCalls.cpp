#include "api/events/StandInCalls.h"

#include "player/script3/PlayerAvmCore.h"

#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"

#include <charconv>
#include <cmath>

namespace ovrik {

void recordStandInCall(const ScriptObject* recorder, std::string name, std::vector<std::string> args)
{
    if (auto* const core = dynamic_cast<PlayerAvmCore*>(recorder->core()))
        core->standInCalls().push_back({std::move(name), std::move(args)});
}

std::string describeString(const String* s)
{
    if (!s)
        return "null";
    const Utf8StringHolder holder(s);
    return "\"" + std::string(holder.c_str(), size_t(holder.length())) + "\"";
}

std::string describeAtom(Atom a)
{
    if (a == undefinedAtom)
        return "undefined";
    if (isNull(a))
        return "null";
    if (a == trueAtom || a == falseAtom)
        return a == trueAtom ? "true" : "false";
    if (isInteger(a))
        return std::to_string(atomGetInt(a));
    if (isString(a))
        return describeString(atomPtr<String>(a));
    return "object";
}

std::string describeObject(const ScriptObject* object)
{
    return object ? describeAtom(object->atom()) : "null";
}

std::string describeDouble(double d)
{
    if (std::isnan(d))
        return "NaN";
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, d).ptr;
    return std::string(text, end);
}

} // namespace ovrik
