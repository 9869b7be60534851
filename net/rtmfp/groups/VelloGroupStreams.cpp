// The manager's side of the group's multicast streams: receive streams filed by name,
// the handles attached to each, the stall timer's window, fill-in flows and the counts of
// what came by IP multicast.
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/groups/Casts.h"
#include "net/rtmfp/groups/Fillin.h"
#include "net/rtmfp/groups/VelloGroups.h"
#include "net/rtmfp/util/Memory.h"

namespace RTMFP {

// A played stream silent for its window and five seconds more lets its handles go.
constexpr uint32_t kStallMarginMs = 5000;

void VelloGroupManager::onStreamPublished(VelloStream* stream)
{
    if (!stream)
        return;
    const std::string* const name = stream->name();
    if (!name || !m_multicast) {
        stream->close();
        return;
    }
    retain();
    auto found = m_streamsByName.find(*name);
    const bool newName = found == m_streamsByName.end();
    std::set<VelloStream*>& streams = m_streamsByName[*name];
    if (streams.insert(stream).second) {
        stream->retain();
        m_streamHandles[stream];
        ++m_receiveStreamCount;
        auto* native = new NativeStats(m_controller->instance()->currentTime());
        auto previous = m_nativeStats.find(stream);
        if (previous != m_nativeStats.end())
            previous->second->release();
        m_nativeStats[stream] = native;
        if (newName && !m_closed) {
            const std::string text = *name;
            std::vector<VelloGroup*> handles = openHandles();
            for (VelloGroup* handle : handles) {
                if (!handle->isOpen())
                    continue;
                if (handle->isSynchronised())
                    handle->adapter()->onStreamPublishNotify(handle, handle->context(), text.c_str());
                else
                    handle->synchronise();
            }
            releaseAll(handles);
        }
    }
    release();
}

void VelloGroupManager::onStreamMessage(VelloStream* stream, const uint8_t* bytes, uint32_t length, uint64_t first,
                                        uint32_t count)
{
    if (!stream)
        return;
    retain();
    stream->retain();
    if (FillinState* const fillin = fillinState(stream); fillin && count)
        fillin->noteDelivered(first, count, length);
    auto entry = m_streamHandles.find(stream);
    const std::string* const name = stream->name();
    if (entry != m_streamHandles.end() && name) {
        if (!m_waitingPlayers.empty()) {
            const std::vector<VelloGroup*> waiting(m_waitingPlayers.begin(), m_waitingPlayers.end());
            for (VelloGroup* handle : waiting) {
                if (handle->attach(stream, *name)) {
                    m_streamHandles[stream].insert(handle);
                    m_waitingPlayers.erase(handle);
                }
            }
        }
        std::vector<VelloGroup*> handles;
        for (VelloGroup* handle : m_streamHandles[stream]) {
            handle->retain();
            handles.push_back(handle);
        }
        const uint32_t stall = stream->settings().windowDuration + kStallMarginMs;
        for (VelloGroup* handle : handles) {
            if (!handle->isOpen() || handle->playStream() != stream)
                continue;
            if (handle->m_resetPending) {
                handle->m_resetPending = false;
                handle->adapter()->onStreamReset(handle, handle->context());
                if (!handle->isOpen())
                    continue;
            }
            handle->adapter()->onStreamMessage(handle, handle->context(), bytes, length, first, count);
            if (handle->isOpen() && handle->playStream() == stream)
                handle->restartStallTimer(stall);
        }
        releaseAll(handles);
    }
    stream->release();
    release();
}

void VelloGroupManager::onStreamClosed(VelloStream* stream)
{
    if (!stream)
        return;
    retain();
    stream->retain();
    closeFillinState(stream);
    auto native = m_nativeStats.find(stream);
    if (native != m_nativeStats.end()) {
        native->second->release();
        m_nativeStats.erase(native);
    }
    const std::string* const name = stream->name();
    bool lastOfName = false;
    if (name) {
        auto found = m_streamsByName.find(*name);
        if (found != m_streamsByName.end() && found->second.erase(stream)) {
            --m_receiveStreamCount;
            stream->release();
            lastOfName = found->second.empty();
        }
    }
    // Every handle on it waits for a stream of its name again.
    const std::vector<VelloGroup*> all(m_handles.begin(), m_handles.end());
    for (VelloGroup* handle : all) {
        if (handle->playStream() != stream)
            continue;
        handle->retain();
        handle->m_playStream = nullptr;
        stream->release();
        handle->m_resetPending = true;
        if (handle->isOpen() && !m_closed)
            m_waitingPlayers.insert(handle);
        handle->cancelStallTimer();
        handle->release();
    }
    m_streamHandles.erase(stream);
    if (lastOfName) {
        const std::string text = *name;
        m_streamsByName.erase(text);
        if (!m_closed) {
            std::vector<VelloGroup*> handles = openHandles();
            for (VelloGroup* handle : handles)
                if (handle->isOpen())
                    handle->adapter()->onStreamUnpublishNotify(handle, handle->context(), text.c_str());
            releaseAll(handles);
        }
    }
    stream->release();
    release();
}

void VelloGroupManager::onLiveStreamAdded(MulticastStream* stream)
{
    if (m_closed || !stream || !stream->asRecvCast() || m_liveStreams.receiveStream(stream))
        return;
    auto* const live = new GroupVelloStream(stream);
    m_liveStreams.addReceiveStream(live);
    onStreamPublished(live);
    // Filed under its name: played, its messages in order. Else it was closed.
    if (m_streamHandles.count(live) && !m_closed)
        live->start();
    else
        m_liveStreams.forgetReceiveStream(live);
    live->release();
}

void VelloGroupManager::onLiveStreamMessage(MulticastStream* stream, const uint8_t* bytes, uint32_t length,
                                            uint64_t first, uint32_t count)
{
    if (GroupVelloStream* const live = m_liveStreams.receiveStream(stream))
        onStreamMessage(live, bytes, length, first, count);
}

void VelloGroupManager::onLiveStreamEnded(MulticastStream* stream)
{
    GroupVelloStream* const live = m_liveStreams.receiveStream(stream);
    if (!live)
        return;
    live->retain();
    onStreamClosed(live);
    m_liveStreams.forgetReceiveStream(live);
    live->release();
}

bool VelloGroupManager::onLiveFragmentLost(MulticastStream* stream, uint64_t sequence)
{
    GroupVelloStream* const live = m_liveStreams.receiveStream(stream);
    if (!live || !fillinState(live))
        return false;
    onFillinRequest(live, sequence);
    return true;
}

void VelloGroupManager::onFillinRequest(VelloStream* stream, uint64_t sequence)
{
    FillinState* const fillin = fillinState(stream);
    if (fillin && !fillin->requestFragment(sequence))
        stream->setFillinDelay(0);
}

FillinState* VelloGroupManager::fillinState(VelloStream* stream) const
{
    auto found = m_fillinStates.find(stream);
    return found == m_fillinStates.end() ? nullptr : found->second;
}

NativeStats* VelloGroupManager::nativeStats(VelloStream* stream) const
{
    auto found = m_nativeStats.find(stream);
    return found == m_nativeStats.end() ? nullptr : found->second;
}

bool VelloGroupManager::isAttached(VelloStream* stream, VelloGroup* handle) const
{
    auto found = m_streamHandles.find(stream);
    return found != m_streamHandles.end() && found->second.count(handle);
}

bool VelloGroupManager::addFillinState(FillinState* state)
{
    if (m_closed || m_fillinStates.count(state->stream()))
        return false;
    state->retain();
    m_fillinStates[state->stream()] = state;
    return true;
}

void VelloGroupManager::forgetPendingFillinFlow(RecvFlow* flow)
{
    // Still the manager's: a fill-in state takes it over or it is closed.
    if (m_pendingFillinFlows.erase(flow))
        flow->release();
}

void VelloGroupManager::closeFillinState(VelloStream* stream)
{
    auto found = m_fillinStates.find(stream);
    if (found == m_fillinStates.end())
        return;
    FillinState* const state = found->second;
    m_fillinStates.erase(found);
    state->close();
    state->release();
}

void VelloGroupManager::onFillinMessage(RecvFlow* flow, void* owner, const uint8_t* bytes, uint32_t length)
{
    if (owner) {
        static_cast<FillinState*>(owner)->onMessage(bytes, length);
        return;
    }
    // The first message names the stream.
    FillinState::open(this, flow, bytes, length);
}

void VelloGroupManager::onFillinFlowClosed(RecvFlow* flow, void* owner)
{
    if (!owner) {
        forgetPendingFillinFlow(flow);
        return;
    }
    auto* const state = static_cast<FillinState*>(owner);
    for (auto& entry : m_fillinStates) {
        if (entry.second == state) {
            closeFillinState(entry.first);
            return;
        }
    }
}

void VelloGroupManager::onFillinReportFlowClosed(void* owner)
{
    auto* const state = static_cast<FillinState*>(owner);
    for (auto& entry : m_fillinStates) {
        if (entry.second == state) {
            entry.first->setFillinDelay(0);
            return;
        }
    }
}

void VelloGroupManager::receiveNativeFragments(const std::string& name,
                                               const std::vector<std::pair<const uint8_t*, uint32_t>>& fragments)
{
    if (!m_streamSource || fragments.empty())
        return;
    VelloStream* const stream = m_streamSource->findReceiveStream(name);
    if (!stream)
        return;
    stream->retain();
    NativeStats* const native = nativeStats(stream);
    const uint32_t now = m_controller->instance()->currentTime();
    for (const auto& [bytes, length] : fragments) {
        uint64_t next = 0;
        stream->fragmentIntake(bytes, length, &next);
        if (native)
            native->addFragment(length, now);
    }
    stream->release();
}

} // namespace RTMFP
