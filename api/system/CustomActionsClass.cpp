#include "api/system/CustomActionsClass.h"

#include "player/script3/PlayerToplevel.h"

#include "vm/core/PlayerErrorMessages.h"

namespace ovrik {

void CustomActionsClass::installActions(String* name, String* data)
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this->toplevel());
    toplevel->checkNull(name, "name");
    toplevel->checkNull(data, "data");
    refuse();
}

void CustomActionsClass::uninstallActions(String* name)
{
    PlayerToplevel::of(toplevel())->checkNull(name, "name");
    refuse();
}

String* CustomActionsClass::getActions(String* name)
{
    PlayerToplevel::of(toplevel())->checkNull(name, "name");
    refuse();
}

ArrayObject* CustomActionsClass::get_actionsList()
{
    refuse();
}

void CustomActionsClass::refuse()
{
    throwIllegalOperation(errors::kAuthoringOnly);
}

} // namespace ovrik
