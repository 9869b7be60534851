// The runtime's security callout: what the core asks the runtime whenever code needs a
// decision or a value only the runtime can give. Whether calling code may use a
// privileged interface (the application sandbox may use ten named ones, the runtime's
// own code everything), how an "app:" or "app-storage:" URL is written out and how a
// relative URL resolves against one, and the application's identifiers. The runtime
// makes it at its initialisation and installs it in the core; it lives as long as the
// core. A root of the runtime's collector, so the compiled app-URL pattern stays.
#pragma once

#include "memory/GCRoot.h"
#include "memory/SizeClassMalloc.h"
#include "memory/WriteBarrier.h"
#include "player/script3/PlayerAvmCore.h"
#include "shell/ios/AppUrls.h"


namespace ovrik {
class RegExpObject;
}

namespace vello {
class SecurityContext;
}

namespace runtime {

class Runtime;

class SecurityManagerCallout final : public ovrik::PlayerAvmCore::SecurityCallout,
                                     public Gelmo::GCRoot,
                                     public Gelmo::SizeClassAllocated {
public:
    // The permissions code of the application sandbox may use.
    static constexpr const char* kApplicationPermissions[] = {
        "file", "fileRead", "fileWrite", "fileAppstore", "filePathAccess",
        "fileTemp", "httpAll", "html", "window", "screen",
    };
    // The URLs the callout writes out or resolves against.
    static constexpr const char* kAppUrlPattern = "^(app|app-storage):/";
    static constexpr const char* kAppUrlFlags = "i";
    // Where the runtime's shared support folder is, under the system's support folder.
    static constexpr const char* kSharedSupportComponents[] = {"Quenby", "Tarmo"};
    // How often the support folder's path is resolved again before it counts as settled.
    static constexpr int kSettleLimit = 30;

    explicit SecurityManagerCallout(Runtime& runtime);
    ~SecurityManagerCallout() override;

    // --- The core's questions ---
    ovrik::String* applicationId() override { return getApplicationId(); }
    ovrik::String* publisherId(int32_t) override { return getPublisherId(); }
    ovrik::String* applicationDirectory() override { return getApplicationResourcePath(); }
    // The permission by number, for the code that is calling.
    ovrik::ExceptionRecord* checkPermission(int32_t kind, ovrik::Atom callingDomain) override;
    ovrik::ExceptionRecord* checkNamedPermission(ovrik::String* permission, ovrik::Atom callingDomain) override;
    ovrik::String* mapUrl(ovrik::String* url, ovrik::String* base) override { return resolveAppUrl(url, base); }
    ovrik::String* mapUrl2(ovrik::String* url) override { return canonicalAppUrl(url); }
    ovrik::String* applicationStorageDirectory() override;
    ovrik::String* applicationKey() override;

    // --- The runtime's operations ---
    // Null when code of `caller` (its security context; null: none) may use
    // `permission`, else the SecurityError, whose message is the permission, to throw.
    ovrik::ExceptionRecord* checkRuntimePermission(ovrik::String* permission, vello::SecurityContext* caller);
    ovrik::String* getApplicationId();
    // The word the application object keeps: none here.
    ovrik::String* getApplicationWord() { return nullptr; }
    // The native path of the application's directory.
    ovrik::String* getApplicationResourcePath();
    ovrik::String* getShellIdentity();
    // The system's support folder, then "Quenby/Tarmo", its path resolved until settled.
    ovrik::String* getSharedSupportPath();
    // `url` as the application writes an app URL out; null when it is none.
    ovrik::String* canonicalAppUrl(ovrik::String* url);
    // `url` (no scheme of its own) resolved against an app-URL `base`, its query kept;
    // null for any other base, a URL with a scheme, or a path that climbs out.
    ovrik::String* resolveAppUrl(ovrik::String* url, ovrik::String* base);
    // The runtime leaves its class object unset, so its functions answer nothing.
    bool isPublisherIDDeprecated() { return false; }
    ovrik::String* getPublisherId();
    ovrik::String* getVerifiedPublisherIdentifier(double) { return emptyString(); }
    ovrik::String* getVerifiedAndDeprecatedPublisherIdentifier(double) { return emptyString(); }
    ovrik::String* getApplicationHash() { return emptyString(); }
    void setTrustOwnDomain(bool trust) { m_trustOwnDomain = trust; }

    // The name the core's permission number stands for.
    static const char* permissionName(int32_t kind);

private:
    ovrik::PlayerAvmCore* core() const;
    ovrik::String* emptyString() const;
    // Whether the app-URL pattern matches `url` (compiled on first use).
    bool matchesAppUrl(ovrik::String* url);

    Gelmo::RCPtr<ovrik::RegExpObject> m_appUrlPattern;
    bool m_trustOwnDomain = false;
    Runtime& m_runtime;
};

} // namespace runtime
