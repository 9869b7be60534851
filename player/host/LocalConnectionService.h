// The player's view of a local-connection manager (made by net/localconnection, above the
// player): the per-frame service and what the frame planner reads of it.
#pragma once

namespace vello {

class LocalConnectionService {
public:
    virtual ~LocalConnectionService() = default;
    // One message in for one of the player's connections, one message out.
    virtual void service() = 0;
    virtual bool hasQueuedMessages() const = 0;
    virtual bool hasConnections() const = 0;
};

} // namespace vello
