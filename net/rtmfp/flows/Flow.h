// The common base of the two directions of a flow: its endpoint, the session carrying it,
// the application adapter that hears about it, and its traffic statistics (a byte rate
// and a delivery ratio, both over the same sliding window). The session read-outs and
// settings let code above the stack tune a session without holding one.
#pragma once

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/util/Object.h"

#include <cstdint>

namespace RTMFP {

class Session;

class Flow : public RTMFPUtil::Object {
public:
    // A sliding-window byte-rate meter. The current window's rate is blended with the
    // previous window's so that the reading moves smoothly as a window fills, and a window
    // that ended without a successor fades to 0 over one more window.
    class RateCalculator : public RTMFPUtil::Object {
    public:
        explicit RateCalculator(uint32_t now)
            : m_windowStart(now)
        {
        }

        // 0 is kept as 1: the window is a divisor.
        void setWindow(uint32_t ms) { m_window = ms ? ms : 1; }
        uint32_t window() const { return m_window; }
        uint32_t windowStart() const { return m_windowStart; }
        void addBytes(uint64_t count, uint32_t now);
        // Bytes per second.
        double rate(uint32_t now) const;

    private:
        uint32_t m_window = 5000;
        uint32_t m_windowStart;
        uint64_t m_bytes = 0;
        double m_lastRate = 0;
    };

    ~Flow() override;

    virtual bool isOpen() const { return false; }
    virtual void close() {}
    // The ratio a window with no traffic stands for.
    virtual double idleRatio() const { return 1.0; }
    virtual void notifyAddressChanged() = 0;

    Instance* instance() const { return m_instance; }
    Session* session() const { return m_session; }
    void* context() const { return m_context; }
    void setContext(void* context) { m_context = context; }
    void* owner() const { return m_owner; }
    void setOwner(void* owner) { m_owner = owner; }
    IAPIAdapter* apiAdapter() const { return m_apiAdapter; }
    // False (and the adapter kept) for null.
    bool setApiAdapter(IAPIAdapter* adapter);
    void setRateWindow(uint32_t ms) { m_rate.setWindow(ms); }

    // The one entry through which both directions count their traffic.
    void noteTransfer(uint64_t bytes, uint64_t delivered, uint64_t lost, uint32_t now);
    double deliveryRatio(uint32_t now) const;
    double deliveryRatio() const { return deliveryRatio(m_instance->currentTime()); }
    double byteRate() const { return m_rate.rate(m_instance->currentTime()); }
    uint64_t byteTotal() const { return m_byteTotal; }

    // Without a session these answer 0, false or null and change nothing.
    // A copy the caller releases through the crypto adapter.
    BasicCryptoCert* farCertificate() const;
    // With a null destination the nonce's size.
    uint32_t nearNonce(uint8_t* destination, uint32_t length) const;
    uint32_t farNonce(uint8_t* destination, uint32_t length) const;
    void setSessionRetransmitLimit(uint32_t ms);
    void setSessionKeepalivePeriod(uint32_t ms);
    uint32_t sessionSmoothedRtt() const;
    uint32_t sessionRetransmitTimeout() const;
    // False when the address is empty or does not fit in *inOutLength.
    bool farAddress(void* destination, uint32_t* inOutLength) const;

protected:
    explicit Flow(Instance* instance);
    // Retains the new session and releases the old one.
    void setSession(Session* session);

    Instance* m_instance;
    Session* m_session = nullptr;
    void* m_context = nullptr;
    void* m_owner = nullptr;
    IAPIAdapter* m_apiAdapter;
    RateCalculator m_rate;
    uint64_t m_deliveredCount = 0;
    uint64_t m_lostCount = 0;
    double m_lastRatio = 1.0;
    uint64_t m_byteTotal = 0;
};

} // namespace RTMFP
