// The data half of a session: the flows' chunks as they arrive, acknowledgement
// scheduling, packets filled with acknowledgements and flow data, and congestion control.
#include "net/rtmfp/core/Session.h"

#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/util/VLU.h"

#include <algorithm>

namespace RTMFP {

using RTMFPUtil::Object;
using RTMFPUtil::Timer;

namespace {

constexpr uint32_t kAckDelay = 200;
constexpr uint32_t kMinWindow = 3072;
constexpr uint32_t kMaxBurst = 5;
constexpr uint32_t kMaxGrowth = 1500;
// Option types below this one must be understood; above it they may be skipped.
constexpr uint64_t kFirstIgnorableOption = 0x2000;
constexpr uint64_t kReturnAssociationOption = 0x0a;

size_t readVLU(const uint8_t* at, const uint8_t* end, uint64_t* value)
{
    return at < end ? RTMFPUtil::readVLU(at, value, end) : 0;
}

} // namespace

int32_t Session::flightWeightOf(Object* element)
{
    return int32_t(static_cast<SendData*>(element)->flightWeight());
}

bool Session::answersTo(const uint8_t* epd, uint32_t length) const
{
    if (!epd || !length)
        return false;
    if (m_discriminator.size() == length && std::equal(epd, epd + length, m_discriminator.begin()))
        return true;
    return m_farCertificate
        && m_instance->cryptoAdapter()->discriminatorSelectsCertificate(epd, length, m_farCertificate);
}

int32_t Session::addSendFlow(SendFlow* flow)
{
    const int32_t id = m_sendFlows.append(flow);
    if (id > 0)
        flow->setFlowId(uint32_t(id));
    return id;
}

void Session::removeSendFlow(SendFlow* flow, uint32_t id)
{
    if (m_sendFlows.objectAt(int32_t(id)) != flow)
        return;
    for (auto& queue : m_sendQueues) {
        auto at = std::find(queue.begin(), queue.end(), flow);
        if (at != queue.end()) {
            queue.erase(at);
            flow->release();
        }
    }
    // The flow's fragments in flight leave with it.
    for (int32_t index = m_outstanding.nextIndex(0); index > 0;) {
        const int32_t next = m_outstanding.nextIndex(index);
        auto* data = static_cast<SendData*>(m_outstanding.objectAt(index));
        if (data->m_flow == flow) {
            data->m_inFlightId = -1;
            m_outstanding.removeAt(index);
        }
        index = next;
    }
    m_sendFlows.removeAt(int32_t(id));
}

SendFlow* Session::sendFlowAt(uint32_t id) const
{
    return id > 0x7fffffffu ? nullptr : static_cast<SendFlow*>(m_sendFlows.objectAt(int32_t(id)));
}

RecvFlow* Session::recvFlowAt(uint64_t id) const
{
    auto at = m_recvFlows.find(id);
    return at == m_recvFlows.end() ? nullptr : at->second;
}

void Session::removeRecvFlow(uint64_t id, RecvFlow* flow)
{
    auto at = m_recvFlows.find(id);
    if (at == m_recvFlows.end() || at->second != flow)
        return;
    m_recvFlows.erase(at);
    auto pending = std::find(m_ackFlows.begin(), m_ackFlows.end(), flow);
    if (pending != m_ackFlows.end()) {
        m_ackFlows.erase(pending);
        flow->release();
    }
    if (m_previousUserData == flow)
        m_previousUserData = nullptr;
    flow->release();
}

bool Session::addOutstanding(SendData* data)
{
    const int32_t index = m_outstanding.append(data);
    if (index <= 0)
        return false;
    data->m_inFlightId = index;
    return true;
}

void Session::removeOutstanding(SendData* data)
{
    if (!data->isInFlight())
        return;
    const int32_t index = data->m_inFlightId;
    data->m_inFlightId = -1;
    // The list may hold the last reference.
    data->retain();
    m_outstanding.removeAt(index);
    data->release();
}

void Session::queueFlow(SendFlow* flow, int priority)
{
    if (priority < 0 || priority > 7)
        return;
    auto& queue = m_sendQueues[priority];
    if (std::find(queue.begin(), queue.end(), flow) == queue.end()) {
        flow->retain();
        queue.push_back(flow);
    }
    if (m_congestionWindow > bytesInFlight() || (m_transmitBits & kMayExceedWindow))
        requestSendAll();
}

void Session::scheduleAck(RecvFlow* flow, bool now)
{
    if (flow && std::find(m_ackFlows.begin(), m_ackFlows.end(), flow) == m_ackFlows.end()) {
        flow->retain();
        m_ackFlows.push_back(flow);
    }
    if (now)
        m_transmitBits |= kAckNow;
    if (m_ackFlows.empty())
        return;
    if (m_transmitBits & kAckNow) {
        requestSend(3);
    } else if (!m_ackTimer) {
        m_lastAckTime = m_instance->currentTime() - 1;
        m_ackTimer = m_instance->scheduleTimer(kAckDelay, 0, onAckTimer, this, false);
    }
}

void Session::onAckTimer(Timer* timer, uint32_t now, Object* user)
{
    auto* self = static_cast<Session*>(user);
    if (now - self->m_lastAckTime < kAckDelay) {
        RTMFPUtil::rescheduleAfter(timer, self->m_lastAckTime + kAckDelay - now);
        return;
    }
    timer->cancel();
    timer->release();
    self->m_ackTimer = nullptr;
    if (!self->m_ackFlows.empty()) {
        self->m_transmitBits |= kAckNow;
        self->scheduleAck(nullptr, true);
    }
}

RecvFlow* Session::makeRecvFlow(uint64_t flowId, uint8_t flags, const uint8_t** at, const uint8_t* end)
{
    bool acceptable = true;
    const uint8_t* metadata = nullptr;
    uint32_t metadataLength = 0;
    bool hasReturn = false;
    uint64_t returnId = 0;
    if (flags & 0x80) {
        for (;;) {
            uint64_t length = 0;
            const size_t used = readVLU(*at, end, &length);
            if (!used || length > uint64_t(end - *at - used))
                return nullptr;
            const uint8_t* option = *at + used;
            *at = option + length;
            if (length == 0)
                break;
            uint64_t type = 0;
            const size_t typeLength = RTMFPUtil::readVLU(option, &type, option + length);
            if (!typeLength)
                return nullptr;
            const uint8_t* value = option + typeLength;
            const uint32_t valueLength = uint32_t(length - typeLength);
            if (type == 0) {
                metadata = value;
                metadataLength = valueLength;
            } else if (type == kReturnAssociationOption) {
                if (!RTMFPUtil::readVLU(value, &returnId, value + valueLength))
                    return nullptr;
                hasReturn = true;
            } else if (type < kFirstIgnorableOption) {
                acceptable = false;
            }
        }
    }
    IMetadataAdapter* adapter = m_instance->metadataAdapter();
    IAPIAdapter* api = m_instance->apiAdapter();
    Object* parsed = nullptr;
    if (acceptable && metadata && adapter && adapter->decode(metadata, metadataLength, &parsed)) {
        uint32_t group = 0;
        // Flows of the groups layer go to the groups controller; without one they are
        // refused.
        if (adapter->groupValue(parsed, &group)) {
            if (GroupsController* controller = m_instance->groupsController())
                api = controller;
            else
                acceptable = false;
        }
    }
    SendFlow* returnFlow = nullptr;
    if (hasReturn) {
        returnFlow = returnId > 0x7fffffffu ? nullptr : sendFlowAt(uint32_t(returnId));
        if (!returnFlow || !returnFlow->isOpen()) {
            acceptable = false;
            returnFlow = nullptr;
        } else {
            api = returnFlow->apiAdapter();
        }
    }
    auto* flow = new RecvFlow(this, flowId, returnFlow, parsed, parsed != nullptr);
    flow->setApiAdapter(api);
    m_recvFlows[flowId] = flow;
    addUser();
    if (!parsed || !acceptable)
        flow->close(0);
    else
        flow->announce();
    m_transmitBits |= kAckNow;
    return flow;
}

bool Session::onUserData(uint8_t type, const uint8_t* body, uint32_t length)
{
    if (m_state != kSessionOpen || length == 0)
        return false;
    const uint8_t* at = body;
    const uint8_t* end = body + length;
    const uint8_t flags = *at++;
    RecvFlow* flow = nullptr;
    uint64_t seq = 0;
    uint64_t fsn = 0;
    if (type == 0x10) {
        uint64_t flowId = 0;
        uint64_t offset = 0;
        size_t used = readVLU(at, end, &flowId);
        if (!used)
            return false;
        at += used;
        if (!(used = readVLU(at, end, &seq)))
            return false;
        at += used;
        if (!(used = readVLU(at, end, &offset)) || offset > seq)
            return false;
        at += used;
        fsn = seq - offset;
        flow = recvFlowAt(flowId);
        if (!flow) {
            flow = makeRecvFlow(flowId, flags, &at, end);
            if (!flow)
                return false;
        } else if (flags & 0x80) {
            // Options matter only to the chunk that makes the flow.
            for (;;) {
                uint64_t optionLength = 0;
                const size_t read = readVLU(at, end, &optionLength);
                if (!read || optionLength > uint64_t(end - at - read))
                    return false;
                at += read + optionLength;
                if (!optionLength)
                    break;
            }
        }
    } else {
        if (!m_previousUserData)
            return false;
        flow = m_previousUserData;
        seq = m_previousSeq + 1;
        fsn = m_previousFsn;
        if (flags & 0x80) {
            for (;;) {
                uint64_t optionLength = 0;
                const size_t read = readVLU(at, end, &optionLength);
                if (!read || optionLength > uint64_t(end - at - read))
                    return false;
                at += read + optionLength;
                if (!optionLength)
                    break;
            }
        }
    }
    m_previousUserData = flow;
    m_previousSeq = seq;
    m_previousFsn = fsn;
    m_userDataAccepted = true;
    flow->retain();
    if (flow->onUserData(at, uint32_t(end - at), flags, seq, fsn, m_instance->currentTime()))
        scheduleAck(flow, false);
    // A flow that left the session inside its own handling continues nothing.
    if (recvFlowAt(flow->flowId()) != flow)
        m_previousUserData = nullptr;
    flow->release();
    return true;
}

bool Session::onBufferProbe(const uint8_t* body, uint32_t length)
{
    if (m_state != kSessionOpen)
        return false;
    uint64_t flowId = 0;
    if (!readVLU(body, body + length, &flowId))
        return false;
    if (RecvFlow* flow = recvFlowAt(flowId)) {
        m_transmitBits |= kAckNow;
        scheduleAck(flow, true);
    }
    return true;
}

bool Session::onAckChunk(uint8_t type, const uint8_t* body, uint32_t length, uint64_t* highestTsn)
{
    if (m_state != kSessionOpen)
        return false;
    const uint8_t* at = body;
    const uint8_t* end = body + length;
    uint64_t flowId = 0;
    uint64_t blocks = 0;
    uint64_t cumulative = 0;
    size_t used = readVLU(at, end, &flowId);
    if (!used)
        return false;
    at += used;
    if (!(used = readVLU(at, end, &blocks)))
        return false;
    at += used;
    if (!(used = readVLU(at, end, &cumulative)))
        return false;
    at += used;
    SendFlow* flow = flowId > 0x7fffffffu ? nullptr : sendFlowAt(uint32_t(flowId));
    if (!flow)
        return true;
    const uint32_t window = SendFlow::windowForBlocks(blocks);
    flow->retain();
    const bool taken = flow->onAck(type, window, cumulative, at, end, highestTsn);
    flow->release();
    return taken;
}

bool Session::onFlowException(const uint8_t* body, uint32_t length)
{
    if (m_state != kSessionOpen)
        return false;
    uint64_t flowId = 0;
    uint64_t code = 0;
    const size_t used = readVLU(body, body + length, &flowId);
    if (!used || !readVLU(body + used, body + length, &code))
        return false;
    if (SendFlow* flow = flowId > 0x7fffffffu ? nullptr : sendFlowAt(uint32_t(flowId))) {
        flow->retain();
        flow->onException(uint32_t(code > 0xffffffffu ? 0xffffffffu : code));
        flow->release();
    }
    return true;
}

void Session::afterChunks(bool acknowledged, uint64_t highestTsn, uint32_t flightBefore)
{
    if (m_userDataAccepted) {
        // A second data packet before the acknowledgement went out: acknowledge now.
        if (!(m_transmitBits & kAckNow) && (m_transmitBits & kAckPending) && !m_ackFlows.empty()) {
            m_transmitBits |= kAckNow;
            scheduleAck(nullptr, true);
        }
        m_transmitBits |= kAckPending;
        if (m_transmitBits & kAckNow)
            scheduleAck(nullptr, true);
    }
    m_userDataAccepted = false;
    m_previousUserData = nullptr;
    if (acknowledged) {
        m_burstCount = 0;
        m_statusBits &= uint8_t(~kKeepaliveOut);
        onAcknowledged(highestTsn, flightBefore);
        m_statusBits &= uint8_t(~kRetransmitClock);
    }
}

void Session::onAcknowledged(uint64_t highestTsn, uint32_t flightBefore)
{
    bool loss = false;
    bool overtaken = false;
    for (int32_t index = m_outstanding.nextIndex(0); index > 0;) {
        auto* data = static_cast<SendData*>(m_outstanding.objectAt(index));
        if (data->m_tsn > highestTsn)
            break;
        const int32_t next = m_outstanding.nextIndex(index);
        overtaken = true;
        if (++data->m_nakCount >= 3) {
            SendFlow* flow = data->m_flow;
            data->retain();
            flow->retain();
            removeOutstanding(data);
            flow->onLost(data);
            flow->release();
            data->release();
            loss = true;
        }
        index = next;
    }
    if (loss)
        m_transmitBits |= kMayExceedWindow;
    if (!overtaken || loss)
        updateCongestionWindow(flightBefore, loss);
    requestSendAll();
    armRetransmitTimer();
}

void Session::updateCongestionWindow(uint32_t flightBefore, bool loss)
{
    if (loss) {
        const uint32_t threshold = (flightBefore > 67200 || sendsTimeCritical()) ? uint32_t(uint64_t(flightBefore) * 7 / 8)
                                                                                 : flightBefore / 2;
        m_slowStartThreshold = std::max(threshold, kMinWindow);
        m_congestionWindow = m_slowStartThreshold;
        m_ackedAccumulator = 0;
        return;
    }
    if (flightBefore < m_congestionWindow)
        return;
    const uint32_t inFlight = bytesInFlight();
    const uint32_t acked = flightBefore > inFlight ? flightBefore - inFlight : 0;
    const uint32_t now = m_instance->currentTime();
    const bool restricted = timeCriticalReverseRecent(now) || sendsTimeCritical()
        || m_instance->timeCriticalSenders() > 0;
    if (!restricted && m_congestionWindow < m_slowStartThreshold) {
        m_congestionWindow += std::min(acked, kMaxGrowth);
    } else {
        m_ackedAccumulator += acked;
        const uint32_t step = std::clamp<uint32_t>(m_congestionWindow / 16, 64, 4800);
        const uint32_t steps = m_ackedAccumulator / step;
        m_ackedAccumulator %= step;
        const uint64_t growth = uint64_t(steps) * (restricted ? 16 : 48);
        m_congestionWindow += uint32_t(std::min<uint64_t>(growth, kMaxGrowth));
    }
    m_congestionWindow = std::max(m_congestionWindow, kMinWindow);
}

void Session::onTimeout(uint32_t)
{
    const bool outstanding = m_outstanding.count() > 0;
    m_slowStartThreshold = std::max(m_slowStartThreshold, uint32_t(uint64_t(m_congestionWindow) * 3 / 4));
    m_ackedAccumulator = 0;
    m_burstCount = 0;
    m_congestionWindow = outstanding ? 1024 : kMinWindow;
    while (auto* data = static_cast<SendData*>(m_outstanding.firstObject())) {
        SendFlow* flow = data->m_flow;
        data->retain();
        flow->retain();
        removeOutstanding(data);
        flow->onLost(data);
        flow->release();
        data->release();
    }
}

bool Session::writeAcks()
{
    bool wrote = false;
    while (!m_ackFlows.empty()) {
        RecvFlow* flow = m_ackFlows.front();
        if (!flow->writeAckAndException())
            break;
        m_ackFlows.erase(m_ackFlows.begin());
        flow->release();
        wrote = true;
    }
    if (wrote)
        m_lastAckTime = m_instance->currentTime();
    return wrote;
}

int Session::sendPacket(int interfaceId, int platformToken, int priority)
{
    if (priority < 0 || priority > 7)
        return 0;
    auto& queue = m_sendQueues[priority];
    if (interfaceId != m_interfaceId || m_state != kSessionOpen) {
        for (SendFlow* flow : queue)
            flow->release();
        queue.clear();
        return 0;
    }
    // Flows may leave the session while they write.
    retain();
    const uint32_t now = m_instance->currentTime();
    PacketBuffer& packet = m_instance->packet();
    packet.beginPacket(m_packetLimit, false);
    bool wrote = false;
    const bool ackNow = m_transmitBits & kAckNow;
    if (ackNow)
        wrote = writeAcks();
    bool wroteData = false;
    if ((m_congestionWindow > bytesInFlight() || (m_transmitBits & kMayExceedWindow)) && m_burstCount <= kMaxBurst) {
        while (!queue.empty()) {
            SendFlow* flow = queue.front();
            flow->retain();
            const int answer = flow->transmit(now);
            if (answer == SendFlow::kNothingToSend) {
                if (!queue.empty() && queue.front() == flow) {
                    queue.pop_front();
                    flow->release();
                }
                flow->release();
                continue;
            }
            if (answer == SendFlow::kWrote) {
                if (!queue.empty() && queue.front() == flow) {
                    queue.pop_front();
                    queue.push_back(flow);
                }
                ++m_dataPacketCount;
                ++m_burstCount;
                m_transmitBits &= uint8_t(~kMayExceedWindow);
                wroteData = true;
            }
            flow->release();
            break;
        }
    }
    if (wroteData) {
        wrote = true;
        armRetransmitTimer();
    }
    if (wrote && !ackNow)
        writeAcks();
    if (m_ackFlows.empty())
        m_transmitBits &= uint8_t(~(kAckNow | kAckPending));
    int answer = 0;
    if (wrote) {
        answer = 2;
        if (prepareHeader(true) && packet.finishPacket(m_key, m_farSessionId, now)) {
            uint8_t address[32] = {};
            size_t addressLength = sizeof address;
            if (m_farAddress.copySockaddr(address, &addressLength))
                m_instance->platformAdapter()->sendPacket(packet.datagram(), packet.datagramLength(), address,
                                                          uint32_t(addressLength), platformToken);
        }
    }
    release();
    return answer;
}

void Session::closeFlows()
{
    retain();
    if (m_state == kSessionFailed)
        m_instance->notifyPendingFlowsOfFailure(this);
    if (m_state != kSessionOpen) {
        std::vector<RecvFlow*> receivers;
        for (auto& [id, flow] : m_recvFlows) {
            flow->retain();
            receivers.push_back(flow);
        }
        for (RecvFlow* flow : receivers) {
            flow->onSessionClosed();
            flow->release();
        }
        std::vector<SendFlow*> senders;
        for (int32_t index = m_sendFlows.nextIndex(0); index > 0; index = m_sendFlows.nextIndex(index)) {
            auto* flow = static_cast<SendFlow*>(m_sendFlows.objectAt(index));
            flow->retain();
            senders.push_back(flow);
        }
        for (SendFlow* flow : senders) {
            flow->fail();
            flow->release();
        }
    }
    release();
}

void Session::dropFlows()
{
    retain();
    for (auto& queue : m_sendQueues) {
        std::deque<SendFlow*> flows;
        flows.swap(queue);
        for (SendFlow* flow : flows)
            flow->release();
    }
    std::vector<RecvFlow*> pending;
    pending.swap(m_ackFlows);
    for (RecvFlow* flow : pending)
        flow->release();
    std::map<uint64_t, RecvFlow*> receivers;
    receivers.swap(m_recvFlows);
    for (auto& [id, flow] : receivers)
        flow->release();
    while (auto* data = static_cast<SendData*>(m_outstanding.firstObject())) {
        data->m_inFlightId = -1;
        m_outstanding.removeFirst();
    }
    m_sendFlows.removeAll();
    release();
}

void Session::notifyFlowsOfAddressChange()
{
    for (auto& [id, flow] : m_recvFlows)
        flow->notifyAddressChanged();
    for (int32_t index = m_sendFlows.nextIndex(0); index > 0; index = m_sendFlows.nextIndex(index))
        static_cast<SendFlow*>(m_sendFlows.objectAt(index))->notifyAddressChanged();
}

} // namespace RTMFP
