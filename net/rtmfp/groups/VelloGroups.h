// The application-level group layer: a specifier text, as the player's group and stream
// objects hand it over, becomes membership of a group. One controller per endpoint keeps
// a manager per group id; every join makes a handle, and joins of one group id share its
// manager and its group. The group closes when its last handle leaves.
#pragma once

#include "net/rtmfp/groups/Group.h"
#include "net/rtmfp/groups/GroupSpecifier.h"
#include "net/rtmfp/util/Object.h"

#include <map>
#include <set>
#include <string>

namespace RTMFP {

class Instance;
class RecvFlow;
class VelloGroup;
class VelloGroupsController;

// What a handle reports to the player side. stand-in: the handle's callbacks (group
// events, synchronisation, streams) come with the handle operations.
class IVelloGroupAdapter {
public:
    virtual ~IVelloGroupAdapter() = default;
};

class VelloGroupManager : public RTMFPUtil::Object {
public:
    // The flags come from the options of the join that creates the manager.
    VelloGroupManager(const std::string& groupId, const char* specifier, size_t prefixLength, Group* group,
                      VelloGroupsController* controller, const GroupSpecifierReading& flags);
    ~VelloGroupManager() override;

    const std::string& groupId() const { return m_groupId; }
    Group* group() const { return m_group; }
    // "G:" and the naming digits of the join that created the group.
    const std::string& specifierText() const { return m_specifierText; }
    bool isClosed() const { return m_closed; }
    bool routing() const { return m_routing; }
    bool multicast() const { return m_multicast; }
    bool objectReplication() const { return m_objectReplication; }
    bool posting() const { return m_posting; }
    bool multicastMemberUpdates() const { return m_multicastMemberUpdates; }
    size_t handleCount() const { return m_handles.size(); }

    // Tells the group of a peer at the server's far address: kind 0 a member to connect
    // to, 1 an explicit neighbour, 2 a hint only. False without a server flow.
    bool introducePeer(const uint8_t* peerId, uint32_t length, int kind);

    bool addVelloGroup(VelloGroup* handle);
    // Closes the manager when no handle remains.
    void removeVelloGroup(VelloGroup* handle);
    // Closes the group and every handle, and leaves the controller's table.
    void close();

private:
    std::string m_groupId;
    Group* m_group = nullptr; // retained
    VelloGroupsController* m_controller = nullptr; // retained
    std::string m_specifierText;
    std::set<VelloGroup*> m_handles; // retained
    bool m_closed = false;
    bool m_routing = false;
    bool m_multicast = false;
    bool m_objectReplication = false;
    bool m_posting = false;
    bool m_multicastMemberUpdates = false;
};

// One join: the player side's hold on a group.
class VelloGroup : public RTMFPUtil::Object {
public:
    VelloGroup(VelloGroupManager* manager, void* context, IVelloGroupAdapter* adapter, bool canPublish, bool canPost,
               bool routing, bool objectReplication);
    ~VelloGroup() override;

    VelloGroupManager* manager() const { return m_manager; }
    void* context() const { return m_context; }
    IVelloGroupAdapter* adapter() const { return m_adapter; }
    bool canPublish() const { return m_canPublish; }
    bool canPost() const { return m_canPost; }
    bool routing() const { return m_routing; }
    bool objectReplication() const { return m_objectReplication; }
    bool isClosed() const { return m_closed; }
    // Leaves the manager, the last handle closing the group.
    void close();

private:
    friend class VelloGroupManager;
    void closeFromManager() { m_closed = true; }

    VelloGroupManager* m_manager = nullptr; // retained
    void* m_context = nullptr;
    IVelloGroupAdapter* m_adapter = nullptr;
    bool m_canPublish = false;
    bool m_canPost = false;
    bool m_routing = false;
    bool m_objectReplication = false;
    bool m_closed = false;
};

class VelloGroupsController : public RTMFPUtil::Object {
public:
    // A null endpoint is a programming error and ends the process.
    explicit VelloGroupsController(Instance* instance);
    ~VelloGroupsController() override;

    // A new handle (the caller's reference), or null when the specifier is rejected or
    // the group cannot be made. Wrong authorisations only withhold a right.
    VelloGroup* joinGroup(const char* specifier, void* context, IVelloGroupAdapter* adapter);
    void close();
    // The receive flow of the connection's server stream, or null; its session is the
    // server of every group here.
    void setServerFlow(RecvFlow* flow);
    RecvFlow* serverFlow() const { return m_serverFlow; }
    // Only while the id maps to that very manager.
    void forgetManager(const std::string& groupId, VelloGroupManager* manager);
    VelloGroupManager* findManager(const std::string& groupId) const;
    size_t managerCount() const { return m_managers.size(); }
    Instance* instance() const { return m_instance; }

private:
    void closeManagers();

    Instance* m_instance = nullptr;
    // The group events of every group made here. stand-in: the fan-out to the handles
    // comes with the handle operations.
    IGroupAPIAdapter m_groupApiAdapter;
    RecvFlow* m_serverFlow = nullptr; // retained
    std::map<std::string, VelloGroupManager*> m_managers; // retained
};

} // namespace RTMFP
