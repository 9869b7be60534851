#include "api/system/XMLUIClass.h"

#include "player/script3/PlayerToplevel.h"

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
    throwIllegalOperation(errors::kAuthoringOnly);
}

} // namespace ovrik
