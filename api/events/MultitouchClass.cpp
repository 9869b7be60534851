#include "api/events/MultitouchClass.h"

#include "player/display/StageState.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/VectorClass.h"
#include "vm/builtins/VectorObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"

namespace ovrik {
namespace {

// The player's input modes by name, in the order they are looked for.
constexpr EnumEntry kInputModes[] = {
    {"none", 0},
    {"gesture", 2},
    {"touchPoint", 1},
    {nullptr, 0},
};

} // namespace

String* MultitouchClass::get_inputMode()
{
    return PlayerToplevel::of(toplevel())->enumStringFromValue(kInputModes, "inputMode", player().getInputMode());
}

void MultitouchClass::set_inputMode(String* mode)
{
    vello::CorePlayer& player = this->player();
    const uint8_t current = player.getInputMode();
    const auto wanted = uint8_t(PlayerToplevel::of(toplevel())->enumValueFromString(kInputModes, "inputMode", mode));
    if (wanted == current)
        return;
    // Through "none" first: a mode the device refuses leaves none in force.
    player.setInputMode(0);
    player.setInputMode(wanted);
}

bool MultitouchClass::get_supportsTouchEvents()
{
    return (player().supportedTouchModes() & vello::StageState::kTouchCapability) != 0;
}

bool MultitouchClass::get_supportsGestureEvents()
{
    return (player().supportedTouchModes() & vello::StageState::kGestureCapability) != 0;
}

ScriptObject* MultitouchClass::get_supportedGestures()
{
    const std::unique_ptr<std::vector<std::string>> gestures = player().getSupportedGestures();
    if (!gestures || gestures->empty())
        return nullptr;
    Toplevel* const toplevel = this->toplevel();
    ObjectVectorObject* const copy = VectorClass::of(toplevel)->newVector(toplevel->stringClass(), 0);
    for (uint32_t i = 0; i < gestures->size(); ++i) {
        const std::string& name = (*gestures)[i];
        copy->setUintProperty(i, stringAtom(core()->internStringUTF8(name.data(), int32_t(name.size()))));
    }
    return copy;
}

int32_t MultitouchClass::get_maxTouchPoints()
{
    return player().maxTouchPoints();
}

} // namespace ovrik
