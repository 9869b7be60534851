// The player's queue of URL streams that wait to start: script-facing loads (URLStream,
// URLLoader, the Loader) append their stream (at once, or once a policy decision has run)
// and the frame loop starts every queued stream after the frame's requests: its `start`,
// then unless that refused, its `startLoad`. The queue keeps the streams' client numbers,
// so a stream that closed and went meanwhile is skipped.
#pragma once

#include <cstdint>
#include <vector>

namespace vello {

class CorePlayer;
class URLStream;

class URLStreamQueue {
public:
    explicit URLStreamQueue(CorePlayer& player)
        : m_player(player)
    {
    }
    URLStreamQueue(const URLStreamQueue&) = delete;
    URLStreamQueue& operator=(const URLStreamQueue&) = delete;

    void append(URLStream* stream);
    // Starts the queued streams that are still open, in the order they came.
    void startQueued();
    // The player ends: the queued streams go unstarted.
    void clear() { m_clients.clear(); }
    bool empty() const { return m_clients.empty(); }

private:
    CorePlayer& m_player;
    std::vector<int32_t> m_clients;
};

} // namespace vello
