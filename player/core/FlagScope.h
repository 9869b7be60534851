// A flag raised for the length of a scope and lowered on every way out of it, an
// exception's too: the re-entry guards and the "while this runs" flags of the player.
#pragma once

namespace vello {

class FlagScope {
public:
    // `on` false leaves the flag lowered for the scope (a flag raised only for some
    // callers).
    explicit FlagScope(bool& flag, bool on = true)
        : m_flag(flag)
    {
        m_flag = on;
    }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace vello
