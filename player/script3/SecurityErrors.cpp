// The SecurityError of a refused access: the security decisions answer with a reason code,
// and the toplevel turns it into the error the running code receives, with the API, the
// calling content's URL and the target's in its message.
#include "player/core/CString.h"
#include "net/http/security/PlayerSecurity.h"
#include "player/script3/PlayerAvmCore.h"
#include "player/script3/PlayerToplevel.h"
#include "player/script3/Script3Host.h"

#include "net/http/UrlResolution.h"
#include "vm/builtins/ErrorClass.h"
#include "vm/core/PlayerErrorMessages.h"


namespace ovrik {

namespace {

// What goes into a message's "%1" to "%3".
enum class ReasonArgument : uint8_t { None, Api, Caller, Target, NetworkingMode, TargetPort, TargetProtocol };

struct Reason {
    int32_t code;
    int32_t errorId;
    ReasonArgument arguments[3];
};

using A = ReasonArgument;
constexpr Reason kReasons[] = {
    {2, errors::kSandboxAccessDenied, {A::Api, A::Caller, A::Target}},
    {3, errors::kSandboxAccessDeniedPolicyFileUnchecked, {A::Api, A::Caller, A::Target}},
    {4, errors::kSandboxAccessDeniedNoPolicyFile, {A::Api, A::Caller, A::Target}},
    {5, errors::kLocalResourceDenied, {A::Caller, A::Target, A::None}},
    {6, errors::kLocalFileInternetDenied, {A::Caller, A::Target, A::None}},
    {7, errors::kForbiddenProtocol, {A::Target, A::None, A::None}},
    {8, errors::kSandboxNetworkingDenied, {A::Caller, A::Api, A::NetworkingMode}},
    {9, errors::kPortProtocolDenied, {A::TargetPort, A::TargetProtocol, A::Caller}},
    {10, errors::kBrowserScriptingDenied, {A::Api, A::Target, A::Caller}},
    {11, errors::kUserInteractionRequired, {A::None, A::None, A::None}},
};

// The protocol a port refusal names, by the target's prefix (ASCII case ignored).
const char* protocolName(const char* url)
{
    if (vello::skipPrefixNoCase(url, "http:"))
        return "http";
    if (vello::skipPrefixNoCase(url, "https:"))
        return "https";
    if (vello::skipPrefixNoCase(url, "ftp:"))
        return "ftp";
    return "<unknown>";
}

} // namespace

void PlayerToplevel::throwSecurityErrorForReason(int32_t code, const char* api, const char* callerUrl,
                                                 const char* targetUrl)
{
    const Reason* reason = nullptr;
    for (const Reason& row : kReasons) {
        if (row.code == code)
            reason = &row;
    }
    if (!reason)
        return;
    AvmCore* core = this->core();
    const char* const target = targetUrl ? targetUrl : "";
    auto text = [&](ReasonArgument argument) -> String* {
        switch (argument) {
        case A::None:
            return nullptr;
        case A::Api:
            return core->newStringUTF8OrEmpty(api);
        case A::Caller:
            return core->newStringUTF8OrEmpty(callerUrl);
        case A::Target:
            return core->newStringUTF8OrEmpty(target);
        case A::NetworkingMode: {
            const vello::Script3Host* player = playerCore()->player();
            return core->newStringUTF8OrEmpty(player ? player->security().allowNetworkingName() : "");
        }
        case A::TargetPort: {
            vello::UrlResolution url;
            url.setUrl(target, vello::UrlResolution::kUtf8Mode, false);
            return core->doubleToString(url.m_port);
        }
        case A::TargetProtocol:
            return core->newStringLatin1(protocolName(target));
        }
        return nullptr;
    };
    String* const first = text(reason->arguments[0]);
    String* const second = text(reason->arguments[1]);
    String* const third = text(reason->arguments[2]);
    ErrorClass::throwError(securityErrorClass(), reason->errorId, first, second, third);
}

} // namespace ovrik
