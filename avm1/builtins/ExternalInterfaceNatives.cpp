#include "avm1/builtins/ExternalInterfaceNatives.h"

#include "player/core/CString.h"
#include "player/display/DisplayTimeline.h"
#include "player/host/CorePlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/script2/ScriptCalls.h"

#include <cstring>
#include <memory>
#include <utility>

namespace vello {

namespace {

constexpr uint32_t kExternalInterfaceFamily = 14;

enum : uint32_t {
    kInitJS = 0,
    kObjectID = 1,
    kAddCallback = 2,
    kEvalJS = 3,
    kCallOut = 4,
    kEscapeXML = 5,
    kUnescapeXML = 6,
    kQuoteScript = 7,
    kAvailable = 100,
};

// The first argument as text; empty without one.
std::string argumentText(const NativeCallInfo* call)
{
    if (call->m_argc < 1)
        return {};
    OwnedCString text(call->m_argv[0].toCString());
    return text.get() ? text.get() : "";
}

void setText(NativeCallInfo* call, CorePlayer& player, const std::optional<std::string>& text)
{
    if (text)
        call->m_result.setCString(player, text->c_str(), player.version().currentSwfVersion());
    else
        call->m_result.setNull();
}

// The escapes' results: null for an empty text up to SWF 8.
void setEscaped(NativeCallInfo* call, CorePlayer& player, const std::string& text)
{
    if (text.empty() && player.version().currentSwfVersion() <= 8)
        call->m_result.setNull();
    else
        setText(call, player, text);
}

bool addCallback(NativeCallInfo* call, CorePlayer& player, const SecurityContext* context)
{
    OutboundScriptingSecurityCheckerAS2 checker;
    if (!checker.check(player, context) || call->m_argc < 2)
        return false;
    const ScriptAtom function = call->m_argv[1].unboxed();
    if (function.tag() != ScriptAtom::kObject || !function.object())
        return false;
    std::string name = argumentText(call);
    if (name.empty())
        return false;
    auto record = std::make_unique<ExternalCallbackAS2>(player, std::move(name), context, function.object(),
                                                        call->m_thread);
    return externalInterfaceAddCallback(player, std::move(record), nullptr);
}

} // namespace

ExternalCallbackAS2::ExternalCallbackAS2(CorePlayer& player, std::string name, const SecurityContext* context,
                                         ScriptObject* target, ScriptThread* owner)
    : ExternalCallback(player, std::move(name), context)
    , m_owner(owner)
{
    m_target.assignObject(target);
}

ExternalCallbackAS2::~ExternalCallbackAS2()
{
    m_target.release();
}

std::optional<std::string> ExternalCallbackAS2::invoke(const char* request, ovrik::ScriptObject*)
{
    CorePlayer& owner = player();
    ScriptObject* const function = m_target.tag() == ScriptAtom::kObject ? m_target.object() : nullptr;
    if (!function)
        return std::nullopt;
    ScriptAtom argument;
    argument.setCString(owner, request ? request : "", owner.version().currentSwfVersion());
    const uint32_t depth = owner.stack().count();
    owner.stack().push(argument);
    SObject* const root = m_owner ? m_owner->rootObject : nullptr;
    ScriptObject* const self = root ? clipObjectOf(root) : nullptr;
    const ScriptAtom noName;
    if (owner.scriptCalls().callMethod(self, root, noName, 1, false, function, 0, false))
        owner.abortPendingActions(1);
    const ScriptAtom answer = owner.stack().count() > depth ? owner.stack().pop() : ScriptAtom();
    owner.stack().shrinkTo(depth);
    argument.release();
    // The stack holds its values uncounted.
    OwnedCString text(answer.toCString());
    return std::string(text.get() ? text.get() : "");
}

std::string escapeExternalXML(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescapeExternalXML(const std::string& text)
{
    static constexpr std::pair<const char*, char> kReferences[] = {
        {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}};
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        if (text[i] == '&') {
            for (const auto& [reference, character] : kReferences) {
                const size_t length = std::strlen(reference);
                if (text.compare(i, length, reference) == 0) {
                    out += character;
                    i += length;
                    matched = true;
                    break;
                }
            }
        }
        if (!matched)
            out += text[i++];
    }
    return out;
}

std::string quoteExternalScript(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

void externalInterfaceNatives(NativeCallInfo* call)
{
    CorePlayer& player = *static_cast<CorePlayer*>(call->m_player);
    const SecurityContext* const context = player.security().currentContext();
    OutboundScriptingSecurityCheckerAS2 checker;
    switch (call->m_index) {
    case kInitJS:
        externalInterfaceInitScript(player, context, checker);
        return;
    case kObjectID:
        setText(call, player, externalInterfaceObjectID(player, 0));
        return;
    case kAddCallback:
        call->m_result.setBoolean(addCallback(call, player, context));
        return;
    case kEvalJS:
    case kCallOut: {
        if (call->m_argc < 1)
            return;
        const std::string text = argumentText(call);
        setText(call, player,
                call->m_index == kEvalJS ? externalInterfaceEvalScript(player, context, text.c_str(), checker)
                                         : externalInterfaceCallOut(player, context, text.c_str(), checker));
        return;
    }
    case kEscapeXML:
        setEscaped(call, player, escapeExternalXML(argumentText(call)));
        return;
    case kUnescapeXML:
        setEscaped(call, player, unescapeExternalXML(argumentText(call)));
        return;
    case kQuoteScript:
        setEscaped(call, player, quoteExternalScript(argumentText(call)));
        return;
    case kAvailable:
        call->m_result.setBoolean(externalInterfaceAvailable(player));
        return;
    default:
        return;
    }
}

void installExternalInterfaceNatives()
{
    NativeDispatchTable::install(kExternalInterfaceFamily, &externalInterfaceNatives);
}

} // namespace vello
