// A player that writes down, in order, what its URL streams make it do: the five stream
// handlers, the broadcasts to loader records, the methods the older engine's objects are
// called with and the host's URL hook; each then does what the player does. Its message
// queue is its own, drained by the test.
#pragma once

#include "player/core/CString.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "player/host/ASyncManager.h"
#include "player/host/UrlStream.h"
#include "testsupport/FedUrlStream.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace vello::test {

// Polls `done` every millisecond for at most `limitMs`; true once it holds.
inline bool waitFor(const std::function<bool()>& done, int limitMs = 10'000)
{
    for (int waited = 0; waited < limitMs; ++waited) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

class RecordingStreamPlayer : public ScriptTestPlayer {
public:
    explicit RecordingStreamPlayer(Gelmo::GC* gc)
        : ScriptTestPlayer(gc)
    {
        // Deliveries happen when the test drains the queue, never from the run loop.
        messageManager().setWake([](NetworkASync&) {});
    }

    bool onStreamOpened(URLStream& stream) override
    {
        log.push_back("opened");
        return CorePlayer::onStreamOpened(stream);
    }
    void onStreamLength(URLStream& stream, int32_t length) override
    {
        log.push_back("length " + std::to_string(length));
        CorePlayer::onStreamLength(stream, length);
    }
    void onStreamData(URLStream& stream, const uint8_t* bytes, int32_t count) override
    {
        log.push_back("data " + std::to_string(count));
        lastData = bytes;
        CorePlayer::onStreamData(stream, bytes, count);
    }
    void onStreamFinished(URLStream& stream) override
    {
        log.push_back("finished");
        CorePlayer::onStreamFinished(stream);
    }
    void onStreamFailed(URLStream& stream) override
    {
        log.push_back("failed");
        CorePlayer::onStreamFailed(stream);
    }
    // The arguments after the clip, a number or a text each; not sent on (the listeners'
    // own calls would join the record).
    void broadcastByName(ScriptObject*, const char* name, const ScriptAtom* args, int32_t argc) override
    {
        std::string entry = std::string("broadcast ") + name;
        for (int32_t i = 1; i < argc; ++i)
            entry += " " + shown(args[i]);
        log.push_back(entry);
    }
    bool callMethod(ScriptObject* object, ScriptPlayer* caller, const ScriptAtom& name, int32_t argc) override
    {
        char* const text = name.toCString();
        std::string entry = std::string("call ") + (text ? text : "?");
        freeCString(text);
        for (int32_t i = 0; i < argc; ++i)
            entry += " " + shown(stack().at(stack().count() - 1 - uint32_t(i)));
        log.push_back(entry);
        return ScriptTestPlayer::callMethod(object, caller, name, argc);
    }
    void filterUrlThroughHost(const char* url, const char* target) override
    {
        log.push_back(std::string("host hook ") + (url ? url : "") + " " + (target ? target : ""));
    }
    std::optional<std::span<const uint8_t>> embeddedContentForUrl(const char* url) override
    {
        if (embeddedUrl.empty() || embeddedUrl != url)
            return std::nullopt;
        return std::span<const uint8_t>(embedded);
    }
    // With `feedsStreams` the player's streams are the test's to feed; the last one made
    // is kept.
    URLStream* newUrlStream() override
    {
        if (!feedsStreams)
            return CorePlayer::newUrlStream();
        lastStream = new FedUrlStream(this);
        return lastStream;
    }
    const char* settingsBaseUrl() override
    {
        return settingsUrl.empty() ? CorePlayer::settingsBaseUrl() : settingsUrl.c_str();
    }
    ScriptPlayer* createStreamTarget(URLStream& stream) override
    {
        return makesTargets ? CorePlayer::createStreamTarget(stream) : nullptr;
    }

    // A value as the record writes it: a number, a text, or its kind.
    static std::string shown(const ScriptAtom& value)
    {
        if (value.isUndefined())
            return "undefined";
        if (value.tag() == ScriptAtom::kInteger)
            return std::to_string(value.intValue());
        if (value.tag() == ScriptAtom::kNumber) {
            char number[32];
            std::snprintf(number, sizeof number, "%g", value.numberValue());
            return number;
        }
        char* const text = value.toCString();
        const std::string shownText = text ? text : "?";
        freeCString(text);
        return shownText;
    }

    // Every queued message delivered.
    void drainMessages() { messageManager().processMessages(1e12); }

    std::vector<std::string> log;
    const uint8_t* lastData = nullptr;
    std::string embeddedUrl;
    std::vector<uint8_t> embedded;
    bool makesTargets = true;
    bool feedsStreams = false;
    FedUrlStream* lastStream = nullptr;
    std::string settingsUrl;
};

} // namespace vello::test
