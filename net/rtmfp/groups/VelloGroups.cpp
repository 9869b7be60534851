#include "net/rtmfp/groups/VelloGroups.h"

#include "net/rtmfp/core/BasicCrypto.h"
#include "net/rtmfp/core/Instance.h"
#include "net/rtmfp/core/Session.h"
#include "net/rtmfp/flows/RecvFlow.h"
#include "net/rtmfp/util/Memory.h"

#include "platform/Assert.h"

#include <vector>

namespace RTMFP {

// Heard members of an application group age out after six minutes, a tenth of the
// group's own default, so departed members leave the member lists sooner.
constexpr int32_t kHeardAgeMs = 360000;

VelloGroupManager::VelloGroupManager(const std::string& groupId, const char* specifier, size_t prefixLength,
                                     Group* group, VelloGroupsController* controller,
                                     const GroupSpecifierReading& flags)
    : m_groupId(groupId), m_group(group), m_controller(controller), m_specifierText(specifier, prefixLength),
      m_routing(flags.routing), m_multicast(flags.multicast), m_objectReplication(flags.objectReplication),
      m_posting(flags.posting), m_multicastMemberUpdates(flags.multicastMemberUpdates)
{
    m_group->retain();
    m_controller->retain();
}

VelloGroupManager::~VelloGroupManager()
{
    for (VelloGroup* handle : m_handles)
        handle->release();
    m_group->release();
    m_controller->release();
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
    while (!m_handles.empty()) {
        VelloGroup* handle = *m_handles.begin();
        m_handles.erase(m_handles.begin());
        handle->closeFromManager();
        handle->release();
    }
    m_controller->forgetManager(m_groupId, this);
    release();
}

VelloGroup::VelloGroup(VelloGroupManager* manager, void* context, IVelloGroupAdapter* adapter, bool canPublish,
                       bool canPost, bool routing, bool objectReplication)
    : m_manager(manager), m_context(context), m_adapter(adapter), m_canPublish(canPublish), m_canPost(canPost),
      m_routing(routing), m_objectReplication(objectReplication)
{
    m_manager->retain();
}

VelloGroup::~VelloGroup()
{
    m_manager->release();
}

void VelloGroup::close()
{
    if (m_closed)
        return;
    m_closed = true;
    retain();
    m_manager->removeVelloGroup(this);
    release();
}

VelloGroupsController::VelloGroupsController(Instance* instance) : m_instance(instance)
{
    if (!m_instance)
        TARMO_FATAL("a groups controller needs its endpoint");
}

VelloGroupsController::~VelloGroupsController()
{
    closeManagers();
    RTMFPUtil::releaseNullable(m_serverFlow);
}

VelloGroup* VelloGroupsController::joinGroup(const char* specifier, void* context, IVelloGroupAdapter* adapter)
{
    GroupSpecifierReading reading;
    if (!adapter || !readGroupSpecifier(specifier, &reading))
        return nullptr;
    ICryptoAdapter* const crypto = m_instance->cryptoAdapter();
    const std::string groupId = specifierGroupId(specifier, reading.prefixLength, crypto);
    const std::string groupText = specifierGroupText(specifier, reading, crypto);
    if (groupId.empty() || groupText.empty())
        return nullptr;
    const bool canPublish = authorizeRight(reading.multicast, reading.publishDigest, reading.publishAuthorization);
    const bool canPost = authorizeRight(reading.posting, reading.postingDigest, reading.postingAuthorization);

    VelloGroupManager* manager = findManager(groupId);
    if (!manager) {
        Group* group = m_instance->joinGroup(groupId.c_str(), groupText.c_str(), &m_groupApiAdapter, nullptr);
        if (!group)
            return nullptr;
        group->setHeardAge(kHeardAgeMs);
        manager = new VelloGroupManager(groupId, specifier, reading.prefixLength, group, this, reading);
        group->setAdapterContext(manager);
        m_managers[groupId] = manager;
        group->setReceiveMode(Group::kExact);
        // stand-in: the server channel, the datagram keys, stream names and multicast
        // addresses come with the server link and native multicast.
    }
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

} // namespace RTMFP
