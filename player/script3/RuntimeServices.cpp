// The small services natives reach the runtime through: the runtime's permission check
// and URL mappings (its security callout), the running code's movie, closures of an
// object's methods by name, and listeners wrapped for weak registrations.
#include "player/script3/PlayerAvmCore.h"

#include "net/http/UrlResolution.h"
#include "player/script3/PlayerToplevel.h"
#include "player/movie/ScriptPlayer.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/Multiname.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/ScriptObject.h"
#include "vm/core/String.h"
#include "vm/core/StringHolders.h"
#include "vm/core/StringTable.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/MethodClosure.h"

namespace ovrik {

// --- The running code ---

PlayerCodeContext* PlayerAvmCore::callingCodeContext() const
{
    const MethodEnvQueries* queries = methodEnvQueries();
    for (const MethodFrame* frame = currentMethodFrame(); frame; frame = frame->previous()) {
        CodeContext* context = frame->taggedCodeContext();
        if (!context) {
            // The libraries' own methods act for whoever called them.
            const MethodEnv* env = frame->env();
            if (!env || !queries || queries->isLibraryCode(env))
                continue;
            context = queries->codeContext(env);
        }
        // Every context the player makes is a PlayerCodeContext; those of no movie (the
        // library's) are passed over.
        auto* playerContext = static_cast<PlayerCodeContext*>(context);
        if (playerContext && playerContext->player())
            return playerContext;
    }
    return nullptr;
}

// --- The security callout ---

Atom PlayerAvmCore::callingSecurityDomain()
{
    PlayerCodeContext* context = callingCodeContext();
    PlayerToplevel* toplevel = context ? getOrCreateToplevel(context->player()) : m_movieToplevel;
    if (ClassClosure* securityDomain =
            toplevel ? toplevel->resolvePlayerClass("vello.system", "SecurityDomain") : nullptr) {
        const Multiname name(findPublicNamespace(), internConstantString("currentDomain"));
        return toplevel->getProperty(securityDomain->atom(), &name, securityDomain->vtable());
    }
    return nullObjectAtom;
}

void PlayerAvmCore::checkRuntimePermission(int32_t kind)
{
    // Without a callout everything is allowed; the domain is only the callout's argument
    // (and reading it outside any movie's code would raise "No active security context").
    if (!m_securityCallout)
        return;
    if (ExceptionRecord* refusal = m_securityCallout->checkPermission(kind, callingSecurityDomain()))
        throwException(refusal);
}

void PlayerAvmCore::checkRuntimePermission(String* permission)
{
    if (!m_securityCallout)
        return;
    if (ExceptionRecord* refusal = m_securityCallout->checkNamedPermission(permission, callingSecurityDomain()))
        throwException(refusal);
}

bool PlayerAvmCore::mapUrlThroughCallout(const char* url, const char* text, vello::UrlResolution* record)
{
    if (!m_securityCallout || !record)
        return false;
    String* mapped = m_securityCallout->mapUrl(newStringUTF8OrEmpty(url), newStringUTF8OrEmpty(text));
    if (!mapped)
        return false;
    Utf8StringHolder mappedText(mapped);
    // The answer is a whole URL: nothing to resolve it against.
    record->resolveRelative(mappedText.c_str(), nullptr, false);
    return true;
}

bool PlayerAvmCore::mapUrlThroughCallout2(const vello::UrlResolution* url, vello::UrlResolution* record)
{
    if (!m_securityCallout || !url || !record)
        return false;
    String* mapped = m_securityCallout->mapUrl2(newStringUTF8OrEmpty(url->m_url.c_str()));
    if (!mapped)
        return false;
    Utf8StringHolder mappedText(mapped);
    record->setUrl(mappedText.c_str(), vello::UrlResolution::kUtf8Mode, false);
    return true;
}

// --- Closures by name ---

namespace {

// The first binding of `name` along the object's type and its bases, whatever its
// namespace; 0 when unbound. The name is only looked up: a name never interned is bound
// nowhere.
Binding bindingByName(ScriptObject* object, const char* name)
{
    if (!object || !name || !object->traits())
        return kBindingNone;
    const String* interned = object->core()->strings().findStringUTF8(name);
    if (!interned)
        return kBindingNone;
    for (TraitsBindings* bindings = getTraitsBindings(*object->traits()); bindings; bindings = bindings->base()) {
        if (const Binding binding = bindings->table() ? bindings->table()->findAnyNamespace(interned) : kBindingNone)
            return binding;
    }
    return kBindingNone;
}

ScriptObject* closureOf(ScriptObject* object, uint32_t methodIndex)
{
    MethodEnv* env = object->vtable()->methodEnv(methodIndex);
    ClassClosure* closureClass = object->vtable()->toplevel()->methodClosureClass();
    if (!env || !closureClass)
        return nullptr;
    return MethodClosureClass::create(closureClass, env, object->atom());
}

} // namespace

ScriptObject* getMethodClosureByName(ScriptObject* object, const char* name)
{
    const Binding binding = bindingByName(object, name);
    return binding == kBindingNone ? nullptr : closureOf(object, bindingIndex(binding));
}

ScriptObject* getMethodClosureIfMethod(ScriptObject* object, const char* name)
{
    const Binding binding = bindingByName(object, name);
    return isMethodBinding(binding) ? closureOf(object, bindingIndex(binding)) : nullptr;
}

ScriptObject* getAccessorClosureByName(ScriptObject* object, const char* name)
{
    const Binding binding = bindingByName(object, name);
    if (!isAccessorBinding(binding))
        return nullptr;
    // A property with only a setter has it one index above its binding's.
    return closureOf(object, hasGetter(binding) ? getterIndex(binding) : setterIndex(binding));
}

} // namespace ovrik
