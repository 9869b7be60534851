// Classic buttons under the touches of an input script, played headless as the tarmo
// command plays it: after every presented frame the trace says which state each button
// shows, the mouse tracker's state, the condition actions the frame queued (each names
// its transition) and the button sounds the mixer took; the trace, the stage's tree
// after each touch and the checksums of those frames match their goldens.
#include "shell/ios/TarmoRun.h"

#include "shell/ios/tests/ActionKeepingPlayer.h"

#include "player/core/SCharacter.h"
#include "player/display/ActionList.h"
#include "player/display/DisplayList.h"
#include "player/display/DisplayTreeDump.h"
#include "player/display/SObject.h"
#include "player/host/CTGlobals.h"
#include "player/host/LinuxPlayer.h"
#include "player/movie/ScriptPlayer.h"
#include "player/objects/ScriptObject.h"
#include "net/http/security/SecurityContext.h"
#include "player/sound/PlatformSoundMix.h"
#include "player/sound/SoundChannel.h"

#include "testsupport/FrameGolden.h"
#include "testsupport/MovieFile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

using runtime::TarmoOptions;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;
using tarmotest::ActionKeepingPlayer;

void expectGolden(const std::string& path, const std::string& text)
{
    if (std::getenv("TARMO_UPDATE_GOLDEN")) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    const swftest::Bytes expected = swftest::readFile(path);
    EXPECT_EQ(std::string(expected.begin(), expected.end()), text) << path;
}

std::string hex(uint8_t byte)
{
    char text[4];
    std::snprintf(text, sizeof text, "%02x", byte);
    return text;
}

vello::SObject* buttonAt(vello::LinuxPlayer& player, int32_t depth)
{
    vello::DisplayList* list = player.mainDisplayList();
    const vello::ScriptPlayer* root = player.m_rootMovie;
    auto* movieRoot = root ? static_cast<vello::SObject*>(root->rootObject) : nullptr;
    for (vello::SObject* child = movieRoot && list ? movieRoot->firstChild.value() : nullptr; child;
         child = child->nextSibling.value()) {
        if (child->depth == depth)
            return child;
    }
    return nullptr;
}

int32_t shownState(const vello::SObject* node)
{
    return node ? int32_t((node->flags & vello::kNodeButtonStateMask) >> vello::kNodeButtonStateShift) : -1;
}

TEST(ButtonGoldenTest, TouchesRunTheButtonsTransitionsWithTheirActionsAndSounds)
{
    // The frames right after each touch of the script (@4 ... @25) are presented next.
    const std::set<uint64_t> touched = {5, 7, 10, 12, 14, 17, 19, 22, 24, 26};
    testsupport::FrameGolden golden(TARMO_SHELL_GOLDEN_DIR "/buttons-frames.txt", "buttons", TARMO_SHELL_TEST_OUTPUT);
    std::map<uint32_t, unsigned> numbers;
    auto number = [&numbers](const vello::SObject* node) {
        return numbers.emplace(node->serial, unsigned(numbers.size() + 1)).first->second;
    };
    std::string trace;
    std::string trees;
    std::string last;
    std::set<const vello::CSoundChannel*> heard;

    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_BUTTONS_MOVIE;
    options.inputPath = TARMO_BUTTONS_SCRIPT;
    options.frames = 30;
    TarmoRunHooks hooks;
    hooks.makePlayer = &ActionKeepingPlayer::make;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* out = hooks.out;
    std::FILE* err = hooks.err;
    // The root movie runs in its own context, the application sandbox of its "app:/"
    // URL, which the action lists attribute its actions to.
    hooks.moviePlaying = [](TarmoRun& run) {
        vello::LinuxPlayer& player = *run.player();
        ASSERT_NE(player.m_rootMovie, nullptr);
        ASSERT_NE(player.m_rootMovie->securityContext, nullptr);
        // The second button is disabled through its object's "enabled" member.
        vello::SObject* disabled = buttonAt(player, 2);
        ASSERT_NE(disabled, nullptr);
        vello::ScriptObject* object = disabled->getScriptObject();
        if (!object) {
            object = player.newScriptObject();
            disabled->setScriptObject(object);
        }
        vello::ScriptAtom key;
        player.scriptNames().makeName(key, "enabled");
        vello::ScriptAtom no;
        no.setBoolean(false);
        object->setMember(key, no);
        key.release();
    };
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image* image, uint32_t checksum) {
        auto& player = static_cast<ActionKeepingPlayer&>(*run.player());
        std::string queued;
        for (const uint8_t first : std::exchange(player.firstBytes, {}))
            queued += " " + hex(first);
        std::string sounds;
        if (const vello::PlatformSoundMix* mix = run.globals()->soundMix) {
            for (const vello::CSoundChannel* c = mix->firstChannel(); c; c = c->next()) {
                if (heard.insert(c).second && c->m_soundCharacter)
                    sounds += " " + std::to_string(c->m_soundCharacter->id);
            }
        }
        const vello::DisplayList* list = player.mainDisplayList();
        const std::string line = "shown " + std::to_string(shownState(buttonAt(player, 1))) + " "
            + std::to_string(shownState(buttonAt(player, 2))) + " " + std::to_string(shownState(buttonAt(player, 3)))
            + ", tracker " + std::to_string(list ? list->primaryButton.state : -1) + ", actions" + queued
            + ", sounds" + sounds;
        if (line != last)
            trace += "frame " + std::to_string(frame) + ": " + line + "\n";
        last = line;
        if (touched.count(frame)) {
            golden.record(frame, image, checksum);
            trees += "frame " + std::to_string(frame) + "\n" + vello::dumpDisplayTree(list->root.value(), number);
        }
    };
    {
        TarmoRun run(options, std::move(hooks));
        ASSERT_FALSE(run.prepare());
        EXPECT_EQ(run.play(), 0);
    }
    std::fclose(out);
    std::fclose(err);
    expectGolden(TARMO_SHELL_GOLDEN_DIR "/buttons-trace.txt", trace);
    expectGolden(TARMO_SHELL_GOLDEN_DIR "/buttons-trees.txt", trees);
    golden.check();
}

} // namespace
