#include "player/host/ExternalInterfaceServices.h"

#include "player/host/CorePlayer.h"
#include "player/script3/PlayerToplevel.h"

#include "net/http/security/SecurityContext.h"

#include "vm/builtins/ErrorClass.h"
#include "vm/core/AvmCore.h"
#include "vm/core/PlayerErrorMessages.h"

#include "memory/SizeClassMalloc.h"

#include <cstring>
#include <utility>

namespace vello {

const char* const kExternalInterfaceSupportScript = R"js(function __vello__arrayToXML(obj) {
    var s = "<array>";
    for (var i = 0; i < obj.length; i++) {
        s += "<property id=\"" + i + "\">" + __vello__toXML(obj[i]) + "</property>";
    }
    return s + "</array>";
}
function __vello__argumentsToXML(obj, index) {
    var s = "<arguments>";
    for (var i = index; i < obj.length; i++) {
        s += __vello__toXML(obj[i]);
    }
    return s + "</arguments>";
}
function __vello__objectToXML(obj) {
    var s = "<object>";
    for (var prop in obj) {
        s += "<property id=\"" + prop + "\">" + __vello__toXML(obj[prop]) + "</property>";
    }
    return s + "</object>";
}
function __vello__escapeXML(s) {
    return s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;").replace(/'/g, "&apos;");
}
function __vello__toXML(value) {
    var type = typeof value;
    if (type == "string") {
        return "<string>" + __vello__escapeXML(value) + "</string>";
    } else if (type == "undefined") {
        return "<undefined/>";
    } else if (type == "number") {
        return "<number>" + value + "</number>";
    } else if (value == null) {
        return "<null/>";
    } else if (type == "boolean") {
        return value ? "<true/>" : "<false/>";
    } else if (value instanceof Date) {
        return "<date>" + value.getTime() + "</date>";
    } else if (value instanceof Array) {
        return __vello__arrayToXML(value);
    } else if (type == "object") {
        return __vello__objectToXML(value);
    } else {
        return "<null/>";
    }
}
)js";

bool OutboundScriptingSecurityCheckerAS2::check(CorePlayer& player, const SecurityContext* context)
{
    return player.urlRequests().canScriptHostPage(context, 0);
}

// --- Callback records ---

ExternalCallback::ExternalCallback(CorePlayer& player, std::string name, const SecurityContext* context)
    : Gelmo::GCRoot(player.gc())
    , m_player(player)
    , m_name(std::move(name))
    , m_securityContext(context)
{
}

void* ExternalCallback::operator new(size_t size)
{
    return Gelmo::SizeClassMalloc::allocGlobal(size, Gelmo::AllocFlags::Zero);
}

void ExternalCallback::operator delete(void* block)
{
    Gelmo::SizeClassMalloc::freeGlobal(block);
}

ExternalInterfaceState::~ExternalInterfaceState()
{
    for (std::unique_ptr<ExternalCallback>* list : {&m_callbacks, &m_replaced}) {
        while (*list)
            *list = std::move((*list)->m_next);
    }
}

ExternalCallback* ExternalInterfaceState::lookup(const char* name) const
{
    for (ExternalCallback* record = m_callbacks.get(); record; record = record->m_next.get()) {
        if (name && record->m_name == name)
            return record;
    }
    return nullptr;
}

ExternalCallback* lookupExternalCallback(const ExternalInterfaceState& state, const char* name)
{
    return state.lookup(name);
}

// --- The operations ---

namespace {

ExternalInterfaceState& stateOf(CorePlayer& player)
{
    return player.services().externalInterface(player);
}

// The checks every outbound text passes: a null or empty text, or a refusal, sends
// nothing.
bool mayGoOut(CorePlayer& player, const SecurityContext* context, const char* text,
              OutboundScriptingSecurityChecker& checker)
{
    return text && *text && checker.check(player, context);
}

} // namespace

bool externalInterfaceAvailable(CorePlayer& player)
{
    return player.hostHasScriptingContainer();
}

std::optional<std::string> externalInterfaceObjectID(CorePlayer& player, int32_t)
{
    return player.hostContainerObjectId();
}

std::optional<std::string> externalInterfaceCallOut(CorePlayer& player, const SecurityContext* context,
                                                    const char* request, OutboundScriptingSecurityChecker& checker)
{
    if (!mayGoOut(player, context, request, checker))
        return std::nullopt;
    return player.hostCallOut(request);
}

std::optional<std::string> externalInterfaceEvalScript(CorePlayer& player, const SecurityContext* context,
                                                       const char* script, OutboundScriptingSecurityChecker& checker)
{
    if (!mayGoOut(player, context, script, checker))
        return std::nullopt;
    return player.hostEvaluateScript(script);
}

void externalInterfaceInitScript(CorePlayer& player, const SecurityContext* context,
                                 OutboundScriptingSecurityChecker& checker)
{
    ExternalInterfaceState& state = stateOf(player);
    if (state.m_supportScriptSent)
        return;
    externalInterfaceEvalScript(player, context, kExternalInterfaceSupportScript, checker);
    state.m_supportScriptSent = true;
}

bool externalInterfaceAddCallback(CorePlayer& player, std::unique_ptr<ExternalCallback> record,
                                  ovrik::PlayerToplevel* toplevel)
{
    if (!record)
        return false;
    ExternalInterfaceState& state = stateOf(player);
    std::unique_ptr<ExternalCallback>* place = &state.m_callbacks;
    while (*place && (*place)->m_name != record->m_name)
        place = &(*place)->m_next;
    if (!*place) {
        record->m_next = std::move(state.m_callbacks);
        state.m_callbacks = std::move(record);
        player.hostCallbackAdded(state.m_callbacks->m_name.c_str());
        return true;
    }
    ExternalCallback& old = **place;
    const SecurityContext* const newContext = record->m_securityContext;
    if (!newContext || !old.m_securityContext || !newContext->canAccess(old.m_securityContext, true)) {
        const std::string newUrl = newContext ? newContext->getUrl().m_url.c_str() : "";
        const std::string oldUrl = old.m_securityContext ? old.m_securityContext->getUrl().m_url.c_str() : "";
        record.reset();
        if (!toplevel)
            return false;
        ovrik::AvmCore* const core = toplevel->core();
        ovrik::ErrorClass::throwError(toplevel->securityErrorClass(), ovrik::errors::kSandboxCallbackOverwriteDenied,
                                      core->newStringUTF8(newUrl.c_str()), core->newStringUTF8(oldUrl.c_str()));
    }
    // The new record takes the old one's place in the list; the old one is kept aside.
    std::unique_ptr<ExternalCallback> replaced = std::move(*place);
    record->m_next = std::move(replaced->m_next);
    *place = std::move(record);
    replaced->m_next = std::move(state.m_replaced);
    state.m_replaced = std::move(replaced);
    player.hostCallbackAdded((*place)->m_name.c_str());
    return true;
}

void externalInterfaceRemoveTimelineCallbacks(CorePlayer& player, const ScriptThread* timeline)
{
    if (!timeline || !player.services().m_externalInterface)
        return;
    std::unique_ptr<ExternalCallback>* place = &player.services().m_externalInterface->m_callbacks;
    while (*place) {
        if (!(*place)->isScript3() && (*place)->ownerTimeline() == timeline)
            *place = std::move((*place)->m_next);
        else
            place = &(*place)->m_next;
    }
}

} // namespace vello
