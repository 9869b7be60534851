#include "api/system/ExternalInterfaceClass.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"

#include "vm/abc/BindingTable.h"
#include "vm/abc/TraitsBindings.h"
#include "vm/builtins/ArrayClass.h"
#include "vm/builtins/ArrayObject.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/builtins/XMLObject.h"
#include "vm/core/AvmCore.h"
#include "vm/core/Namespace.h"
#include "vm/core/PlayerErrorMessages.h"
#include "vm/core/StringHolders.h"
#include "vm/core/Traits.h"
#include "vm/core/VTable.h"
#include "vm/exec/FunctionObject.h"

#include <utility>

namespace ovrik {

namespace {

String* stringOrNull(AvmCore* core, const std::optional<std::string>& text)
{
    return text ? core->newStringUTF8(text->c_str(), int32_t(text->size())) : nullptr;
}

// A name of the public namespace of no URI (a versioned one's URI is only its marker).
bool isPlainPublic(AvmCore* core, const Namespace* ns)
{
    if (ns->getKind() != NamespaceKind::Public)
        return false;
    const String* uri = ns->getURI();
    return uri->length() == 0 || (uri->length() == 1 && core->isVersionedURI(uri));
}

} // namespace

// --- The class's natives ---

bool ExternalInterfaceClass::get_available()
{
    return vello::externalInterfaceAvailable(player());
}

String* ExternalInterfaceClass::get_objectID()
{
    return stringOrNull(core(), vello::externalInterfaceObjectID(player(), 1));
}

void ExternalInterfaceClass::_initJS()
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    OutboundScriptingSecurityCheckerAS3 checker(toplevel);
    vello::externalInterfaceInitScript(player(), toplevel->getCurrentSecurityContext(), checker);
}

ArrayObject* ExternalInterfaceClass::_getPropNames(Atom value)
{
    ArrayObject* const names = static_cast<ArrayClass*>(toplevel()->arrayClass())->newArray();
    if (!isObject(value))
        return names;
    ScriptObject* const object = atomPtr<ScriptObject>(value);
    AvmCore* const core = this->core();
    for (Traits* type = object->traits(); type; type = type->base()) {
        const BindingTable* own = getTraitsBindings(*type)->table();
        for (uint32_t at = own->nextIndex(0); at != 0; at = own->nextIndex(at)) {
            const BindingTable::Entry& entry = own->entryAt(at);
            const bool readable = bindingKind(entry.value) == BindingKind::Var || hasGetter(entry.value);
            if (readable && isPlainPublic(core, entry.ns)) {
                const Atom name = stringAtom(entry.name);
                names->push(&name, 1);
            }
        }
    }
    if (!object->traits()->isDynamic())
        return names;
    Traits* const functionType = toplevel()->functionClass()->ivtable()->traits();
    for (int32_t index = object->nextNameIndex(0); index > 0; index = object->nextNameIndex(index)) {
        if (AvmCore::istype(object->nextValue(index), functionType))
            continue;
        const Atom name = object->nextName(index);
        names->push(&name, 1);
    }
    return names;
}

void ExternalInterfaceClass::_addCallback(String* name, FunctionObject* closure)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    toplevel->checkNull(name, "name");
    Utf8StringHolder text(name);
    vello::CorePlayer& player = this->player();
    auto record = std::make_unique<ExternalCallbackAS3>(player, std::string(text.c_str(), size_t(text.length())),
                                                        toplevel->getCurrentSecurityContext(), closure);
    vello::externalInterfaceAddCallback(player, std::move(record), toplevel);
}

String* ExternalInterfaceClass::_evalJS(String* expression)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    toplevel->checkNull(expression, "expression");
    Utf8StringHolder text(expression);
    OutboundScriptingSecurityCheckerAS3 checker(toplevel);
    return stringOrNull(core(), vello::externalInterfaceEvalScript(player(), toplevel->getCurrentSecurityContext(),
                                                                   text.c_str(), checker));
}

String* ExternalInterfaceClass::_callOut(String* request)
{
    PlayerToplevel* const toplevel = PlayerToplevel::of(this->toplevel());
    toplevel->checkNull(request, "request");
    Utf8StringHolder text(request);
    vello::OutboundScriptingSecurityCheckerAS2 checker;
    return stringOrNull(core(), vello::externalInterfaceCallOut(player(), toplevel->getCurrentSecurityContext(),
                                                                text.c_str(), checker));
}

// --- The ActionScript 3 callback ---

ExternalCallbackAS3::ExternalCallbackAS3(vello::CorePlayer& player, std::string name,
                                         const vello::SecurityContext* context, ScriptObject* function)
    : ExternalCallback(player, std::move(name), context)
    , m_function(function)
{
}

std::optional<std::string> ExternalCallbackAS3::invoke(const char* request, ScriptObject* arguments)
{
    if (!request || !m_function)
        return std::nullopt;
    AvmCore* const core = m_function->core();
    Atom argv[3] = {nullObjectAtom, stringAtom(core->newStringUTF8(request)),
                    arguments ? arguments->atom() : nullObjectAtom};
    const Atom result = m_function->call(2, argv);
    String* answer = nullptr;
    if (XMLObject* xml = XMLObject::as(result))
        answer = xml->toXMLString();
    else if (!isNullOrUndefined(result))
        answer = core->atomToString(result);
    if (!answer)
        return std::nullopt;
    Utf8StringHolder text(answer);
    return std::string(text.c_str(), size_t(text.length()));
}

// --- The checker of script text ---

bool OutboundScriptingSecurityCheckerAS3::check(vello::CorePlayer& player, const vello::SecurityContext* context)
{
    if (player.urlRequests().canScriptHostPage(context, 0))
        return true;
    int32_t status = 0;
    const vello::SecurityContext* page = player.urlRequests().getHostPageContext(status, false);
    const char* const pageName = page ? page->getUrl().m_url.c_str() : "<unknown>";
    AvmCore* const core = m_toplevel->core();
    const char* const caller = context ? context->getUrl().m_url.c_str() : "";
    ErrorClass::throwError(m_toplevel->securityErrorClass(), errors::kSandboxExternalInterfaceDenied,
                           core->newStringUTF8(caller), core->newStringUTF8(pageName));
}

} // namespace ovrik
