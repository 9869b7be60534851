// An older-engine movie played headless as the tarmo command plays it, with keys from an input
// script: after Tab the keyboard natives (id 800) read the Tab key's character and the focus is
// on the button; a target path given to the selection natives (id 600) moves the focus to the
// text field, whose path they then read; after the letter a the keyboard natives read its
// character and key code.
#include "shell/ios/TarmoRun.h"

#include "avm1/builtins/ButtonSelectionNatives.h"
#include "avm1/builtins/VideoKeyNatives.h"

#include "player/core/CString.h"
#include "player/display/ActionContext.h"
#include "player/display/DisplayList.h"
#include "player/display/SObject.h"
#include "player/host/LinuxPlayer.h"
#include "player/host/PlayerEntry.h"
#include "player/movie/ScriptPlayer.h"
#include "player/movie/ScriptThread.h"
#include "player/objects/ScriptObject.h"
#include "player/script2/NativeTable.h"
#include "player/objects/ScriptNames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using runtime::TarmoOptions;
using runtime::TarmoRun;
using runtime::TarmoRunHooks;

// (id, index) as a script of the root timeline calls it, SWF 8 in force; the result's text.
std::string call(vello::CorePlayer& player, vello::NativeDispatcher dispatcher, uint32_t index,
                 std::vector<vello::ScriptAtom> args = {})
{
    std::string shown;
    vello::runPlayerEntry(&player, [&] {
        auto* const code = new (player.gc()) vello::ActionContext(player);
        code->swfVersion = 8;
        player.pushActionContext(code);
        const int kept = player.version().currentSwfVersion();
        player.version().setCurrentSwfVersion(8);
        vello::NativeCallInfo info;
        info.m_player = &player;
        info.m_thread = static_cast<vello::ScriptThread*>(
            static_cast<vello::SObject*>(player.m_rootMovie->rootObject)->timeline.value());
        info.m_argc = int32_t(args.size());
        info.m_argv = args.data();
        info.m_index = index;
        dispatcher(&info);
        const vello::OwnedCString text(player.scriptConversions().toString(info.m_result));
        shown = text ? text.get() : "";
        player.version().setCurrentSwfVersion(kept);
        player.popActionContext();
    });
    return shown;
}

vello::SObject* childNamed(vello::CorePlayer& player, const char* name)
{
    vello::ScriptAtom key;
    player.scriptNames().makeName(key, name);
    auto* const root = static_cast<vello::SObject*>(player.m_rootMovie->rootObject);
    for (vello::SObject* child = root->firstChild.value(); child; child = child->nextSibling.value()) {
        if (child->name == key)
            return child;
    }
    return nullptr;
}

vello::ScriptAtom text(vello::CorePlayer& player, const char* value)
{
    vello::ScriptAtom atom;
    atom.setCString(player, value, 8);
    return atom;
}

TEST(FocusKeysFramesTest, TabAndAScriptsTargetPathMoveTheFocusAndTheKeysReadBack)
{
    TarmoOptions options;
    options.headless = true;
    options.moviePath = TARMO_FOCUS_KEYS_MOVIE;
    options.inputPath = TARMO_FOCUS_KEYS_SCRIPT;
    options.frames = 9;
    TarmoRunHooks hooks;
    hooks.out = std::tmpfile();
    hooks.err = std::tmpfile();
    std::FILE* const out = hooks.out;
    std::FILE* const err = hooks.err;
    std::vector<std::string> read;
    hooks.framePresented = [&](TarmoRun& run, uint64_t frame, const platform::Image*, uint32_t) {
        vello::CorePlayer& player = *run.player();
        if (frame == 4) {
            read.push_back("char " + call(player, &vello::keyNatives, 0));
            read.push_back(std::string("on the button ")
                           + (player.mainDisplayList()->scriptFocusNode() == childNamed(player, "b") ? "yes" : "no"));
            read.push_back("move " + call(player, &vello::selectionNatives, 4, {text(player, "f")}));
            read.push_back("path " + call(player, &vello::selectionNatives, 3));
        }
        if (frame == 7) {
            read.push_back("char " + call(player, &vello::keyNatives, 0));
            read.push_back("code " + call(player, &vello::keyNatives, 1));
            read.push_back("down " + call(player, &vello::keyNatives, 2, {text(player, "65")}));
        }
    };
    {
        TarmoRun run(options, std::move(hooks));
        if (const auto refused = run.prepare())
            ADD_FAILURE() << *refused;
        else
            EXPECT_EQ(run.play(), 0);
    }
    std::fclose(out);
    std::fclose(err);

    EXPECT_EQ(read, (std::vector<std::string>{"char 9", "on the button yes", "move true", "path _level0.f",
                                              "char 97", "code 65", "down false"}));
}

} // namespace
