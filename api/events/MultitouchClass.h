// The native half of vello.ui.Multitouch: what the device offers for touch input, and
// the player's input mode, which decides whether touches arrive as touch events,
// gestures or neither (the mouse events come in every mode).
#pragma once

#include "api/events/StaticOnlyClass.h"

namespace ovrik {

class ScriptObject;
class String;

class MultitouchClass : public StaticOnlyClass {
public:
    using StaticOnlyClass::StaticOnlyClass;

    // "none", "touchPoint" or "gesture".
    String* get_inputMode();
    // One of the three names, exactly (TypeError NullArgument, ArgumentError
    // InvalidEnumValue, both naming "inputMode"). A mode the device does not offer
    // leaves "none".
    void set_inputMode(String* mode);
    bool get_supportsTouchEvents();
    bool get_supportsGestureEvents();
    // A new Vector.<String> of the gestures the device recognises, each read; null when
    // it recognises none.
    ScriptObject* get_supportedGestures();
    int32_t get_maxTouchPoints();
};

} // namespace ovrik
