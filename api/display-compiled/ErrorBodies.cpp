// The constructors of the player's error classes (vello.errors): as the built-in error
// constructors, they store the message and the number.
#include "api/display-compiled/playerglobal_compiled.h"

#include "vm/builtins/ErrorObject.h"
#include "vm/core/AtomWriteBarrier.h"

namespace ovrik::playerglobal::compiled {

namespace {

Atom initError(ScriptObject* self, String* message, std::int32_t id)
{
    auto* error = static_cast<ErrorObject*>(self);
    const Atom text = message ? reinterpret_cast<Atom>(message) | kStringType : nullStringAtom;
    atomWriteBarrier(error->gc(), error, &error->m_slots.message, text);
    error->m_slots._errorID = id;
    return undefinedAtom;
}

} // namespace

Atom IllegalOperationError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv*)
{
    return initError(self, message, id);
}

Atom StackOverflowError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv*)
{
    return initError(self, message, id);
}

Atom ScriptTimeoutError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv*)
{
    return initError(self, message, id);
}

Atom InvalidSWFError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv*)
{
    return initError(self, message, id);
}

} // namespace ovrik::playerglobal::compiled
