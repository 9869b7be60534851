#include "api/system/XMLNodeClass.h"

#include "player/core/StringRep16.h"
#include "player/script2/XMLEscaping.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/Script3Host.h"

#include "platform/Assert.h"

namespace ovrik {

String* XMLNodeClass::escapeXML(String* value)
{
    vello::Script3Host* player = getCorePlayerOfClass(this);
    TARMO_ASSERT(player);
    vello::StringRep16* text = vello::StringRep16::fromString(*player, value);
    vello::escapeXMLText(*player, text);
    return static_cast<PlayerAvmCore*>(core())->newStringFromRepHandle(&text);
}

} // namespace ovrik
