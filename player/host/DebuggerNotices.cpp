// The player's notices to an attached debugger.
#include "player/host/DebuggerNotices.h"

#include "player/objects/ObjectHost.h"
#include "player/objects/ScriptStandIns.h"

namespace vello {

void DebuggerNotices::debuggerNotice(int32_t value, const char* first, const char* second, const DebuggerRect* rect,
                                     std::optional<bool> flag)
{
    PlayerDebugger* const debugger = m_host.debugger();
    if (!debugger)
        return;
    PlayerDebugger::Message message;
    message.kind = kDebuggerNoticeKind;
    message.value = value;
    // Each argument counts only after all the ones before it.
    if (first) {
        message.first = first;
        ++message.count;
        if (second) {
            message.second = second;
            ++message.count;
            if (rect) {
                message.rect = *rect;
                ++message.count;
                if (flag) {
                    message.flag = *flag;
                    ++message.count;
                }
            }
        }
    }
    debugger->message(message);
}

} // namespace vello
