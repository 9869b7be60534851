// The older engine's ExternalInterface family (id 14 of the native table) over the
// player's shared services (player/host/ExternalInterfaceServices.h), and its callback:
// a registered function the container may call with a request text, run on the timeline
// whose code registered it and removed when that timeline goes.
#pragma once

#include "player/host/ExternalInterfaceServices.h"
#include "player/objects/ScriptAtom.h"

#include <optional>
#include <string>

namespace vello {

struct NativeCallInfo;
class ScriptObject;
class ScriptThread;

// An older-engine function registered for the container. It holds the function
// (counted) and names its owner timeline, which it does not keep alive.
class ExternalCallbackAS2 final : public ExternalCallback {
public:
    ExternalCallbackAS2(CorePlayer& player, std::string name, const SecurityContext* context, ScriptObject* target,
                        ScriptThread* owner);
    ~ExternalCallbackAS2() override;

    // The function called with the request as its one string argument on the owner
    // timeline; its answer as text (an abort abandons the pending actions first).
    std::optional<std::string> invoke(const char* request, ovrik::ScriptObject* arguments) override;
    const ScriptThread* ownerTimeline() const override { return m_owner; }

private:
    ScriptAtom m_target;
    ScriptThread* m_owner;
};

// Id 14, by method index: 0 _initJS, 1 objectID, 2 _addCallback, 3 _evalJS, 4 _callOut,
// 5 _escapeXML, 6 the reverse of it, 7 the script-text quoting, 100 available; any other
// index nothing.
void externalInterfaceNatives(NativeCallInfo* call);

// The texts of indexes 5, 6 and 7.
std::string escapeExternalXML(const std::string& text);
// One pass: "&amp;" followed by "lt;" gives "&lt;", not "<"; unknown references stay.
std::string unescapeExternalXML(const std::string& text);
// Double quotes, line feeds and carriage returns get a backslash; backslashes stay.
std::string quoteExternalScript(const std::string& text);

void installExternalInterfaceNatives();

} // namespace vello
