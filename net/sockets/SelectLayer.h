// A readiness wait over several members: one thread sleeps until a socket member has
// data, another thread signals a wake-up event, or a time-out passes. The wait set's
// members form a list the owner builds itself through their next links; the order of
// the list is the order of numbering and of the scan for the ready member. Its user is
// the peer-to-peer stack's network thread, which waits on its UDP sockets.
//
// The wait uses the system's poll rather than a 1,024-bit descriptor set, so members of
// any descriptor number take part.
#pragma once

#include <cstdint>

namespace vello {

class PlatformPrimitiveSocketTCP;
class PlatformPrimitiveSocketUDP;

class CoreSelectEventBase {
public:
    CoreSelectEventBase() = default;
    CoreSelectEventBase(const CoreSelectEventBase&) = delete;
    CoreSelectEventBase& operator=(const CoreSelectEventBase&) = delete;
    virtual ~CoreSelectEventBase() = default;

    virtual bool isEvent() const = 0;
    // The wait found the member ready: an event takes one byte of its pipe.
    virtual bool onReady() = 0;
    // Any thread: wakes a wait on this event.
    virtual bool signal() = 0;
    // The descriptor the wait watches; negative: the member takes no part.
    virtual int waitDescriptor() const = 0;

    CoreSelectEventBase* next = nullptr;
    // Written by every wait: members that take part carry distinct numbers from 1, a
    // member without a descriptor the number of the next one that has one.
    int number = 0;
};

class CoreSelectEvent : public CoreSelectEventBase {
public:
    bool isEvent() const final { return true; }
};

class CoreSelectSocket : public CoreSelectEventBase {
public:
    bool isEvent() const final { return false; }
    bool onReady() final { return true; }
    bool signal() final { return false; }
    virtual void setSocket(PlatformPrimitiveSocketUDP* socket) = 0;
    virtual void setSocket(PlatformPrimitiveSocketTCP* socket) = 0;
};

// A wake-up event over a pipe: each signal writes one byte, each report reads one, so an
// event signalled k times is reported by k waits.
class PlatformSelectEvent final : public CoreSelectEvent {
public:
    // The flag has no effect. Without a pipe both ends stay 0, and the event takes no
    // part in waits and signals nothing (descriptor 0 is the process's input).
    explicit PlatformSelectEvent(bool flag = false);
    ~PlatformSelectEvent() override;

    bool onReady() override;
    bool signal() override;
    int waitDescriptor() const override { return m_readEnd > 0 ? m_readEnd : -1; }

    int readEnd() const { return m_readEnd; }
    int writeEnd() const { return m_writeEnd; }

private:
    int m_readEnd = 0;
    int m_writeEnd = 0;
};

// A member bound to one primitive socket, not owned.
class PlatformSelectSocket final : public CoreSelectSocket {
public:
    void setSocket(PlatformPrimitiveSocketUDP* socket) override;
    void setSocket(PlatformPrimitiveSocketTCP* socket) override;
    int waitDescriptor() const override;

private:
    PlatformPrimitiveSocketUDP* m_udp = nullptr;
    PlatformPrimitiveSocketTCP* m_tcp = nullptr;
};

class CoreSelect {
public:
    CoreSelect() = default;
    CoreSelect(const CoreSelect&) = delete;
    CoreSelect& operator=(const CoreSelect&) = delete;
    virtual ~CoreSelect() = default;
    // The number of the ready member, or 0 on time-out (error false) or failure (true).
    virtual int wait(uint32_t timeoutMs, bool& error) = 0;

    // The members are not owned.
    CoreSelectEventBase* first = nullptr;
};

class PlatformSelect final : public CoreSelect {
public:
    // Numbers the members, waits (an interruption by a signal waits again) and asks the
    // first ready member in list order: one member per wait, the others stay readable.
    int wait(uint32_t timeoutMs, bool& error) override;
};

} // namespace vello
