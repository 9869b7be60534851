// The interactive objects reach the application's edit command here
// (api/display/ApplicationEditCommand.h).
#include "api/desktop/application/ApplicationObject.h"
#include "api/display/ApplicationEditCommand.h"

namespace ovrik {

bool applicationDoEditCommand(ScriptObject* application, int32_t code)
{
    auto* const object = dynamic_cast<ApplicationObject*>(application);
    return object && object->doEditCommand(code);
}

} // namespace ovrik
