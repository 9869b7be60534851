// The player's notices to an attached debugger: a message of kind 3 with a value and, in
// order, the further arguments given. Nothing without a debugger. Reached through
// `CorePlayer::debuggerNotices()`.
#pragma once

#include <cstdint>
#include <optional>

namespace vello {

class ObjectHost;
struct DebuggerRect;

class DebuggerNotices {
public:
    // The debugger is the one the object kernel's host has attached at the time.
    explicit DebuggerNotices(ObjectHost& host)
        : m_host(host)
    {
    }
    DebuggerNotices(const DebuggerNotices&) = delete;
    DebuggerNotices& operator=(const DebuggerNotices&) = delete;

    // Tells an attached debugger a message of kind 3 with `value` and, in order, the
    // further arguments up to the first one missing.
    void debuggerNotice(int32_t value, const char* first = nullptr, const char* second = nullptr,
                        const DebuggerRect* rect = nullptr, std::optional<bool> flag = std::nullopt);
    static constexpr int kDebuggerNoticeKind = 3;

private:
    ObjectHost& m_host;
};

} // namespace vello
