// What a connection asks of the groups that run over it: to let go of the connection
// when it is taken apart, to shut at player shutdown, to deliver the groups' records
// and to run the closes asked inside a handler. The group library installs it; without
// one there are no groups and nothing is asked.
//
// The connection keeps its groups in a singly linked list (newest first) that only the
// main thread changes, under the connection's group lock.
#pragma once

namespace vello {

class NetConnection;
struct ConnectionEvent;

// A group as its connection's list links it.
class GroupListEntry {
public:
    GroupListEntry* m_next = nullptr;

protected:
    ~GroupListEntry() = default;
};

class GroupService {
public:
    virtual ~GroupService() = default;
    // The connection is being taken apart: groups over it forget it.
    virtual void onConnectionClosing(NetConnection& connection) = 0;
    // Player shutdown: groups over the connection close.
    virtual void shutdown(NetConnection& connection) = 0;
    // Main thread, the connection's service pass: a group's record (kinds 0 to 2, 4, 5
    // and 7 to 9) for the NetGroup it names, as a status event of that NetGroup.
    virtual void deliverGroupEvent(NetConnection& connection, ConnectionEvent& event) = 0;
    // Main thread, once per frame: the closes asked inside a group's status handler run.
    virtual void frameService(NetConnection& connection) = 0;
};

// The service every connection asks; null removes it.
void installGroupService(GroupService* service);
GroupService* groupService();

} // namespace vello
