#include "api/system/AccessibilityClass.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/core/PlayerErrorMessages.h"

namespace ovrik {

void AccessibilityClass::updateProperties()
{
    refuse();
}

void AccessibilityClass::sendEvent(DisplayObject*, uint32_t, uint32_t, bool)
{
    refuse();
}

void AccessibilityClass::refuse()
{
    throwIllegalOperation(errors::kFeatureNotAvailable);
}

} // namespace ovrik
