#include "api/events/EventDispatcherObject.h"

#include "api/events/StandInCalls.h"

#include <string>

namespace ovrik {

void EventDispatcherObject::addListener(String* type, FunctionObject*, bool useCapture, int32_t priority,
                                        bool useWeakReference)
{
    recordStandInCall(this, "EventDispatcherObject::addListener",
                      {describeString(type), describeBool(useCapture), std::to_string(priority),
                       describeBool(useWeakReference)});
}

void EventDispatcherObject::removeListener(String* type, FunctionObject*, bool useCapture)
{
    recordStandInCall(this, "EventDispatcherObject::removeListener",
                      {describeString(type), describeBool(useCapture)});
}

} // namespace ovrik
