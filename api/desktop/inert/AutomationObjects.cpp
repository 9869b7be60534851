#include "api/desktop/inert/AutomationObjects.h"

#include "player/host/CoreGlobals.h"
#include "player/host/CorePlayer.h"
#include "player/script3/PlayerAvmCore.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/Toplevel.h"
#include "vm/core/VTable.h"

namespace ovrik {

ScriptObject* ActionGeneratorClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) ActionGeneratorObject(ivtable, prototype);
}

Atom ConfigurationClass::construct(int32_t, Atom*)
{
    ErrorClass::throwError(toplevel()->argumentErrorClass(), errors::kCantInstantiate,
                           core()->traitsToErrorString(ivtable()->traits()));
}

String* ConfigurationClass::get_testAutomationConfiguration()
{
    auto* player = static_cast<vello::CorePlayer*>(getCorePlayerOfClass(this));
    const vello::CoreGlobals* globals = player ? player->automationConfiguration() : nullptr;
    const char* text = globals ? globals->testAutomationConfiguration.get() : nullptr;
    return core()->internStringUTF8(text ? text : "", -1);
}

ScriptObject* StageCaptureClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) StageCaptureObject(ivtable, prototype);
}

ScriptObject* StageCaptureEventClass::createInstance(VTable* ivtable, ScriptObject* prototype)
{
    return new (gc(), ivtable) StageCaptureEventObject(ivtable, prototype);
}

} // namespace ovrik
