#include "api/display/InteractiveObject.h"

#include "api/events/StandInCalls.h"

#include <string>

namespace ovrik {

void InteractiveObject::setButtonFlag(int32_t code, bool value)
{
    recordStandInCall(this, "InteractiveObject::setButtonFlag", {std::to_string(code), describeBool(value)});
}

} // namespace ovrik
