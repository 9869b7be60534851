#include "net/rtmfp/groups/Fillin.h"

#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/groups/VelloStreams.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"

namespace RTMFP {

constexpr uint32_t kReportFlowCapacity = 65536;
constexpr int kReportFlowPriority = 1;
// A missing fragment waits two seconds for the neighbours before the server is asked;
// a request not sent, or not delivered, within two seconds is of no more use.
constexpr uint32_t kFillinDelayMs = 2000;
constexpr uint32_t kRequestLimits[2] = {2000, 2000};

FillinState::FillinState(VelloGroupManager* manager, VelloStream* stream, RecvFlow* flow)
    : m_manager(manager), m_stream(stream), m_recvFlow(flow)
{
    m_stream->retain();
    m_recvFlow->retain();
}

FillinState::~FillinState()
{
    close();
    m_stream->release();
    // The flows may report on after their state and its manager are gone.
    m_recvFlow->setOwner(nullptr);
    m_recvFlow->setApiAdapter(velloDetachedFlowAdapter());
    m_recvFlow->release();
    if (m_sendFlow) {
        m_sendFlow->setOwner(nullptr);
        m_sendFlow->setApiAdapter(velloDetachedFlowAdapter());
        m_sendFlow->release();
    }
}

FillinState* FillinState::open(VelloGroupManager* manager, RecvFlow* flow, const uint8_t* name, uint32_t length)
{
    flow->retain();
    manager->forgetPendingFillinFlow(flow);
    IVelloStreamSource* const source = manager->streamSource();
    VelloStream* const stream =
        source ? source->openReceiveStream(std::string(reinterpret_cast<const char*>(name), length)) : nullptr;
    if (!stream || manager->isClosed() || manager->fillinState(stream)) {
        flow->close();
        flow->setApiAdapter(velloDetachedFlowAdapter());
        flow->release();
        return nullptr;
    }
    auto* state = new FillinState(manager, stream, flow);
    flow->setOwner(state);
    flow->setDeliveryMode(RecvFlow::kAsComplete);
    if (!manager->addFillinState(state)) {
        state->close();
        state->release();
        flow->release();
        return nullptr;
    }
    stream->setFillinDelay(kFillinDelayMs);
    state->release(); // the manager's table holds it
    flow->release();
    return state;
}

void FillinState::onMessage(const uint8_t* bytes, uint32_t length)
{
    uint64_t type = 0;
    const uint8_t* const end = bytes + length;
    const size_t typeSize = RTMFPUtil::readVLU(bytes, &type, end);
    if (!typeSize || m_closed)
        return;
    const uint8_t* const rest = bytes + typeSize;
    const uint32_t restLength = uint32_t(end - rest);
    retain();
    switch (type) {
    case kFillinHeld: {
        uint64_t sequence = 0;
        if (RTMFPUtil::readVLU(rest, &sequence, end))
            m_stream->announceAvailable(sequence);
        break;
    }
    case kFillinReport:
        sendReport();
        break;
    case kFillinFragment: {
        uint64_t next = 0;
        const int result = m_stream->fragmentIntake(rest, restLength, &next);
        if (result == 0) {
            ++m_fillinFragments;
            m_fillinBytes += restLength;
        } else if (result == 1 && ensureSendFlow()) {
            RTMFPUtil::Data message;
            if (RTMFPUtil::appendVLU(kFillinNotUseful, &message) && RTMFPUtil::appendVLU(next, &message))
                m_sendFlow->write(message.bytes(), message.length(), nullptr);
        }
        break;
    }
    default:
        break;
    }
    release();
}

bool FillinState::ensureSendFlow()
{
    if (m_sendFlow)
        return m_sendFlow->isOpen();
    if (m_closed || !m_recvFlow->session())
        return false;
    Instance* const instance = m_recvFlow->instance();
    IMetadataAdapter* const metadataAdapter = instance->metadataAdapter();
    RTMFPUtil::Object* metadata = nullptr;
    if (!metadataAdapter->makeGroupValueMetadata(kVelloFlowFillinReport, &metadata))
        return false;
    SendFlow* const flow = instance->openReturnFlow(m_recvFlow, metadata, kReportFlowCapacity, kReportFlowPriority,
                                                    this);
    metadataAdapter->releaseMetadata(metadata);
    if (!flow)
        return false;
    // The endpoint's reference to a new flow is ours.
    m_sendFlow = flow;
    flow->setContext(reinterpret_cast<void*>(uintptr_t(kVelloFlowFillinReport)));
    return flow->setReturnAssociation(m_recvFlow) && flow->setApiAdapter(m_recvFlow->apiAdapter());
}

bool FillinState::requestFragment(uint64_t sequence)
{
    if (!ensureSendFlow())
        return false;
    RTMFPUtil::Data message;
    return RTMFPUtil::appendVLU(kFillinRequest, &message) && RTMFPUtil::appendVLU(sequence, &message) &&
           m_sendFlow->write(message.bytes(), message.length(), kRequestLimits);
}

bool FillinState::sendReport()
{
    RTMFPUtil::Data message;
    const auto option = [&message](uint64_t type, uint64_t value) {
        uint8_t vlu[RTMFPUtil::kMaxVLUSize];
        const size_t length = RTMFPUtil::writeVLU(value, vlu);
        return RTMFPUtil::appendOption(type, vlu, uint32_t(length), &message);
    };
    bool built = RTMFPUtil::appendVLU(kFillinReport, &message);
    if (NativeStats* const native = m_manager->nativeStats(m_stream))
        built = built && option(13, native->fragments()) && option(14, native->bytes());
    if (!built || !ensureSendFlow())
        return false;
    VelloStreamCounters counters;
    m_stream->counters(&counters);
    built = option(0, m_highestDelivered) && option(1, m_deliveredFragments) && option(2, m_deliveredBytes) &&
            option(3, m_fillinFragments) && option(4, m_fillinBytes) && option(5, counters.fragmentsPushedToPeers) &&
            option(6, counters.bytesPushedToPeers) && option(7, counters.fragmentsRequestedByPeers) &&
            option(8, counters.bytesRequestedByPeers) && option(9, counters.fragmentsPushedFromPeers) &&
            option(10, counters.bytesPushedFromPeers) && option(11, counters.fragmentsRequestedFromPeers) &&
            option(12, counters.bytesRequestedFromPeers);
    return built && m_sendFlow->write(message.bytes(), message.length(), nullptr);
}

void FillinState::close()
{
    if (m_closed)
        return;
    retain();
    m_recvFlow->setOwner(nullptr);
    m_recvFlow->close();
    if (m_sendFlow) {
        sendReport();
        m_sendFlow->close();
    }
    m_closed = true;
    release();
}

void FillinState::noteDelivered(uint64_t first, uint32_t count, uint32_t length)
{
    m_deliveredFragments += count;
    m_deliveredBytes += length;
    const uint64_t last = first + count - 1;
    if (last > m_highestDelivered)
        m_highestDelivered = last;
}

} // namespace RTMFP
