// A real URL stream whose transport is the test: starting it only tells the player that
// the load opened (as a network load in flight does), and the test hands over the
// length, the chunks and the end through the stream's own operations, in the player's
// entry. The message queue owns the stream: once it is closed (finished or aborted) a
// later reaping deletes it, so a test finds a stream it keeps feeding by its client id.
#pragma once

#include "player/host/ASyncManager.h"
#include "player/host/CorePlayer.h"
#include "player/host/UrlStream.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vello::test {

class FedUrlStream : public URLStream {
public:
    explicit FedUrlStream(CorePlayer* player)
        : URLStream(player)
    {
    }

    bool startLoad() override
    {
        ++starts;
        if (!startResult)
            return false;
        forwardToPlayer();
        return true;
    }
    bool restartRequest(bool redirecting) override
    {
        restarts.push_back(redirecting);
        return true;
    }

    // The next chunk of `bytes` after `delivered` bytes, at most `chunkSize` (at least 1);
    // the length goes first when `announceLength`, and the stream finishes once the last
    // byte is in. False once every byte has gone.
    bool feed(const std::vector<uint8_t>& bytes, int64_t& delivered, int32_t chunkSize, bool announceLength)
    {
        if (delivered >= int64_t(bytes.size()))
            return false;
        if (delivered == 0 && announceLength)
            setLength(int32_t(bytes.size()));
        const size_t size = std::min<size_t>(size_t(std::max(chunkSize, 1)), bytes.size() - size_t(delivered));
        writeData(bytes.data() + delivered, int32_t(size));
        delivered += int64_t(size);
        if (delivered >= int64_t(bytes.size()))
            finish();
        return true;
    }
    // Every byte in chunks of `chunkSize`, then the end.
    void deliver(const std::vector<uint8_t>& bytes, int32_t chunkSize, bool announceLength)
    {
        int64_t delivered = 0;
        if (bytes.empty()) {
            finish();
            return;
        }
        while (feed(bytes, delivered, chunkSize, announceLength)) {
        }
    }

    // The stream with `clientId` while it is open, or null.
    static FedUrlStream* find(CorePlayer& player, int32_t clientId)
    {
        NetworkASync* const client = player.messageManager().findClient(clientId);
        return client ? dynamic_cast<FedUrlStream*>(client->asUrlStream()) : nullptr;
    }

    bool startResult = true;
    int32_t starts = 0;
    std::vector<bool> restarts;
};

} // namespace vello::test
