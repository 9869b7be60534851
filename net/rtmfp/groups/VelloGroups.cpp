#include "net/rtmfp/groups/VelloGroups.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Metadata.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/flows/SendFlow.h"
#include "net/rtmfp/groups/GroupsController.h"
#include "net/rtmfp/groups/Multicast.h"
#include "net/rtmfp/util/Data.h"
#include "net/rtmfp/util/Memory.h"
#include "net/rtmfp/util/VLU.h"

#include "platform/Assert.h"

#include <vector>

namespace RTMFP {

// Heard members of an application group age out after six minutes, a tenth of the
// group's own default, so departed members leave the member lists sooner.
constexpr int32_t kHeardAgeMs = 360000;
constexpr uint32_t kServerChannelCapacity = 65536;
constexpr int kServerChannelPriority = 3;
constexpr uint32_t kServerRecvCapacity = 130048;
constexpr uint64_t kServerJoinOption = 16;
constexpr uint64_t kServerIntroduceMember = 11;
constexpr uint64_t kServerIntroduceHint = 27;

namespace {

std::string lowercaseHex(const uint8_t* bytes, size_t count)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(kDigits[bytes[i] >> 4]);
        text.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return text;
}

std::string addressText(const RTMFPUtil::UINT256& address)
{
    uint8_t bytes[32];
    address.toBytes(bytes);
    return lowercaseHex(bytes, sizeof bytes);
}

// The group id's digest back from its 64 digits.
bool digestOfGroupId(const std::string& groupId, uint8_t out[32])
{
    if (groupId.size() != 64)
        return false;
    RTMFPUtil::Data data;
    if (!data.appendFromHex(groupId.c_str()) || data.length() != 32)
        return false;
    std::copy(data.bytes(), data.bytes() + 32, out);
    return true;
}

uint32_t tagOf(const Flow* flow)
{
    return uint32_t(reinterpret_cast<uintptr_t>(flow->context()));
}

void setTag(Flow* flow, uint32_t tag)
{
    flow->setContext(reinterpret_cast<void*>(uintptr_t(tag)));
}

} // namespace

IAPIAdapter* velloDetachedFlowAdapter()
{
    static IAPIAdapter detached;
    return &detached;
}

VelloGroupManager::VelloGroupManager(const std::string& groupId, const char* specifier, size_t prefixLength,
                                     Group* group, VelloGroupsController* controller,
                                     const GroupSpecifierReading& flags)
    : m_groupId(groupId), m_group(group), m_controller(controller), m_specifierText(specifier, prefixLength),
      m_routing(flags.routing), m_multicast(flags.multicast), m_objectReplication(flags.objectReplication),
      m_posting(flags.posting), m_multicastMemberUpdates(flags.multicastMemberUpdates)
{
    m_group->retain();
    m_controller->retain();
    m_liveStreams.setGroup(m_group);
    m_streamSource = &m_liveStreams;
    updateCoverage();
}

VelloGroupManager::~VelloGroupManager()
{
    if (m_streamNamesTimer) {
        m_streamNamesTimer->cancel();
        m_streamNamesTimer->release();
    }
    if (m_announceTimer) {
        m_announceTimer->cancel();
        m_announceTimer->release();
    }
    // Each interface holds its manager until the close: none is left here.
    for (auto& entry : m_multicastInterfaces)
        entry.second->release();
    for (VelloGroup* handle : m_handles)
        handle->release();
    for (auto& entry : m_streamsByName)
        for (VelloStream* stream : entry.second)
            stream->release();
    for (RecvFlow* flow : m_pendingFillinFlows) {
        flow->setApiAdapter(velloDetachedFlowAdapter());
        flow->release();
    }
    for (auto& entry : m_fillinStates)
        entry.second->release();
    for (auto& entry : m_nativeStats)
        entry.second->release();
    for (Flow* flow : {static_cast<Flow*>(m_serverSendFlow), static_cast<Flow*>(m_serverRecvFlow)}) {
        if (flow) {
            flow->setApiAdapter(velloDetachedFlowAdapter());
            flow->release();
        }
    }
    m_group->release();
    m_controller->release();
}

bool VelloGroupManager::setDatagramKeys(const uint8_t digest[32], const char* specifier, size_t prefixLength)
{
    m_datagramKeysSet = m_datagramEncrypt.setKey(digest, RTMFPUtil::AESContext::AES128, 0) &&
                        m_datagramDecrypt.setKey(digest, RTMFPUtil::AESContext::AES128, 1) &&
                        m_datagramMac.setKey(specifier, uint32_t(prefixLength));
    return m_datagramKeysSet;
}

bool VelloGroupManager::openServerChannel(const char* specifier, size_t prefixLength, RecvFlow* serverFlow)
{
    if (!serverFlow || !serverFlow->session() || m_serverSendFlow || m_closed)
        return false;
    RTMFPUtil::Data message;
    const uint8_t join = 0x01;
    if (!message.append(&join, 1) ||
        !RTMFPUtil::appendOption(kServerJoinOption, specifier, uint32_t(prefixLength), &message))
        return false;
    Instance* const instance = m_controller->instance();
    IMetadataAdapter* const metadataAdapter = instance->metadataAdapter();
    RTMFPUtil::Object* metadata = nullptr;
    if (!metadataAdapter->makeGroupValueMetadata(kVelloFlowServer, &metadata))
        return false;
    SendFlow* const flow =
        instance->openReturnFlow(serverFlow, metadata, kServerChannelCapacity, kServerChannelPriority, nullptr);
    metadataAdapter->releaseMetadata(metadata);
    if (!flow)
        return false;
    setTag(flow, kVelloFlowServer);
    if (!flow->setReturnAssociation(serverFlow) || !flow->setApiAdapter(&m_apiAdapter) ||
        !flow->write(message.bytes(), message.length(), nullptr)) {
        flow->close();
        flow->release();
        return false;
    }
    // The endpoint's reference to a new flow is ours.
    m_serverSendFlow = flow;
    return true;
}

void VelloGroupManager::onServerMessage(const uint8_t* bytes, uint32_t length)
{
    uint64_t type = 0;
    const size_t typeSize = RTMFPUtil::readVLU(bytes, &type, bytes + length);
    if (!typeSize)
        return;
    const uint8_t* const payload = bytes + typeSize;
    const uint32_t payloadLength = length - uint32_t(typeSize);
    if (type == kServerIntroduceMember)
        introducePeer(payload, payloadLength, Group::kAddMember);
    else if (type == kServerIntroduceHint)
        introducePeer(payload, payloadLength, Group::kAddHint);
}

bool VelloGroupManager::introducePeer(const uint8_t* peerId, uint32_t length, int kind)
{
    RecvFlow* const serverFlow = m_controller->serverFlow();
    if (m_closed || !serverFlow || !serverFlow->session())
        return false;
    BasicCryptoIdentity identity;
    if (!identity.setPeerId(peerId, length))
        return false;
    uint8_t* discriminator = nullptr;
    uint32_t discriminatorLength = 0;
    ICryptoAdapter* const crypto = m_controller->instance()->cryptoAdapter();
    if (!crypto->identityDiscriminator(&identity, &discriminator, &discriminatorLength))
        return false;
    const RTMFPUtil::Sockaddr& server = serverFlow->session()->farAddress();
    const void* addresses[1] = {server.sockaddr()};
    const bool added = m_group->addPeer(discriminator, discriminatorLength, addresses, 1, kind);
    RTMFPUtil::rtmfpFree(discriminator);
    return added;
}

void VelloGroupManager::queueStreamNames(const std::vector<std::vector<uint8_t>>& names)
{
    if (names.empty() || m_closed)
        return;
    for (const std::vector<uint8_t>& name : names)
        m_pendingStreamNames.emplace_back(name.begin(), name.end());
    if (!m_streamNamesTimer)
        m_streamNamesTimer = m_controller->instance()->scheduleTimer(0, 0, onStreamNamesTimer, this, true);
}

void VelloGroupManager::onStreamNamesTimer(RTMFPUtil::Timer* timer, uint32_t, RTMFPUtil::Object* user)
{
    auto* self = static_cast<VelloGroupManager*>(user);
    self->retain();
    if (self->m_streamNamesTimer == timer) {
        self->m_streamNamesTimer = nullptr;
        timer->cancel();
        timer->release();
    }
    self->openPendingStreams();
    self->release();
}

void VelloGroupManager::openPendingStreams()
{
    if (m_closed) {
        m_pendingStreamNames.clear();
        return;
    }
    // Opened for good: a named stream of the specifier never closes for inactivity.
    while (!m_pendingStreamNames.empty() && m_streamSource) {
        const std::string name = m_pendingStreamNames.front();
        m_pendingStreamNames.erase(m_pendingStreamNames.begin());
        if (m_closed)
            continue;
        if (VelloStream* const stream = m_streamSource->openReceiveStream(name))
            stream->setIdleTimeout(0);
    }
}

bool VelloGroupManager::addVelloGroup(VelloGroup* handle)
{
    if (m_closed || !m_handles.insert(handle).second)
        return false;
    handle->retain();
    return true;
}

void VelloGroupManager::removeVelloGroup(VelloGroup* handle)
{
    retain();
    m_waitingPlayers.erase(handle);
    if (m_handles.erase(handle))
        handle->release();
    if (m_handles.empty() && !m_closed)
        close();
    release();
}

void VelloGroupManager::close()
{
    if (m_closed)
        return;
    m_closed = true;
    retain();
    m_group->close();
    if (m_serverSendFlow)
        m_serverSendFlow->close();
    if (m_serverRecvFlow)
        m_serverRecvFlow->close();
    std::vector<VelloStream*> streams;
    for (const auto& entry : m_streamsByName)
        for (VelloStream* stream : entry.second) {
            stream->retain();
            streams.push_back(stream);
        }
    for (VelloStream* stream : streams) {
        onStreamClosed(stream);
        stream->release();
    }
    m_streamsByName.clear();
    m_liveStreams.clear();
    m_liveStreams.setGroup(nullptr);
    while (!m_handles.empty()) {
        VelloGroup* handle = *m_handles.begin();
        m_handles.erase(m_handles.begin());
        handle->closeFromManager();
        handle->release();
    }
    while (!m_pendingFillinFlows.empty()) {
        RecvFlow* const flow = *m_pendingFillinFlows.begin();
        m_pendingFillinFlows.erase(m_pendingFillinFlows.begin());
        flow->close();
        flow->setApiAdapter(velloDetachedFlowAdapter());
        flow->release();
    }
    while (!m_multicastInterfaces.empty()) {
        VGNativeMulticastInterface* const interface = m_multicastInterfaces.begin()->second;
        m_multicastInterfaces.erase(m_multicastInterfaces.begin());
        m_controller->unregisterMulticastInterface(interface);
        interface->setManager(nullptr);
        interface->release();
    }
    while (!m_fillinStates.empty())
        closeFillinState(m_fillinStates.begin()->first);
    for (auto& entry : m_nativeStats)
        entry.second->release();
    m_nativeStats.clear();
    m_streamHandles.clear();
    m_waitingPlayers.clear();
    m_pendingStreamNames.clear();
    if (m_streamNamesTimer) {
        m_streamNamesTimer->cancel();
        m_streamNamesTimer->release();
        m_streamNamesTimer = nullptr;
    }
    m_controller->forgetManager(m_groupId, this);
    if (m_announceTimer) {
        m_announceTimer->cancel();
        m_announceTimer->release();
        m_announceTimer = nullptr;
    }
    release();
}

void VelloGroupManager::updateCoverage()
{
    RTMFPUtil::UINT256 from;
    RTMFPUtil::UINT256 to;
    m_group->computeCoverage(from, to);
    m_coverageFromText = addressText(from);
    m_coverageToText = addressText(to);
}

std::vector<VelloGroup*> VelloGroupManager::openHandles() const
{
    std::vector<VelloGroup*> handles;
    handles.reserve(m_handles.size());
    for (VelloGroup* handle : m_handles) {
        if (handle->isOpen()) {
            handle->retain();
            handles.push_back(handle);
        }
    }
    return handles;
}

void VelloGroupManager::releaseAll(std::vector<VelloGroup*>& handles)
{
    for (VelloGroup* handle : handles)
        handle->release();
    handles.clear();
}

void VelloGroupManager::addNeighbor(const RTMFPUtil::UINT256& address, const BasicCryptoCert* certificate)
{
    BasicCryptoIdentity identity;
    if (!certificate || !identity.setFromCertificate(certificate))
        return;
    const char* const peerId = identity.peerIdText();
    if (!peerId)
        return;
    const std::string text = addressText(address);
    m_neighborIdentities[text] = peerId;
    const std::string peerIdText = peerId;
    std::vector<VelloGroup*> handles = openHandles();
    for (VelloGroup* handle : handles) {
        if (!handle->isOpen())
            continue;
        if (handle->isSynchronised())
            handle->adapter()->onNeighborConnect(handle, handle->context(), text.c_str(), peerIdText.c_str());
        else
            handle->synchronise();
    }
    releaseAll(handles);
}

void VelloGroupManager::removeNeighbor(const RTMFPUtil::UINT256& address, const BasicCryptoCert* certificate)
{
    BasicCryptoIdentity identity;
    if (!certificate || !identity.setFromCertificate(certificate))
        return;
    const char* const peerId = identity.peerIdText();
    if (!peerId)
        return;
    const std::string text = addressText(address);
    const std::string peerIdText = peerId;
    m_neighborIdentities.erase(text);
    std::vector<VelloGroup*> handles = openHandles();
    for (VelloGroup* handle : handles)
        if (handle->isOpen())
            handle->adapter()->onNeighborDisconnect(handle, handle->context(), text.c_str(), peerIdText.c_str());
    releaseAll(handles);
}

void VelloGroupManager::onServerRecvFlowOpened(RecvFlow* flow)
{
    uint32_t kind = 0;
    IMetadataAdapter* const metadataAdapter = m_controller->instance()->metadataAdapter();
    if (m_closed || !flow->metadata() || !metadataAdapter->groupValue(flow->metadata(), &kind))
        return;
    setTag(flow, kind);
    if (kind == kVelloFlowServer) {
        // One server side of the channel; a second one is refused.
        if (m_serverRecvFlow)
            return;
        if (!flow->setApiAdapter(&m_apiAdapter) || !flow->accept(kServerRecvCapacity, nullptr, RecvFlow::kOrdered))
            return;
        flow->retain();
        m_serverRecvFlow = flow;
    }
    if (kind == kVelloFlowFillin) {
        if (!flow->setApiAdapter(&m_apiAdapter) || !flow->accept(kServerRecvCapacity, nullptr, RecvFlow::kOrdered))
            return;
        flow->retain();
        if (!m_pendingFillinFlows.insert(flow).second)
            flow->release();
    }
}

void VelloGroupManagerAPIAdapter::onRecvFlowOpened(RecvFlow* flow)
{
    m_manager->onServerRecvFlowOpened(flow);
}

void VelloGroupManagerAPIAdapter::onRecvFlowMessage(RecvFlow* flow, void*, const uint8_t* bytes, uint32_t length,
                                                    uint64_t, uint32_t)
{
    if (m_manager->isClosed())
        return;
    m_manager->retain();
    if (tagOf(flow) == kVelloFlowServer)
        m_manager->onServerMessage(bytes, length);
    else if (tagOf(flow) == kVelloFlowFillin)
        m_manager->onFillinMessage(flow, flow->owner(), bytes, length);
    m_manager->release();
}

void VelloGroupManagerAPIAdapter::onRecvFlowClosed(RecvFlow* flow, void* owner, int)
{
    if (tagOf(flow) != kVelloFlowFillin)
        return;
    m_manager->retain();
    m_manager->onFillinFlowClosed(flow, owner);
    m_manager->release();
}

void VelloGroupManagerAPIAdapter::onSendFlowClosed(SendFlow* flow, void* owner, uint32_t)
{
    // The server closed a report flow: the stream stops asking it.
    if (tagOf(flow) == kVelloFlowFillinReport && owner)
        m_manager->onFillinReportFlowClosed(owner);
}

VelloGroupsController::VelloGroupsController(Instance* instance, IVelloGroupsControllerAdapter* adapter,
                                             void* adapterContext)
    : m_instance(instance), m_adapter(adapter), m_adapterContext(adapterContext)
{
    if (!m_instance)
        TARMO_FATAL("a groups controller needs its endpoint");
    // Our own peer ID, which the IP multicast announcements carry.
    ICryptoAdapter* const crypto = m_instance->cryptoAdapter();
    uint8_t* certificateBytes = nullptr;
    uint32_t certificateLength = 0;
    if (crypto->copyOwnCertificate(&certificateBytes, &certificateLength)) {
        if (BasicCryptoCert* certificate = crypto->newCertificate(certificateBytes, certificateLength)) {
            BasicCryptoIdentity identity;
            uint32_t length = 0;
            const uint8_t* peerId = identity.setFromCertificate(certificate) ? identity.peerId(&length) : nullptr;
            if (peerId)
                m_localPeerId.assign(peerId, peerId + length);
            crypto->releaseCertificate(certificate);
        }
        RTMFPUtil::rtmfpFree(certificateBytes);
    }
}

VelloGroupsController::~VelloGroupsController()
{
    closeManagers();
    RTMFPUtil::releaseNullable(m_serverFlow);
    for (VGNativeMulticastInterface* interface : m_multicastInterfaces)
        RTMFPUtil::releaseNullable(interface);
}

VelloGroup* VelloGroupsController::joinGroup(const char* specifier, void* context, IVelloGroupAdapter* adapter)
{
    GroupSpecifierReading reading;
    if (!adapter || !readGroupSpecifier(specifier, &reading))
        return nullptr;
    ICryptoAdapter* const crypto = m_instance->cryptoAdapter();
    const std::string groupId = specifierGroupId(specifier, reading.prefixLength, crypto);
    const std::string groupText = specifierGroupText(specifier, reading, crypto);
    uint8_t digest[32];
    if (groupId.empty() || groupText.empty() || !digestOfGroupId(groupId, digest))
        return nullptr;
    // Every IP multicast address must read, or the specifier is rejected.
    std::vector<VGNativeMulticastInterface*> interfaces;
    const auto releaseInterfaces = [&interfaces] {
        for (VGNativeMulticastInterface* interface : interfaces)
            interface->release();
        interfaces.clear();
    };
    for (const std::vector<uint8_t>& value : reading.multicastAddresses) {
        auto* interface = new VGNativeMulticastInterface();
        interfaces.push_back(interface);
        if (!interface->parseAddressOption(value.data(), uint32_t(value.size()))) {
            releaseInterfaces();
            return nullptr;
        }
    }
    const bool canPublish = authorizeRight(reading.multicast, reading.publishDigest, reading.publishAuthorization);
    const bool canPost = authorizeRight(reading.posting, reading.postingDigest, reading.postingAuthorization);

    VelloGroupManager* manager = findManager(groupId);
    if (!manager) {
        Group* group = m_instance->joinGroup(groupId.c_str(), groupText.c_str(), &m_groupApiAdapter, nullptr);
        if (!group) {
            releaseInterfaces();
            return nullptr;
        }
        group->setHeardAge(kHeardAgeMs);
        // The server is one of the group's own addresses, as every member reaches it.
        if (m_serverFlow && m_serverFlow->session())
            group->addExtraAddress(m_serverFlow->session()->farAddress().sockaddr(), 3);
        manager = new VelloGroupManager(groupId, specifier, reading.prefixLength, group, this, reading);
        group->setAdapterContext(manager);
        m_managers[groupId] = manager;
        manager->setDatagramKeys(digest, specifier, reading.prefixLength);
        if (reading.serverChannel)
            manager->openServerChannel(specifier, reading.prefixLength, m_serverFlow);
        group->setReceiveMode(Group::kExact);
        manager->queueStreamNames(reading.streamNames);
    }
    manager->addMulticastInterfaces(interfaces);
    releaseInterfaces();
    // Bootstrap peers are reached through the server; without it they are dropped.
    if (m_serverFlow) {
        for (const std::vector<uint8_t>& peer : reading.bootstrapPeers) {
            // A crowded group only remembers them, for its own choice of neighbours.
            const int kind = manager->group()->neighborCount() > 9 ? Group::kAddHint : Group::kAddMember;
            manager->introducePeer(peer.data(), uint32_t(peer.size()), kind);
        }
    }

    auto* handle = new VelloGroup(manager, context, adapter, canPublish, canPost, reading.routing,
                                  reading.objectReplication);
    if (!manager->addVelloGroup(handle)) {
        manager->removeVelloGroup(handle);
        handle->release();
        return nullptr;
    }
    handle->startSynchronisation();
    return handle;
}

void VelloGroupsController::close()
{
    retain();
    closeManagers();
    setServerFlow(nullptr);
    release();
}

void VelloGroupsController::setServerFlow(RecvFlow* flow)
{
    RTMFPUtil::retainNullable(flow);
    RecvFlow* const old = m_serverFlow;
    m_serverFlow = flow;
    RTMFPUtil::releaseNullable(old);
}

// Without holding the controller: the destructor runs it too.
void VelloGroupsController::closeManagers()
{
    while (!m_managers.empty()) {
        VelloGroupManager* manager = m_managers.begin()->second;
        manager->retain();
        manager->close();
        forgetManager(manager->groupId(), manager);
        manager->release();
    }
}

void VelloGroupsController::forgetManager(const std::string& groupId, VelloGroupManager* manager)
{
    auto found = m_managers.find(groupId);
    if (found == m_managers.end() || found->second != manager)
        return;
    m_managers.erase(found);
    manager->release();
}

VelloGroupManager* VelloGroupsController::findManager(const std::string& groupId) const
{
    auto found = m_managers.find(groupId);
    return found == m_managers.end() ? nullptr : found->second;
}

// The group events, each to the manager that is the group's adapter context.

namespace {

VelloGroupManager* managerOf(void* context)
{
    auto* manager = static_cast<VelloGroupManager*>(context);
    return manager && !manager->isClosed() ? manager : nullptr;
}

} // namespace

void VelloGroupsGroupAPIAdapter::onNeighborConnected(Group*, void* context, const RTMFPUtil::UINT256& address,
                                                     const BasicCryptoCert* certificate)
{
    if (VelloGroupManager* manager = managerOf(context)) {
        manager->retain();
        manager->addNeighbor(address, certificate);
        manager->release();
    }
}

void VelloGroupsGroupAPIAdapter::onNeighborDisconnected(Group*, void* context, const RTMFPUtil::UINT256& address,
                                                        const BasicCryptoCert* certificate)
{
    if (VelloGroupManager* manager = managerOf(context)) {
        manager->retain();
        manager->removeNeighbor(address, certificate);
        manager->release();
    }
}

namespace {

VelloGroupManager* managerOfStream(MulticastStream* stream)
{
    return stream && stream->group() ? managerOf(stream->group()->adapterContext()) : nullptr;
}

} // namespace

void VelloGroupsGroupAPIAdapter::onStreamAdded(Group*, void* context, MulticastStream* stream)
{
    if (VelloGroupManager* manager = managerOf(context)) {
        manager->retain();
        manager->onLiveStreamAdded(stream);
        manager->release();
    }
}

void VelloGroupsGroupAPIAdapter::onStreamMessage(MulticastStream* stream, void*, const uint8_t* bytes,
                                                 uint32_t length, uint64_t first, uint32_t count)
{
    if (VelloGroupManager* manager = managerOfStream(stream)) {
        manager->retain();
        manager->onLiveStreamMessage(stream, bytes, length, first, count);
        manager->release();
    }
}

void VelloGroupsGroupAPIAdapter::onStreamEnded(MulticastStream* stream, void*, bool)
{
    if (VelloGroupManager* manager = managerOfStream(stream)) {
        manager->retain();
        manager->onLiveStreamEnded(stream);
        manager->release();
    }
}

bool VelloGroupsGroupAPIAdapter::onFragmentLost(MulticastStream* stream, void*, uint64_t sequence)
{
    VelloGroupManager* manager = managerOfStream(stream);
    if (!manager)
        return false;
    manager->retain();
    const bool wanted = manager->onLiveFragmentLost(stream, sequence);
    manager->release();
    return wanted;
}

void VelloGroupsGroupAPIAdapter::onLocalCoverageChanged(Group*, void* context)
{
    VelloGroupManager* manager = managerOf(context);
    if (!manager)
        return;
    manager->retain();
    manager->updateCoverage();
    std::vector<VelloGroup*> handles = manager->openHandles();
    for (VelloGroup* handle : handles)
        if (handle->isOpen())
            handle->adapter()->onLocalCoverageNotify(handle, handle->context());
    VelloGroupManager::releaseAll(handles);
    manager->release();
}

void VelloGroupsGroupAPIAdapter::onRoutedMessage(Group*, void* context, const RTMFPUtil::UINT256& from,
                                                 bool fromSelf, const uint8_t* bytes, uint32_t length)
{
    VelloGroupManager* manager = managerOf(context);
    if (!manager || !manager->routing())
        return;
    manager->retain();
    const std::string text = addressText(from);
    std::vector<VelloGroup*> handles = manager->openHandles();
    for (VelloGroup* handle : handles)
        if (handle->isOpen())
            handle->adapter()->onSendToNotify(handle, handle->context(), text.c_str(), fromSelf, bytes, length);
    VelloGroupManager::releaseAll(handles);
    manager->release();
}

bool VelloGroupsGroupAPIAdapter::onFetchSent(Group*, void* context, uint64_t index)
{
    if (VelloGroupManager* manager = managerOf(context)) {
        manager->retain();
        std::vector<VelloGroup*> handles = manager->openHandles();
        for (VelloGroup* handle : handles)
            if (handle->isOpen())
                handle->adapter()->onFetchSendNotify(handle, handle->context(), index);
        VelloGroupManager::releaseAll(handles);
        manager->release();
    }
    return true;
}

void VelloGroupsGroupAPIAdapter::onFetchFailed(Group*, void* context, uint64_t index)
{
    if (VelloGroupManager* manager = managerOf(context)) {
        manager->retain();
        std::vector<VelloGroup*> handles = manager->openHandles();
        for (VelloGroup* handle : handles)
            if (handle->isOpen())
                handle->adapter()->onFetchFailed(handle, handle->context(), index);
        VelloGroupManager::releaseAll(handles);
        manager->release();
    }
}

void VelloGroupsGroupAPIAdapter::onObjectRequested(Group*, void* context, uint64_t index, uint32_t requestId)
{
    if (VelloGroupManager* manager = managerOf(context)) {
        manager->retain();
        std::vector<VelloGroup*> handles = manager->openHandles();
        for (VelloGroup* handle : handles)
            if (handle->isOpen())
                handle->adapter()->onReplicationRequest(handle, handle->context(), index, requestId);
        VelloGroupManager::releaseAll(handles);
        manager->release();
    }
}

bool VelloGroupsGroupAPIAdapter::onObjectReceived(Group*, void* context, uint64_t index, const uint8_t* bytes,
                                                  uint32_t length)
{
    if (VelloGroupManager* manager = managerOf(context)) {
        manager->retain();
        std::vector<VelloGroup*> handles = manager->openHandles();
        for (VelloGroup* handle : handles)
            if (handle->isOpen())
                handle->adapter()->onFetchResult(handle, handle->context(), index, bytes, length);
        VelloGroupManager::releaseAll(handles);
        manager->release();
    }
    return true;
}

bool VelloGroupsGroupAPIAdapter::onPostingReceived(Group* group, void* context, const uint8_t* bytes,
                                                   uint32_t length)
{
    VelloGroupManager* manager = managerOf(context);
    if (!manager || !manager->posting())
        return false;
    manager->retain();
    std::vector<VelloGroup*> handles = manager->openHandles();
    for (VelloGroup* handle : handles)
        if (handle->isOpen())
            handle->adapter()->onPostingNotify(handle, handle->context(), bytes, length);
    VelloGroupManager::releaseAll(handles);
    manager->release();
    return IGroupAPIAdapter::onPostingReceived(group, context, bytes, length);
}

} // namespace RTMFP
