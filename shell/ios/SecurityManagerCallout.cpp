#include "shell/ios/SecurityManagerCallout.h"

#include "shell/ios/AppDirectories.h"
#include "api/desktop/application/ApplicationObject.h"
#include "shell/ios/TarmoRuntime.h"

#include "net/http/security/SecurityContext.h"
#include "player/core/VelloFileString.h"
#include "player/script3/PlayerToplevel.h"

#include "vm/builtins/RegExpObject.h"
#include "vm/core/ExceptionRecord.h"
#include "vm/core/StringHolders.h"

#include "platform/Paths.h"


namespace runtime {

namespace {

std::string utf8Of(const ovrik::String* string)
{
    ovrik::Utf8StringHolder text(string);
    return text.c_str() ? text.c_str() : "";
}

} // namespace

SecurityManagerCallout::SecurityManagerCallout(Runtime& runtime)
    : Gelmo::GCRoot(runtime.collector(), this, sizeof(*this))
    , m_runtime(runtime)
{
}

SecurityManagerCallout::~SecurityManagerCallout()
{
    m_appUrlPattern.clear();
}

ovrik::PlayerAvmCore* SecurityManagerCallout::core() const
{
    return m_runtime.core();
}

ovrik::String* SecurityManagerCallout::emptyString() const
{
    return core()->internConstantString("");
}

const char* SecurityManagerCallout::permissionName(int32_t kind)
{
    constexpr int32_t count = int32_t(std::size(kApplicationPermissions));
    return kind >= 0 && kind < count ? kApplicationPermissions[kind] : "";
}

ovrik::ExceptionRecord* SecurityManagerCallout::checkPermission(int32_t kind, ovrik::Atom callingDomain)
{
    return checkNamedPermission(core()->newStringUTF8(permissionName(kind)), callingDomain);
}

ovrik::ExceptionRecord* SecurityManagerCallout::checkNamedPermission(ovrik::String* permission, ovrik::Atom)
{
    ovrik::PlayerCodeContext* const caller = core()->callingCodeContext();
    return checkRuntimePermission(permission ? permission : emptyString(), caller ? caller->securityContext() : nullptr);
}

ovrik::ExceptionRecord* SecurityManagerCallout::checkRuntimePermission(ovrik::String* permission,
                                                                       vello::SecurityContext* caller)
{
    const int32_t sandbox = caller ? caller->getSandboxType() : vello::kSandboxRemote;
    if (sandbox == vello::kSandboxRuntime)
        return nullptr;
    const std::string name = utf8Of(permission);
    if (sandbox == vello::kSandboxApplication) {
        for (const char* allowed : kApplicationPermissions) {
            if (name == allowed)
                return nullptr;
        }
    }
    // Trusted: the caller's domain is the application's own.
    if (vello::SecurityContext* own = m_runtime.applicationSandbox(); m_trustOwnDomain && caller && own) {
        const int kind = vello::SecurityContext::kDomainOfRule;
        if (caller->getSecurityDomain(kind) && caller->getSecurityDomain(kind) == own->getSecurityDomain(kind))
            return nullptr;
    }
    ovrik::PlayerToplevel* const toplevel = m_runtime.toplevel();
    ovrik::ScriptObject* error = nullptr;
    if (ovrik::ExceptionRecord* thrown = core()->callInFrame(m_runtime.codeContext(), [&] {
            error = toplevel->constructObject(toplevel->securityErrorClass(), "S", permission);
        })) {
        return thrown;
    }
    return ovrik::ExceptionRecord::create(core(), error ? error->atom() : ovrik::nullObjectAtom);
}

ovrik::String* SecurityManagerCallout::getApplicationId()
{
    return core()->applicationId();
}

ovrik::String* SecurityManagerCallout::getPublisherId()
{
    return core()->publisherId();
}

ovrik::String* SecurityManagerCallout::getApplicationResourcePath()
{
    const ovrik::ApplicationObject* application = m_runtime.applicationObject();
    ovrik::String* directory = application ? application->applicationDirectory() : nullptr;
    m_runtime.toplevel()->checkNull(directory, "fileReference");
    return directory;
}

ovrik::String* SecurityManagerCallout::applicationStorageDirectory()
{
    ovrik::PlayerAvmCore* const avm = core();
    const std::optional<std::string> path = avm ? runtime::applicationStorageDirectory(avm) : std::nullopt;
    return path ? avm->newStringUTF8(path->c_str()) : nullptr;
}

ovrik::String* SecurityManagerCallout::applicationKey()
{
    ovrik::PlayerAvmCore* const avm = core();
    return avm ? runtime::applicationKey(avm) : nullptr;
}

ovrik::String* SecurityManagerCallout::getShellIdentity()
{
    return resolveThroughPlatformShell(core(), getApplicationId(), getPublisherId());
}

ovrik::String* SecurityManagerCallout::getSharedSupportPath()
{
    std::string path = utf8Of(systemApplicationSupportPath(core()));
    for (const char* component : kSharedSupportComponents)
        path += std::string("/") + component;
    // Links are followed until the path stands still; one that never does stays as built.
    std::string settled = path;
    for (int step = 0; step < kSettleLimit; ++step) {
        const std::optional<std::string> next = platform::resolvedPath(settled);
        if (!next)
            break;
        if (*next == settled) {
            path = settled;
            break;
        }
        settled = *next;
    }
    return core()->newStringUTF8(path.c_str());
}

bool SecurityManagerCallout::matchesAppUrl(ovrik::String* url)
{
    bool matches = false;
    ovrik::PlayerToplevel* const toplevel = m_runtime.toplevel();
    const ovrik::ExceptionRecord* thrown = core()->callInFrame(m_runtime.codeContext(), [&] {
        if (!m_appUrlPattern) {
            ovrik::ScriptObject* pattern = toplevel->constructObject(
                toplevel->builtinClass(ovrik::BuiltinClassId::RegExp), "ss", kAppUrlPattern, kAppUrlFlags);
            m_appUrlPattern = ovrik::RegExpObject::as(pattern ? pattern->atom() : ovrik::nullObjectAtom);
        }
        matches = m_appUrlPattern && m_appUrlPattern->search(url) >= 0;
    });
    return !thrown && matches;
}

ovrik::String* SecurityManagerCallout::canonicalAppUrl(ovrik::String* url)
{
    if (!url || !matchesAppUrl(url))
        return nullptr;
    const std::optional<std::string> canonical = normalisedAppUrl(utf8Of(url));
    return canonical ? core()->newStringUTF8(canonical->c_str()) : nullptr;
}

ovrik::String* SecurityManagerCallout::resolveAppUrl(ovrik::String* url, ovrik::String* base)
{
    if (!url || !base || !matchesAppUrl(base))
        return nullptr;
    const std::optional<std::string> resolved = resolvedAppUrl(utf8Of(url), utf8Of(base));
    return resolved ? core()->newStringUTF8(resolved->c_str()) : nullptr;
}

} // namespace runtime
