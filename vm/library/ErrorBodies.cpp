// The constructors of Error, its eleven native subclasses and the vello.errors classes,
// as bring-up bodies: they store the message as given and the number as an int, so that
// errors raised by number carry their text and number. The `name` store and the
// receiver check come with the compiled library's own constructors.
#include "vm/library/builtin_compiled.h"

#include "vm/builtins/ErrorObject.h"
#include "vm/builtins/NativeErrorClass.h"
#include "vm/core/AtomWriteBarrier.h"
#include "vm/core/AvmCore.h"
#include "vm/core/String.h"

namespace ovrik::builtin::compiled {

namespace {

Atom initError(ScriptObject* self, Atom message, int32_t id)
{
    auto* error = static_cast<ErrorObject*>(self);
    atomWriteBarrier(error->gc(), error, &error->m_slots.message, message);
    error->m_slots._errorID = id;
    return undefinedAtom;
}

// The untyped parameters of Error and the native subclasses.
Atom initError(ScriptObject* self, Atom message, Atom id)
{
    return initError(self, message, AvmCore::toInt32(id));
}

// The typed parameters of the vello.errors classes.
Atom initError(ScriptObject* self, String* message, int32_t id)
{
    const Atom text = message ? reinterpret_cast<Atom>(message) | kStringType : nullStringAtom;
    return initError(self, text, id);
}

} // namespace

Atom Error_iinit(ScriptObject* self, Atom message, Atom id, MethodEnv*)
{
    return initError(self, message, id);
}

#define TARMO_NATIVE_ERROR_CONSTRUCTOR(Name)                                  \
    Atom Name##_iinit(ScriptObject* self, Atom message, Atom id, MethodEnv*) \
    {                                                                         \
        return initError(self, message, id);                                  \
    }
TARMO_NATIVE_ERRORS(TARMO_NATIVE_ERROR_CONSTRUCTOR)
#undef TARMO_NATIVE_ERROR_CONSTRUCTOR

Atom IOError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv*)
{
    return initError(self, message, id);
}

Atom EOFError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv*)
{
    return initError(self, message, id);
}

Atom MemoryError_iinit(ScriptObject* self, String* message, std::int32_t id, MethodEnv*)
{
    return initError(self, message, id);
}

} // namespace ovrik::builtin::compiled
