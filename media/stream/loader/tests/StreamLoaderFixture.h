// A test player's stream with a loader: the stream records each status event with its
// level and details; the loader's waits poll with a deadline.
#pragma once

#include "media/stream/loader/FileStream.h"
#include "media/stream/loader/tests/LoaderSupport.h"
#include "media/stream/netstream/NetStream.h"
#include "media/stream/netstream/tests/StreamFixture.h"

#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vello::test {

struct StatusRecord {
    std::string code;
    std::string level;
    std::string details;
    bool operator==(const StatusRecord&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const StatusRecord& r)
{
    return out << r.code << "/" << r.level << "/" << r.details;
}

class LoaderStream : public NetStream {
public:
    using NetStream::NetStream;
    void* getScriptObject() override { return nullptr; }
    bool dispatchStatus(const char* code, const char* level, const char* description, const char* details,
                        const ScriptAtom* info, const StatusName* names, const uintptr_t* values,
                        bool wantResult) override
    {
        m_statuses.push_back({code ? code : "", level ? level : "", details ? details : ""});
        return NetStream::dispatchStatus(code, level, description, details, info, names, values, wantResult);
    }
    std::vector<StatusRecord> m_statuses;
};

// Waits up to `seconds` for `done`.
inline bool waitFor(const std::function<bool()>& done, double seconds = 10)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::sleepMilliseconds(2);
    }
    return true;
}

class StreamLoaderFixture : public StreamFixture {
protected:
    StreamLoaderFixture()
        : stream(std::make_unique<LoaderStream>(player.get(), nullptr, 0))
        , buffer(stream->m_playback)
    {
        installNetStreamNatives();
    }
    ~StreamLoaderFixture() override
    {
        loader.reset();
        stream.reset();
    }
    void setBufferTime(uint32_t time)
    {
        stream->applyBufferTime(time, true);
        buffer.m_pauseSent = 0;
    }
    // The loader on `url`, played.
    template <typename Loader = FileStream>
    Loader& play(const std::string& url, int32_t swfVersion = 10)
    {
        auto made = std::make_unique<Loader>(stream.get(), swfVersion, gc.get(), url);
        Loader& loader = *made;
        this->loader = std::move(made);
        loader.play();
        return loader;
    }
    // Every message the loader rings until `until` holds, taken as the main thread would.
    std::vector<media::testing::Ringed> collect(FileStream& from, const std::function<bool()>& until,
                                                double seconds = 10)
    {
        std::vector<media::testing::Ringed> out;
        waitFor(
            [&] {
            while (media::QKMessage* message = from.popMessage()) {
                out.push_back(media::testing::copyOf(*message));
                media::releaseQKMessage(message);
            }
            from.wake();
            return until();
            },
            seconds);
        return out;
    }
    // The messages of one buffer queue, oldest first.
    std::vector<media::testing::Ringed> queued(int index)
    {
        std::vector<media::testing::Ringed> out;
        Gelmo::CriticalSectionGuard guard(buffer.lock());
        for (const media::QKMessage* m = buffer.head(index); m; m = m->link1())
            out.push_back(media::testing::copyOf(*m));
        return out;
    }
    std::vector<std::string> codes() const
    {
        std::vector<std::string> out;
        for (const StatusRecord& r : stream->m_statuses)
            out.push_back(r.code);
        return out;
    }

    std::unique_ptr<LoaderStream> stream;
    PlaybackBuffer& buffer;
    std::unique_ptr<FileStream> loader;
};

} // namespace vello::test
