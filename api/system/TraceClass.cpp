#include "api/system/TraceClass.h"

#include "vm/abc/BuiltinTypeTable.h"

#include "vm/core/AvmCore.h"
#include "vm/core/Debugger.h"
#include "vm/core/ErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

namespace ovrik {

namespace {

// Targets from this one up select the listener's level.
constexpr int32_t kListenerTarget = 2;

} // namespace

Debugger* TraceClass::debugger() const
{
    return core()->debugger();
}

Atom TraceClass::setLevel(int32_t level, int32_t target)
{
    if (Debugger* record = debugger()) {
        if (target >= kListenerTarget)
            record->setListenerTraceLevel(level);
        else
            record->setConsoleTraceLevel(level);
    }
    return undefinedAtom;
}

int32_t TraceClass::getLevel(int32_t target)
{
    const Debugger* record = debugger();
    if (!record)
        return 0;
    return target >= kListenerTarget ? record->listenerTraceLevel() : record->consoleTraceLevel();
}

Atom TraceClass::setListener(Atom listener)
{
    Debugger* record = debugger();
    if (!record)
        return undefinedAtom;
    if (isNullOrUndefined(listener)) {
        record->setTraceListener(nullptr);
        return undefinedAtom;
    }
    if (!isObject(listener) || !AvmCore::istype(listener, core()->builtinTypes()->type(BuiltinType::Function)))
        vtable()->toplevel()->throwArgumentErrorWithName(errors::kInvalidArgument, "Function");
    record->setTraceListener(atomPtr<ScriptObject>(listener));
    return undefinedAtom;
}

ScriptObject* TraceClass::getListener()
{
    const Debugger* record = debugger();
    return record ? record->traceListener() : nullptr;
}

} // namespace ovrik
