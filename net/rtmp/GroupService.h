// What a connection asks of the groups that run over it: to let go of the connection
// when it is taken apart, and to shut at player shutdown. The group library installs
// it; without one there are no groups and nothing is asked.
#pragma once

namespace vello {

class NetConnection;

class GroupService {
public:
    virtual ~GroupService() = default;
    // The connection is being taken apart: groups over it forget it.
    virtual void onConnectionClosing(NetConnection& connection) = 0;
    // Player shutdown: groups over the connection close.
    virtual void shutdown(NetConnection& connection) = 0;
};

// The service every connection asks; null removes it.
void installGroupService(GroupService* service);
GroupService* groupService();

} // namespace vello
