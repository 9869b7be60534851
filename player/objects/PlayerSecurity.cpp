// The security contexts a player's running code is under.
#include "player/objects/PlayerSecurity.h"

#include "player/objects/ScriptObject.h"

#include <cstddef>

namespace vello {

void PlayerSecurity::setSecurityContexts(SecurityContext* current, SecurityContext* loader)
{
    m_currentContext = current;
    m_loaderContext = loader;
    SecurityContext* const contexts[2] = {current, loader};
    for (size_t i = 0; i < m_contextRootAtoms.size(); ++i) {
        if (ScriptObject* object = m_contextRootAtoms[i].tag() == ScriptAtom::kObject ? m_contextRootAtoms[i].object()
                                                                                      : nullptr)
            object->setSecurityContext(contexts[i]);
    }
}

} // namespace vello
