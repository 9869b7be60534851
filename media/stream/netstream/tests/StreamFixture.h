// A test player with an older-engine connection and streams of a subclass that keeps a
// script object and records the statuses it dispatches.
#pragma once

#include "media/stream/netstream/NetStream.h"

#include "net/rtmp/NetConnectionIO.h"
#include "net/rtmp/NetConnectionNatives.h"
#include "player/core/tests/ScriptTestPlayer.h"
#include "testsupport/SecurityContexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vello::test {

class RecordingStream : public NetStream {
public:
    using NetStream::NetStream;

    void* getScriptObject() override { return m_script; }
    bool dispatchStatus(const char* code, const char* level, const char* description, const char* details,
                        const ScriptAtom* info, const StatusName* names, const uintptr_t* values,
                        bool wantResult) override
    {
        m_statuses.push_back(code ? code : "(info)");
        return NetStream::dispatchStatus(code, level, description, details, info, names, values, wantResult);
    }

    void dispatchRenderEvent() override { ++m_renders; }

    void* m_script = nullptr;
    std::vector<std::string> m_statuses;
    int m_renders = 0;
};

class StreamFixture : public ProcessHeapTest {
protected:
    StreamFixture()
        : gc(std::make_unique<Gelmo::GC>(Gelmo::GCHeap::instance(), 3))
        , player(std::make_unique<ScriptTestPlayer>(gc.get()))
        , contexts(std::make_unique<TestSecurityContexts>(*player))
    {
        NetConnectionIO::setDefaultAttemptHook(
            [](NetConnectionIO&, const char*, int, int, bool, bool) { return false; });
    }
    ~StreamFixture() override
    {
        if (player->services().m_rtmpConnections) {
            player->services().m_rtmpConnections->shutdown();
            player->services().m_rtmpConnections.reset();
        }
        NetConnectionIO::setDefaultAttemptHook(nullptr);
        contexts.reset();
        player.reset();
        gc.reset();
    }

    // A connection of the player's list; deleted with the list.
    ScriptNetConnection* makeConnection()
    {
        return new ScriptNetConnection(*player, PlayerNetConnections::of(*player));
    }

    std::unique_ptr<Gelmo::GC> gc;
    std::unique_ptr<ScriptTestPlayer> player;
    std::unique_ptr<TestSecurityContexts> contexts;
};

} // namespace vello::test
