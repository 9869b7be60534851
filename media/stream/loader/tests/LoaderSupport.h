// What the loader's tests share: the media fixtures with ffprobe's packet lists, a
// loader run pass by pass on a memory source without its thread, and the messages it
// rings read back.
#pragma once

#include "media/stream/loader/MediaFileLoader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace media::testing {

using Bytes = std::vector<uint8_t>;

struct Packet {
    uint8_t type = 0;
    int64_t dts = 0;
    uint32_t size = 0;
    int64_t position = 0;
    bool key = false;
};

inline std::string fixture(const std::string& name)
{
    return std::string(TARMO_MEDIA_FIXTURE_DIR) + "/" + name;
}

inline Bytes readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ffprobe's rows: codec_type,stream_index,pts,dts,size,pos,flags.
inline std::vector<Packet> packetsOf(const std::string& path)
{
    std::vector<Packet> packets;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (fields.size() < 7)
            continue;
        packets.push_back({uint8_t(fields[0] == "video" ? 9 : 8), std::stoll(fields[3]),
                           uint32_t(std::stoul(fields[4])), fields[5] == "N/A" ? -1 : std::stoll(fields[5]),
                           fields[6][0] == 'K'});
    }
    return packets;
}

// One ringed message, copied out.
struct Ringed {
    uint8_t type = 0;
    uint32_t time = 0;
    uint32_t streamId = 0;
    Bytes payload;

    bool isAvcConfig() const { return type == 9 && payload.size() >= 2 && (payload[0] & 0x0F) == 7 && payload[1] == 0; }
    bool isAvcEnd() const { return type == 9 && payload.size() >= 2 && (payload[0] & 0x0F) == 7 && payload[1] == 2; }
    bool isAacConfig() const { return type == 8 && payload.size() >= 2 && payload[0] >> 4 == 10 && payload[1] == 0; }
    bool isConfig() const { return isAvcConfig() || isAacConfig(); }
    bool isKeyVideo() const { return type == 9 && !payload.empty() && payload[0] >> 4 == 1; }
    bool isMedia() const { return type == 8 || type == 9; }
};

inline Ringed copyOf(const QKMessage& message)
{
    Ringed r;
    r.type = message.type();
    r.time = message.timestamp();
    r.streamId = message.streamId();
    r.payload.assign(message.payload(), message.payload() + message.dataBytes());
    return r;
}

// A loader driven pass by pass on this thread; its sleeps return at once.
class BareLoader : public MediaFileLoader {
public:
    explicit BareLoader(int32_t swfVersion, bool useAmf3 = false)
        : MediaFileLoader(swfVersion, useAmf3)
        , m_playerVersion(swfVersion)
    {
    }

    // A memory source holding `bytes`; the total is known when `complete`.
    void load(const Bytes& bytes, bool complete = true)
    {
        auto* const source = new MemIO();
        source->open();
        if (!bytes.empty())
            source->write(bytes.data(), uint32_t(bytes.size()));
        source->seekTo(0, SeekBegin);
        adoptSource(source, complete ? int64_t(bytes.size()) : -1, complete);
    }
    // More bytes at the end, as a push writes them.
    void append(const Bytes& bytes)
    {
        m_source->lock(false);
        m_source->seekTo(0, SeekEnd);
        m_source->write(bytes.data(), uint32_t(bytes.size()));
        int64_t size = 0;
        m_source->size(&size);
        m_available = size;
        m_source->unlock(false);
    }
    void setTotal(int64_t total) { m_totalSize = total; }

    // Passes until one is idle, taking what is ringed whenever the ring fills; at most
    // `limit` passes.
    std::vector<Ringed> run(int limit = 1'000'000)
    {
        std::vector<Ringed> out;
        for (int i = 0; i < limit; ++i) {
            const PassResult result = pass();
            if (freeSlots() < 8 || result != PassResult::Busy)
                takeInto(out);
            if (result == PassResult::Idle || result == PassResult::Quit)
                break;
        }
        takeInto(out);
        return out;
    }
    // Exactly `n` passes.
    std::vector<Ringed> passes(int n)
    {
        std::vector<Ringed> out;
        for (int i = 0; i < n; ++i) {
            pass();
            takeInto(out);
        }
        return out;
    }
    void takeInto(std::vector<Ringed>& out)
    {
        while (QKMessage* message = popMessage()) {
            out.push_back(copyOf(*message));
            releaseQKMessage(message);
        }
    }

    int32_t m_playerVersion;

protected:
    int32_t currentSwfVersion() override { return m_playerVersion; }
    void sleepBriefly() override {}
};

inline std::vector<Ringed> mediaOnly(const std::vector<Ringed>& messages)
{
    std::vector<Ringed> out;
    for (const Ringed& m : messages)
        if (m.isMedia())
            out.push_back(m);
    return out;
}

} // namespace media::testing
