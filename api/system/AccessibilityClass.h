// The class object of vello.accessibility.Accessibility. No accessibility host runs
// here: nothing is active, and the two operations that would talk to one raise
// IllegalOperationError 2014 without looking at their arguments.
#pragma once

#include "api/events/StaticOnlyClass.h"

#include <cstdint>

namespace ovrik {

class DisplayObject;

class AccessibilityClass : public StaticOnlyClass {
public:
    using StaticOnlyClass::StaticOnlyClass;

    // --- Natives ---

    bool get_active() { return false; }
    [[noreturn]] void updateProperties();
    [[noreturn]] void sendEvent(DisplayObject* source, uint32_t childID, uint32_t eventType, bool nonHTML);

private:
    [[noreturn]] void refuse();
};

} // namespace ovrik
