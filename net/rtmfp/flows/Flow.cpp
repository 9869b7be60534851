#include "net/rtmfp/flows/Flow.h"

#include "net/rtmfp/core/Session.h"

namespace RTMFP {

void Flow::RateCalculator::addBytes(uint64_t count, uint32_t now)
{
    const uint32_t elapsed = now - m_windowStart;
    if (elapsed > m_window) {
        // A window more than one window old says nothing about the present.
        if (elapsed > 2 * uint64_t(m_window)) {
            m_windowStart = now;
            m_lastRate = 0;
        } else {
            m_lastRate = rate(now);
            m_windowStart += m_window;
        }
        m_bytes = 0;
    }
    m_bytes += count;
}

double Flow::RateCalculator::rate(uint32_t now) const
{
    uint32_t elapsed = now - m_windowStart;
    if (elapsed == 0)
        elapsed = 1;
    const double window = m_window;
    const double e = elapsed;
    const double bytes = double(m_bytes);
    if (elapsed > 2 * uint64_t(m_window))
        return 0;
    if (elapsed > m_window)
        return (bytes / window * 1000) * ((2 * window - e) / window);
    return (1 - e / window) * m_lastRate + (bytes / e * 1000) * (e / window);
}

Flow::Flow(Instance* instance)
    : m_instance(instance)
    , m_apiAdapter(instance->apiAdapter())
    , m_rate(instance->currentTime())
{
}

Flow::~Flow()
{
    RTMFPUtil::releaseNullable(m_session);
}

void Flow::setSession(Session* session)
{
    RTMFPUtil::retainNullable(session);
    RTMFPUtil::releaseNullable(m_session);
    m_session = session;
}

bool Flow::setApiAdapter(IAPIAdapter* adapter)
{
    if (!adapter)
        return false;
    m_apiAdapter = adapter;
    return true;
}

void Flow::noteTransfer(uint64_t bytes, uint64_t delivered, uint64_t lost, uint32_t now)
{
    const uint32_t elapsed = now - m_rate.windowStart();
    const uint32_t window = m_rate.window();
    if (elapsed > window) {
        m_lastRatio = elapsed > 2 * uint64_t(window) ? idleRatio() : deliveryRatio(now);
        m_deliveredCount = 0;
        m_lostCount = 0;
    }
    m_rate.addBytes(bytes, now);
    m_byteTotal += bytes;
    m_deliveredCount += delivered;
    m_lostCount += lost;
}

double Flow::deliveryRatio(uint32_t now) const
{
    uint32_t elapsed = now - m_rate.windowStart();
    if (elapsed == 0)
        elapsed = 1;
    const uint32_t window = m_rate.window();
    const double idle = idleRatio();
    if (elapsed > 2 * uint64_t(window))
        return idle;
    const double ratio = m_lostCount == 0 ? 1.0 : double(m_deliveredCount) / double(m_deliveredCount + m_lostCount);
    const double w = window;
    const double e = elapsed;
    if (elapsed > window) {
        const double fade = (2 * w - e) / w;
        return (1 - fade) * idle + fade * ratio;
    }
    const double fill = e / w;
    return (1 - fill) * m_lastRatio + fill * ratio;
}

BasicCryptoCert* Flow::farCertificate() const
{
    if (!m_session || !m_session->farCertificate())
        return nullptr;
    return m_instance->cryptoAdapter()->copyCertificate(m_session->farCertificate());
}

uint32_t Flow::nearNonce(uint8_t* destination, uint32_t length) const
{
    if (!m_session)
        return 0;
    return m_instance->cryptoAdapter()->copyNearNonce(destination, length, m_session->key());
}

uint32_t Flow::farNonce(uint8_t* destination, uint32_t length) const
{
    if (!m_session)
        return 0;
    return m_instance->cryptoAdapter()->copyFarNonce(destination, length, m_session->key());
}

void Flow::setSessionRetransmitLimit(uint32_t ms)
{
    if (m_session)
        m_session->setRetransmitLimit(ms);
}

void Flow::setSessionKeepalivePeriod(uint32_t ms)
{
    if (m_session)
        m_session->setKeepalivePeriod(ms);
}

uint32_t Flow::sessionSmoothedRtt() const
{
    return m_session ? m_session->smoothedRtt() : 0;
}

uint32_t Flow::sessionRetransmitTimeout() const
{
    return m_session ? m_session->rto() : 0;
}

bool Flow::farAddress(void* destination, uint32_t* inOutLength) const
{
    if (!m_session || !inOutLength)
        return false;
    size_t length = *inOutLength;
    if (!m_session->farAddress().copySockaddr(destination, &length))
        return false;
    *inOutLength = uint32_t(length);
    return true;
}

} // namespace RTMFP
