#include "player/core/PlayerAvmCore.h"

#include "player/core/ScriptObject.h"
#include "player/core/ScriptStandIns.h"

#include "vm/core/ClassClosure.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"

#include <cstring>

namespace ovrik {

void PlayerConsoleOutputStream::write(const char* text)
{
    writeLine(text, std::strlen(text));
}

void PlayerConsoleOutputStream::write(const char* bytes, size_t count)
{
    if (count == 0)
        return;
    writeLine(bytes, count);
}

void PlayerConsoleOutputStream::writeLine(const char* bytes, size_t count)
{
    // Both writes stop at a NUL: a NUL-terminated text ends there, and a counted write
    // drops what follows one.
    for (size_t i = 0; i < count && bytes[i] != '\0'; ++i) {
        if (bytes[i] != '\n') {
            m_line.push_back(bytes[i]);
            continue;
        }
        if (TraceOutput* output = m_core->traceOutput())
            output->traceLine(m_line.c_str());
        m_line.clear();
    }
}

PlayerAvmCore::PlayerAvmCore(Gelmo::GC* gc, vello::CorePlayer* player)
    : ExecCore(gc)
    , m_player(player)
{
    // The stage, the ids and the application object live as long as the core.
    GCRoot::set(this, sizeof(PlayerAvmCore));
    console().setOutputStream(&m_consoleStream);
}

PlayerAvmCore::~PlayerAvmCore()
{
    console().setOutputStream(nullptr);
}

String* PlayerAvmCore::calloutApplicationId()
{
    return m_securityCallout ? m_securityCallout->applicationId() : nullptr;
}

String* PlayerAvmCore::calloutPublisherId(int32_t kind)
{
    return m_securityCallout ? m_securityCallout->publisherId(kind) : nullptr;
}

String* PlayerAvmCore::calloutApplicationDirectory()
{
    return m_securityCallout ? m_securityCallout->applicationDirectory() : nullptr;
}

namespace {

// Every core of a player is a player's core: the player is the one it was made for.
vello::CorePlayer* playerOfType(const Traits* type)
{
    return static_cast<PlayerAvmCore*>(type->core())->player();
}

} // namespace

vello::CorePlayer* getCorePlayerOfObject(const ScriptObject* object)
{
    return object ? playerOfType(object->vtable()->traits()) : nullptr;
}

vello::CorePlayer* getCorePlayerOfClass(const ClassClosure* cls)
{
    return cls ? playerOfType(cls->vtable()->traits()) : nullptr;
}

PlayerCodeContext::PlayerCodeContext(DomainEnv* domainEnv, Toplevel* toplevel,
                                     vello::SecurityContext* securityContext)
    : CodeContext(domainEnv, nullptr)
    , m_toplevel(toplevel)
    , m_securityContext(securityContext)
    , m_player(securityContext ? securityContext->getScriptPlayer() : nullptr)
{
}

} // namespace ovrik
