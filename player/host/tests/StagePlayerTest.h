// A headless Linux player whose main display list shows on this host's stage view,
// playing a root movie without data at 30 frames a second, and an application delegate
// that starts such a player once the application has launched.
#pragma once

#include "GlobalsTestSupport.h"

#include "player/display/DisplayList.h"
#include "player/display/SubDisp.h"
#include "player/display/ThreadLists.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/ScriptPlayer.h"

#include "memory/GCRoot.h"
#include "platform/Application.h"
#include "platform/View.h"

#include <functional>
#include <memory>
#include <string>

namespace vello::test {

class StagePlayerTest : public GlobalsTest {
protected:
    // A headless player whose main display list shows on this host's stage view, playing
    // a root movie at 30 frames a second.
    LinuxPlayer* makeStagePlayer()
    {
        CTGlobals& globals = makeGlobals();
        globals.factories.player = &LinuxPlayer::createHeadless;
        auto* player = static_cast<LinuxPlayer*>(globals.createPlayer(nullptr));
        if (!player)
            return nullptr;
        runPlayerEntry(player, [&] {
            player->m_displayList.make({[](CorePlayer& p) { return DisplayList::create(nullptr, p.gc()); },
                                        [](DisplayList* list) { delete list; }},
                                       *player);
            player->m_displayLists.make(
                {[](CorePlayer& p) {
                     return new (p.gc(), Gelmo::GCAllocFlags::ContainsPointers) DisplayListManager(p.gc());
                 },
                 [](DisplayListManager* manager) { delete manager; }},
                *player);
            DisplayList* const stage = player->mainDisplayList();
            stage->player = player;
            player->m_displayLists->add(stage);
            m_movie = new (player->gc(), Gelmo::GCAllocFlags::Zero | Gelmo::GCAllocFlags::ContainsPointers)
                ScriptPlayer(nullptr);
            m_movieRoot = std::make_unique<Gelmo::GCRoot>(player->gc(), &m_movie, sizeof m_movie);
            m_movie->framePeriod = 1000.0 / 30.0;
            player->m_rootMovie = m_movie;
            player->pacing().m_movieReady = true;
        });
        return player;
    }

    void endPlayer(LinuxPlayer* player)
    {
        player->m_rootMovie = nullptr;
        m_movieRoot.reset();
        player->shutdown();
        CorePlayer::destroy(player);
    }

    ScriptPlayer* m_movie = nullptr;
    std::unique_ptr<Gelmo::GCRoot> m_movieRoot;
};

// "{xmin, xmax, ymin, ymax}", for comparing rectangles.
inline std::string rectText(const render::SRECT& rect)
{
    return "{" + std::to_string(rect.xmin) + ", " + std::to_string(rect.xmax) + ", " + std::to_string(rect.ymin) +
           ", " + std::to_string(rect.ymax) + "}";
}

// A view that holds the full-screen and orientation settings the stage view's requests
// reach, and counts the full-screen requests.
class SettingsHolder final : public platform::View {
public:
    using platform::View::View;
    void setFullScreen(bool fullScreen) override
    {
        ++fullScreenRequests;
        m_fullScreen = fullScreen;
    }
    bool isFullScreen() const override { return m_fullScreen; }
    void setOrientation(int orientation) override { m_orientation = orientation; }
    int orientation() const override { return m_orientation; }

    int fullScreenRequests = 0;

private:
    bool m_fullScreen = false;
    int m_orientation = 0;
};

// Starts the stage player once the application has launched.
class StageDelegate final : public platform::ApplicationDelegate {
public:
    explicit StageDelegate(std::function<void()> launch)
        : m_launch(std::move(launch))
    {
    }
    bool didFinishLaunching(platform::Application&) override
    {
        m_launch();
        return true;
    }

private:
    std::function<void()> m_launch;
};

} // namespace vello::test
