#include "api/system/XMLUIClass.h"

#include "api/display-compiled/playerglobal_ids.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"

namespace ovrik {

String* XMLUIClass::getProperty(String*)
{
    refuse();
}

void XMLUIClass::setProperty(String*, String*)
{
    refuse();
}

void XMLUIClass::accept()
{
    refuse();
}

void XMLUIClass::cancel()
{
    refuse();
}

void XMLUIClass::refuse()
{
    PlayerToplevel* toplevel = PlayerToplevel::of(this->toplevel());
    ErrorClass::throwError(toplevel->getPlayerClass(playerglobal::cid::IllegalOperationError),
                           errors::kAuthoringOnly);
}

} // namespace ovrik
