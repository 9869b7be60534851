// The sockets of the socket policy files: the exchange (`PolicyFileSocket`, in the
// security floor) talks to its peer through a transport that this folder makes over a
// platform socket. The player reaches the maker through its globals' factory.
#pragma once

#include <memory>

namespace vello {

class CorePlayer;
class PolicyFileSocket;
class PolicySocketTransport;

// A transport over a new platform socket of `player`: connects, sends and closes for the
// exchange, and hands it the connect result, the data and the peer's close from the
// poll. The transport and the socket forget each other when either goes first; the
// socket itself belongs to the message queue, which reclaims it once closed and idle.
std::unique_ptr<PolicySocketTransport> makePolicySocketTransport(CorePlayer& player, PolicyFileSocket& exchange);

} // namespace vello
